// kessra-sim: runs a race without a window through the same reset and tic as the game,
// with the test controller riding the local rider, and prints the results.
//
// Sections: options - start-up - the run - results - bench - main.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <ode/ode.h>

#include "autopilot/racing_lines.h"
#include "base/hash.h"
#include "demo/demo.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/detail_settings.h"
#include "game/game.h"
#include "game/startup_options.h"
#include "physics/bike_catalog.h"
#include "physics/bike_setup.h"
#include "physics/bike_state.h"
#include "physics/erosion.h"
#include "physics/world.h"
#include "race/race_state.h"
#include "race/timing.h"
#include "settings/sim_options.h"
#include "tic/race.h"
#include "track/heightfield.h"
#include "track/track.h"
#include "track/track_list.h"
#include "field_stats.h"
#include "plot.h"
#include "pursuit.h"

namespace ks {
namespace {

// ---- options ---------------------------------------------------------------------------

constexpr double kDefaultMaxSeconds = 3600;  // simulated; a race that can't end still stops

// Everything the command line sets. parse_options fills it, then completes the lineup, so
// have_lineup is true whenever parsing returns -1.
struct RunOptions {
  std::string data, home, track;
  bool have_lineup = false;
  Lineup lineup{};
  // -1 when not given; --lineup sets it back to -1, so only the later of the two options takes
  // effect.
  int robots = -1;
  int laps = 3;
  bool laps_given = false;
  // 0 means a race by laps alone; parse_options accepts 0 to 600.
  double minutes = 0;
  // 0 novice, 1 amateur, 2 expert, as --skill sets it.
  int skill = 0;
  double erode = 0;
  int roost_frequency = -1;  // -1 = the settings' Roost Density
  // Becomes race.current_tic before the reset, and the reset seeds the race from it.
  long seed = 0;
  double max_seconds = 0;  // 0 = not given
  double pace = 1.0;
  double offset = 0.0;
  bool bench = false, quiet = false, time_trial = false, learn = false, details = false;
  bool events = false;
  int trace = -1;  // slot to trace, -1 none
  // parse_options accepts only 1..kMaxPhysicsThreads for an explicit count; the default is taken
  // from default_thread_count as it is.
  int threads = default_thread_count();
  std::string plot, record, play;
};

const char* const kHelp =
    "usage: kessra-sim [options]\n"
    "Runs a race without a window, through the game's own race code, and prints the\n"
    "results. The test controller rides the local rider (lineup code 1).\n"
    "\n"
    "  --data DIR         data folder (default: $KS_HOME, else the program's folder or\n"
    "                     the data folder beside it, as in a build tree)\n"
    "  --home DIR         home folder for config, results.txt and demos\n"
    "  --track NAME       track folder (default: the first track found)\n"
    "  --robots N         robots in gates 1..N (1..160); the later of --robots and\n"
    "                     --lineup counts\n"
    "  --lineup CODES     comma list of lineup codes per slot: 0 empty, 1 the controller,\n"
    "                     2 robot, 3 robot on a 125, 4 robot on a 250, 1000+n robot number n\n"
    "                     (default: 1, the controller alone)\n"
    "  --laps N           laps (default 3); with --minutes, laps after the time is up\n"
    "  --minutes M        a timed race of M minutes\n"
    "  --skill S          robot skill: novice, amateur or expert (default novice)\n"
    "  --erode V          erosion rate 0..100, as the game's --erode\n"
    "  --roostfrequency N roost thrown per wheel and tic in hundredths, 0..1000, as the\n"
    "                     game's --roostfrequency (default: the Roost Density setting)\n"
    "  --seed S           the tic that seeds the race (default 0); same seed, same race\n"
    "  --max-seconds T    stop after T simulated seconds (default 3600)\n"
    "  --time-trial       a time trial: the controller rides alone against the ghost;\n"
    "                     ends after --laps flying laps or --max-seconds\n"
    "  --record FILE      record the race into the demo FILE\n"
    "  --play FILE        replay the demo FILE and print its race's results\n"
    "  --details          print every rider's gate crossing tics and a checksum of the\n"
    "                     terrain's heights at the end (to compare a race with its replay)\n"
    "  --events           print a line for every crash and every rider stuck, as they\n"
    "                     happen, with the time and place (to find a track's trouble spots)\n"
    "  --trace SLOT       print the rider in SLOT's state 8 times a second: place, speed,\n"
    "                     roll, crash and recovery, path and wanted speed, and controls\n"
    "  --learn            learn racing lines from the laps and save them at the end\n"
    "  --pace P           the controller's speed factor (default 1)\n"
    "  --offset O         the controller's line across the gates, in gate radii (-0.8..0.8)\n"
    "  --plot FILE.png    draw the track from above with every rider's path\n"
    "  --threads N        physics worker threads, 1..8 (default: one per processor);\n"
    "                     the race is the same for any count\n"
    "  --bench            time the run and print the phase shares of the tic; then race\n"
    "                     one robot alone as long on the same track, and print the cost\n"
    "                     per bike and tic of the race against it (not with --learn,\n"
    "                     --record, --play or --time-trial, which it would disturb)\n"
    "  --quiet            no progress output\n"
    "  --help             this text\n";

// Prints the message on stderr after the program's name and returns exit status 1, so callers can
// return its result directly.
int fail(const std::string& message) {
  std::fprintf(stderr, "kessra-sim: %s\n", message.c_str());
  return 1;
}

// The whole string must be one base-10 integer within lo..hi. An empty string, trailing text such
// as "12x", overflow (errno set by strtol) or a value out of range all fail and leave out
// unchanged.
bool parse_long(const std::string& s, long lo, long hi, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Like parse_long, but for strtod's forms such as "1e3"; infinity and NaN are refused, and so is
// an overflow, since strtod returns infinity for it.
bool parse_double(const std::string& s, double lo, double hi, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Items go to slots from 0 in order, and every slot not listed stays empty. An empty item, as in
// "2,,2" or after a trailing comma, fails parse_long, and so do more items than slots; out is
// already partly filled when that happens.
bool parse_lineup(const std::string& text, Lineup& out) {
  out.fill(kLineupEmpty);
  size_t slot = 0, at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    long code = 0;
    if (slot >= out.size() || !parse_long(item, 0, kLineupNumbered + 999, code)) return false;
    // Remote riders belong to server lineups; codes 6..999 mean nothing.
    if (code == kLineupRemote || (code > kLineupRemote && code < kLineupNumbered)) return false;
    out[slot++] = static_cast<int>(code);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

// Returns -1 to go on, else the exit status.
int parse_options(int argc, char** argv, RunOptions& o) {
  // Options that take a value, either in the next argument or after "="; every other name is a
  // flag, and a flag given with "=" is refused.
  static const char* const kValued[] = {"--data", "--home", "--track", "--robots", "--lineup",
                                        "--laps", "--minutes", "--skill", "--erode", "--seed",
                                        "--roostfrequency", "--max-seconds", "--plot",
                                        "--record", "--play", "--pace", "--offset", "--trace",
                                        "--threads"};
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i], value;
    bool has_value = false;
    // Only arguments that begin with "--" split, at their first "=", so --data=a=b gives the value
    // "a=b"; "-h=x" stays one unknown name.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const bool valued = std::any_of(std::begin(kValued), std::end(kValued),
                                    [&](const char* v) { return name == v; });
    // Without "=", a valued option takes the next argument as it is, even when it begins with
    // "--".
    if (valued && !has_value) {
      if (i + 1 >= argc) return fail(name + " needs a value");
      value = argv[++i];
    } else if (!valued && has_value) {
      return fail(name + " takes no value");
    }
    auto bad = [&]() { return fail("bad value for " + name + ": '" + value + "'"); };
    long n = 0;
    // Help stops the run with status 0 at once; the arguments after it are not looked at.
    if (name == "--help" || name == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (name == "--data") {
      if (value.empty()) return bad();
      o.data = value;
    } else if (name == "--home") {
      if (value.empty()) return bad();
      o.home = value;
    } else if (name == "--track") {
      if (value.empty()) return bad();
      o.track = value;
    } else if (name == "--robots") {
      // Accepts 1 to kMaxBikes robots, which fill gates from slot 0 once parsing ends.
      if (!parse_long(value, 1, kMaxBikes, n)) return bad();
      o.robots = static_cast<int>(n);
      o.have_lineup = false;  // the later of --robots and --lineup counts
    } else if (name == "--lineup") {
      if (!parse_lineup(value, o.lineup)) return bad();
      o.have_lineup = true;
      o.robots = -1;
    } else if (name == "--laps") {
      if (!parse_long(value, 1, 1000, n)) return bad();
      o.laps = static_cast<int>(n);
      o.laps_given = true;
    } else if (name == "--minutes") {
      // Zero is allowed and means a race without a time limit.
      if (!parse_double(value, 0, 600, o.minutes)) return bad();
    } else if (name == "--skill") {
      if (value == "novice") o.skill = 0;
      else if (value == "amateur") o.skill = 1;
      else if (value == "expert") o.skill = 2;
      else return bad();
    } else if (name == "--erode") {
      if (!parse_double(value, 0, 100, o.erode)) return bad();
    } else if (name == "--roostfrequency") {
      if (!parse_long(value, 0, 1000, n)) return bad();
      o.roost_frequency = static_cast<int>(n);
    } else if (name == "--seed") {
      if (!parse_long(value, 0, 0x7fffffffL, o.seed)) return bad();
    } else if (name == "--max-seconds") {
      // At least one tic's worth of seconds, so the run's tic limit is never zero.
      if (!parse_double(value, 1.0 / kTicsPerSecond, 1e6, o.max_seconds)) return bad();
    } else if (name == "--pace") {
      if (!parse_double(value, 0.1, 3, o.pace)) return bad();
    } else if (name == "--offset") {
      if (!parse_double(value, -0.8, 0.8, o.offset)) return bad();
    } else if (name == "--trace") {
      if (!parse_long(value, 0, kMaxBikes - 1, n)) return bad();
      o.trace = static_cast<int>(n);
    } else if (name == "--threads") {
      if (!parse_long(value, 1, kMaxPhysicsThreads, n)) return bad();
      o.threads = static_cast<int>(n);
    } else if (name == "--plot") {
      if (value.empty()) return bad();
      o.plot = value;
    } else if (name == "--record") {
      if (value.empty()) return bad();
      o.record = value;
    } else if (name == "--play") {
      if (value.empty()) return bad();
      o.play = value;
    } else if (name == "--bench") {
      o.bench = true;
    } else if (name == "--quiet") {
      o.quiet = true;
    } else if (name == "--details") {
      o.details = true;
    } else if (name == "--events") {
      o.events = true;
    } else if (name == "--time-trial") {
      o.time_trial = true;
    } else if (name == "--learn") {
      o.learn = true;
    } else {
      std::fprintf(stderr, "kessra-sim: unknown option '%s' (see --help)\n", argv[i]);
      return 1;
    }
  }
  // Conflicts are checked after every argument is read, so the order of the options does not
  // matter for them.
  const bool has_field = o.robots > 0 || o.have_lineup;
  if (o.time_trial && (has_field || !o.play.empty()))
    return fail("--time-trial rides alone: no --robots, --lineup or --play");
  if (!o.play.empty() && has_field)
    return fail("--play takes its riders from the demo: no --robots or --lineup");
  if (!o.play.empty() && !o.record.empty())
    return fail("--play and --record don't go together");
  // --robots puts robots in slots 0..N-1 and leaves the controller out; --lineup's table, when it
  // came later, is used as it stands.
  if (o.robots > 0) {
    o.lineup.fill(kLineupEmpty);
    for (int i = 0; i < o.robots; ++i) o.lineup[static_cast<size_t>(i)] = kLineupRobot;
    o.have_lineup = true;
  } else if (!o.have_lineup) {
    o.lineup.fill(kLineupEmpty);
    if (o.play.empty()) o.lineup[0] = kLineupHuman;  // the demo's riders fill empty slots
    o.have_lineup = true;
  }
  return -1;
}

// ---- start-up --------------------------------------------------------------------------

// The game's own start-up and shutdown, without a window: kessra-sim races what the game
// would race, from the same settings.
int start_up(RunOptions& o) {
  // The roots are set first because the start-up below looks for the data and the home through
  // them.
  vfs_set_roots(o.home, o.data);
  // Both start-up calls return a negative value to go on; here any other value means the data was
  // not found.
  if (start_up_files(WindowSteps{}) >= 0) {
    std::fprintf(stderr, "kessra-sim: can't find game data (no zzzz.saf in %s)\n",
                 o.data.empty() ? "$KS_HOME, or the data folder beside the program" : o.data.c_str());
    return 1;
  }
  // What the game's command line would give.
  StartupOptions& so = startup_options();
  // The rate is kept in 1024ths, e.g. --erode 0.5 gives 512 and 100 gives 102400; print_erosion
  // shows it against the same 1024.
  so.erosion_rate = static_cast<int>(std::floor(std::clamp(o.erode, 0.0, 100.0) * 1024));
  so.learn = o.learn;
  so.file = o.play;
  so.track = o.track;
  // The Roost Density setting is overridden only when --roostfrequency was given.
  if (o.roost_frequency >= 0) detail_settings().roost_frequency = o.roost_frequency;
  sim_options().threads = o.threads;  // before the start-up makes the world
  if (const int status = start_up_game(game_state(), WindowSteps{}); status >= 0)
    return status == 0 ? 1 : status;
  sim_options().record_file = o.record;

  const TrackList& list = track_list();
  if (o.play.empty()) {
    // Without --track, the first folder in the track list is raced; a demo brings its own track,
    // so none is checked then.
    if (o.track.empty()) o.track = list.dirs.front();
    if (find_track(list, o.track) < 0) {
      std::string names;
      for (const std::string& d : list.dirs) names += (names.empty() ? "" : ", ") + d;
      std::fprintf(stderr, "kessra-sim: no track '%s' (tracks: %s)\n", o.track.c_str(),
                   names.c_str());
      return 1;
    }
  }
  return -1;
}

// ---- the run ---------------------------------------------------------------------------

std::string clock_text(double seconds) {
  // Truncates to whole milliseconds and prints M:SS.mmm, e.g. 83.4567 s gives 83456 ms, which
  // prints as 1:23.456. Negative or NaN gives "-", while zero prints 0:00.000, unlike clock in
  // field_stats.
  if (!(seconds >= 0)) return "-";
  const long ms = static_cast<long>(seconds * 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return buf;
}

// The outcome of run_race, read by the results, the checks after the race and the bench.
struct RunStats {
  long tics = 0;
  double wall = 0;
  double cpu = 0;  // this process's processor seconds over the run
  int bikes = 0;
  // Set when the race's results became final before the loop stopped.
  bool race_over = false;
  // True only when the loop used up its tic limit while the race was still not over.
  bool stopped_by_limit = false;
  int controller_slot = -1;
  // Flying laps counted by run_race; the out-lap is not among them.
  int flying_laps = 0;  // time trial
  // The demo's riders ran out of history, so the loop ended early.
  bool demo_over = false;
  std::vector<int> time_trial_laps;  // tics
};

// Progress on standard error: a line per lap of the leader, or a bar on a terminal.
struct Progress {
  // last_draw starts at the clock's epoch, so the first redraw is never held back.
  bool quiet = false;
  bool bar = false;
  bool drawn = false;
  int leader_laps = 0;
  std::chrono::steady_clock::time_point last_draw{};
};

Progress make_progress(const RunOptions& o) {
  Progress p;
  p.quiet = o.quiet;
  // The bar is drawn only when stderr (descriptor 2) is a terminal; otherwise a line is printed
  // for each lap.
  p.bar = !o.quiet && isatty(2) != 0;
  return p;
}

// Lap lines only: with a bar or --quiet, nothing is printed.
void progress_time_trial_lap(const Progress& p, int n, const RaceState& race) {
  if (p.quiet || p.bar) return;
  std::fprintf(stderr, "time trial lap %d: %s, best %s\n", n,
               clock_text(tics_to_seconds(race.tt_last_lap)).c_str(),
               clock_text(tics_to_seconds(race.tt_best_lap)).c_str());
}

// The leader is the first of the running order. Its lap count is kept in leader_laps, so each new
// count prints once, and a jump of two laps prints only the newer one.
void progress_tic(Progress& p, const RaceState& race, long done, long limit, int laps) {
  if (p.quiet) return;
  if (!race.time_trial && !race.running_order.empty()) {
    const RunningEntry& first = race.running_order.front();
    const int leader = first.slot;
    const int n = laps_completed(race, leader);
    if (n > p.leader_laps) {
      p.leader_laps = n;
      if (!p.bar) {
        std::fprintf(stderr, "lap %d: leader #%s (slot %d) at %s, lap time %s\n", n,
                     bike_number(race, leader).c_str(), leader,
                     clock_text(tics_to_seconds(first.last_tic - race.start_tic)).c_str(),
                     clock_text(lap_time(race, leader, n)).c_str());
      }
    }
  }
  if (!p.bar) return;
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most every 200 ms of wall time.
  if (now - p.last_draw < std::chrono::milliseconds(200)) return;
  p.last_draw = now;
  // The larger of the tic share and the leader's lap share; e.g. with the default limit, 2 of 3
  // laps done gives 66% long before the tic share gets there.
  double f = limit > 0 ? static_cast<double>(done) / static_cast<double>(limit) : 0;
  if (laps > 0) f = std::max(f, static_cast<double>(p.leader_laps) / laps);
  f = std::clamp(f, 0.0, 1.0);
  // The precision takes the first filled characters of the "=" run and pads with spaces to 30, and
  // "\r" rewrites the same line.
  const int filled = static_cast<int>(f * 30);
  std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %8.1f s  leader lap %d", filled,
               "==============================", 30 - filled,
               "                              ", static_cast<int>(f * 100),
               tics_to_seconds(static_cast<int>(done)), p.leader_laps);
  // Tells progress_done that the bar's line still has to be ended with a newline.
  p.drawn = true;
}

void progress_done(const Progress& p) {
  if (p.drawn) std::fputc('\n', stderr);
}

// The local rider that the controller drives: the viewed slot when it is the local rider.
int controller_slot(const RaceState& race) {
  // -1 unless the viewed slot has a bike and is a local rider, so while a demo plays or another
  // slot is viewed, nothing is driven.
  const int v = race.viewed_slot;
  if (slot_bike(race, v) != nullptr && race.slots[static_cast<size_t>(v)].kind == SlotKind::local)
    return v;
  return -1;
}

// Processor time of the whole process, every physics thread included; 0 when the clock can't be
// read.
double process_cpu_seconds() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A demo rider whose history still reaches the last 10 s.
bool any_replay_active(const RaceState& race) {
  // Only replayed slots with a bike count, and only when their newest history tic is within the
  // last 10 simulated seconds.
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    if (slot_bike(race, slot) == nullptr || race.slots[static_cast<size_t>(slot)].kind != SlotKind::replayed)
      continue;
    int oldest = 0, newest = 0;
    if (history_bounds(slot, oldest, newest) && newest >= race.current_tic - 10 * kTicsPerSecond)
      return true;
  }
  return false;
}

RunStats run_race(const RunOptions& o, std::vector<RiderPath>* paths, WheelMarks* marks,
                  FieldStats& field) {
  RaceState& race = race_state();
  const Track* track = current_track();
  RunStats st;
  for (const RaceSlot& s : race.slots)
    if (s.bike != nullptr) ++st.bikes;

  double max_seconds = o.max_seconds;
  // Without --max-seconds the limit is one hour plus the timed race's minutes; a given value is
  // used as it is.
  if (max_seconds <= 0) max_seconds = kDefaultMaxSeconds + o.minutes * 60;
  const long limit = static_cast<long>(std::ceil(max_seconds * kTicsPerSecond));

  PursuitParams params;
  params.pace = o.pace;
  params.lateral = o.offset;
  PursuitState pursuit;
  // The controller follows the viewed local rider; its pursuit state is reset whenever that slot
  // changes.
  int driven = controller_slot(race);
  if (driven >= 0) reset_pursuit(pursuit, race, driven);
  st.controller_slot = driven;

  // One entry for each slot that holds a bike now; a bike that appears later in the run is not
  // recorded.
  if (paths != nullptr) {
    paths->clear();
    for (int i = 0; i < kMaxBikes; ++i)
      if (race.slots[static_cast<size_t>(i)].bike != nullptr) paths->push_back({i, {}});
  }
  // Appends the frame's x and z as a pair of floats per sample, only for slots whose bike is still
  // there.
  auto record_paths = [&]() {
    for (RiderPath& p : *paths) {
      const BikeState* b = slot_bike(race, p.slot);
      if (b == nullptr) continue;
      const dReal* at = dBodyGetPosition(b->bodies[kFrameBody]);
      p.xz.push_back(static_cast<float>(at[0]));
      p.xz.push_back(static_cast<float>(at[2]));
    }
  };

  // The setting is compared as the text "Yes"; any other text, or none, means normal steering.
  const char* steering = bike_setup().reverse_steering.text();
  const bool reversed_steering = steering != nullptr && std::strcmp(steering, "Yes") == 0;
  Progress progress = make_progress(o);
  // The phase counters start from zero, and the tic code fills them only while enabled, i.e. with
  // --bench.
  race.profile.ns.fill(0);
  race.profile.tics = 0;
  race.profile.enabled = o.bench;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_seconds();
  for (st.tics = 0; st.tics < limit; ++st.tics) {
    // Checked before each tic, so the tic that made the results final is the last one run.
    if (race.results_final) {
      st.race_over = true;
      break;
    }
    // A time trial stops after --laps flying laps only when --laps was given; otherwise only the
    // tic limit ends it.
    if (o.time_trial && o.laps_given && st.flying_laps >= o.laps) break;
    // Checked once a simulated second, and not in the first 10 s, while the demo's riders may
    // still be starting up.
    if (!o.play.empty() && st.tics % kTicsPerSecond == 0 && st.tics > 10 * kTicsPerSecond &&
        !any_replay_active(race)) {
      st.demo_over = true;
      break;
    }
    // A path sample every 16 tics, and one more after the loop.
    if (paths != nullptr && st.tics % 16 == 0) record_paths();

    // As the main loop does: the local controls go in before the tic.
    const int slot = controller_slot(race);
    if (slot != driven) {
      driven = slot;
      if (driven >= 0) reset_pursuit(pursuit, race, driven);
    }
    if (driven >= 0) {
      // Taken before the step so that a lap line crossed in this step can be seen below.
      const int laps_before = pursuit.lap_lines;
      LocalInputs li = pursuit_step(pursuit, params, race, driven, *track);
      // The controller asks for the bike's steer; a player's input is negated first when
      // Reversed Steering is on, so give the input that yields it.
      if (reversed_steering) li.steer = -li.steer;
      // The local controls must go in before step_one_tic, as in the game's own loop.
      apply_local_controls(li);
      // The out-lap of a time trial ends at the first lap line. Backing up when stuck
      // aborts the lap, and the game puts the rider back before the line: that run-up is
      // no lap either (the game has no lap time for it).
      if (o.time_trial && pursuit.lap_lines > laps_before && pursuit.lap_lines > 1 &&
          race.tt_last_lap > 0) {
        ++st.flying_laps;
        st.time_trial_laps.push_back(race.tt_last_lap);
        progress_time_trial_lap(progress, st.flying_laps, race);
      }
    }
    // One tic of the game's race code: every bike, the robots, timing and erosion.
    step_one_tic();
    // After the tic, as watch_field requires, so each call sees a fresh tic.
    watch_field(field, race);
    // Keyed to the race's clock rather than to the loop's count, so the seed shifts which tics are
    // traced.
    if (o.trace >= 0 && race.current_tic % 16 == 0) trace_rider(race, o.trace);

    // Both wheel positions are marked after every tic, for the comparison of ruts with wheel
    // tracks.
    if (marks != nullptr) {
      for (const RaceSlot& s : race.slots) {
        if (s.bike == nullptr) continue;
        for (int body : {kFrontWheelBody, kRearWheelBody}) {
          const dReal* at = dBodyGetPosition(s.bike->bodies[static_cast<size_t>(body)]);
          mark_wheel(*marks, at[0], at[2]);
        }
      }
    }
    // A time trial passes 0 laps, so its bar follows the tic share alone.
    progress_tic(progress, race, st.tics + 1, limit, o.time_trial ? 0 : o.laps);
  }
  st.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  st.cpu = process_cpu_seconds() - cpu0;
  race.profile.enabled = false;
  // The demo's riders are ignored once their history has ended: the race may be over now.
  if (st.demo_over) compute_running_order(race);
  if (race.results_final) st.race_over = true;
  // A time trial stopped by its laps and a run stopped at the demo's end both leave this false.
  st.stopped_by_limit = !st.race_over && st.tics >= limit;
  if (paths != nullptr) record_paths();
  progress_done(progress);
  return st;
}

// ---- results ---------------------------------------------------------------------------

void print_results(const RunOptions& o, const RunStats& st) {
  // The final table when the race produced one, else the running order as it stands, with the
  // heading marked unofficial below.
  RaceState& race = race_state();
  const bool final_table = race.results_final && !race.final_results.empty();
  const std::vector<RunningEntry>& order = final_table ? race.final_results : race.running_order;

  std::printf("Track: %s", race.track_dir.c_str());
  if (race.time_trial) std::printf(", time trial");
  else if (race.time_limit > 0)
    std::printf(", %g %s + %s", o.minutes, o.minutes == 1 ? "minute" : "minutes",
                count_text(race.laps, "lap", "laps").c_str());
  else std::printf(", %s", count_text(race.laps, "lap", "laps").c_str());
  std::printf(", seed %ld\n", o.seed);
  if (final_table) std::printf("Final results\n");
  else if (st.stopped_by_limit)
    std::printf("Unofficial results: stopped after %.1f simulated seconds\n",
                tics_to_seconds(static_cast<int>(st.tics)));
  else std::printf("Unofficial results\n");

  std::printf("%4s | %4s | %-14s | %4s | %11s | %4s | %11s | %s\n", "Pos.", "No.", "Bike",
              "Laps", "Total Time", "BLap", "Best Time", "Penalty");
  int pos = 0;
  for (const RunningEntry& e : order) {
    const int slot = e.slot;
    // An entry whose slot is out of range is skipped, and positions count only the rows printed.
    if (slot < 0 || slot >= kMaxBikes) continue;
    ++pos;
    const RaceSlot& s = race.slots[static_cast<size_t>(slot)];
    const bool finished = s.timing.finished;
    const int laps = laps_completed(race, slot);
    const int blap = best_lap(race, slot);
    std::string total = "-";
    // A total time only for a finisher with a recorded last tic, measured from the start tic.
    if (finished && e.last_tic > 0) total = clock_text(tics_to_seconds(e.last_tic - race.start_tic));
    std::string penalty;
    // Lost laps, then penalty seconds, joined on one line, e.g. "1 lap 2.50 s".
    if (race.lost_laps[static_cast<size_t>(slot)] > 0) {
      penalty += std::to_string(race.lost_laps[static_cast<size_t>(slot)]);
      penalty += race.lost_laps[static_cast<size_t>(slot)] == 1 ? " lap " : " laps ";
    }
    if (race.penalty_tics[static_cast<size_t>(slot)] > 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f s",
                    tics_to_seconds(race.penalty_tics[static_cast<size_t>(slot)]));
      penalty += buf;
    }
    std::printf("%4d | %4s | %-14s | %4d | %11s | %4d | %11s | %s\n", pos,
                bike_number(race, slot).c_str(), s.model_name.c_str(), laps, total.c_str(), blap,
                blap > 0 ? clock_text(lap_time(race, slot, blap)).c_str() : "-",
                penalty.c_str());
  }

