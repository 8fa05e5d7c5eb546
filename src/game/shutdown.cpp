// Shutdown: releases everything in a fixed order once the main loop has ended, saving what
// the run learned and writing the configuration on the way.
#include "autopilot/racing_lines.h"
#include "base/memory.h"
#include "demo/demo.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/detail_settings.h"
#include "game/game.h"
#include "physics/world.h"
#include "platform/vant.h"
#include "race/series.h"
#include "seams/seams.h"
#include "track/track.h"
#include "track/track_list.h"

namespace ks {

namespace {

// ---- not built yet ---------------------------------------------------------------------

// Sends the disconnect message, closes the socket and resets the client state.
void disconnect_from_server() {}
// Shuts the socket library down.
void shut_down_sockets() {}

// ---- the steps -------------------------------------------------------------------------

// Scores the series event being raced; saves the current track's learned lines and clears
// the per-gate line records.
void finish_series_and_lines() {
  if (const GameSeam& game = game_seam(); game.score_series_event) game.score_series_event();
  if (current_track() != nullptr) save_lines();
  clear_line_records();
}

// Each slot's engine-sound voice and bike.
void free_bikes() {
  vant_log("Deallocating bikes\n");
  RaceState& race = race_state();
  for (int slot = 0; slot < kMaxBikes; ++slot) remove_bike(race, slot);
  vant_log("Finished deallocating bikes\n");
}

// Cached sounds, the played and the recorded demo, the track, the physics world.
void free_race_resources() {
  if (const SoundSeam& sound = sound_seam(); sound.free_cached_sounds) sound.free_cached_sounds();
  close_playback();
  finish_recording();
  free_track();
  RaceState& race = race_state();
  race.track_dir.clear();
  race.gate_pieces.clear();
  destroy_physics_world();
  close_physics_engine();
}

// The Track choice is written as its directory.
void store_selected_track(const GameState& g, Settings& s) {
  const TrackList& tracks = track_list();
  if (g.selected_track >= 0 && g.selected_track < static_cast<int>(tracks.dirs.size()))
    set_text(s.track.data(), kTrackNameChars,
             tracks.dirs[static_cast<size_t>(g.selected_track)].c_str());
}

void free_startup_lists(GameState& g) {
  g.rider_textures = {};
  g.head_textures = {};
  g.bike_textures = {};
  g.wheel_textures = {};
  g.demos.clear();
  set_video_modes(settings(), {});
}

// Draws the text over the menu background (with a window), then logs it.
void show_step(const WindowSteps& w, const char* text) {
  if (w.draw_loading_text) w.draw_loading_text(text);
  vant_log("%s\n", text);
}

}  // namespace

int shut_down(GameState& g, const WindowSteps& w, ShutdownKind kind) {
  disconnect_from_server();
  finish_series_and_lines();

  destroy_contact_group();
  free_bikes();
  free_race_resources();

  // The track contents and the HUD keep their lists in their own records.
  show_step(w, "Freeing memory (1)");

  show_step(w, "Closing input devices");
  if (w.close_input_devices) w.close_input_devices();

  show_step(w, "Closing audio");
  if (w.close_audio) w.close_audio();

  // kessra-sim races in the player's home without touching the player's configuration.
  if (kind == ShutdownKind::game) {
    show_step(w, "Writing config files");
    Settings& s = settings();
    const DetailSettings& d = detail_settings();
    // The window size is kept for the next run (in windowed mode it follows the window).
    s.xres = d.xres;
    s.yres = d.yres;
    store_selected_track(g, s);
    write_config(s);
  }
  shut_down_sockets();

  show_step(w, "Freeing memory (2)");
  free_points_series();
  reset_track_list();
  free_interned_strings();

  show_step(w, "Freeing memory (3)");
  free_startup_lists(g);

  show_step(w, "Freeing file list");
  free_roots_and_index();

  show_step(w, "Freeing memory (4)");

  show_step(w, "Deleting textures");
  show_step(w, "Deleting models");
  if (w.delete_textures_and_models) w.delete_textures_and_models();
  if (w.close_window) w.close_window(g);
  vant_log(nullptr);
  allocation_report();
  if (kind == ShutdownKind::game) vant_sleep(1, 0);
  return 0;
}

}  // namespace ks
