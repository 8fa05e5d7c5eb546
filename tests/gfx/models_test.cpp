// Models in GL: drawn with the programs and with the fixed pipeline, skinned on the GPU and
// on the CPU, with and without vertex arrays, levels of detail and purging.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/gl_caps.h"
#include "gfx/gl_fixture.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "model/jm_model.h"
#include "platform/vant.h"
#include "support/test_support.h"

namespace ks {
namespace {

// ---- pure choices ------------------------------------------------------------------------

TEST(ModelChoice, ProgramForTheMapsAPartHas) {
  struct Case {
    bool normal, specular;
    int lit;
  } cases[] = {
      {false, false, kLitProgram},
      {true, false, kNormLitProgram},
      {true, true, kNormSpecLitProgram},
      {false, true, kLitProgram},  // a specular map needs a normal map
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_lit_program(c.normal, c.specular), c.lit) << c.normal << c.specular;
  EXPECT_EQ(choose_env_program(false), kEnvProgram);
  EXPECT_EQ(choose_env_program(true), kNormEnvProgram);
}

TEST(ModelChoice, OnlyEnvironmentPartsReflectAndOnlyWithReflectionsOn) {
  // Shininess acts as the part's kind here: of the listed values only -1 reflects, and only while
  // the global reflections setting is on; -2, 0 and 32 never do.
  struct Case {
    float shininess;
    bool reflections, reflective;
  } cases[] = {
      {-1, true, true}, {-1, false, false}, {-2, true, false}, {0, true, false}, {32, true, false},
  };
  // model_settings() is shared state, so the setting is saved here and put back after the loop to
  // leave later tests their own value.
  const bool was = model_settings().reflections;
  for (const Case& c : cases) {
    MeshPart part;
    part.shininess = c.shininess;
    model_settings().reflections = c.reflections;
    EXPECT_EQ(model_part_reflective(part), c.reflective) << c.shininess << " " << c.reflections;
  }
  model_settings().reflections = was;
}

// ---- model files ------------------------------------------------------------------------

using V3 = std::array<float, 3>;

// An axis-aligned box, four vertices per face, counter-clockwise from outside.
void add_box(JmWritePart& p, V3 lo, V3 hi, const std::vector<float>& weights = {}) {
  // Walks the three axes; b and c are the other two in cyclic order, so b cross c points along +a
  // and the corner order below winds counter-clockwise when seen from the + face.
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    for (int sign : {-1, 1}) {
      // base is the index of this face's first vertex, so the two triangles below are right
      // however many vertices the part already holds.
      const uint32_t base = static_cast<uint32_t>(p.positions.size());
      const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) {
        // The - face takes the corners in reverse so that it too winds counter-clockwise seen from
        // outside.
        const int kk = sign > 0 ? k : 3 - k;
        V3 pos{};
        // Axis a is pinned to lo or hi; b and c take lo or hi from the corner's 0/1 pair, which is
        // also the vertex's uv.
        pos[size_t(a)] = sign > 0 ? hi[size_t(a)] : lo[size_t(a)];
        pos[size_t(b)] = corners[kk][0] > 0 ? hi[size_t(b)] : lo[size_t(b)];
        pos[size_t(c)] = corners[kk][1] > 0 ? hi[size_t(c)] : lo[size_t(c)];
        V3 n{};
        n[size_t(a)] = float(sign);
        p.positions.push_back(pos);
        p.normals.push_back(n);
        p.uvs.push_back({corners[kk][0], corners[kk][1]});
        // Every vertex of the box gets the same weight list, keeping bone_weights parallel to
        // positions when weights are given.
        if (!weights.empty()) p.bone_weights.push_back(weights);
      }
      // Two triangles fanned from base per face: six faces give 24 vertices and 12 triangles, the
      // count the level-of-detail test expects from a box.
      p.triangles.push_back({base, base + 1, base + 2});
      p.triangles.push_back({base, base + 2, base + 3});
    }
  }
}