  if (race.time_trial) {
    std::printf("Time trial laps:");
    for (int t : st.time_trial_laps) std::printf(" %s", clock_text(tics_to_seconds(t)).c_str());
    if (st.time_trial_laps.empty()) std::printf(" none");
    std::printf("; best %s\n",
                race.tt_best_lap > 0 ? clock_text(tics_to_seconds(race.tt_best_lap)).c_str() : "-");
  } else if (st.controller_slot >= 0) {
    const int slot = st.controller_slot;
    const int laps = laps_completed(race, slot);
    std::printf("Laps of #%s (slot %d):", bike_number(race, slot).c_str(), slot);
    for (int j = 1; j <= laps; ++j) std::printf(" %s", clock_text(lap_time(race, slot, j)).c_str());
    if (laps == 0) std::printf(" none");
    std::printf("\n");
  }
  if (st.demo_over) std::printf("The demo ended after %.1f simulated seconds\n", tics_to_seconds(static_cast<int>(st.tics)));
}

void print_erosion(const ErosionSummary& e, int rate) {
  std::printf(
      "Erosion (rate %d/1024): %s changed, %d dug (deepest %.3f ft), %d raised "
      "(highest %.3f ft), %d farther than %.0f ft from any wheel track\n",
      rate, count_text(e.changed, "sample", "samples").c_str(), e.dug, e.deepest, e.raised,
      e.highest, e.far_samples, kRutReach);
}

// Every rider's gate crossings in slot order, then the terrain's heights as a digest: a
// race and its replay print the same lines. The rut points still queued when the run
// stops are dug first, as the next tics would: a race stopped by --max-seconds leaves
// some that its demo holds and a replay, running on past the demo's end, digs.
void print_details() {
  const RaceState& race = race_state();
  // Drains the rut queue first with the terrain's edit lock lifted, then puts the lock back; at
  // most 2^20 calls, each at a later tic number.
  if (Track* t = current_track(); t != nullptr && t->terrain && race.erosion_rate > 0) {
    HeightField& hf = *t->terrain;
    const bool locked = hf.edit_locked;
    hf.edit_locked = false;
    // At least four points a call: the queue runs dry.
    for (int n = 0; erosion_queue_length() > 0 && n < 1 << 20; ++n)
      apply_erosion(hf, std::nullopt, race.erosion_rate / 1024.0, race.current_tic + n);
    hf.edit_locked = locked;
  }
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    if (slot_bike(race, slot) == nullptr) continue;
    std::printf("Crossings of #%s (slot %d):", bike_number(race, slot).c_str(), slot);
    const std::vector<int>& tics = race.slots[static_cast<size_t>(slot)].timing.crossings;
    for (int t : tics) std::printf(" %d", t);
    if (tics.empty()) std::printf(" none");
    std::printf("\n");
  }
  const Track* track = current_track();
  if (track == nullptr || !track->terrain) return;
  const HeightField& hf = *track->terrain;
  int changed = 0;
  // Samples are counted as changed only when the loaded heights are the same size as the current
  // ones; otherwise the count stays 0.
  if (hf.loaded_heights.size() == hf.heights.size())
    for (size_t k = 0; k < hf.heights.size(); ++k) changed += hf.heights[k] != hf.loaded_heights[k];
  // RIPEMD-160 over the raw float bytes of the heights; only the first 16 hex characters are
  // printed.
  const std::string digest = to_hex(ripemd160(hf.heights.data(), hf.heights.size() * sizeof(float)));
  std::printf("Terrain: %s changed, heights %s\n", count_text(changed, "sample", "samples").c_str(),
              digest.substr(0, 16).c_str());
}

