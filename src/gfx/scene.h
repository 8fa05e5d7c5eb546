// One 3D frame of the race from a view: sky, fog, sun, terrain, bikes with their riders,
// statues, sorted billboards (roost and flaggers among them), faded ghosts, world labels
// and lens flares. The HUD is drawn over it afterwards.
#pragma once

#include <array>
#include <string>

#include "gfx/cameras.h"

namespace ks {

struct Track;

// What the scene reads from the settings; the game fills it.
struct SceneSettings {
  bool lens_flare = true;
  bool hide_rider = false;          // first person: mode 1 instead of 2
  bool fugly = false;               // clear the colour instead of drawing the sky
  double ghost_fade_distance = 50;  // ft
  int verbose = 0;
};
SceneSettings& scene_settings();

// Viewport and frustum for the window and field of view, with the current track's clip
// planes; the half-extents are kept for the lens flares and the HUD.
void set_projection(int width, int height, double fov_degrees);
Extents current_extents();

// Draws the frame. `selected_bike` is the slot seen in first person (-1: none).
void render_scene(const View& view, int width, int height, int selected_bike);

// The keyframed camera path at the race's tic; false (nothing drawn) without keys.
bool camera_path_view(int width, int height);

// The time-trial ghost's opacity at `distance` from the rider: 0 within half the fade
// distance, 1 from the fade distance on.
double ghost_fade(double distance, double fade_distance);

// Where a world point lands in the last frame (pixels from the top left); false when it is
// behind the eye.
bool project_to_window(const std::array<double, 3>& p, double& x, double& y);

void add_world_label(const std::array<float, 3>& position, const std::string& text);
void clear_world_labels();
int world_label_count();

// The flaggers' sprites show the textures of their states at the race clock. Called by
// render_scene; public for tests.
void update_flaggers(Track& track, int tic);

// Forgets cached texture handles (shutdown, or after every texture was freed).
void release_scene();

}  // namespace ks
