// The console's slash commands: matched in table order, the first match wins.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/math.h"
#include "demo/demo.h"
#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/console.h"
#include "game/main_loop.h"
#include "game/startup_options.h"
#include "physics/bike_catalog.h"
#include "physics/bike_setup.h"
#include "physics/bike_state.h"
#include "race/race_state.h"
#include "seams/seams.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

namespace {

// How a command word is recognised (see run_console_command).
enum class Match { exact, prefix, word };

constexpr size_t kMaxNameChars = 1016;  // a demo name, before ".ksdemo"
constexpr size_t kMaxPathChars = 1023;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string skip_blanks(const std::string& s, size_t from = 0) {
  while (from < s.size() && is_blank(s[from])) ++from;
  return from < s.size() ? s.substr(from) : std::string();
}

std::string trimmed(const std::string& s) {
  std::string t = skip_blanks(s);
  while (!t.empty() && is_blank(t.back())) t.pop_back();
  return t;
}

// Does `text` name `word` the given way? `args` gets the argument text.
bool matches(const std::string& text, const char* word, Match how, std::string& args) {
  const size_t n = std::strlen(word);
  switch (how) {
    case Match::exact:
      args.clear();
      return text == word;
    case Match::prefix:
      if (text.compare(0, n, word) != 0) return false;
      // The argument starts one character after the word, normally past the blank.
      args = text.size() > n + 1 ? text.substr(n + 1) : std::string();
      return true;
    case Match::word: {
      size_t at = 0;
      while (at < text.size() && is_blank(text[at])) ++at;
      if (text.compare(at, n, word) != 0) return false;
      const size_t end = at + n;
      if (end < text.size() && !is_blank(text[end])) return false;
      args = skip_blanks(text, end);
      return true;
    }
  }
  return false;
}

void post_toggle(const char* label, bool on) {
  post_messagef(on ? "%.60s ON" : "%.60s OFF", label);
}

void toggle_int(int& value, const char* label) {
  value = value != 0 ? 0 : 1;
  post_toggle(label, value != 0);
}

BikeState* viewed_bike() {
  const RaceState& race = race_state();
  return slot_bike(race, race.viewed_slot);
}

// ---- commands that need more than a line ----------------------------------------------

void render_stats() {
  startup_options().draw_render_stats = 1;
  if (const ConsoleHooks& h = console_hooks(); h.reset_render_statistics)
    h.reset_render_statistics();
}

bool pipe(const std::string& args) {
  const BikeState* bike = viewed_bike();
  if (bike == nullptr) return false;
  const PipeValues p = pipe_values(bike_model(bike->model).bike_class.data(), args.c_str());
  if (const ConsoleHooks& h = console_hooks(); h.set_pipe)
    h.set_pipe(race_state().viewed_slot, p);
  post_message("Pipe updated");
  return true;
}

void name_demo(const std::string& args) {
  std::string name = skip_blanks(args);
  name = name.substr(0, std::min(name.size(), name.find_first_of(" \t")));
  if (!recording() || race_state().time_trial) {
    post_message("Not currently recording a demo");
  } else if (name.size() > kMaxNameChars) {
    post_message("Name too long");
  } else {
    set_pending_demo_name(name);
    post_message("Demo name updated");
  }
}

bool aim_camera(const std::string& args) {
  if (viewed_bike() == nullptr) return false;
  float yaw = 0, pitch = 0;
  if (std::sscanf(args.c_str(), "%f %f", &yaw, &pitch) != 2) {
    post_message("Usage: camangle <yaw> <pitch>");
    return true;
  }
  LoopState* loop = console_hooks().loop;
  if (loop == nullptr) {
    post_message("No free camera to aim");
    return true;
  }
  Camera& c = loop->free_camera.view;
  c.yaw = static_cast<float>(yaw * kPi / 180);
  c.pitch = static_cast<float>(pitch * kPi / 180);
  c.yaw_rate = 0;
  c.pitch_rate = 0;
  post_message("Camera aimed");
  return true;
}

void frame_histogram() {
  LoopState* loop = console_hooks().loop;
  if (loop == nullptr) {
    post_message("No frame times counted");
    return;
  }
  std::string line;
  char item[32];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(item, sizeof item, "%d=%d ", 128 >> i, loop->histogram[static_cast<size_t>(i)]);
    line += item;
  }
  post_message(line.c_str());
  loop->histogram.fill(0);
}