// Why the race has no results to write, as the race's own end decides (over, and won by a
// finisher); "" when it has them.
std::string why_no_results(const RunStats& st) {
  const RaceState& race = race_state();
  // The checks run in order: a time trial, then a race that is not over, then a race over without
  // a finisher.
  if (race.time_trial) return "a time trial has no race results";
  if (!race.results_final) {
    if (st.stopped_by_limit) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "stopped after %.1f simulated seconds, before the race was over",
                    tics_to_seconds(static_cast<int>(st.tics)));
      return buf;
    }
    return "the race is not over";
  }
  // A race that is over still has no results when the first entry of its table has not finished.
  if (race.final_results.empty() || !finished_now(race, race.final_results.front().slot))
    return "nobody finished";
  return "";
}

// ---- bench -----------------------------------------------------------------------------

// The cost of a run per bike and tic, in processor and wall microseconds.
struct BikeTicCost {
  double cpu_us = 0, wall_us = 0;
};
// Divides by bikes times tics, e.g. 2 s of processor time over 1000 tics with 4 bikes gives 500
// us; no tics or no bikes give zeros.
BikeTicCost bike_tic_cost(double cpu, double wall, long tics, int bikes) {
  const double n = static_cast<double>(tics) * bikes;
  if (!(n > 0)) return {};
  return {cpu * 1e6 / n, wall * 1e6 / n};
}

