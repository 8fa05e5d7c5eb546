// GL capabilities and the seven shader programs under Mesa.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/gl_caps.h"
#include "gfx/gl_fixture.h"
#include "gfx/shader_programs.h"
#include "platform/vant.h"
#include "support/test_support.h"

namespace ks {
namespace {

// One has_extension case: the extension list, the name sought, and whether it should be found.
struct ExtensionCase {
  const char* list;
  const char* name;
  bool present;
};

// has_extension must match only a whole space-separated word. A null list or an empty name is
// never found.
TEST(GlCaps, ExtensionIsAWholeWordOfTheList) {
  const ExtensionCase cases[] = {
      {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
      {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", true},
      {"GL_A GL_ARB_multitexture", "GL_ARB_multitexture", true},
      {"GL_ARB_multitexture GL_B ", "GL_ARB_multitexture", true},
      {"GL_ARB_multitexture_ext GL_B", "GL_ARB_multitexture", false},
      {"XGL_ARB_multitexture GL_B", "GL_ARB_multitexture", false},
      {"GL_ARB_shader GL_ARB_shader_objects", "GL_ARB_shader_objects", true},
      // The first occurrence is part of a longer word; the second is whole.
      {"GL_EXT_fooGL_EXT_foo_bar GL_EXT_foo", "GL_EXT_foo", true},
      {"GL_EXT_foo_bar", "GL_EXT_foo", false},
      {"", "GL_EXT_foo", false},
      {"NULL", "GL_EXT_foo", false},
      {"GL_EXT_foo", "", false},
      {nullptr, "GL_EXT_foo", false},
  };
  // The message shows both strings, printing "(null)" for a null list.
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(has_extension(c.list, c.name), c.present)
        << "'" << (c.list ? c.list : "(null)") << "' / '" << c.name << "'";
  }
}

// Only the leading major and minor numbers are read. A lone major number gives minor 0, and text
// with no number, an empty string or null gives 0.0.
TEST(GlCaps, VersionReadsMajorDotMinor) {
  struct Case {
    const char* text;
    int major, minor;
  } cases[] = {
      {"2.1 Mesa 7.0", 2, 1},
      {"4.5 (Compatibility Profile) Mesa 23.2.1", 4, 5},
      {"1.4.0", 1, 4},
      {"3", 3, 0},
      {"NULL", 0, 0},
      {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, so a parse that leaves either value untouched fails the check.
    int major = -1, minor = -1;
    parse_gl_version(c.text, major, minor);
    EXPECT_EQ(major, c.major) << (c.text ? c.text : "(null)");
    EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "(null)");
  }
}

using test::LogCapture;

// Discovers capabilities and then builds the programs. Every test starts with all programs built,
// or stops at SetUp.
class ShaderTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    discover_gl_capabilities();
    ASSERT_TRUE(build_shader_programs()) << "the programs did not build; see the log";
  }

  // Sets an orthographic box from -2 to 2 with depth 1 to 20, so a quad at z=-5 fills the centre.
  // Depth test, culling, blending and fog are all off, so the centre pixel holds only what the
  // program wrote.
  static void plain_view() {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2, 2, -2, 2, 1, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glFogf(GL_FOG_DENSITY, 0);
  }