void read_setup(const std::string& args) {
  const std::string name = trimmed(args);
  if (std::strlen("@setups/") + name.size() > kMaxPathChars) {
    post_message("Error reading setup");
    return;
  }
  read_named_setup(bike_setup(), name.c_str());
}

void write_setup_named(const std::string& args) {
  const std::string name = trimmed(args);
  if (std::strlen("@setups/") + name.size() > kMaxPathChars) {
    post_message("Error writing setup");
    return;
  }
  write_named_setup(bike_setup(), name.c_str());
}

std::vector<CameraKey>* camera_keys() {
  std::vector<CameraKey>* keys = console_hooks().camera_keys;
  if (keys == nullptr) post_message("No camera path here");
  return keys;
}

void add_key() {
  std::vector<CameraKey>* keys = camera_keys();
  if (keys == nullptr) return;
  LoopState* loop = console_hooks().loop;
  if (loop == nullptr) {
    post_message("No free camera to take a key from");
    return;
  }
  const Camera& c = loop->free_camera.view;
  const double half_yaw = c.yaw / 2.0, half_pitch = c.pitch / 2.0;
  CameraKey k;
  k.position = c.position;
  k.rotation = {static_cast<float>(std::cos(half_yaw) * std::sin(half_pitch)),
                static_cast<float>(std::sin(half_yaw) * std::cos(half_pitch)),
                static_cast<float>(-std::sin(half_yaw) * std::sin(half_pitch)),
                static_cast<float>(std::cos(half_yaw) * std::cos(half_pitch))};
  k.extra = static_cast<float>(settings().fov.value);
  k.tic = race_state().current_tic;
  const auto at = std::upper_bound(keys->begin(), keys->end(), k.tic,
                                   [](int tic, const CameraKey& key) { return tic < key.tic; });
  keys->insert(at, k);
  post_message("Keyframe added");
}

void delete_key() {
  std::vector<CameraKey>* keys = camera_keys();
  if (keys == nullptr) return;
  const int tic = race_state().current_tic;
  if (keys->size() < 2) {
    keys->clear();
  } else {
    const auto after = std::find_if(keys->begin(), keys->end(),
                                    [tic](const CameraKey& k) { return k.tic > tic; });
    if (after == keys->end()) {
      keys->pop_back();
    } else if (after == keys->begin()) {
      keys->erase(keys->begin());
    } else {
      // Between two keys: the nearer one goes, the later on a tie.
      const auto before = after - 1;
      keys->erase(tic - before->tic < after->tic - tic ? before : after);
    }
  }
  post_message("Keyframe deleted");
}

void list_keys() {
  std::vector<CameraKey>* keys = camera_keys();
  if (keys == nullptr) return;
  for (const CameraKey& k : *keys)
    post_messagef("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                  k.position[0], k.position[1], k.position[2], k.rotation[0], k.rotation[1],
                  k.rotation[2], k.rotation[3], k.tic * 0.0078125);
}

void key_file(const std::string& args, bool save) {
  const ConsoleHooks& h = console_hooks();
  const auto& io = save ? h.save_camera_keys : h.load_camera_keys;
  const bool ok = io && io(args);
  if (save)
    post_message(ok ? "Camera keys saved" : "Error saving camera keys");
  else
    post_message(ok ? "Camera keys updated" : "Error reading camera keys");
}

// The file transfer's start, as far as it goes without a server connection.
struct OutgoingFile {
  VfsFile* file = nullptr;
  std::string name_text;  // "namefile " + name
};
OutgoingFile& outgoing() {
  static OutgoingFile o;
  return o;
}