// A quad at z = 0 facing +z.
void add_quad(JmWritePart& p, float x0, float y0, float x1, float y1) {
  const uint32_t base = static_cast<uint32_t>(p.positions.size());
  const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    p.positions.push_back({xy[k][0], xy[k][1], 0});
    p.normals.push_back({0, 0, 1});
    p.uvs.push_back({uv[k][0], uv[k][1]});
  }
  p.triangles.push_back({base, base + 1, base + 2});
  p.triangles.push_back({base, base + 2, base + 3});
}

// Two bones: a torso on bone 0 and an arm along +x on bone 1, whose inner end is shared
// half and half.
std::string skinned_model() {
  JmWritePart p;
  p.shininess = 16;
  add_box(p, {-0.2f, -1.5f, -0.2f}, {0.2f, 0.0f, 0.2f}, {1, 0});
  // The arm's first vertex index, so the loop below reweights arm vertices only and leaves the
  // torso fully on bone 0.
  const size_t arm = p.positions.size();
  add_box(p, {0.0f, -0.1f, -0.1f}, {1.5f, 0.1f, 0.1f}, {0, 1});
  // The arm's inner face lies at x = 0 where it meets the torso; its four vertices get 0.5 and 0.5
  // so they follow both bones.
  for (size_t i = arm; i < p.positions.size(); ++i)
    if (p.positions[i][0] == 0.0f) p.bone_weights[i] = {0.5f, 0.5f};
  return jm_text({p}, 2);
}

std::string box_model(V3 lo, V3 hi) {
  JmWritePart p;
  add_box(p, lo, hi);
  return jm_text({p}, 0);
}

// Bone 1 turned 90 degrees about z (the arm points up) and moved.
std::vector<SkinBone> bent_arm() {
  std::vector<SkinBone> bones(2);
  // Worked check: the arm spans x 0..1.5 at y 0; pointed up and moved by (0.3, 0.2) it spans y
  // 0.2..1.7 at x 0.3, which is why (0.3, 1.2) must be covered and (1.0, 0) empty.
  bones[1].rotation = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  bones[1].translation = {0.3f, 0.2f, 0};
  return bones;
}

// ---- gzip without compression (stored blocks), for ".gz" files ---------------------------

