// The game: the command line, the shared start-up with the window's steps, the main loop
// and shutdown.
//
// Sections: the command line - game_main.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/detail_settings.h"
#include "game/game.h"
#include "game/game_window.h"
#include "game/startup_options.h"
#include "platform/vant.h"
#include "platform/vant_window.h"

namespace ks {

namespace {

// Out of memory: the window goes before the message box shows.
void close_window_when_out_of_memory() {
  GameState& g = game_state();
  if (g.window) vant_close_gl_window(g.window);
  g.window = nullptr;
}

// ---- the command line ------------------------------------------------------------------

void write_err(const std::string& text) {
  if (!text.empty()) std::fputs(text.c_str(), stderr);
}

// --help and --version answer at once, before anything is created on disk. A dry run of
// the parser finds them with the usual matching rules; any other outcome is left to the
// real parse in its place.
bool answer_help_or_version(int argc, char** argv) {
  Settings scratch_settings;
  reset_settings(scratch_settings);
  DetailSettings scratch_detail;
  StartupOptions scratch_options;
  scratch_options.no_mmx = true;  // keeps the dry run from logging
  const CommandLineResult r =
      parse_command_line(argc, argv, scratch_settings, scratch_detail, scratch_options);
  if (r.action == CommandLineAction::help) {
    std::fputs(help_text().c_str(), stdout);
    return true;
  }
  if (r.action == CommandLineAction::version) {
    std::printf("Kessra %s\n", version_label());
    return true;
  }
  return false;
}

}  // namespace

// ---- game_main -------------------------------------------------------------------------

int game_main(int argc, char** argv) {
  vant_install_window_message_box();
  set_out_of_memory_hook(close_window_when_out_of_memory);
  if (answer_help_or_version(argc, argv)) return 0;
  if (argc == 2 && std::strcmp(argv[1], "--open-home") == 0) {
    open_home_folder();
    return 0;
  }
  // Standard output carries raw video frames with --record-video; on this system it is
  // binary already.
  const WindowSteps w = game_window_steps();
  if (const int status = start_up_files(w); status >= 0) return status;

  const CommandLineResult cl =
      parse_command_line(argc, argv, settings(), detail_settings(), startup_options());
  write_err(cl.err);
  switch (cl.action) {
    case CommandLineAction::exit:
      return cl.status;
    case CommandLineAction::open_home:
      open_home_folder();
      return 0;
    case CommandLineAction::help:
    case CommandLineAction::version:
      return 0;  // answered before start-up
    case CommandLineAction::run:
      break;
  }

  GameState& g = game_state();
  catch_stop_signals();
  if (const int status = start_up_game(g, w); status >= 0) return status;
  // Until the menus can start a race, the first race is the player's own.
  if (!g.playback) g.lineup[0] = kLineupHuman;
  if (g.ready && !g.start_track.empty()) load_first_race(g);
  if (w.run_main_loop) w.run_main_loop(g);
  return shut_down(g, w, ShutdownKind::game);
}

}  // namespace ks

int main(int argc, char** argv) { return ks::game_main(argc, argv); }
