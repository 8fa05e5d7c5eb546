// The terrain renderer's GL side.
//
// Sections:
//   state       the render record behind hf.render_state, settings, stamps
//   textures    checkerboard creation, shading pieces
//   blocks      composing one block: on the CPU (Software) or drawn in GL (Copy, Direct)
//   set-up      method choice with its fallbacks, release
//   updates     windows, block and coarse refreshes, changes, per-frame work
//   drawing     the refined mesh as textured fans
//   seam        the drawing seam's terrain members
#include "gfx/terrain_render.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gl_caps.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "gfx/terrain_compose.h"
#include "gfx/terrain_shading.h"
#include "gfx/textures.h"
#include "image/image_io.h"
#include "platform/vant.h"
#include "seams/seams.h"
#include "track/heightfield.h"
#include "track/lighting.h"
#include "track/track.h"

namespace ks {

// ---- state -----------------------------------------------------------------------------

namespace {

constexpr int kWindow = 4;  // blocks per side of a level's window

// The colour, normal and specular targets composed together for one block; normal and specular
// stay 0 unless terrain shaders are on, and draw_block_gl only touches them in that case.
struct BlockTextures {
  unsigned colour = 0, normal = 0, specular = 0;
};

// One texture slot of a level window. `stamp` is 0 while the texture is current; otherwise it
// holds the frame stamp of the first change since it was last composed, which
// update_ground_textures uses to pick the oldest stale texture.
struct LevelSlot {
  unsigned texture = 0;
  unsigned normal = 0, specular = 0;  // terrain shaders only
  int holds_x = -1, holds_z = -1;     // the block this texture belongs to
  bool up_to_date = false;
  int stamp = 0;
};

// Blocks of one texture level, of which only a 4 x 4 window around the camera has textures.
// origin_x and origin_z are the window's first block, and slots are addressed by block index
// modulo kWindow, so a window that moves by one block keeps twelve of its slots.
struct TextureLevel {
  bool drawn = false;  // has blocks and is not below the reduction
  int cells = 0;       // per block side
  int side = 0;        // blocks per field side
  int origin_x = 0, origin_z = 0;
  std::array<LevelSlot, kWindow * kWindow> slots{};
};

// A texture over a fixed square of coarse_cells cells; every part of the field has one. A stamp of
// -1 means never composed, which update_ground_textures composes before anything else; 0 and
// positive values mean what they mean for LevelSlot.
struct CoarseTexture {
  unsigned texture = 0;
  unsigned normal = 0, specular = 0;  // terrain shaders only
  int stamp = -1;
};

// Everything the renderer owns for one height field. setup_terrain_rendering creates it and hands
// it to hf.render_state; release_terrain_rendering frees its GL objects and deletes it.
// frame_stamp starts at 1 and never becomes 0 or -1, so those two stamp values stay free for
// "current" and "never composed".
struct TerrainRender {
  TerrainMethod method = TerrainMethod::kSoftware;
  int resolution = 64;
  bool mipmaps = true;
  int reduction = 1;
  int levels = 0;  // L
  TerrainMesh mesh;
  TerrainShading shading;
  TerrainFans fans;
  int coarse_cells = 0, coarse_side = 0;
  std::vector<CoarseTexture> coarse;
  std::array<TextureLevel, kTextureLevels> tex_levels{};
  std::vector<unsigned> pieces;  // hardware methods: one texture per shading piece
  unsigned framebuffer = 0;      // Direct
  unsigned flat_normal = 0;      // 1 x 1 normal map pointing up
  int frame_stamp = 1;
  int textures_changed = 0;
  int blocks_composed = 0;
  int triangles = 0;   // drawn by the last draw_terrain
  double own_ms = 0;   // CPU of our own mesh and composition work since the last update
  int reshade_count = 0;
  int piece_cursor = 0;
  int reshade_delay = 8;
  bool vertex_arrays = true;
  bool ati_workaround = false;     // that driver garbles decal quads over 256 texels
  bool shaders = false;            // terrain shaders: normal and specular textures too
  std::vector<uint8_t> rgb;        // a composed block with its mip chain
  std::vector<uint8_t> piece_rgb;  // one shading piece
  std::vector<float> vertices, texcoords;
  // Per update: CPU images and GL textures of materials and decals, looked up once.
  std::vector<const PixelImage*> tile_images, decal_images;
  std::vector<char> tile_looked, decal_looked;
  std::vector<unsigned> tile_textures, tile_normals;
};

// CPU time of the calling thread in milliseconds; only differences of two calls are used, to add
// up own_ms.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Null when no renderer is set up for this field, which every public entry point checks before
// doing anything.
TerrainRender* render_of(const HeightField& hf) {
  return static_cast<TerrainRender*>(hf.render_state);
}

// How many frames ago `stamp` was set (stamps wrap to 1 after INT_MAX).
long stamp_age(const TerrainRender& r, int stamp) {
  // Example: frame_stamp 3 and stamp INT_MAX - 2 give -INT_MAX + 5, raised to 5, the frames
  // INT_MAX - 1, INT_MAX, 1, 2 and 3.
  long age = static_cast<long>(r.frame_stamp) - stamp;
  if (age < 0) age += INT_MAX;
  return age;
}

void stamp_if_current(const TerrainRender& r, int& stamp) {
  // Only a current texture (stamp 0) takes the frame stamp: a stale one keeps the frame of its
  // first change, so its age keeps growing, and a never-composed one (-1) stays -1.
  if (stamp == 0) stamp = r.frame_stamp;
}

// The lighting named in the settings wins over the loaded track's own lighting.
const Lighting& terrain_lighting() {
  if (const Lighting* l = terrain_render_settings().lighting) return *l;
  return track_state().track.lighting;
}

// ---- textures --------------------------------------------------------------------------

int mip_count(int size) {
  // Number of mip levels down to 1 x 1: 64 halves through 32, 16, 8, 4, 2 and 1, giving 7.
  int n = 1;
  while (size > 1) {
    size >>= 1;
    ++n;
  }
  return n;
}

// A square RGB texture of `res` texels per side holding a two-colour checkerboard, so
// blocks that are not composed yet are plain to see; or one colour (`flat`).
unsigned create_checker_texture(const TerrainRender& r, int res, const uint8_t* flat = nullptr) {
  // Sized for the whole mip chain, since build_mip_chain writes the smaller levels after level 0
  // in the same buffer; each square is an eighth of the side, so the board is 8 x 8 squares of
  // grey 176 and 80.
  std::vector<uint8_t> px(mip_chain_bytes(res, res, 3));
  const int square = std::max(1, res / 8);
  for (int y = 0; y < res; ++y)
    for (int x = 0; x < res; ++x) {
      const uint8_t v = ((x / square + y / square) & 1) != 0 ? 176 : 80;
      uint8_t* p = &px[(static_cast<size_t>(y) * res + x) * 3];
      for (int k = 0; k < 3; ++k) p[k] = flat != nullptr ? flat[k] : v;
    }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  r.mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
  // With Copy, the driver's automatic mipmap generation is switched on here so that later copies
  // into level 0 refresh the smaller levels; Copy never uploads them itself.
  if (r.mipmaps && r.method == TerrainMethod::kCopy && gl_capabilities().generate_mipmap)
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
  // All levels are allocated now at full size, so compose_software and the Copy and Direct passes
  // can later write them with sub-image calls only; level w is w x w texels at the running offset.
  if (r.mipmaps) {
    build_mip_chain(px.data(), res, res, 3, MipAlphaMode::kAverage);
    size_t offset = 0;
    for (int level = 0, w = res; level < mip_count(res); ++level, w = std::max(1, w / 2)) {
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, w, 0, GL_RGB, GL_UNSIGNED_BYTE,
                   px.data() + offset);
      offset += static_cast<size_t>(w) * w * 3;
    }
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, res, res, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  }
  return tex;
}

// Zeroes the handle in every case, so freeing twice or freeing a never-created texture does
// nothing more.
void delete_texture(unsigned& tex) {
  if (tex != 0) {
    const GLuint t = tex;
    glDeleteTextures(1, &t);
  }
  tex = 0;
}

// Rebuilds a piece's texels and uploads them. The pieces are plain bilinear textures.
bool upload_piece(TerrainRender& r, HeightField& hf, int px, int pz) {
  // Piece textures sit at pz * pieces + px; a piece whose texels cannot be filled keeps its old
  // texture and reports false.
  const int size = r.shading.piece_size;
  r.piece_rgb.resize(static_cast<size_t>(size) * size * 3);
  if (!fill_shading_piece(r.shading, hf, px, pz, r.piece_rgb.data())) return false;
  unsigned& tex = r.pieces[static_cast<size_t>(pz) * r.shading.pieces + px];
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The first upload creates the texture and reports any GL error, so setup_terrain_rendering can
  // fail cleanly; later uploads only replace the texels of the existing texture.
  if (tex == 0) {
    while (glGetError() != GL_NO_ERROR) {
    }  // someone else's error must not fail this upload
    GLuint t = 0;
    glGenTextures(1, &t);
    if (t == 0) return false;
    tex = t;
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 r.piece_rgb.data());
    return glGetError() == GL_NO_ERROR;
  }
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, r.piece_rgb.data());
  return true;
}