uint32_t crc32_of(const std::string& s) {
  // Bitwise CRC-32 with the reflected polynomial, as the gzip trailer needs: start at all ones,
  // invert at the end.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : s) {
    crc ^= ch;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only for odd values.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes the low `bytes` bytes of v, least significant first, as gzip and deflate store their
// fields.
void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Wraps data in a gzip member holding one uncompressed deflate block, so a ".gz" model can be
// written without a compressor.
std::string gzip_stored(const std::string& data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out += '\x01';  // final stored block
  const uint32_t n = static_cast<uint32_t>(data.size());
  // The stored block's length field is 16 bits, so data must stay under 65536 bytes; the model
  // files here do.
  put_le(out, n, 2);
  // Deflate follows the length with its one's complement, which readers compare against it.
  put_le(out, ~n & 0xFFFFu, 2);
  out += data;
  // The trailer is the CRC-32 of the uncompressed bytes, then their count.
  put_le(out, crc32_of(data), 4);
  put_le(out, n, 4);
  return out;
}

// ---- the fixture ------------------------------------------------------------------------

constexpr float kExtent = 2;  // the view shows -2..2 in x and y

// Each test starts with a GL context, temporary home and data roots, no loaded models, default
// model settings and lighting, and a 1x1 white texture; files written with write() are then loaded
// as "@name".
class ModelTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    discover_gl_capabilities();
    test::use_roots(home_.path(), data_.path());
    // Purging before the settings reset keeps any model from an earlier test out of this one.
    purge_models(true);
    model_settings() = ModelSettings{};
    scene_lighting() = SceneLighting{};
    model_generation() = 0;
    // A white texel sampled nearest and modulated leaves the lit colour as it is, so pixels
    // reflect lighting alone.
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  }
  void TearDown() override {
    // The fixed pipeline is bound again before models and programs are freed.
    use_program(kFixedFunction);
    purge_models(true);
    free_shader_programs();
    glDeleteTextures(1, &white_);
    test::use_roots("", "");
  }

  void write(const std::string& name, const std::string& bytes) {
    test::write_file(data_ / name, bytes);
  }

  // Programs on (GPU skinning, every part in a display list) or off (the fixed pipeline).
  void use_shaders(bool on) {
    // Purging first makes every model reload after the switch, so it is built for the mode now in
    // use.
    purge_models(true);
    if (on) {
      ASSERT_TRUE(build_shader_programs());
    } else {
      free_shader_programs();
    }
  }

  static void set_view() {
    // With -2..2 shown in x and y, one model unit is a quarter of the frame; near 1 and far 20
    // with the translation to z = -5 keep geometry near z = 0 inside the depth range.
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kExtent, kExtent, -kExtent, kExtent, 1, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // known_light runs while the model-view is still identity, before the translation.
    known_light();
    glTranslatef(0, 0, -5);
    // A black clear is what mask() and covered() rely on: any drawn pixel with a non-zero channel
    // counts as covered.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Culling is off so faces show whichever way they wind.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glFogf(GL_FOG_DENSITY, 0);  // the programs always fog
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
  }

  // Draws the lit parts of `name` in a fresh frame and reads the frame back.
  std::vector<unsigned char> draw_lit(const char* name, const ModelPose& pose = {}) {
    set_view();
    Model* m = load_model(name);
    EXPECT_NE(m, nullptr) << name;
    // No normal or specular map: the plain lit program, or the fixed pipeline when programs are
    // off.
    bind_lit_textures(white_, 0, 0);
    draw_model_lit(m, pose);
    // Back to the fixed pipeline and finished before reading, so the readback sees the complete
    // frame.
    use_program(kFixedFunction);
    glFinish();
    return read_pixels();
  }

  // Maps -2..2 to 0..width: x = 0 lands at half the width, x = -1.3 at 0.175 of it.
  static int pixel_x(float x) { return static_cast<int>((x + kExtent) / (2 * kExtent) * kWidth); }
  static int pixel_y(float y) { return static_cast<int>((y + kExtent) / (2 * kExtent) * kHeight); }
  // Rows run bottom to top, as glReadPixels returns them, so y = -2 is row 0; three bytes a pixel.
  static const unsigned char* at(const std::vector<unsigned char>& rgb, float x, float y) {
    return &rgb[(static_cast<size_t>(pixel_y(y)) * kWidth + static_cast<size_t>(pixel_x(x))) * 3];
  }
  static bool covered(const std::vector<unsigned char>& rgb, float x, float y) {
    const unsigned char* p = at(rgb, x, y);
    return p[0] + p[1] + p[2] > 0;
  }

  static std::vector<bool> mask(const std::vector<unsigned char>& rgb) {
    std::vector<bool> m(rgb.size() / 3);
    for (size_t i = 0; i < m.size(); ++i) m[i] = rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2] > 0;
    return m;
  }
  static int count(const std::vector<bool>& m) {
    int n = 0;
    for (bool b : m) n += b;
    return n;
  }
  // Pixels of `a` with no pixel of `b` within `tolerance` (and the other way round).
  static int unmatched(const std::vector<bool>& a, const std::vector<bool>& b, int tolerance) {
    // near scans the (2 tolerance + 1) squared window around (x, y), clipped at the frame's edges.
    auto near = [&](const std::vector<bool>& m, int x, int y) {
      for (int dy = -tolerance; dy <= tolerance; ++dy)
        for (int dx = -tolerance; dx <= tolerance; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < kWidth && yy < kHeight && m[size_t(yy * kWidth + xx)])
            return true;
        }
      return false;
    };
    // Symmetric: each pixel of a with no pixel of b nearby and each pixel of b with no pixel of a
    // nearby adds one, so 0 means the silhouettes agree within the tolerance.
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = size_t(y * kWidth + x);
        if (a[i] && !near(b, x, y)) ++n;
        if (b[i] && !near(a, x, y)) ++n;
      }
    return n;
  }

  test::TempDir home_, data_;
  GLuint white_ = 0;
};

