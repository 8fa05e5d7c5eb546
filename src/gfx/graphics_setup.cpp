/*
 * Starts and stops the drawing layer. start_graphics queries the driver, decides whether shader
 * programs are used, copies the setup into the texture, model and terrain settings records, and
 * fills the drawing seam with lambdas so code outside the drawing layer reaches textures, bike
 * appearances, terrain and the HUD's telemetry without touching GL. stop_graphics works in the
 * opposite order: it releases what the current race still holds through the drawing layer while
 * that is still reachable, then empties the seam's calls and frees the HUD, fonts, models,
 * textures and programs. start_graphics needs a current GL context.
 */
#include "gfx/graphics_setup.h"

#include "gfx/bike_appearance.h"
#include "gfx/gl_caps.h"
#include "gfx/hud.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "gfx/terrain_render.h"
#include "gfx/text.h"
#include "gfx/textures.h"
#include "platform/vant.h"
#include "physics/bike_state.h"
#include "race/race_state.h"
#include "seams/seams.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

// Copies fields only; nothing is reloaded here. It reads the capabilities, so after start-up it
// must follow discover_gl_capabilities, which start_graphics runs first.
void apply_graphics_settings(const GraphicsSetup& s) {
  TextureSettings& t = texture_settings();
  t.model_reduction = s.model_texture_reduction;
  t.compress_mode = s.texture_compression;
  t.verbose = s.verbose;
  const GlCapabilities& caps = gl_capabilities();
  // Same condition already folded into caps.texture_compression, so this is true exactly when that
  // flag is.
  t.driver_compression = caps.texture_compression && caps.major >= 2;
  ModelSettings& m = model_settings();
  m.model_detail = s.model_detail;
  m.lod_scale = s.lod_scale;
  m.lod_bias = s.lod_bias;
  m.vertex_arrays = s.vertex_arrays;
  m.reflections = s.reflections;
  m.verbose = s.verbose;
  TerrainRenderSettings& t2 = terrain_render_settings();
  t2.render_texture = s.render_texture;
  t2.ground_texture_size = s.ground_texture_size;
  t2.ground_texture_reduction = s.ground_texture_reduction;
  t2.use_mipmaps = s.ground_mipmaps;
  t2.ground_detail = static_cast<float>(s.ground_detail);
  t2.reshade_delay = s.reshade_delay;
  t2.vertex_arrays = s.vertex_arrays;
  t2.verbose = s.verbose;
}

bool start_graphics(const GraphicsSetup& s) {
  discover_gl_capabilities();
  const GlCapabilities& caps = gl_capabilities();
  bool shaders = false;
  // Shaders are tried only when asked for, with the fragment shader extension and at least four
  // texture units; a failed build and an unmet condition both leave shaders false and log the same
  // line.
  if (s.want_shaders && caps.fragment_shader && caps.texture_units >= 4)
    shaders = build_shader_programs();
  if (s.want_shaders && !shaders) vant_log("Shader programs not in use\n");
  apply_graphics_settings(s);

  DrawingSeam& d = drawing_seam();
  d.load_texture = [](const char* name) { return load_texture(name); };
  d.texture_memory = [] { return static_cast<unsigned long>(texture_memory()); };
  // A new generation bumps both counters and zeroes the memory tally, so anything keyed on the
  // generation, such as the HUD's track map, loads its texture again.
  d.new_texture_generation = [] {
    ++texture_generation();
    ++model_generation();
    texture_memory() = 0;
  };
  d.purge_unused_resources = [] {
    purge_textures(false);
    purge_models(false);
  };
  install_bike_appearance(d);
  install_terrain_rendering(d);
  // Loaded before any race, so that they live until shutdown.
  load_fonts();
  load_hud_art();
  install_hud(d);
  return shaders;
}

void stop_graphics() {
  // What the race holds of the drawing goes with the GL objects: once the seam is empty,
  // freeing the track or a bike could not reach it any more.
  if (Track* t = current_track(); t != nullptr && t->terrain != nullptr)
    release_terrain_rendering(*t->terrain);
  RaceState& race = race_state();
  // Every slot is visited; empty slots and bikes without an appearance are skipped, and each
  // destroyed appearance pointer is set to null.
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    BikeState* b = slot_bike(race, slot);
    if (b == nullptr || b->appearance == nullptr) continue;
    destroy_bike_appearance(b->appearance);
    b->appearance = nullptr;
  }
  DrawingSeam& d = drawing_seam();
  d.load_texture = nullptr;
  d.texture_memory = nullptr;
  d.new_texture_generation = nullptr;
  d.purge_unused_resources = nullptr;
  d.create_bike_appearance = nullptr;
  d.destroy_bike_appearance = nullptr;
  d.setup_terrain = nullptr;
  d.height_changed = nullptr;
  d.mark_ground_changed = nullptr;
  d.flush_terrain = nullptr;
  d.release_terrain = nullptr;
  d.telemetry = nullptr;
  // Only after the seam is emptied are the HUD, fonts, models, textures and programs themselves
  // freed.
  free_hud();
  free_fonts();
  purge_models(true);
  purge_textures(true);
  free_shader_programs();
}

}  // namespace ks