// ---- blocks ----------------------------------------------------------------------------

void forget_sources(TerrainRender& r) {
  // Clears the per-update caches: material slots are cleared for every material, while decal
  // caches are emptied and resized by decal_image when it is next used.
  r.tile_images.assign(kMaxMaterials, nullptr);
  r.tile_looked.assign(kMaxMaterials, 0);
  r.tile_textures.assign(kMaxMaterials, 0);
  r.tile_normals.assign(kMaxMaterials, 0);
  r.decal_images.clear();
  r.decal_looked.clear();
}

const PixelImage* tile_image(TerrainRender& r, const HeightField& hf, int m) {
  if (m < 0 || m >= kMaxMaterials) return nullptr;
  // The looked flag records a lookup even when the load fails, so a missing image is asked for
  // once per update rather than once per block.
  if (r.tile_looked[m] == 0) {
    r.tile_looked[m] = 1;
    const std::string& name = hf.materials[m].texture_name;
    if (!name.empty() && !load_image(name.c_str(), &r.tile_images[m])) r.tile_images[m] = nullptr;
  }
  return r.tile_images[m];
}

unsigned tile_texture(TerrainRender& r, const HeightField& hf, int m) {
  if (m < 0 || m >= kMaxMaterials) return 0;
  // A texture handle already held by the material comes first; only without one is the file loaded
  // by name. A result of 0 leaves the slot unresolved.
  if (r.tile_textures[m] == 0) {
    r.tile_textures[m] = hf.materials[m].texture;
    const std::string& name = hf.materials[m].texture_name;
    if (r.tile_textures[m] == 0 && !name.empty()) r.tile_textures[m] = load_texture(name.c_str());
  }
  return r.tile_textures[m];
}

// A tile's "_norm" companion; without one the ground keeps its base normal.
unsigned tile_normal_texture(TerrainRender& r, const HeightField& hf, int m) {
  if (m < 0 || m >= kMaxMaterials) return 0;
  if (r.tile_normals[m] == 0) {
    const std::string& name = hf.materials[m].texture_name;
    // The companion name drops the last extension and adds "_norm": "grass.png" tries
    // "grass_norm.png" and then "grass_norm.ppm"; without either the flat normal map stands in.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (!name.empty()) r.tile_normals[m] = load_texture((stem + "_norm.png").c_str());
    if (r.tile_normals[m] == 0 && !name.empty())
      r.tile_normals[m] = load_texture((stem + "_norm.ppm").c_str());
    if (r.tile_normals[m] == 0) r.tile_normals[m] = r.flat_normal;
  }
  return r.tile_normals[m];
}

const PixelImage* decal_image(TerrainRender& r, const HeightField& hf, int d) {
  if (d < 0 || d >= static_cast<int>(hf.decals.size())) return nullptr;
  // Resized whenever the decal count differs from the cache, which also drops the images looked up
  // before.
  if (r.decal_looked.size() != hf.decals.size()) {
    r.decal_looked.assign(hf.decals.size(), 0);
    r.decal_images.assign(hf.decals.size(), nullptr);
  }
  if (r.decal_looked[d] == 0) {
    r.decal_looked[d] = 1;
    const std::string& name = hf.decals[d].texture_name;
    if (!name.empty() && !load_image(name.c_str(), &r.decal_images[d])) r.decal_images[d] = nullptr;
  }
  return r.decal_images[d];
}

// Software: compose on the CPU, then the texture and its mip levels by glTexSubImage2D.
bool compose_software(TerrainRender& r, HeightField& hf, int x, int z, int cells,
                      unsigned texture) {
  // The buffer holds level 0 and the whole mip chain; the texture must already have all levels at
  // `res`, as create_checker_texture gives it.
  const int res = r.resolution;
  r.rgb.resize(mip_chain_bytes(res, res, 3));
  ComposeSources sources;
  sources.tile = [&r, &hf](int m) { return tile_image(r, hf, m); };
  sources.decal = [&r, &hf](int d) { return decal_image(r, hf, d); };
  sources.decals = !terrain_render_settings().hide_decals;
  // Only composition and mip building count towards own_ms, not the upload below.
  const double start = thread_cpu_ms();
  if (!compose_block(hf, r.shading, sources, x, z, cells, res, r.rgb.data())) return false;
  if (r.mipmaps) build_mip_chain(r.rgb.data(), res, res, 3, MipAlphaMode::kAverage);
  r.own_ms += thread_cpu_ms() - start;
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!r.mipmaps) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, res, res, GL_RGB, GL_UNSIGNED_BYTE, r.rgb.data());
    return true;
  }
  // Each level goes to its own mip of the texture, walking the chain in the order build_mip_chain
  // laid it out.
  size_t offset = 0;
  for (int level = 0, w = res; level < mip_count(res); ++level, w = std::max(1, w / 2)) {
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, w, GL_RGB, GL_UNSIGNED_BYTE,
                    r.rgb.data() + offset);
    offset += static_cast<size_t>(w) * w * 3;
  }
  return true;
}

// A point of the block's square in view coordinates: the block spans -1..1 at z = -1.
inline float view_coord(double cell, int origin, int cells) {
  // Maps cells to -1..1 across the block: with origin 32 and 16 cells, cell 32 gives -1, cell 40
  // gives 0 and cell 48 gives 1.
  return static_cast<float>(-1.0 + 2.0 * (cell - origin) / cells);
}

enum class DecalMap { kColour, kNormal, kSpecular };