// ---- silhouettes -------------------------------------------------------------------------

TEST_F(ModelTest, StaticModelHasTheSameSilhouetteWithAndWithoutPrograms) {
  // The box spans 2.0 in x and 1.5 in y, 3 of the view's 16 square units, hence about 3/16 of all
  // pixels; 600 allows for the edges.
  write("block.jm", box_model({-1.2f, -0.4f, -0.5f}, {0.8f, 1.1f, 0.5f}));
  use_shaders(true);
  const std::vector<bool> gpu = mask(draw_lit("@block.jm"));
  use_shaders(false);
  const std::vector<bool> cpu = mask(draw_lit("@block.jm"));
  // 2.0 x 1.5 of the 4 x 4 view.
  EXPECT_NEAR(count(gpu), kWidth * kHeight * 3 / 16, 600);
  EXPECT_EQ(unmatched(gpu, cpu, 1), 0);
}

TEST_F(ModelTest, BentArmIsSkinnedAlikeOnTheGpuAndTheCpu) {
  write("skin.jm", skinned_model());
  const std::vector<SkinBone> bones = bent_arm();
  ModelPose pose;
  pose.bones = bones.data();
  pose.bone_count = 2;
  // Indexed by the shaders flag: masks[1] is the GPU frame, masks[0] the CPU one.
  std::vector<bool> masks[2];
  for (bool shaders : {true, false}) {
    use_shaders(shaders);
    const std::vector<unsigned char> rgb = draw_lit("@skin.jm", pose);
    EXPECT_TRUE(covered(rgb, 0.3f, 1.2f)) << "arm turned up, shaders " << shaders;
    EXPECT_TRUE(covered(rgb, 0.0f, -1.0f)) << "torso, shaders " << shaders;
    EXPECT_FALSE(covered(rgb, 1.0f, 0.0f)) << "arm left where it was, shaders " << shaders;
    masks[shaders] = mask(rgb);
  }
  // A floor on the CPU frame keeps the comparison below from passing on two empty frames.
  EXPECT_GT(count(masks[0]), 2000);
  EXPECT_EQ(unmatched(masks[0], masks[1], 2), 0);

  // The rest pose (no bones given) keeps the arm out along x.
  for (bool shaders : {true, false}) {
    use_shaders(shaders);
    const std::vector<unsigned char> rgb = draw_lit("@skin.jm");
    EXPECT_TRUE(covered(rgb, 1.0f, 0.0f)) << "shaders " << shaders;
    EXPECT_FALSE(covered(rgb, 0.3f, 1.2f)) << "shaders " << shaders;
  }
}

TEST_F(ModelTest, ImmediateModeDrawsTheSamePixelsAsVertexArrays) {
  write("skin.jm", skinned_model());
  write("block.jm", box_model({-1.8f, 0.5f, -0.3f}, {-0.9f, 1.7f, 0.3f}));
  const std::vector<SkinBone> bones = bent_arm();
  ModelPose pose;
  pose.bones = bones.data();
  pose.bone_count = 2;
  for (bool shaders : {true, false}) {
    // frames[1] uses vertex arrays and frames[0] immediate mode; each holds the bent arm and the
    // block together.
    std::vector<unsigned char> frames[2];
    for (bool arrays : {true, false}) {
      use_shaders(shaders);  // reloads, so display lists are made the same way
      model_settings().vertex_arrays = arrays;
      set_view();
      bind_lit_textures(white_, 0, 0);
      draw_model_lit(load_model("@skin.jm"), pose);
      draw_model_lit(load_model("@block.jm"), pose);
      use_program(kFixedFunction);
      glFinish();
      frames[arrays] = read_pixels();
    }
    EXPECT_GT(count(mask(frames[1])), 2000) << "shaders " << shaders;
    // Compared byte for byte with no tolerance: the two paths must give identical pixels.
    EXPECT_TRUE(frames[0] == frames[1]) << "shaders " << shaders;
  }
}