void send_file(const std::string& line) {
  // The command word and the blanks around it.
  std::string rest = skip_blanks(line);
  size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  const std::string name = skip_blanks(rest, end);
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '.') {
      post_message("Filename may only contain alphanumeric characters, '_' or '.'");
      return;
    }
  }
  if (std::max(std::strlen("@outgoing/"), std::strlen("namefile ")) + name.size() + 1 > 1024) {
    post_message("Filename too long");
    return;
  }
  OutgoingFile& o = outgoing();
  if (o.file != nullptr) {
    vfs_close(o.file);
    o.file = nullptr;
    post_message("Stopping previous transfer");
  }
  const std::string path = "@outgoing/" + name;
  o.file = vfs_open(path.c_str(), "rb");
  if (o.file == nullptr) {
    o.name_text.clear();
    post_message("Can't open file");
    return;
  }
  o.name_text = "namefile " + name;
  post_message("Not connected to server");
  post_message("Sending file");
}

void list_files(const std::string& filter) {
  build_index();
  std::string wanted = filter;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t n = vfs_index_entry_count();
  for (size_t i = 0; i < n; ++i) {
    const std::string line = describe_index_entry(i);
    std::string folded = line;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (folded.find(wanted) != std::string::npos) post_message(line.c_str());
  }
}

void message_lines(const std::string& args) {
  Settings& s = settings();
  int n = 0;
  if (std::sscanf(args.c_str(), "%d", &n) == 1) s.message_lines = n;
  message_list().max_shown = std::clamp(s.message_lines, 0, kMessageRingLines);
  post_messagef("Maximum showing messages is now %d", s.message_lines);
}

void map_scale(const std::string& args) {
  Settings& s = settings();
  double v = 0;
  if (std::sscanf(args.c_str(), "%lf", &v) == 1 && std::isfinite(v)) s.map_scale = v;
  s.map_scale = std::clamp(s.map_scale, 0.125, 8.0);
  post_messagef("Map scale set to %f", s.map_scale);
}

void height_volume() {
  const Track* t = current_track();
  if (t == nullptr || t->terrain == nullptr) {
    post_message("No terrain loaded");
    return;
  }
  double sum = 0;
  for (const float h : t->terrain->heights) sum += h;
  post_messagef("%f\n", sum);
}

void toggle_decals() {
  ConsoleHooks& h = console_hooks();
  static bool headless_flag = false;
  bool& hide = h.hide_decals != nullptr ? *h.hide_decals : headless_flag;
  hide = !hide;
  if (Track* t = current_track(); t != nullptr && t->terrain != nullptr) {
    HeightField& hf = *t->terrain;
    build_decal_buckets(hf);
    if (const DrawingSeam& d = drawing_seam(); d.mark_ground_changed && hf.size > 0)
      d.mark_ground_changed(hf, 0, hf.size - 1, 0, hf.size - 1);
  }
  post_toggle("Hide decals", hide);
}

void logging(const std::string& args) {
  ConsoleState& s = console_state();
  s.log_flags = 0;
  s.log_spacing = 10;
  size_t end = 0;
  while (end < args.size() && !is_blank(args[end])) ++end;
  if (args.substr(0, end).find('e') != std::string::npos) s.log_flags |= kConsoleLogErosion;
  double spacing = 0;
  if (std::sscanf(skip_blanks(args, end).c_str(), "%lf", &spacing) == 1) s.log_spacing = spacing;
  post_messagef("Logging 0x%x, spacing %f", static_cast<unsigned>(s.log_flags), s.log_spacing);
}

}  // namespace

PipeValues pipe_values(const char* bike_class, const char* args) {
  const bool four_stroke = bike_class != nullptr && (std::strcmp(bike_class, "250f") == 0 ||
                                                     std::strcmp(bike_class, "450f") == 0);
  float length = four_stroke ? 5.0f : 1.75f;
  float spread = four_stroke ? 0.9182072f : 0.3f;
  float gain = four_stroke ? -0.85f : -0.75f;
  int first = 0, last = 15;
  if (args != nullptr) std::sscanf(args, "%f %f %f %d %d", &length, &spread, &gain, &first, &last);
  return {length, spread, gain, first, last};
}