void draw_block_decals(TerrainRender& r, const HeightField& hf, int x, int z, int cells,
                       DecalMap map) {
  if (hf.decals.empty() || terrain_render_settings().hide_decals) return;
  const double s = hf.spacing;
  const int buckets = kDecalBucketsPerSide;
  const int field = 1 << r.levels;
  // Decals are found through a coarse bucket grid over the field. With 1024 field cells and 16
  // buckets a side, each bucket spans 64 cells, so a block at cell 100 of 32 cells reads buckets 1
  // and 2.
  auto bucket_of = [&](int cell) { return std::clamp(cell * buckets / field, 0, buckets - 1); };
  // A decal listed in several buckets is drawn once per block.
  std::vector<char> seen(hf.decals.size(), 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int bz = bucket_of(z); bz <= bucket_of(z + cells - 1); ++bz)
    for (int bx = bucket_of(x); bx <= bucket_of(x + cells - 1); ++bx)
      for (int d : hf.decal_buckets[static_cast<size_t>(bz) * buckets + bx]) {
        if (d < 0 || d >= static_cast<int>(hf.decals.size()) || seen[d] != 0) continue;
        seen[d] = 1;
        const Decal& dc = hf.decals[d];
        // Only the colour pass falls back to loading a decal's texture by name; a decal with no
        // normal or specular map is left out of those passes.
        unsigned tex = map == DecalMap::kNormal     ? dc.normal_texture
                       : map == DecalMap::kSpecular ? dc.specular_texture
                                                    : dc.texture;
        if (tex == 0 && map == DecalMap::kColour && !dc.texture_name.empty())
          tex = load_texture(dc.texture_name.c_str());
        if (tex == 0) continue;
        // The decal is a rectangle of size x aspect by size feet, turned by its angle about its
        // centre; each corner is centre plus u half-widths along its own x axis and v half-heights
        // along its own z axis, then converted to cells.
        const double hw = 0.5 * dc.size * dc.aspect, hh = 0.5 * dc.size;
        const double zx = dc.sin_angle, zz = dc.cos_angle;   // own z axis
        const double xx = dc.cos_angle, xz = -dc.sin_angle;  // own x axis
        int parts = 1;
        // Splits the quad into parts x parts pieces until each spans at most 256 texels of the
        // block. Example: a 40-foot square decal, 2-foot cells, a 16-cell block at resolution 256
        // spans 320 texels, so 2 x 2 pieces of 160.
        if (r.ati_workaround) {
          const double texels = 2.0 * std::max(hw, hh) / s / cells * r.resolution;
          while (texels / parts > 256.0) parts *= 2;
          static bool logged = false;
          if (parts > 1 && !logged) {
            vant_log("Working around ATI Radeon X1270 bug\n");
            logged = true;
          }
        }
        glBindTexture(GL_TEXTURE_2D, tex);
        glBegin(GL_QUADS);
        static constexpr int kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int pj = 0; pj < parts; ++pj)
          for (int pi = 0; pi < parts; ++pi)
            for (const auto& c : kCorner) {
              const double tu = static_cast<double>(pi + c[0]) / parts;
              const double tv = static_cast<double>(pj + c[1]) / parts;
              const double u = tu * 2.0 - 1.0, v = tv * 2.0 - 1.0;
              const double wx = dc.x + xx * hw * u + zx * hh * v;
              const double wz = dc.z + xz * hw * u + zz * hh * v;
              glTexCoord2f(static_cast<float>(tu), static_cast<float>(tv));
              glVertex3f(view_coord(wx / s, x, cells), view_coord(wz / s, z, cells), -1.0f);
            }
        glEnd();
      }
  glDisable(GL_BLEND);
}

// Copy and Direct: each pass draws the block into an R x R view (the frame buffer, or the
// target texture through the framebuffer object), then Copy copies it into the texture.
bool begin_block_pass(TerrainRender& r, unsigned target) {
  // Each begin_block_pass must be matched by end_block_pass on the same target, which pops what is
  // pushed here.
  const GlProcs& gp = gl_procs();
  // Pushed outside the framebuffer: popping inside it would restore its draw buffer onto
  // the window's.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Direct draws straight into the target texture through the framebuffer object; on an incomplete
  // framebuffer everything is undone and the block counts as not composed.
  if (r.method == TerrainMethod::kDirect) {
    gp.bind_framebuffer(GL_FRAMEBUFFER_EXT, r.framebuffer);
    gp.framebuffer_texture_2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target,
                              0);
    const GLenum status = gp.check_framebuffer_status(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
      vant_log("Framebuffer error %x", status);
      gp.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
      glPopAttrib();
      return false;
    }
  }
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // At z = -1, one unit in front, this frustum shows exactly -1..1 in x and y (half-width 0.5 at
  // the near distance 0.5), so view_coord's block square fills the R x R view.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  // The viewport is restored by the attribute pop in end_block_pass.
  glViewport(0, 0, r.resolution, r.resolution);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  // REPLACE with white writes texels unchanged; blending is off until the decal and shading steps
  // turn it on.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  return true;
}

void end_block_pass(TerrainRender& r, unsigned target) {
  glBindTexture(GL_TEXTURE_2D, target);
  // Copy reads the lower-left R x R pixels of the current frame buffer into level 0; Direct
  // detaches by binding the window framebuffer again and then asks for the smaller levels where
  // the entry point exists.
  if (r.method == TerrainMethod::kCopy) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, r.resolution, r.resolution);
  } else {
    const GlProcs& gp = gl_procs();
    gp.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
    if (r.mipmaps && gp.generate_mipmap != nullptr) gp.generate_mipmap(GL_TEXTURE_2D);
  }
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

// A quad at z = -1 from (x0, y0) to (x1, y1) with the texture window (s0, t0)..(s1, t1).
void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex3f(x0, y0, -1);
  glTexCoord2f(s1, t0);
  glVertex3f(x1, y0, -1);
  glTexCoord2f(s1, t1);
  glVertex3f(x1, y1, -1);
  glTexCoord2f(s0, t1);
  glVertex3f(x0, y1, -1);
  glEnd();
}

// Each cell of the block as a quad showing its tile's texture (or, for `normals`, its
// tile's normal map).
void draw_block_tiles(TerrainRender& r, const HeightField& hf, int x, int z, int cells,
                      bool normals) {
  // Each entry of tile_map covers 2 x 2 cells: the field has 2^levels cells a side and tile_map
  // 2^exponent entries, so cell (ci, cj) reads entry (ci / 2, cj / 2). Every cell shows its tile's
  // whole texture.
  const int tiles_side = 1 << hf.exponent;
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      const int ci = x + i, cj = z + j;
      const int m = hf.tile_map[static_cast<size_t>(cj / 2) * tiles_side + ci / 2];
      const unsigned tex = normals ? tile_normal_texture(r, hf, m) : tile_texture(r, hf, m);
      // A tile with no texture becomes a plain mid-grey cell; texturing and the white colour come
      // back right after so the next cell is unaffected.
      if (tex == 0) {
        glDisable(GL_TEXTURE_2D);
        glColor3ub(128, 128, 128);
      } else {
        glBindTexture(GL_TEXTURE_2D, tex);
      }
      quad(view_coord(ci, x, cells), view_coord(cj, z, cells), view_coord(ci + 1, x, cells),
           view_coord(cj + 1, z, cells), 0, 0, 1, 1);
      if (tex == 0) {
        glEnable(GL_TEXTURE_2D);
        glColor4f(1, 1, 1, 1);
      }
    }
}

// Where the block's shading lies in its piece, in the piece texture's coordinates.
struct PieceWindow {
  unsigned texture = 0;
  float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
};
// An out-of-range piece gives texture 0, which draw_block_gl takes as "no shading to apply".
PieceWindow piece_window(const TerrainRender& r, int x, int z, int cells) {
  PieceWindow w;
  const PieceSpot spot = piece_for_block(r.levels, x, z);
  if (spot.px < 0 || spot.pz < 0 || spot.px >= r.shading.pieces || spot.pz >= r.shading.pieces)
    return w;
  const float size = static_cast<float>(r.shading.piece_size);
  // The half-texel offsets put coordinates on texel centres, and each cell spans two piece texels.
  // Example: piece size 256, offset 0 and 16 cells give s from 0.5/256 to 32.5/256.
  const float ox = static_cast<float>(spot.offset_x) + 0.5f;
  const float oz = static_cast<float>(spot.offset_z) + 0.5f;
  const float span = 2.0f * static_cast<float>(cells);
  w.texture = r.pieces[static_cast<size_t>(spot.pz) * r.shading.pieces + spot.px];
  w.s0 = ox / size;
  w.s1 = (ox + span) / size;
  w.t0 = oz / size;
  w.t1 = (oz + span) / size;
  return w;
}