// ---- colours -----------------------------------------------------------------------------

TEST_F(ModelTest, LitProgramMatchesTheFixedPipelineOnAFlatFace) {
  JmWritePart p;
  p.colour = {0, 0, 0};  // no specular highlight
  add_quad(p, -1, -1, 1, 1);
  write("quad.jm", jm_text({p}, 0));
  // ambient 0.2 * 0.2 + 0.2 * 0.1, diffuse 0.8 * 0.6 facing the light: 0.54.
  for (bool shaders : {true, false}) {
    use_shaders(shaders);
    const std::vector<unsigned char> rgb = draw_lit("@quad.jm");
    const unsigned char* c = at(rgb, 0.2f, -0.3f);
    // 0.54 of 255 is 137.7, so every channel should read 138, give or take 2, with and without
    // programs.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 138, 2) << "shaders " << shaders;
  }
}

TEST_F(ModelTest, UnlitPartShowsItsColourAndTheSceneLightingComesBack) {
  JmWritePart p;
  // Shininess -2 makes the part unlit, so its colour shows unchanged: 0.3, 0.6 and 0.9 of 255 are
  // 76.5, 153 and 229.5, read as 77, 153 and 230.
  p.shininess = -2;
  p.factor = 1;
  p.colour = {0.3f, 0.6f, 0.9f};
  add_quad(p, -1, -1, 1, 1);
  write("unlit.jm", jm_text({p}, 0));
  // The checks below read the first colour back from the light-model ambient and the second from
  // light 0's ambient.
  scene_lighting() = {{0.25f, 0.25f, 0.25f, 1}, {0.05f, 0.1f, 0.15f, 1}};
  for (bool shaders : {true, false}) {
    use_shaders(shaders);
    set_view();
    const float full[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, full);
    bind_lit_textures(white_, 0, 0);
    draw_model_lit(load_model("@unlit.jm"), ModelPose{});
    use_program(kFixedFunction);
    const std::vector<unsigned char> rgb = read_pixels();
    const unsigned char* c = at(rgb, 0, 0);
    EXPECT_NEAR(c[0], 77, 2) << "shaders " << shaders;
    EXPECT_NEAR(c[1], 153, 2) << "shaders " << shaders;
    EXPECT_NEAR(c[2], 230, 2) << "shaders " << shaders;
    // Read after the draw: the scene lighting and a white, opaque diffuse material must be in GL
    // state again.
    float v[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
    EXPECT_FLOAT_EQ(v[0], 0.25f);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v);
    EXPECT_FLOAT_EQ(v[1], 0.1f);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
  }
}

// A 5 x 5 texture whose texel (i, j) is (40 i + 20, 40 j + 20, 100).
GLuint grid_texture() {
  std::vector<unsigned char> px;
  // Red rises with i and green with j in steps of 40, so a read pixel names its texel; blue stays
  // 100.
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      px.push_back(static_cast<unsigned char>(40 * i + 20));
      px.push_back(static_cast<unsigned char>(40 * j + 20));
      px.push_back(100);
    }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Rows are 15 bytes, not a multiple of 4, so the default unpack alignment would misplace them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 5, 5, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return t;
}

