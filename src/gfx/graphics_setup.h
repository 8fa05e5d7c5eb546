// The drawing layer's start and end: GL capabilities, the shader programs, the texture and
// model settings, and the drawing seam's texture, generation and bike-appearance calls.
#pragma once

namespace ks {

struct GraphicsSetup {
  bool want_shaders = true;        // "Use Shader Programs"
  int model_texture_reduction = 1; // levels dropped from model textures
  int texture_compression = 0;     // 0 never, 1 "[compress]" images, 2 always
  int verbose = 0;
  bool vertex_arrays = true;       // false with "--novertexarrays"
  bool reflections = true;
  double model_detail = 50;        // "Model Geometric Detail"
  double lod_scale = -1;           // level-of-detail distance factor; < 0: from the detail
  double lod_bias = 0;             // feet taken off every level's distance
  // The ground ("Render Texture", the ground texture size and detail, mipmaps, "Ground
  // Detail", "Reshade Delay").
  int render_texture = 0;
  int ground_texture_size = 64;
  int ground_texture_reduction = 1;
  bool ground_mipmaps = true;
  double ground_detail = 70;
  int reshade_delay = 8;
};

// After the GL context exists: returns whether the shader programs are in use.
bool start_graphics(const GraphicsSetup& s);
// The settings that may change while running (menus, console).
void apply_graphics_settings(const GraphicsSetup& s);
// Frees every texture, model and program, and empties the seam's drawing calls.
void stop_graphics();

}  // namespace ks