bool draw_block_gl(TerrainRender& r, HeightField& hf, int x, int z, int cells,
                   const BlockTextures& t) {
  // Looked up before any pass so all three passes share one window into the piece texture.
  const PieceWindow piece = piece_window(r, x, z, cells);
  if (!begin_block_pass(r, t.colour)) return false;
  draw_block_tiles(r, hf, x, z, cells, false);
  draw_block_decals(r, hf, x, z, cells, DecalMap::kColour);
  if (!r.shaders && piece.texture != 0) {
    // The shading multiplied in, doubled by the blend.
    glBindTexture(GL_TEXTURE_2D, piece.texture);
    // With DST_COLOR and SRC_COLOR the result is 2 * src * dst, so a shading texel of 128 leaves
    // the tile colour almost unchanged, darker texels darken and brighter ones lighten.
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    quad(-1, -1, 1, 1, piece.s0, piece.t0, piece.s1, piece.t1);
  }
  end_block_pass(r, t.colour);
  if (!r.shaders) return true;

  // Normals: the tiles' normal maps turned onto the block's base normals, then the decals'.
  const GlProcs& gp = gl_procs();
  if (!begin_block_pass(r, t.normal)) return false;
  // The texture matrix is per unit, so unit 1 is made active before it is set. It maps -1..1 to
  // the piece window: -1 goes to s0 and 1 to s1, likewise for t.
  gp.active_texture(GL_TEXTURE1_ARB);
  glBindTexture(GL_TEXTURE_2D, piece.texture);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0.5f * (piece.s0 + piece.s1), 0.5f * (piece.t0 + piece.t1), 0);
  glScalef(0.5f * (piece.s1 - piece.s0), 0.5f * (piece.t1 - piece.t0), 1);
  gp.active_texture(GL_TEXTURE0_ARB);
  use_program(kTerrainNormalsProgram);
  draw_block_tiles(r, hf, x, z, cells, true);
  use_program(kFixedFunction);
  gp.active_texture(GL_TEXTURE1_ARB);
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  // Unit 1 is unbound and its matrix popped before the fixed-function decal pass, so only unit 0
  // is sampled from here on.
  glBindTexture(GL_TEXTURE_2D, 0);
  gp.active_texture(GL_TEXTURE0_ARB);
  draw_block_decals(r, hf, x, z, cells, DecalMap::kNormal);
  end_block_pass(r, t.normal);

  // Specular: none (0, 1, 1) but where decals bring their own.
  if (!begin_block_pass(r, t.specular)) return false;
  glClearColor(0, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  draw_block_decals(r, hf, x, z, cells, DecalMap::kSpecular);
  end_block_pass(r, t.specular);
  return true;
}

bool draw_block(TerrainRender& r, HeightField& hf, int x, int z, int cells,
                const BlockTextures& t) {
  const bool ok = r.method == TerrainMethod::kSoftware
                      ? compose_software(r, hf, x, z, cells, t.colour)
                      : draw_block_gl(r, hf, x, z, cells, t);
  if (ok) {
    // textures_changed counts cells of texture recomposed in this update, reported by
    // terrain_stats.
    r.textures_changed += cells * cells;
    ++r.blocks_composed;
  }
  return ok;
}

// ---- set-up ----------------------------------------------------------------------------

// Direct needs a framebuffer object that takes a texture of the resolution.
bool framebuffer_works(TerrainRender& r) {
  const GlProcs& gp = gl_procs();
  // Any missing capability or entry point, or the setting against framebuffer objects, rules
  // Direct out before any GL object is made.
  if (terrain_render_settings().no_framebuffer_objects || !gl_capabilities().framebuffer_object ||
      gp.gen_framebuffers == nullptr || gp.bind_framebuffer == nullptr ||
      gp.framebuffer_texture_2d == nullptr || gp.check_framebuffer_status == nullptr ||
      gp.delete_framebuffers == nullptr)
    return false;
  GLuint fbo = 0;
  gp.gen_framebuffers(1, &fbo);
  if (fbo == 0) return false;
  // A throwaway texture of the chosen resolution probes whether the driver accepts it as a colour
  // attachment; it is detached and deleted whatever the answer.
  const unsigned probe = create_checker_texture(r, r.resolution);
  gp.bind_framebuffer(GL_FRAMEBUFFER_EXT, fbo);
  gp.framebuffer_texture_2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, probe, 0);
  const bool ok = gp.check_framebuffer_status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
  gp.framebuffer_texture_2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
  gp.bind_framebuffer(GL_FRAMEBUFFER_EXT, 0);
  unsigned t = probe;
  delete_texture(t);
  if (!ok) {
    gp.delete_framebuffers(1, &fbo);
    return false;
  }
  // Only a framebuffer that passed the probe is kept, and free_render deletes it.
  r.framebuffer = fbo;
  return true;
}

void choose_method(TerrainRender& r, int choice) {
  const TerrainRenderSettings& s = terrain_render_settings();
  // Example: a ground size of 512 gives 512 texels for Direct and 256 for Software and Copy.
  const int ground = std::clamp(s.ground_texture_size, 1, 4096);
  r.method = TerrainMethod::kSoftware;
  if (choice == kTerrainHardwareCopy || choice == kTerrainShadersCopy)
    r.method = TerrainMethod::kCopy;
  if (choice == kTerrainHardwareDirect || choice == kTerrainShadersDirect) {
    r.resolution = ground;
    // The resolution is set before the probe so it tests the size Direct would use; a failed probe
    // falls back to Software, not to Copy.
    r.method = framebuffer_works(r) ? TerrainMethod::kDirect : TerrainMethod::kSoftware;
  }
  r.resolution = r.method == TerrainMethod::kDirect ? ground : std::min(ground, 256);
  switch (r.method) {
    case TerrainMethod::kSoftware:
      vant_log("Terrain texture rendering with TexSubImage\n");
      break;
    case TerrainMethod::kCopy:
      vant_log("Terrain texture rendering with CopyTexSubImage\n");
      break;
    case TerrainMethod::kDirect:
      vant_log("Terrain texture rendering with framebuffer objects\n");
      break;
  }
}

void free_render(TerrainRender& r) {
  // Deletes every GL object and zeroes each handle, so it can run on a partly set-up renderer; the
  // TerrainRender itself is left to its owner.
  for (auto& c : r.coarse) {
    delete_texture(c.texture);
    delete_texture(c.normal);
    delete_texture(c.specular);
  }
  for (auto& level : r.tex_levels)
    for (auto& slot : level.slots) {
      delete_texture(slot.texture);
      delete_texture(slot.normal);
      delete_texture(slot.specular);
    }
  delete_texture(r.flat_normal);
  for (auto& p : r.pieces) delete_texture(p);
  if (r.framebuffer != 0 && gl_procs().delete_framebuffers != nullptr) {
    const GLuint f = r.framebuffer;
    gl_procs().delete_framebuffers(1, &f);
  }
  r.framebuffer = 0;
}

