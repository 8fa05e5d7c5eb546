// Start-up in its fixed order, shared by the game and kessra-sim, and the settings the core
// reads.
//
// Sections: not built yet - the steps - up to the command line - after it - the first race.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "demo/demo.h"
#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/detail_settings.h"
#include "game/game.h"
#include "game/series_events.h"
#include "game/startup_lists.h"
#include "game/startup_options.h"
#include "physics/bike_catalog.h"
#include "physics/bike_setup.h"
#include "physics/world.h"
#include "platform/vant.h"
#include "seams/seams.h"
#include "settings/sim_options.h"
#include "track/track_list.h"

namespace ks {

GameState& game_state() {
  static GameState g;
  return g;
}

namespace {

// ---- not built yet ---------------------------------------------------------------------

// The 32-byte identifier the multiplayer client sends with its hello.
void compute_build_identifier() {}
// Copies the default sun, ambient and clip planes into the track lighting record.
void apply_default_lighting() {}
// Checks the standard bike collision-shape files against the hashes a race server knows.
void check_standard_shapes() {}

// ---- the steps -------------------------------------------------------------------------

bool cpu_has_mmx() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 23)) != 0;
#else
  return false;
#endif
}

// Selects "yz250f(2017)" in the Bike choice and applies the Stability preset.
void select_default_bike() {
  BikeSetup& b = bike_setup();
  reset_bike_setup(b);
  apply_stability_preset(b, b.stability.value);
}

// Selects in a list the variant whose path or display name the setup names; "default"
// when it names none or one that is not on offer.
void select_variant(TextureVariantList& list, const char* wanted) {
  list.selected = 0;
  if (wanted == nullptr || *wanted == '\0') return;
  for (size_t i = 1; i < list.paths.size(); ++i) {
    if (std::strcmp(list.paths[i], wanted) == 0 || std::strcmp(list.names[i], wanted) == 0) {
      list.selected = static_cast<int>(i);
      return;
    }
  }
  vant_log("Texture '%.200s' is not on offer\n", wanted);
}

void build_texture_variant_lists(GameState& g, const std::vector<const char*>& files) {
  const BikeSetup& b = bike_setup();
  g.rider_textures = build_texture_variants(files, "rider_body-");
  g.head_textures = build_texture_variants(files, "rider_head-");
  const BikeModelInfo& model = bike_model(find_bike_model(b.bike_name()));
  g.bike_textures = build_texture_variants(files, graphics_prefix(model).c_str());
  g.wheel_textures = build_texture_variants(files, "wheels-");
  select_variant(g.rider_textures, b.rider_texture.data());
  select_variant(g.head_textures, b.head_texture.data());
  select_variant(g.bike_textures, b.bike_texture.data());
  select_variant(g.wheel_textures, b.wheel_texture.data());
}

// A name that is no track directory leaves the choice as it is.
void select_start_track(GameState& g, const std::string& dir) {
  const int i = find_track(track_list(), dir);
  if (i >= 0) g.selected_track = i;
}

// Opens the file argument as a demo to learn its track; the race reset opens it again to
// play it. The start track becomes the demo's.
void open_playback_demo(GameState& g) {
  if (!open_playback(race_state())) return;
  g.start_track = playback_track();
  close_playback();
}

// Every slot without a bike (kind replayed) and the lineup empty; without a demo to play,
// lineup slot 0 is a robot.
void clear_bike_slots(GameState& g) {
  RaceState& race = race_state();
  for (int slot = 0; slot < kMaxBikes; ++slot) remove_bike(race, slot);
  g.lineup.fill(kLineupEmpty);
  if (!g.playback) g.lineup[0] = kLineupRobot;
}