// One robot alone on the race's track for `tics`, with the race's seed and erosion: what a
// tic costs a bike that meets no other bike, measured in the same process and conditions
// as the race. The race's own state is gone afterwards.
std::optional<BikeTicCost> reference_run(const RunOptions& o, long tics) {
  // Resets a new race over the finished one, with the same laps, skill, track and seed as the
  // race, so only the field differs.
  RaceState& race = race_state();
  Lineup lineup{};
  lineup.fill(kLineupEmpty);
  lineup[0] = kLineupRobot;
  RaceResetRequest request;
  request.lineup = &lineup;
  request.laps = o.laps;
  request.skill = o.skill;
  request.track = race.track_dir;
  race.current_tic = static_cast<int>(o.seed);
  race.force_reload = true;  // the race's ruts would otherwise stay
  if (!reset_race(request) || slot_bike(race, 0) == nullptr) return std::nullopt;
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = process_cpu_seconds();
  // Stops early when the robot's results become final, but the cost is always divided over the
  // tics asked for.
  for (long t = 0; t < tics && !race.results_final; ++t) step_one_tic();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return bike_tic_cost(process_cpu_seconds() - cpu0, wall, tics, 1);
}

void print_bench(const RunStats& st, int threads) {
  const RaceState& race = race_state();
  // Simulated seconds of the run, to compare against both clocks.
  const double sim = tics_to_seconds(static_cast<int>(st.tics));
  // Processor time as well: on a busy machine the wall clock says more about the others.
  std::printf("bench: cpu=%.3f s cpu_realtime=%.2fx (simulated seconds per processor second)\n",
              st.cpu, st.cpu > 0 ? sim / st.cpu : 0.0);
  std::printf("bench: bikes=%d tics=%ld (%.1f simulated s) wall=%.3f s realtime=%.2fx "
              "(simulated seconds per second)\n",
              st.bikes, st.tics, sim, st.wall, st.wall > 0 ? sim / st.wall : 0.0);
  const double wall_ns = st.wall * 1e9;
  // A phase's share is its summed nanoseconds over the run's wall time, in percent.
  auto share = [&](int phase) {
    return wall_ns > 0 ? 100.0 * static_cast<double>(race.profile.ns[static_cast<size_t>(phase)]) / wall_ns
                       : 0.0;
  };
  double named = 0;
  // Every phase before kPhaseOther is named; their sum leaves the rest for "other".
  for (int p = 0; p < kPhaseOther; ++p) named += share(p);
  // Other: whatever of the wall time no named phase took (the rest of the tic, the
  // controller and this program's own bookkeeping).
  const double other = std::max(0.0, 100.0 - named);
  std::printf(
      "bench: contacts=%.1f%% world_step=%.1f%% bike_step=%.1f%% autopilot=%.1f%% "
      "timing=%.1f%% erosion=%.1f%% other=%.1f%%\n",
      share(kPhaseContacts), share(kPhaseWorldStep), share(kPhaseBikeStep),
      share(kPhaseAutopilot), share(kPhaseTiming), share(kPhaseErosion), other);
  // The same per-bike cost that print_reference sets against the one-robot run.
  const BikeTicCost cost = bike_tic_cost(st.cpu, st.wall, st.tics, st.bikes);
  std::printf("bench: threads=%d per bike and tic: cpu=%.2f us wall=%.2f us\n", threads,
              cost.cpu_us, cost.wall_us);
}

