// The terrain renderer's GL side: the render state kept in hf.render_state, the ground
// texture levels and coarse textures, the mesh drawn with its textures, following changes
// of the ground, and the drawing seam's terrain members.
//
// Per drawn frame:   update_ground_textures(hf, camera); draw_terrain(hf, camera);
// Per main-loop frame: terrain_frame_update(hf);
// After ruts/edits:  mark_ground_changed(hf, c0, c1, r0, r1) (the seam does this).
//
// The renderer reads no game settings: the game fills terrain_render_settings() before a
// track loads.
#pragma once

#include "gfx/terrain_mesh.h"

namespace ks {

struct DrawingSeam;
struct HeightField;
struct Lighting;

// The "Terrain Rendering Method" choices, in the setting's order.
enum TerrainTextureChoice : int {
  kTerrainSoftware = 0,
  kTerrainHardwareCopy = 1,
  kTerrainHardwareDirect = 2,
  kTerrainShadersCopy = 3,
  kTerrainShadersDirect = 4,
};

// How blocks reach their textures.
enum class TerrainMethod { kSoftware, kCopy, kDirect };

struct TerrainRenderSettings {
  int render_texture = kTerrainSoftware;  // used when the seam passes method 0
  int ground_texture_size = 64;           // 32 << ground_texture_dim choice
  int ground_texture_reduction = 1;       // finest texture level drawn, 0..5 used
  bool use_mipmaps = true;
  float ground_detail = kDefaultGroundDetail;
  int reshade_delay = 8;      // reshade period 2^delay - 1 frames
  bool vertex_arrays = true;  // false: immediate mode ("--novertexarrays")
  int verbose = 0;
  bool no_framebuffer_objects = false;  // behave as if the driver had no FBOs
  const Lighting* lighting = nullptr;   // null: the current track's lighting
  bool hide_decals = false;  // console "toggledecals": grounds composed without decals
};
TerrainRenderSettings& terrain_render_settings();

// Sets up hf.render_state for the loaded field (heights, materials, tile map, shading and
// shadows in place). `choice` is a TerrainTextureChoice. False when the field can't be
// rendered or the shading pieces can't be made (the track load then fails).
bool setup_terrain_rendering(HeightField& hf, int choice);
void release_terrain_rendering(HeightField& hf);

// The method actually in use (after the fallbacks), or Software when none is set up.
TerrainMethod terrain_method(const HeightField& hf);
// The side of the level and coarse textures.
int terrain_texture_resolution(const HeightField& hf);
// Terrain shaders: a Shaders choice with a Copy or Direct method, shader programs in use and
// dynamic lighting. Blocks then also get normal and specular textures.
bool terrain_shaders_on(const HeightField& hf);

void update_ground_textures(HeightField& hf, const MeshCamera& camera);
// Draws the ground with the current model-view and projection; advances the frame stamp.
void draw_terrain(HeightField& hf, const MeshCamera& camera);
// The placeholder frame's view: the whole field from straight above in the window square
// at (x0, y0) (pixels, y down) of `side` pixels, x to the right and z downwards, its
// textures updated first. Sets the projection and model-view. False (nothing drawn) when
// the field has no render state.
bool draw_terrain_from_above(HeightField& hf, int width, int height, double x0, double y0,
                             double side);
void terrain_frame_update(HeightField& hf);
void terrain_full_update(HeightField& hf);
// The inclusive square of height samples changed.
void mark_ground_changed(HeightField& hf, int column0, int column1, int row0, int row1);
// Pending shading computed and stored into hf.shading (before a save).
void flush_terrain(HeightField& hf);

struct TerrainStats {
  int textures_changed = 0;  // cells composed this frame
  int blocks_composed = 0;   // textures composed this frame
  int triangles = 0;         // drawn by the last draw_terrain
  // CPU of our own work (mesh, vertex arrays, software composition and mip levels) since
  // the last update_ground_textures, without the GL calls.
  double own_ms = 0;
  int texture_age = 0;       // frames since the oldest pending texture was marked
  int reshades_pending = 0;  // dirty shading pieces
};
TerrainStats terrain_stats(const HeightField& hf);

// What tests look at: a level's window and its blocks, the coarse textures.
struct TerrainBlockView {
  bool exists = false;  // the level has blocks and (bx, bz) is in the window
  bool up_to_date = false;
  int stamp = 0;
  unsigned texture = 0;
  unsigned normal_texture = 0, specular_texture = 0;  // terrain shaders only
};
// Window origin (in blocks) of `level`; false when the level is not drawn.
bool terrain_level_window(const HeightField& hf, int level, int& origin_x, int& origin_z);
TerrainBlockView terrain_level_block(const HeightField& hf, int level, int bx, int bz);
// Stamp of a coarse texture (-1 must be composed, 0 current, > 0 changed since).
int terrain_coarse_stamp(const HeightField& hf, int cx, int cz);
unsigned terrain_coarse_texture(const HeightField& hf, int cx, int cz);

// Fills the seam's setup_terrain, height_changed, mark_ground_changed, flush_terrain and
// release_terrain.
void install_terrain_rendering(DrawingSeam& seam);

}  // namespace ks