// The window origin of a level around the camera: the 4 x 4 blocks nearest the centre of
// the camera cell, kept inside the field.
void window_origin(const TextureLevel& level, int camera_column, int camera_row, int& ox, int& oz) {
  // The centre of the camera cell in block units, rounded, minus two, kept within 0..side - 4.
  // Example: 16-cell blocks and camera column 100 give 100.5 / 16 = 6.28, rounded to 6, so blocks
  // 4..7 with the camera in block 6.
  const int max_origin = std::max(0, level.side - kWindow);
  auto origin = [&](int cell) {
    const double centre = (cell + 0.5) / level.cells;
    return std::clamp(static_cast<int>(centre + 0.5) - kWindow / 2, 0, max_origin);
  };
  ox = origin(camera_column);
  oz = origin(camera_row);
}

LevelSlot* slot_for(TerrainRender& r, int n, int bx, int bz) {
  TextureLevel& level = r.tex_levels[n];
  if (!level.drawn || bx < level.origin_x || bz < level.origin_z ||
      bx >= std::min(level.side, level.origin_x + kWindow) ||
      bz >= std::min(level.side, level.origin_z + kWindow))
    return nullptr;
  // The slot for a block is fixed by the block index modulo kWindow; it only counts as this
  // block's when it has been assigned to it.
  LevelSlot& slot = level.slots[static_cast<size_t>(bz % kWindow) * kWindow + bx % kWindow];
  return slot.holds_x == bx && slot.holds_z == bz ? &slot : nullptr;
}

}  // namespace

TerrainRenderSettings& terrain_render_settings() {
  // One set of settings for the whole process, made on first use.
  static TerrainRenderSettings settings;
  return settings;
}

bool setup_terrain_rendering(HeightField& hf, int choice) {
  // A previous renderer for the field is freed first, so setting up again does not leak, and a
  // failed setup leaves the field with none.
  release_terrain_rendering(hf);
  // The console's hide-decals switch lasts until a track is loaded.
  terrain_render_settings().hide_decals = false;
  const TerrainRenderSettings& s = terrain_render_settings();
  auto r = std::make_unique<TerrainRender>();
  r->levels = terrain_levels(hf);
  // An early failure here has created no GL objects, so the unique_ptr alone cleans up.
  if (r->levels < 1 || hf.tile_map.empty()) {
    vant_log("Terrain rendering needs a loaded field\n");
    return false;
  }
  // Roost particles carry their type's texture into their sprites.
  for (TileInfo& m : hf.materials)
    for (int k = 0; k < std::min(m.roost_count, kMaxRoostTypes); ++k) {
      RoostType& t = m.roost[static_cast<size_t>(k)];
      t.texture = t.texture_name.empty() ? 0 : load_texture(t.texture_name.c_str());
    }
  // Levels below the reduction get no textures; nodes then take a coarser level or a coarse
  // texture.
  r->reduction = std::clamp(s.ground_texture_reduction, 0, kTextureLevels);
  // The reshade period is 2^delay - 1 frames, so the clamp to 30 keeps the shift inside int; a
  // delay of 0 reshades every frame.
  r->reshade_delay = std::clamp(s.reshade_delay, 0, 30);
  r->vertex_arrays = s.vertex_arrays;
  r->mipmaps = s.use_mipmaps;
  choose_method(*r, choice);
  // Copied textures only get their small levels from the driver.
  if (r->method == TerrainMethod::kCopy && !gl_capabilities().generate_mipmap) r->mipmaps = false;
  // Only the GL-drawn methods can hit the decal-size workaround, since Software composes decals on
  // the CPU.
  r->ati_workaround = r->method != TerrainMethod::kSoftware &&
                      gl_capabilities().renderer.find("ATI Radeon X1270") != std::string::npos;

  // Terrain shaders light the ground per pixel from normal maps: the shading map then
  // holds normals and the light factor.
  const Lighting& light = terrain_lighting();
  // Shaders need a hardware method, shaders in use, dynamic lighting, a shader choice and
  // multitexture; when any is missing the ground keeps colour shading.
  r->shaders = r->method != TerrainMethod::kSoftware && shaders_in_use() &&
               light.dynamic_lighting &&
               (choice == kTerrainShadersCopy || choice == kTerrainShadersDirect) &&
               gl_procs().active_texture != nullptr;
  if (r->shaders) vant_log("Creating terrain normals\n");
  const ShadingKind kind = r->shaders ? ShadingKind::kNormal : ShadingKind::kColour;
  // On failure after this point free_render deletes what exists and the unique_ptr deletes the
  // record.
  if (!init_terrain_shading(r->shading, hf, light, kind, !r->shaders && has_baked_shading(hf))) {
    vant_log("Error creating low LOD textures");
    free_render(*r);
    return false;
  }
  if (!init_terrain_mesh(r->mesh, hf, s.ground_detail)) {
    free_render(*r);
    return false;
  }

  r->coarse_cells = coarse_cells(r->levels);
  r->coarse_side = coarse_per_side(r->levels);
  r->coarse.resize(static_cast<size_t>(r->coarse_side) * r->coarse_side);
  // Tile normal maps hold (x, z, y): this one points up.
  static constexpr uint8_t kFlatNormalMap[3] = {128, 128, 255};
  // All textures start as checkerboards at the chosen resolution; coarse ones keep their -1 stamp
  // so the next update composes them all.
  for (auto& c : r->coarse) {
    c.texture = create_checker_texture(*r, r->resolution);
    if (!r->shaders) continue;
    c.normal = create_checker_texture(*r, r->resolution);
    c.specular = create_checker_texture(*r, r->resolution);
  }
  for (int n = 0; n < kTextureLevels; ++n) {
    TextureLevel& level = r->tex_levels[n];
    level.cells = block_cells(n);
    level.side = blocks_per_side(r->levels, n);
    // A level is drawn only if the field has blocks of its size and it is not below the reduction;
    // undrawn levels get no textures and are skipped everywhere else.
    level.drawn = level.side > 0 && n >= r->reduction;
    if (!level.drawn) continue;
    for (auto& slot : level.slots) {
      slot.texture = create_checker_texture(*r, r->resolution);
      if (!r->shaders) continue;
      slot.normal = create_checker_texture(*r, r->resolution);
      slot.specular = create_checker_texture(*r, r->resolution);
    }
  }

  // A 1 x 1 normal map pointing straight up, which tile_normal_texture hands out when a tile has
  // no companion map.
  if (r->shaders) r->flat_normal = create_checker_texture(*r, 1, kFlatNormalMap);
  // Only hardware methods keep shading pieces as textures; Software leaves `pieces` empty, which
  // terrain_frame_update and terrain_stats take as "no reshading".
  if (r->method != TerrainMethod::kSoftware) {
    const int p = r->shading.pieces;
    if (s.verbose > 0)
      vant_log("%dx%d low detail textures needed for %dx%d field\n", p, p, 1 << r->levels,
               1 << r->levels);
    r->pieces.assign(static_cast<size_t>(p) * p, 0);
    for (int pz = 0; pz < p; ++pz)
      for (int px = 0; px < p; ++px)
        if (!upload_piece(*r, hf, px, pz)) {
          vant_log("Error creating low LOD textures");
          free_render(*r);
          return false;
        }
  }
  // Caches are cleared before the record is handed over, and again at each update.
  forget_sources(*r);
  // From here hf.render_state owns the record; release_terrain_rendering deletes it.
  hf.render_state = r.release();
  return true;
}

void release_terrain_rendering(HeightField& hf) {
  // Does nothing when no renderer is set up; afterwards the field has none.
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  free_render(*r);
  delete r;
  hf.render_state = nullptr;
}