TEST_F(ModelTest, EnvironmentCoordinatesAgreeOnTheCpuAndInTheProgram) {
  JmWritePart p;
  // Shininess -1 makes the quad an environment part.
  p.shininess = -1;
  p.factor = 1;
  add_quad(p, -0.2f, -0.2f, 0.2f, 0.2f);
  write("chrome.jm", jm_text({p}, 0));
  const GLuint grid = grid_texture();
  // The face looks back at the eye: the reflection is +z before the matrix.
  struct Case {
    const char* what;
    float env[9];  // column-major
    int s, t;      // texel
  } cases[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 2, 3},         // v = +z: (0.5, 0.75)
      {"z to +x", {0, 0, -1, 0, 1, 0, 1, 0, 0}, 3, 2},          // v = +x: (0.75, 0.5)
      {"z to -z", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, 2, 1},         // v = -z: (0.5, 0.25)
  };
  ModelPose pose;
  pose.position[2] = -5;  // the model-view translation: the eye is at the origin
  for (bool shaders : {true, false}) {
    use_shaders(shaders);
    for (const Case& c : cases) {
      set_view();
      // Lighting off, so the pixel is the texel's colour unchanged.
      glDisable(GL_LIGHTING);
      bind_env_textures(grid, 0);
      set_env_matrix(c.env);
      draw_model_env(load_model("@chrome.jm"), pose, c.env);
      use_program(kFixedFunction);
      const std::vector<unsigned char> rgb = read_pixels();
      // Near the centre of the small quad, where the face is seen head on.
      const unsigned char* px = at(rgb, 0.05f, -0.05f);
      EXPECT_NEAR(px[0], 40 * c.s + 20, 1) << c.what << ", shaders " << shaders;
      EXPECT_NEAR(px[1], 40 * c.t + 20, 1) << c.what << ", shaders " << shaders;
      EXPECT_NEAR(px[2], 100, 1) << c.what << ", shaders " << shaders;
    }
  }
  glDeleteTextures(1, &grid);
}

// ---- passes ------------------------------------------------------------------------------