// Why a race reset failed: ": " and the first thing it posted since `mark` (the message
// ring's next index before it; the track loaders post what went wrong), a warning only when
// nothing else was posted, and where the log is.
std::string reset_failure(int mark) {
  std::string first, first_warning;
  for (int i = mark; i != message_list().next; i = (i + 1) % kMessageRingLines) {
    std::string line = message_list().lines[static_cast<size_t>(i)].data();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("warning") == std::string::npos) {
      first = line;
      break;
    }
    if (first_warning.empty()) first_warning = line;
  }
  if (first.empty()) first = first_warning;
  std::string log;
  if (const char* env = std::getenv("VANT_LOGFILE"); env != nullptr && *env != '\0') {
    log = env;
    log.erase(0, log.find_first_not_of('>'));
  } else {
    log = vfs_write_path("@lastlog.txt");
  }
  std::string why;
  if (!first.empty()) why = ": " + first;
  if (!log.empty()) why += (first.empty() ? " (see " : " (more in ") + log + ")";
  return why;
}

}  // namespace

void apply_settings() {
  const Settings& s = settings();
  fill_sim_options(s, detail_settings(), startup_options(), sim_options());
  int lines = s.message_lines;
  if (lines < 0) lines = 0;
  if (lines > kMessageRingLines) lines = kMessageRingLines;
  message_list().max_shown = lines;
}

// ---- up to the command line ------------------------------------------------------------

int start_up_files(const WindowSteps& w) {
  clear_messages();
  if (!locate_game_data()) {
    vant_message_box("Problem starting Kessra", "Can't find game data\n");
    return 0;
  }
  Settings& s = settings();
  DetailSettings& d = detail_settings();
  StartupOptions& o = startup_options();
  vant_log("Kessra version %s\n", version_label());
  clear_server_history(s);
  set_video_modes(s, w.list_video_modes ? w.list_video_modes() : std::vector<VideoMode>{});

  if (!cpu_has_mmx()) {
    vant_log("This CPU does not have MMX!\n");
    o.no_mmx = true;
  }

  select_default_bike();
  apply_first_graphics_preset(s);
  apply_default_lighting();
  compute_build_identifier();

  read_config(s);
  compute_detail_settings(s, d);
  return -1;
}

// ---- after it --------------------------------------------------------------------------

int start_up_game(GameState& g, const WindowSteps& w) {
  Settings& s = settings();
  StartupOptions& o = startup_options();
  if (o.connect) o.track.clear();
  g.playback = !o.file.empty();
  apply_settings();

  if (w.open_window && !w.open_window(g)) return 1;
  apply_window_detail_settings(s, detail_settings());
  if (w.pump_loading_screen) {
    w.pump_loading_screen();
    game_seam().pump = w.pump_loading_screen;
  }

  const std::vector<const char*>& files = build_index();
  check_standard_shapes();
  build_texture_variant_lists(g, files);
  if (build_track_list() == 0) {
    std::fputs("No tracks found\n", stderr);
    if (w.close_window) w.close_window(g);
    return 1;
  }
  g.demos = build_demo_list(files, detail_settings().verbose);
  start_up_points_series(files, detail_settings().verbose);
  select_start_track(g, o.track.empty() ? std::string(s.track.data()) : o.track);

  if (w.open_audio) w.open_audio();
  if (w.prepare_drawing) w.prepare_drawing();
  // The drawing layer may have decided the shader flags.
  apply_settings();
  if (w.present_first_frame && !w.present_first_frame()) return -1;

  if (w.resolve_controls) w.resolve_controls();
  if (!create_physics_world()) {
    std::fputs("Kessra: the physics engine could not create its world\n", stderr);
    return 1;
  }
  g.start_track = o.track;
  if (g.playback) open_playback_demo(g);
  clear_bike_slots(g);
  g.ready = true;
  return -1;
}

// ---- the first race --------------------------------------------------------------------

bool load_first_race(const RaceResetRequest& request, std::string* why) {
  const int mark = message_list().next;
  if (reset_race(request)) return true;
  const std::string reason = reset_failure(mark);
  if (why != nullptr) {
    *why = reason;
    return false;
  }
  const std::string track = request.track.empty() ? sim_options().track : request.track;
  std::fprintf(stderr, "Kessra: the race on '%s' could not be loaded%s\n", track.c_str(),
               reason.c_str());
  return false;
}

bool load_first_race(GameState& g) {
  RaceResetRequest r;
  r.lineup = &g.lineup;
  r.playback = g.playback;
  r.laps = 1000;
  r.skill = settings().skill.index;
  r.track = g.start_track;
  return load_first_race(r);
}

}  // namespace ks