TerrainMethod terrain_method(const HeightField& hf) {
  const TerrainRender* r = render_of(hf);
  // Without a renderer the answer is Software, not an error.
  return r != nullptr ? r->method : TerrainMethod::kSoftware;
}

bool terrain_shaders_on(const HeightField& hf) {
  const TerrainRender* r = render_of(hf);
  return r != nullptr && r->shaders;
}

int terrain_texture_resolution(const HeightField& hf) {
  const TerrainRender* r = render_of(hf);
  return r != nullptr ? r->resolution : 0;
}

// ---- updates ---------------------------------------------------------------------------

void update_ground_textures(HeightField& hf, const MeshCamera& camera) {
  // Each call composes, at most: every never-composed coarse texture, one block per drawn level,
  // and one stale texture. Counters and timing start from zero here.
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  forget_sources(*r);
  r->textures_changed = 0;
  r->blocks_composed = 0;
  r->own_ms = 0;

  // Coarse textures still to be composed (after the load and full updates).
  for (int cz = 0; cz < r->coarse_side; ++cz)
    for (int cx = 0; cx < r->coarse_side; ++cx) {
      // A coarse texture that fails to compose keeps -1 and is tried again next update.
      CoarseTexture& c = r->coarse[static_cast<size_t>(cz) * r->coarse_side + cx];
      if (c.stamp == -1 &&
          draw_block(*r, hf, cx * r->coarse_cells, cz * r->coarse_cells, r->coarse_cells,
                     BlockTextures{c.texture, c.normal, c.specular}))
        c.stamp = 0;
    }

  // Windows follow the camera; a slot that now belongs to another block must be redrawn.
  const int cells = 1 << r->levels;
  // The camera cell is clamped into the field, so a camera outside it still gets the windows of
  // the nearest edge.
  const double s = hf.spacing;
  const int column = std::clamp(static_cast<int>(std::floor(camera.x / s)), 0, cells - 1);
  const int row = std::clamp(static_cast<int>(std::floor(camera.z / s)), 0, cells - 1);
  for (int n = kTextureLevels - 1; n >= 0; --n) {
    TextureLevel& level = r->tex_levels[n];
    if (!level.drawn) continue;
    // Moves the window; reassigned slots lose their texture's meaning, so they are marked not up
    // to date and current, which keeps them out of the stale search until they are drawn.
    window_origin(level, column, row, level.origin_x, level.origin_z);
    for (int bz = level.origin_z; bz < std::min(level.side, level.origin_z + kWindow); ++bz)
      for (int bx = level.origin_x; bx < std::min(level.side, level.origin_x + kWindow); ++bx) {
        LevelSlot& slot = level.slots[static_cast<size_t>(bz % kWindow) * kWindow + bx % kWindow];
        if (slot.holds_x != bx || slot.holds_z != bz) {
          slot.holds_x = bx;
          slot.holds_z = bz;
          slot.up_to_date = false;
          slot.stamp = 0;
        }
      }
  }

  // At most one block a level, coarse to fine: the first not up to date in row order.
  for (int n = kTextureLevels - 1; n >= 0; --n) {
    TextureLevel& level = r->tex_levels[n];
    if (!level.drawn) continue;
    bool done = false;
    for (int bz = level.origin_z; !done && bz < std::min(level.side, level.origin_z + kWindow);
         ++bz)
      for (int bx = level.origin_x; !done && bx < std::min(level.side, level.origin_x + kWindow);
           ++bx) {
        // slot_for gives a slot only when it is assigned to this block, which the loop above made
        // true for the whole window.
        LevelSlot* slot = slot_for(*r, n, bx, bz);
        if (slot == nullptr || slot->up_to_date) continue;
        done = true;
        // Only one attempt a level per update, even when drawing fails; a failed block stays not
        // up to date and comes first again next time.
        if (draw_block(*r, hf, bx * level.cells, bz * level.cells, level.cells,
                       BlockTextures{slot->texture, slot->normal, slot->specular})) {
          slot->up_to_date = true;
          slot->stamp = 0;
        }
      }
  }

  // Then the texture changed longest ago.
  int* oldest = nullptr;
  // The slot's flag as well as its stamp, so a recomposed level texture is marked up to date;
  // coarse textures have no flag.
  bool* oldest_flag = nullptr;
  long oldest_age = -1;
  int ox = 0, oz = 0, ocells = 0;
  BlockTextures otex;
  for (int cz = 0; cz < r->coarse_side; ++cz)
    for (int cx = 0; cx < r->coarse_side; ++cx) {
      CoarseTexture& c = r->coarse[static_cast<size_t>(cz) * r->coarse_side + cx];
      // Starting from -1 means even a texture stamped this very frame (age 0) can be chosen; ties
      // go to the first found, since only a strictly larger age wins.
      if (c.stamp > 0 && stamp_age(*r, c.stamp) > oldest_age) {
        oldest = &c.stamp;
        oldest_flag = nullptr;
        oldest_age = stamp_age(*r, c.stamp);
        ox = cx * r->coarse_cells;
        oz = cz * r->coarse_cells;
        ocells = r->coarse_cells;
        otex = {c.texture, c.normal, c.specular};
      }
    }
  for (int n = kTextureLevels - 1; n >= 0; --n) {
    TextureLevel& level = r->tex_levels[n];
    if (!level.drawn) continue;
    for (auto& slot : level.slots)
      if (slot.holds_x >= 0 && slot.stamp > 0 && stamp_age(*r, slot.stamp) > oldest_age) {
        oldest = &slot.stamp;
        oldest_flag = &slot.up_to_date;
        oldest_age = stamp_age(*r, slot.stamp);
        ox = slot.holds_x * level.cells;
        oz = slot.holds_z * level.cells;
        ocells = level.cells;
        otex = {slot.texture, slot.normal, slot.specular};
      }
  }
  // A failed composition leaves the stamp, so the same texture is tried again next update.
  if (oldest != nullptr && draw_block(*r, hf, ox, oz, ocells, otex)) {
    *oldest = 0;
    if (oldest_flag != nullptr) *oldest_flag = true;
  }
}

namespace {

// The coarse textures and level blocks that a texel rectangle reaches get the frame stamp.
void stamp_textures(TerrainRender& r, const GridRect& coarse,
                    const std::array<GridRect, kTextureLevels>& blocks) {
  // The coarse rectangle is clamped to the field; level rectangles need no clamping, since
  // slot_for rejects blocks outside the window.
  for (int cz = std::max(0, coarse.z0); cz <= std::min(r.coarse_side - 1, coarse.z1); ++cz)
    for (int cx = std::max(0, coarse.x0); cx <= std::min(r.coarse_side - 1, coarse.x1); ++cx)
      stamp_if_current(r, r.coarse[static_cast<size_t>(cz) * r.coarse_side + cx].stamp);
  for (int n = 0; n < kTextureLevels; ++n) {
    if (!r.tex_levels[n].drawn) continue;
    for (int bz = blocks[n].z0; bz <= blocks[n].z1; ++bz)
      for (int bx = blocks[n].x0; bx <= blocks[n].x1; ++bx)
        if (LevelSlot* slot = slot_for(r, n, bx, bz)) stamp_if_current(r, slot->stamp);
  }
}

void reshade_piece(TerrainRender& r, HeightField& hf, int index) {
  const int p = r.shading.pieces;
  // Pieces are numbered in row order: with 4 pieces a side, index 6 is piece (2, 1).
  const int px = index % p, pz = index / p;
  upload_piece(r, hf, px, pz);
  const int size = r.shading.piece_size;
  GridRect texels;
  texels.x0 = shading_piece_origin(px);
  texels.z0 = shading_piece_origin(pz);
  texels.x1 = texels.x0 + size - 1;
  texels.z1 = texels.z0 + size - 1;
  // Every texture built from this piece's texels becomes stale, so updates recompose them with the
  // new shading.
  std::array<GridRect, kTextureLevels> blocks{};
  for (int n = 0; n < kTextureLevels; ++n)
    if (r.tex_levels[n].drawn) blocks[n] = blocks_covering(r.levels, block_cells(n), texels);
  stamp_textures(r, blocks_covering(r.levels, r.coarse_cells, texels), blocks);
}

}  // namespace