TEST_F(ModelTest, LitPassEndsAtTheFirstEnvironmentPart) {
  JmWritePart left, chrome, right;
  // Three quads side by side: the outer two plain, the middle one an environment part.
  add_quad(left, -1.8f, -0.5f, -0.8f, 0.5f);
  chrome.shininess = -1;
  add_quad(chrome, -0.5f, -0.5f, 0.5f, 0.5f);
  add_quad(right, 0.8f, -0.5f, 1.8f, 0.5f);
  write("three.jm", jm_text({left, chrome, right}, 0));
  for (bool shaders : {true, false}) {
    use_shaders(shaders);
    // Reset only here, so after the environment pass the counters hold both passes' totals.
    draw_counters() = {};
    std::vector<unsigned char> rgb = draw_lit("@three.jm");
    EXPECT_TRUE(covered(rgb, -1.3f, 0));
    // The right quad comes after the environment part and is drawn by neither pass.
    EXPECT_FALSE(covered(rgb, 0, 0)) << "shaders " << shaders;
    EXPECT_FALSE(covered(rgb, 1.3f, 0)) << "shaders " << shaders;
    // Only the left quad: two triangles, four vertices.
    EXPECT_EQ(draw_counters().triangles, 2);
    EXPECT_EQ(draw_counters().vertices, 4);

    set_view();
    glDisable(GL_LIGHTING);
    bind_env_textures(white_, 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    draw_model_env(load_model("@three.jm"), ModelPose{}, identity);
    use_program(kFixedFunction);
    rgb = read_pixels();
    EXPECT_FALSE(covered(rgb, -1.3f, 0)) << "shaders " << shaders;
    EXPECT_TRUE(covered(rgb, 0, 0)) << "shaders " << shaders;
    EXPECT_FALSE(covered(rgb, 1.3f, 0)) << "shaders " << shaders;
    // The lit pass's 2 plus the environment quad's 2.
    EXPECT_EQ(draw_counters().triangles, 4);
  }
}

// ---- levels of detail --------------------------------------------------------------------

TEST_F(ModelTest, LevelsComeFromTheIndexInThresholdOrder) {
  JmWritePart one;
  one.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  one.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  one.uvs = {{0, 0}, {1, 0}, {0, 1}};
  one.triangles = {{0, 1, 2}};
  JmWritePart two;
  add_quad(two, 0, 0, 1, 1);
  write("thing.jm", box_model({0, 0, 0}, {1, 1, 1}));     // 12 triangles
  write("thing_lod4.jm", jm_text({two}, 0));               // 2
  write("thing_lod2.jm.gz", gzip_stored(jm_text({one}, 0)));  // 1
  write("thing_lodx.jm", jm_text({two, two}, 0));          // no number: not a level
  write("thingy_lod1.jm", jm_text({two, two}, 0));         // another model's level
  write("sub/thing_lod1.jm", jm_text({two, two}, 0));      // in a folder

  // Levels come from sibling files named after the base with a _lod number, the gzip one included;
  // names without a number, of another model or in a folder are ignored.
  Model* m = load_model("@thing.jm");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->threshold, 0);
  ASSERT_NE(m->next_level, nullptr);
  EXPECT_EQ(m->next_level->mesh.name, "@thing_lod2.jm");
  // lod2 gets threshold 4 and lod4 gets 16, and the chain follows thresholds, not the order the
  // files were written.
  EXPECT_EQ(m->next_level->threshold, 4);
  ASSERT_NE(m->next_level->next_level, nullptr);
  EXPECT_EQ(m->next_level->next_level->mesh.name, "@thing_lod4.jm");
  EXPECT_EQ(m->next_level->next_level->threshold, 16);
  EXPECT_EQ(m->next_level->next_level->next_level, nullptr);
  // Levels hang off the base and do not count as loaded models.
  EXPECT_EQ(loaded_model_count(), 1);

  // At detail 50 distance 3 stays on the base, 4.5 and 15 give lod2's single triangle and 17 gives
  // lod4's two; detail 100 keeps the base even at 1000.
  struct Case {
    double detail;
    float distance;
    int triangles;
  } cases[] = {
      {50, 3, 12},  {50, 4.5f, 1}, {50, 15, 1},    {50, 17, 2},
      {100, 1000, 12},                                // always the base
      {0, 0.1f, 2},                                   // thresholds 4 and 16 less 50
      {25, 0.5f, 1}, {25, 2, 2},                      // f 3.375, offset 12.5
  };
  set_view();
  for (const Case& c : cases) {
    model_settings().model_detail = c.detail;
    draw_counters() = {};
    ModelPose pose;
    // The model sits at the origin, so the camera's x alone is the distance.
    pose.camera[0] = c.distance;
    draw_model_lit(m, pose);
    EXPECT_EQ(draw_counters().triangles, c.triangles) << c.detail << " at " << c.distance;
  }
}

// ---- purging -----------------------------------------------------------------------------