void print_reference(const RunStats& st, const BikeTicCost& alone) {
  const BikeTicCost cost = bike_tic_cost(st.cpu, st.wall, st.tics, st.bikes);
  std::printf("bench: one robot alone: cpu=%.2f us wall=%.2f us per tic; the race costs %.2fx "
              "(cpu) and %.2fx (wall) of that per bike\n",
              alone.cpu_us, alone.wall_us, alone.cpu_us > 0 ? cost.cpu_us / alone.cpu_us : 0.0,
              alone.wall_us > 0 ? cost.wall_us / alone.wall_us : 0.0);
}

// ---- main ------------------------------------------------------------------------------

int sim_main(int argc, char** argv) {
  // Options, then start-up, each returning -1 to go on or an exit status.
  RunOptions o;
  if (const int status = parse_options(argc, argv, o); status >= 0) return status;
  if (const int status = start_up(o); status >= 0) return status;

  RaceState& race = race_state();
  race.current_tic = static_cast<int>(o.seed);  // the reset seeds the generator with it
  RaceResetRequest request;
  // A time trial passes no lineup, since the controller rides alone.
  request.lineup = o.time_trial ? nullptr : &o.lineup;
  request.playback = !o.play.empty();
  request.record = !o.record.empty();
  // The time limit in whole tics, rounded; 0 when --minutes was not given.
  request.time_limit = static_cast<int>(std::lround(o.minutes * 60 * kTicsPerSecond));
  request.laps = o.laps;
  request.skill = o.skill;
  // A demo names its own track, so the request leaves the track empty for it.
  request.track = o.play.empty() ? o.track : std::string();
  std::string why;
  if (!load_first_race(request, &why)) {
    if (!o.play.empty())
      std::fprintf(stderr, "kessra-sim: can't play the demo '%s'%s\n", o.play.c_str(), why.c_str());
    else
      std::fprintf(stderr, "kessra-sim: the race on '%s' could not be reset%s\n", o.track.c_str(),
                   why.c_str());
    shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
    return 1;
  }
  // A reset can succeed without the demo being played; that is refused.
  if (!o.play.empty() && !playing()) {
    // Without the demo the reset falls back to the Track choice: not what was asked for.
    std::fprintf(stderr, "kessra-sim: can't play the demo '%s'\n", o.play.c_str());
    shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
    return 1;
  }
  const Track* track = current_track();
  if (track == nullptr || !track->terrain) {
    std::fputs("kessra-sim: the reset left no track loaded\n", stderr);
    shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
    return 1;
  }

  // Before the race, not after it: a home that can't take results.txt should be known
  // while there is still time to name another.
  const std::string results_path = vfs_write_path("@results.txt");
  if (const int err = vfs_probe_home(); err != 0) {
    const std::string home = vfs_write_path("@");
    std::fprintf(stderr, "kessra-sim: can't write in the home folder %s: %s; %s will not be saved\n",
                 home.empty() ? "(none found: set HOME or use --home)" : home.c_str(),
                 std::strerror(err), results_path.empty() ? "results.txt" : results_path.c_str());
  }

  std::vector<RiderPath> paths;
  WheelMarks marks;
  // Wheel marks and the erosion summary are kept only when the race erodes.
  const bool check_erosion = race.erosion_rate > 0;
  if (check_erosion) init_wheel_marks(marks, *track->terrain);
  FieldStats field;
  field.print_events = o.events;
  // Paths are recorded only for --plot, and wheel marks only for the erosion check.
  const RunStats st = run_race(o, o.plot.empty() ? nullptr : &paths,
                               check_erosion ? &marks : nullptr, field);

  int status = 0;
  print_results(o, st);
  // Field statistics are printed for races only, not for a time trial.
  if (!race.time_trial) print_field_stats(field, race);
  if (check_erosion) print_erosion(summarize_erosion(*current_track()->terrain, marks), race.erosion_rate);
  if (o.details) print_details();
  if (const std::string none = why_no_results(st); !none.empty()) {
    // Nothing to report: the last race's results stay.
    std::fprintf(stderr, "kessra-sim: no final results (%s): results.txt left as it was\n",
                 none.c_str());
  } else if (!write_results_file(race)) {
    // Read at once, before any other call can change errno.
    const int err = errno;
    std::fprintf(stderr, "kessra-sim: could not write %s: %s\n",
                 results_path.empty() ? "results.txt (no home folder)" : results_path.c_str(),
                 std::strerror(err));
    status = 1;
  }
  if (!o.plot.empty() && !write_track_plot(o.plot, *current_track(), paths)) {
    std::fprintf(stderr, "kessra-sim: could not write the plot '%s'\n", o.plot.c_str());
    status = 1;
  }
  if (o.bench) {
    // The thread count the physics actually runs with, which may differ from the one asked for.
    print_bench(st, g_physics.threads);
    // Flushed so the race's bench lines come out before the reference run resets the race.
    std::fflush(stdout);
    // These modes would be disturbed by a second race, so no reference is run for them.
    if (o.learn || !o.record.empty() || !o.play.empty() || o.time_trial)
      std::printf("bench: no one-robot reference with --learn, --record, --play or --time-trial\n");
    else if (const auto alone = reference_run(o, st.tics)) print_reference(st, *alone);
    else std::printf("bench: the one-robot reference race could not be reset\n");
  }
  std::fflush(stdout);
  // Saves the learned lines (--learn) and finishes the recorded demo.
  shut_down(game_state(), WindowSteps{}, ShutdownKind::headless);
  return status;
}

}  // namespace
}  // namespace ks

// The exit status is sim_main's: 0 when results and plot were written or had nothing to write,
// else 1, or the start-up's own status.
int main(int argc, char** argv) { return ks::sim_main(argc, argv); }