void mark_ground_changed(HeightField& hf, int column0, int column1, int row0, int row1) {
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  // Each height change makes the mesh owe a new error pass, even when the shading side reports
  // nothing.
  mark_terrain_mesh_changed(r->mesh, column0, column1, row0, row1);
  // An empty result from the shading side leaves every texture as it is.
  if (mark_shading_changed(r->shading, column0, column1, row0, row1).empty()) return;
  const GroundChangeReach reach = ground_change_reach(r->levels, column0, column1, row0, row1);
  // Software textures hold the shading themselves and go stale at once; hardware methods mark
  // shading pieces instead, which terrain_frame_update reshades later and reshade_piece then
  // stamps.
  if (r->method == TerrainMethod::kSoftware)
    stamp_textures(*r, reach.coarse, reach.blocks);
  else
    mark_pieces(r->shading, reach.pieces);
}

void terrain_frame_update(HeightField& hf) {
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  // The mesh errors advance by a fixed budget each frame, spreading a full pass over several
  // frames.
  run_node_errors(r->mesh, hf, kNodeErrorFrameBudget);
  if (r->pieces.empty()) return;
  // Example: a delay of 2 gives a period of 3, so the counter returns at 1 and 2 and reshades on
  // the third frame.
  const int period = (1 << r->reshade_delay) - 1;
  if (++r->reshade_count < period) return;
  r->reshade_count = 0;
  // The search starts at the cursor, and the cursor moves past the piece reshaded, so dirty pieces
  // are taken in turn rather than the first one every time.
  const int piece = next_dirty_piece(r->shading, r->piece_cursor);
  if (piece < 0) return;
  reshade_piece(*r, hf, piece);
  r->piece_cursor = (piece + 1) % static_cast<int>(r->pieces.size());
}

void terrain_full_update(HeightField& hf) {
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  // The shading is marked over the whole field in columns and rows 0..2^levels, every sample.
  const int last = (1 << r->levels);
  mark_shading_changed(r->shading, 0, last, 0, last);
  compute_node_errors_full(r->mesh, hf);
  if (!r->pieces.empty()) {
    const int p = r->shading.pieces;
    for (int pz = 0; pz < p; ++pz)
      for (int px = 0; px < p; ++px) upload_piece(*r, hf, px, pz);
  }
  // Coarse textures go back to never-composed and slots are unassigned, so the next update
  // reassigns every window slot and composes everything again.
  for (auto& c : r->coarse) c.stamp = -1;
  for (auto& level : r->tex_levels)
    for (auto& slot : level.slots) {
      slot.holds_x = slot.holds_z = -1;
      slot.up_to_date = false;
      slot.stamp = 0;
    }
}

void flush_terrain(HeightField& hf) {
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  // The whole shading map is brought up to date before vertex shading is stored from it.
  update_shading(r->shading, hf, GridRect{0, 0, r->shading.texels - 1, r->shading.texels - 1});
  store_vertex_shading(r->shading, hf);
}

TerrainStats terrain_stats(const HeightField& hf) {
  TerrainStats st;
  const TerrainRender* r = render_of(hf);
  if (r == nullptr) return st;
  st.textures_changed = r->textures_changed;
  st.blocks_composed = r->blocks_composed;
  st.triangles = r->triangles;
  st.own_ms = r->own_ms;
  // The age of the stalest texture, over coarse textures and assigned slots of drawn levels;
  // current and never-composed textures do not count.
  long age = 0;
  for (const auto& c : r->coarse)
    if (c.stamp > 0) age = std::max(age, stamp_age(*r, c.stamp));
  for (const auto& level : r->tex_levels)
    if (level.drawn)
      for (const auto& slot : level.slots)
        if (slot.holds_x >= 0 && slot.stamp > 0) age = std::max(age, stamp_age(*r, slot.stamp));
  st.texture_age = static_cast<int>(age);
  st.reshades_pending = r->pieces.empty() ? 0 : dirty_piece_count(r->shading);
  return st;
}

bool terrain_level_window(const HeightField& hf, int level, int& origin_x, int& origin_z) {
  const TerrainRender* r = render_of(hf);
  // Fails for a level outside 0..kTextureLevels - 1 or one that is not drawn, leaving the outputs
  // untouched.
  if (r == nullptr || level < 0 || level >= kTextureLevels || !r->tex_levels[level].drawn)
    return false;
  origin_x = r->tex_levels[level].origin_x;
  origin_z = r->tex_levels[level].origin_z;
  return true;
}

TerrainBlockView terrain_level_block(const HeightField& hf, int level, int bx, int bz) {
  TerrainBlockView v;
  TerrainRender* r = render_of(hf);
  if (r == nullptr || level < 0 || level >= kTextureLevels) return v;
  // A block outside the window, or whose slot holds another block, yields the default view with
  // exists false.
  if (const LevelSlot* slot = slot_for(*r, level, bx, bz)) {
    v.exists = true;
    v.up_to_date = slot->up_to_date;
    v.stamp = slot->stamp;
    v.texture = slot->texture;
    v.normal_texture = slot->normal;
    v.specular_texture = slot->specular;
  }
  return v;
}

int terrain_coarse_stamp(const HeightField& hf, int cx, int cz) {
  const TerrainRender* r = render_of(hf);
  // Out-of-range coarse squares read as stamp 0; a real stamp can also be -1 before first
  // composition.
  if (r == nullptr || cx < 0 || cz < 0 || cx >= r->coarse_side || cz >= r->coarse_side) return 0;
  return r->coarse[static_cast<size_t>(cz) * r->coarse_side + cx].stamp;
}

unsigned terrain_coarse_texture(const HeightField& hf, int cx, int cz) {
  const TerrainRender* r = render_of(hf);
  if (r == nullptr || cx < 0 || cz < 0 || cx >= r->coarse_side || cz >= r->coarse_side) return 0;
  return r->coarse[static_cast<size_t>(cz) * r->coarse_side + cx].texture;
}

// ---- drawing ---------------------------------------------------------------------------