bool run_console_command(const std::string& text) {
  Settings& s = settings();
  ConsoleState& state = console_state();
  std::string a;
  auto is = [&](const char* word, Match how) { return matches(text, word, how, a); };
  int n = 0;

  if (is("savetrackinfo", Match::exact)) {
    if (const Track* t = current_track(); t != nullptr)
      write_track_info(*t);
    else
      post_message("No track loaded");
  } else if (is("renderstats", Match::exact)) {
    render_stats();
  } else if (is("togglespy", Match::exact)) {
    toggle_int(s.spy, "Spy mode");
  } else if (is("togglegraph", Match::exact)) {
    static bool headless_graph = false;
    bool* graph = console_hooks().suspension_graph;
    bool& on = graph != nullptr ? *graph : headless_graph;
    on = !on;
    post_toggle("Suspension graph", on);
  } else if (is("bbopt", Match::prefix)) {
    if (std::sscanf(a.c_str(), "%d", &n) == 1) s.billboard_optimize_lookahead = n;
    post_messagef("Billboard optimization window is now %d", s.billboard_optimize_lookahead);
  } else if (is("pipe", Match::prefix)) {
    return pipe(a);
  } else if (is("namedemo", Match::prefix)) {
    name_demo(a);
  } else if (is("camangle", Match::prefix)) {
    return aim_camera(a);
  } else if (is("fov", Match::prefix)) {
    post_message(set_slider_from_text(s.fov, a.c_str()) ? "fov set" : "Usage: fov <degrees>");
  } else if (is("fpshist", Match::prefix)) {
    frame_histogram();
  } else if (is("forcereload", Match::exact)) {
    race_state().force_reload = true;
    post_message("Track will be reloaded on next restart");
  } else if (is("readsetup", Match::prefix)) {
    read_setup(a);
  } else if (is("writesetup", Match::prefix)) {
    write_setup_named(a);
  } else if (is("addkey", Match::exact)) {
    add_key();
  } else if (is("deletekey", Match::exact) || is("rmkey", Match::exact)) {
    delete_key();
  } else if (is("clearkeys", Match::exact)) {
    if (std::vector<CameraKey>* keys = camera_keys(); keys != nullptr) {
      keys->clear();
      post_message("Keyframes cleared");
    }
  } else if (is("listkeys", Match::exact)) {
    list_keys();
  } else if (is("readkeys", Match::prefix)) {
    key_file(a, false);
  } else if (is("writekeys", Match::prefix)) {
    key_file(a, true);
  } else if (is("togglekeycam", Match::exact)) {
    state.keycam = !state.keycam;
    post_toggle("Keycam mode", state.keycam);
  } else if (is("togglefps", Match::exact)) {
    toggle_int(s.draw_fps, "FPS display");
  } else if (is("toggletime", Match::exact)) {
    toggle_int(s.draw_time, "Time display");
  } else if (is("toggleping", Match::exact)) {
    toggle_int(s.draw_ping, "Ping display");
  } else if (is("togglespeed", Match::exact)) {
    toggle_int(s.draw_speed, "Speed display");
  } else if (is("sendfile", Match::word)) {
    send_file(text);
  } else if (is("listfiles", Match::word)) {
    list_files(a);
  } else if (is("messagelines", Match::word)) {
    message_lines(a);
  } else if (is("demobackups", Match::word)) {
    if (std::sscanf(a.c_str(), "%d", &n) == 1) s.demo_backups = n;
    post_messagef("Now keeping %d demo backups", s.demo_backups);
  } else if (is("mapscale", Match::word)) {
    map_scale(a);
  } else if (is("hfvol", Match::exact)) {
    height_volume();
  } else if (is("toggledecals", Match::exact)) {
    toggle_decals();
  } else if (is("clearlog", Match::word)) {
    if (const ConsoleHooks& h = console_hooks(); h.clear_world_labels) h.clear_world_labels();
  } else if (is("log", Match::word)) {
    logging(a);
  } else {
    return false;  // not a command: the line stays for correction
  }
  return true;
}

}  // namespace ks