TEST_F(ModelTest, PurgeKeepsTheCurrentAndThePermanentGeneration) {
  write("a.jm", box_model({0, 0, 0}, {1, 1, 1}));
  write("b.jm", box_model({0, 0, 0}, {1, 2, 1}));
  write("c.jm", box_model({0, 0, 0}, {2, 1, 1}));
  // Collects log output so the case warning and deletions can be checked at the end.
  test::LogCapture capture;
  model_settings().verbose = 1;

  model_generation() = 0;
  ASSERT_NE(load_model("@c.jm"), nullptr);  // permanent
  model_generation() = 1;
  ASSERT_NE(load_model("@a.jm"), nullptr);
  ASSERT_NE(load_model("@b.jm"), nullptr);
  model_generation() = 2;
  // The lookup ignores case, returns the model already loaded as "@b.jm" and stamps it with the
  // current generation, 2.
  Model* b = load_model("@B.jm");  // found ignoring case, stamped again
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mesh.name, "@b.jm");
  EXPECT_EQ(b->generation, 2u);
  EXPECT_EQ(load_model("@b.jm"), b);
  EXPECT_EQ(loaded_model_count(), 3);
  // A normal purge deletes a (generation 1, neither current nor 0) and keeps b (2) and c (0).
  purge_models(false);
  EXPECT_EQ(loaded_model_count(), 2);
  EXPECT_EQ(load_model("@b.jm"), b);
  EXPECT_EQ(loaded_model_count(), 2);  // b and c are still there
  // A forced purge removes every model, the generation-0 one too.
  purge_models(true);
  EXPECT_EQ(loaded_model_count(), 0);

  const std::string log = capture.text();
  EXPECT_NE(log.find("Warning: case mismatch on '@B.jm'"), std::string::npos) << log;
  EXPECT_NE(log.find("deleting model @a.jm\n"), std::string::npos) << log;
  EXPECT_NE(log.find("deleting model @c.jm\n"), std::string::npos) << log;
  // a went in the first purge, so the second deletes b and c only.
  EXPECT_EQ(log.find("deleting model @a.jm"), log.rfind("deleting model @a.jm")) << log;
}

TEST_F(ModelTest, MissingOrBrokenModelGivesNothing) {
  // A file load_model must reject.
  write("broken.jm", "JM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n");
  EXPECT_EQ(load_model("@nothing.jm"), nullptr);
  EXPECT_EQ(load_model("@broken.jm"), nullptr);
  // Empty and null names give null too, and none of the four attempts leaves a model loaded.
  EXPECT_EQ(load_model(""), nullptr);
  EXPECT_EQ(load_model(nullptr), nullptr);
  EXPECT_EQ(loaded_model_count(), 0);
  draw_model_lit(nullptr, ModelPose{});  // callers may pass what load_model gave
}

TEST_F(ModelTest, TexturesGoToTheUnitsOfTheChosenProgram) {
  use_shaders(true);
  GLuint t[3];
  glGenTextures(3, t);
  const GlProcs& p = gl_procs();
  // Reads the texture bound on a unit, then makes unit 0 active again so each later bind and check
  // starts there.
  auto bound_on = [&](GLenum unit) {
    p.active_texture(unit);
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    p.active_texture(GL_TEXTURE0_ARB);
    return static_cast<GLuint>(name);
  };
  // Diffuse, normal and specular go to units 0, 1 and 2, and the returned program is also the
  // bound one.
  EXPECT_EQ(bind_lit_textures(t[0], t[1], t[2]), kNormSpecLitProgram);
  EXPECT_EQ(bound_program(), kNormSpecLitProgram);
  EXPECT_EQ(bound_on(GL_TEXTURE0_ARB), t[0]);
  EXPECT_EQ(bound_on(GL_TEXTURE1_ARB), t[1]);
  EXPECT_EQ(bound_on(GL_TEXTURE2_ARB), t[2]);
  // A specular map without a normal map picks the plain lit program, as choose_lit_program does;
  // the diffuse still goes to unit 0.
  EXPECT_EQ(bind_lit_textures(t[2], 0, t[1]), kLitProgram);
  EXPECT_EQ(bound_on(GL_TEXTURE0_ARB), t[2]);
  // In the environment pass the second texture is the normal map, placed on unit 1.
  EXPECT_EQ(bind_env_textures(t[1], t[0]), kNormEnvProgram);
  EXPECT_EQ(bound_on(GL_TEXTURE1_ARB), t[0]);
  EXPECT_EQ(bind_env_textures(t[0], 0), kEnvProgram);
  use_shaders(false);
  // Without programs the fixed pipeline is reported, and the diffuse texture still lands on unit
  // 0.
  EXPECT_EQ(bind_lit_textures(t[1], t[0], t[2]), kFixedFunction);
  EXPECT_EQ(bound_on(GL_TEXTURE0_ARB), t[1]);
  glDeleteTextures(3, t);
}

}  // namespace
}  // namespace ks