namespace {

// Nodes wider than a coarse texture can't be textured by one: they are always split.
void refine_wide_nodes(TerrainRender& r) {
  TerrainMesh& m = r.mesh;
  // All nodes of the levels whose side exceeds coarse_cells are refined. Example: 1024 cells and
  // 128-cell coarse textures refine levels 0, 1 and 2 (1024, 512, 256 cells) and stop at level 3.
  // New bits go on refined_list so the next refine_terrain_mesh clears them.
  for (int k = 0; k < m.levels && (1 << (m.levels - k)) > r.coarse_cells; ++k)
    for (int b = 0; b < (1 << k); ++b)
      for (int a = 0; a < (1 << k); ++a) {
        const size_t i = node_index(k, a, b);
        if (m.refined[i] == 0) {
          m.refined[i] = 1;
          m.refined_list.push_back(static_cast<uint32_t>(i));
        }
      }
}

struct FanTexture {
  unsigned texture = 0, normal = 0, specular = 0;
  int x = 0, z = 0, cells = 1;  // the texture's square in cells
};

FanTexture texture_for(TerrainRender& r, const MeshFan& fan) {
  const int node_cells = 1 << (r.levels - fan.level);
  const int x = fan.a * node_cells, z = fan.b * node_cells;
  // Levels are tried from the reduction upward; the first whose block is at least as wide as the
  // node and whose slot holding that block is up to date gives the texture, otherwise the coarse
  // texture under the node's corner does.
  for (int n = r.reduction; n < kTextureLevels; ++n) {
    const TextureLevel& level = r.tex_levels[n];
    if (!level.drawn || node_cells > level.cells) continue;
    const int bx = x / level.cells, bz = z / level.cells;
    const LevelSlot* slot = slot_for(r, n, bx, bz);
    if (slot != nullptr && slot->up_to_date)
      return {slot->texture,    slot->normal,     slot->specular,
              bx * level.cells, bz * level.cells, level.cells};
  }
  // The coarse index is clamped to the last square, so a node reaching the field's far edge still
  // finds a texture.
  const int cx = std::min(x / r.coarse_cells, r.coarse_side - 1);
  const int cz = std::min(z / r.coarse_cells, r.coarse_side - 1);
  const CoarseTexture& c = r.coarse[static_cast<size_t>(cz) * r.coarse_side + cx];
  return {c.texture,           c.normal,      c.specular, cx * r.coarse_cells,
          cz * r.coarse_cells, r.coarse_cells};
}

}  // namespace

void draw_terrain(HeightField& hf, const MeshCamera& camera) {
  TerrainRender* r = render_of(hf);
  if (r == nullptr) return;
  const double start = thread_cpu_ms();
  // Refinement, the forced wide nodes and emission must run in this order: refine clears the
  // previous bits, and emission reads the final ones.
  refine_terrain_mesh(r->mesh, camera);
  refine_wide_nodes(*r);
  emit_terrain_mesh(r->mesh, hf, camera, r->fans);

  const size_t points = r->fans.points.size();
  r->vertices.resize(points * 3);
  r->texcoords.resize(points * 2);
  // Textures are chosen for all fans first, so vertices can take texture coordinates relative to
  // their fan's texture square.
  std::vector<FanTexture> fan_textures(r->fans.fans.size());
  const float s = hf.spacing;
  for (size_t f = 0; f < r->fans.fans.size(); ++f) {
    const MeshFan& fan = r->fans.fans[f];
    const FanTexture t = texture_for(*r, fan);
    fan_textures[f] = t;
    for (uint32_t k = fan.first; k < fan.first + fan.count; ++k) {
      const GridPoint& p = r->fans.points[k];
      r->vertices[k * 3] = static_cast<float>(p.column) * s;
      r->vertices[k * 3 + 1] = height_sample(hf, p.column, p.row);
      r->vertices[k * 3 + 2] = static_cast<float>(p.row) * s;
      // Texture coordinates run 0..1 over the chosen texture's square. Example: a texture from
      // column 64 spanning 32 cells gives column 80 the coordinate 0.5.
      r->texcoords[k * 2] = static_cast<float>(p.column - t.x) / static_cast<float>(t.cells);
      r->texcoords[k * 2 + 1] = static_cast<float>(p.row - t.z) / static_cast<float>(t.cells);
    }
  }

  r->triangles = 0;
  r->own_ms += thread_cpu_ms() - start;
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  // MODULATE with white leaves texels as composed.
  glDisable(GL_LIGHTING);  // the light is in the textures
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  unsigned bound = 0;
  glBindTexture(GL_TEXTURE_2D, 0);
  const GlProcs& gp = gl_procs();
  if (r->shaders) use_program(kTerrainProgram);
  if (r->vertex_arrays) {
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, r->vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, r->texcoords.data());
  }
  for (size_t f = 0; f < r->fans.fans.size(); ++f) {
    const MeshFan& fan = r->fans.fans[f];
    // Fans come nearest first from emission, and neighbouring fans often share a texture, so
    // binding only on change saves binds; normal and specular follow the colour texture they were
    // composed with.
    if (fan_textures[f].texture != bound) {
      const FanTexture& t = fan_textures[f];
      bound = t.texture;
      if (r->shaders) {
        gp.active_texture(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, t.normal);
        gp.active_texture(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, t.specular);
        gp.active_texture(GL_TEXTURE0_ARB);
      }
      glBindTexture(GL_TEXTURE_2D, bound);
      ++draw_counters().texture_binds;
    }
    // A fan of n points gives n - 2 triangles.
    r->triangles += static_cast<int>(fan.count) - 2;
    if (r->vertex_arrays) {
      glDrawArrays(GL_TRIANGLE_FAN, static_cast<GLint>(fan.first), static_cast<GLsizei>(fan.count));
    } else {
      glBegin(GL_TRIANGLE_FAN);
      for (uint32_t k = fan.first; k < fan.first + fan.count; ++k) {
        glTexCoord2fv(&r->texcoords[k * 2]);
        glVertex3fv(&r->vertices[k * 3]);
      }
      glEnd();
    }
  }
  if (r->vertex_arrays) glPopClientAttrib();
  if (r->shaders) use_program(kFixedFunction);
  glPopAttrib();
  draw_counters().ground_triangles += r->triangles;
  // Advanced once per drawn frame; after INT_MAX it wraps to 1, never to 0 or -1, and stamp_age
  // allows for the wrap.
  r->frame_stamp = r->frame_stamp == INT_MAX ? 1 : r->frame_stamp + 1;
}

bool draw_terrain_from_above(HeightField& hf, int width, int height, double x0, double y0,
                             double side) {
  if (render_of(hf) == nullptr) return false;
  MeshCamera camera;
  // A camera above the field's centre and higher than any ground, looking down with culling off,
  // so every node is emitted; one update call composes at most the textures one normal update
  // would.
  camera.x = camera.z = 0.5 * hf.extent;
  camera.y = hf.max_height + hf.extent;
  camera.dir[0] = camera.dir[2] = 0;
  camera.dir[1] = -1;
  camera.cull = false;
  update_ground_textures(hf, camera);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Pixel coordinates with y growing downwards.
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  // World x to screen x, world z to screen y, heights flattened.
  const double k = side / std::max(1.0f, hf.extent);
  // Column-major: world x times k goes to screen x, world z times k to screen y, height is
  // dropped, and (x0, y0) shifts the result. Example: extent 2048 feet and side 512 give k = 0.25,
  // so x = 1024 lands at x0 + 256.
  const double m[16] = {k, 0, 0, 0, 0, 0, 0, 0, 0, k, 0, 0, x0, y0, 0, 1};
  glLoadMatrixd(m);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  draw_terrain(hf, camera);
  // The model-view matrix is left as identity and the projection as the orthographic one set
  // above.
  glLoadIdentity();
  return true;
}

// ---- seam ------------------------------------------------------------------------------

void install_terrain_rendering(DrawingSeam& seam) {
  // The track load passes 0 (its default); the setting then decides.
  seam.setup_terrain = [](HeightField& hf, int method) {
    // A nonzero method passed in wins over the render_texture setting.
    return setup_terrain_rendering(hf,
                                   method != 0 ? method : terrain_render_settings().render_texture);
  };
  // A single changed sample is a one-by-one rectangle.
  seam.height_changed = [](HeightField& hf, int column, int row) {
    mark_ground_changed(hf, column, column, row, row);
  };
  seam.mark_ground_changed = [](HeightField& hf, int c0, int c1, int r0, int r1) {
    mark_ground_changed(hf, c0, c1, r0, r1);
  };
  seam.flush_terrain = [](HeightField& hf) { flush_terrain(hf); };
  seam.release_terrain = [](HeightField& hf) { release_terrain_rendering(hf); };
}

}  // namespace ks