  // The centre pixel of the frame.
  static std::array<int, 3> centre_pixel() {
    const std::vector<unsigned char> rgb = read_pixels();
    const size_t i = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

TEST_F(ShaderTest, MesaReportsTheCapabilitiesTheRendererNeeds) {
  LogCapture log;
  discover_gl_capabilities();
  const GlCapabilities& c = gl_capabilities();
  // None of the vendor, renderer or extension strings may read "NULL".
  EXPECT_NE(c.vendor, "NULL");
  EXPECT_NE(c.renderer, "NULL");
  EXPECT_NE(c.extensions, "NULL");
  EXPECT_GE(c.major, 2) << c.version;
  EXPECT_TRUE(c.multitexture);
  EXPECT_TRUE(c.vertex_shader);
  EXPECT_TRUE(c.fragment_shader);
  EXPECT_GE(c.texture_units, 4);
  // The flags follow the extension string.
  EXPECT_EQ(c.framebuffer_object, has_extension(c.extensions.c_str(), "GL_EXT_framebuffer_object"));
  EXPECT_EQ(c.generate_mipmap, has_extension(c.extensions.c_str(), "GL_SGIS_generate_mipmap"));
  EXPECT_NE(gl_procs().active_texture, nullptr);
  EXPECT_NE(gl_procs().create_shader_object, nullptr);
  // The capability log must name the number of texture units it found.
  const std::string expected = std::to_string(c.texture_units) + " texture units\n";
  EXPECT_NE(log.text().find(expected), std::string::npos);
}

// Slots 1 to 7 carry these names in order. Both sources of each begin with exactly the 19
// characters "#define MAX_BONE 32".
TEST_F(ShaderTest, AllSevenProgramsBuildAndStartWithTheBoneDefine) {
  EXPECT_TRUE(shaders_in_use());
  EXPECT_EQ(bound_program(), kFixedFunction);
  const char* names[] = {"lit", "env", "norm_lit", "norm_env", "norm_spec_lit",
                         "terrain_normals", "terrain"};
  for (int slot = 1; slot <= 7; ++slot) {
    EXPECT_STREQ(shader_name(slot), names[slot - 1]);
    for (bool fragment : {false, true}) {
      const char* src = shader_source(slot, fragment);
      EXPECT_EQ(std::strncmp(src, "#define MAX_BONE 32", 19), 0)
          << names[slot - 1] << (fragment ? " fragment" : " vertex");
    }
  }
}

// After freeing, no shaders are in use; rebuilding must log no compile or link status lines.
TEST_F(ShaderTest, RebuildingAfterFreeLogsNothingWhenTheCompilerIsQuiet) {
  free_shader_programs();
  EXPECT_FALSE(shaders_in_use());
  LogCapture log;
  ASSERT_TRUE(build_shader_programs());
  // Mesa says nothing about sources that compile cleanly, so any log line is a warning.
  const std::string text = log.text();
  EXPECT_EQ(text.find("shader status"), std::string::npos) << text;
  EXPECT_EQ(text.find("link status"), std::string::npos) << text;
}

// The GL handle of the program object now in use; 0 while fixed function is bound.
GLhandleARB current_gl_program() { return gl_procs().get_handle(GL_PROGRAM_OBJECT_ARB); }

// Reads up to 16 floats of the uniform and returns one element.
float uniform_f(GLhandleARB prog, const char* name, int index) {
  float v[16] = {};
  gl_procs().get_uniformfv(prog, gl_procs().get_uniform_location(prog, name), v);
  return v[index];
}

// Stays -1 if GL writes nothing.
int uniform_i(GLhandleARB prog, const char* name) {
  GLint v = -1;
  gl_procs().get_uniformiv(prog, gl_procs().get_uniform_location(prog, name), &v);
  return v;
}

// Trace of the count: lit is 1, lit again stays 1, terrain is 2, fixed is 3, fixed again stays 3.
// Slot 8 is ignored and leaves the binding as it was.
TEST_F(ShaderTest, UseProgramSkipsTheSlotAlreadyBound) {
  use_program(kFixedFunction);
  reset_program_switches();
  use_program(kLitProgram);
  const GLhandleARB lit = current_gl_program();
  EXPECT_NE(lit, 0u);
  use_program(kLitProgram);
  EXPECT_EQ(program_switches(), 1);
  use_program(kTerrainProgram);
  EXPECT_EQ(program_switches(), 2);
  EXPECT_NE(current_gl_program(), lit);
  use_program(kFixedFunction);
  EXPECT_EQ(current_gl_program(), 0u);
  use_program(kFixedFunction);
  EXPECT_EQ(program_switches(), 3);
  use_program(8);  // no such slot
  EXPECT_EQ(bound_program(), kFixedFunction);
  EXPECT_EQ(program_switches(), 3);
}

TEST_F(ShaderTest, EnvMatrixGoesToBothEnvProgramsAndKeepsTheBinding) {
  use_program(kNormLitProgram);
  const GLhandleARB norm_lit = current_gl_program();
  // A 90 degree turn about y, with unequal entries at mirrored places. A transposed write would
  // put -1 and 1 in swapped places and fail.
  const float m[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  // Written while norm_lit is bound. Both env programs receive the matrix, and the binding is left
  // as it was.
  set_env_matrix(m);
  EXPECT_EQ(bound_program(), kNormLitProgram);
  EXPECT_EQ(current_gl_program(), norm_lit);
  for (int slot : {kEnvProgram, kNormEnvProgram}) {
    use_program(slot);
    const GLhandleARB prog = current_gl_program();
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(uniform_f(prog, "envmat", i), m[i]) << shader_name(slot) << " " << i;
  }
  use_program(kFixedFunction);
}

// Bone 1 reads the second triple of each array: centre (4,5,6), translation (-4,-5,-6), and
// rotations[9..17]. So element 0 is 9*0.5=4.5 and element 5 is 14*0.5=7.
TEST_F(ShaderTest, BoneUniformsGoToTheBoundProgram) {
  use_program(kNormSpecLitProgram);
  const GLhandleARB prog = current_gl_program();
  const float centres[6] = {1, 2, 3, 4, 5, 6};
  const float translations[6] = {-1, -2, -3, -4, -5, -6};
  float rotations[18] = {};
  for (int i = 0; i < 18; ++i) rotations[i] = static_cast<float>(i) * 0.5f;
  set_bone_uniforms(2, centres, translations, rotations);
  EXPECT_EQ(uniform_i(prog, "nbones"), 2);
  EXPECT_EQ(uniform_f(prog, "bone_c[1]", 0), 4);
  EXPECT_EQ(uniform_f(prog, "bone_c[1]", 2), 6);
  EXPECT_EQ(uniform_f(prog, "bone_t[1]", 1), -5);
  // Column-major: the second matrix is rotations[9..17] as it stands.
  EXPECT_EQ(uniform_f(prog, "bone_r[1]", 0), 4.5f);
  EXPECT_EQ(uniform_f(prog, "bone_r[1]", 5), 7.0f);
  // A count of 0 with null arrays still sets nbones to 0 on the bound program.
  set_bone_uniforms(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(uniform_i(prog, "nbones"), 0);
  use_program(kFixedFunction);
}


// ---- what the terrain programs compute ----------------------------------------------------

GLuint one_texel(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
  const unsigned char px[4] = {r, g, b, a};
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  return t;
}

// A quad with texture coordinates (0, 0), (1, 0), (1, 1) and (0, 1) at its corners in order.
void textured_quad(const std::array<std::array<float, 3>, 4>& corners) {
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  glBegin(GL_QUADS);
  for (size_t i = 0; i < 4; ++i) {
    glTexCoord2f(st[i][0], st[i][1]);
    glVertex3fv(corners[i].data());
  }
  glEnd();
}

// Binds the textures to units 0, 1, 2 and so on in order, then makes unit 0 active again so later
// texture calls act on it.
void bind_units(std::initializer_list<GLuint> textures) {
  GLenum unit = GL_TEXTURE0_ARB;
  for (GLuint t : textures) {
    gl_procs().active_texture(unit++);
    glBindTexture(GL_TEXTURE_2D, t);
  }
  gl_procs().active_texture(GL_TEXTURE0_ARB);
}

// Tile (51,128,230): 51/255=0.2 gives -x*0.5+0.5=0.2, so x=0.6. Composed on a flat base,
// 0.6*0.5+0.5=0.8 appears as red 204. The base's middle channel, 90, passes through.
TEST_F(ShaderTest, TerrainNormalsComposeTheTileNormalOnTheBaseNormal) {
  // Normals as stored: tile (R, G, B) = (-x, z, y) * 0.5 + 0.5, base (x, length, z).
  struct Case {
    const char* what;
    unsigned char tile[3], base[3];
    int out[3];
  } cases[] = {
      {"flat on flat", {128, 128, 255}, {128, 200, 128}, {128, 200, 128}},
      {"tile leans +x", {51, 128, 230}, {128, 90, 128}, {204, 90, 128}},
      {"tile leans +z", {128, 204, 230}, {128, 90, 128}, {128, 90, 204}},
      {"flat on a base leaning +x", {128, 128, 255}, {204, 60, 128}, {204, 60, 128}},
      // Horizontal normals are kept just short of level.
      {"tile lies flat", {0, 128, 128}, {128, 10, 128}, {254, 10, 128}},
  };
  for (const Case& c : cases) {
    plain_view();
    glTranslatef(0, 0, -5);
    // Fresh textures for each case, deleted at the end of the loop.
    const GLuint tile = one_texel(c.tile[0], c.tile[1], c.tile[2]);
    const GLuint base = one_texel(c.base[0], c.base[1], c.base[2]);
    bind_units({tile, base});
    use_program(kTerrainNormalsProgram);
    // s grows to the right, so the tile is not turned.
    textured_quad({{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}});
    use_program(kFixedFunction);
    const std::array<int, 3> px = centre_pixel();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[size_t(k)], c.out[k], 2) << c.what << " channel " << k;
    glDeleteTextures(1, &tile);
    glDeleteTextures(1, &base);
  }
}

// Shade 255: 0.02+0.48=0.5, so 128. Shade 128: 0.02+0.48*0.5, about 66. Shade 0: 0.02*255, about
// 5.
TEST_F(ShaderTest, TerrainIsLitThroughItsNormalMapAndShadowFactor) {
  // Without the light-model ambient: 0.2 * 0.1 + 0.8 * 0.6 * n.l * shade.
  struct Case {
    unsigned char shade;
    int out;
  } cases[] = {{255, 128}, {128, 66}, {0, 5}};
  for (const Case& c : cases) {
    plain_view();
    known_light();
    // The ground (y up) turned to face the eye.
    glTranslatef(0, 0, -5);
    // Turns the y-up quad to face +z, towards the eye at the origin, so n.l depends only on the
    // light.
    glRotatef(90, 1, 0, 0);
    const GLuint white = one_texel(255, 255, 255);
    const GLuint nmap = one_texel(128, c.shade, 128);
    const GLuint smap = one_texel(0, 0, 0);
    bind_units({white, nmap, smap});
    use_program(kTerrainProgram);
    textured_quad({{{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}});
    use_program(kFixedFunction);
    const std::array<int, 3> px = centre_pixel();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[size_t(k)], c.out, 2) << "shade " << int(c.shade);
    for (GLuint t : {white, nmap, smap}) glDeleteTextures(1, &t);
  }
}

}  // namespace
}  // namespace ks
