// Settings and the "config" file.
//
// Sections: setting kinds - bindings - defaults - the key table - reading - writing.
#include "game/config.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <variant>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "physics/bike_setup.h"

namespace ks {

// ---- bindings --------------------------------------------------------------------------

bool parse_binding(InputControl& control, const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  // close is only looked for when the value opens with '(', and it is needed later because the
  // axis name starts just after it.
  const char* close = value[0] == '(' ? std::strchr(value, ')') : nullptr;
  float low = 0;
  float high = 0;
  // It is a range only when a ')' exists and both numbers scan. A value such as "(k)Space" scans
  // no numbers, so it falls through to the key-name path.
  const bool range = close != nullptr && scan_text(value, "(%f,%f)", &low, &high) == 2;
  // Numbers past a float's range scan as infinities; such a range maps nothing.
  if (range && (!std::isfinite(low) || !std::isfinite(high))) return false;
  // The binding is cleared only after the finite check, so a rejected value leaves the old binding
  // untouched. For a key binding, low and high keep these defaults of 0 and 1.
  control.key_name.clear();
  control.key_code = 0;
  control.axis_name.clear();
  control.axis = nullptr;
  control.low = 0;
  control.high = 1;
  if (range) {
    control.low = low;
    control.high = high;
    // Everything after ')' becomes the axis name, spaces included. For example,
    // "(-1.000000,1.000000)Joystick X" gives low -1, high 1 and axis "Joystick X".
    control.axis_name = close + 1;
    return true;
  }
  // Only the exact "(k)" prefix is stripped. Any other text, including an empty remainder, becomes
  // the key name as it stands.
  if (std::strncmp(value, "(k)", 3) == 0) value += 3;
  control.key_name = value;
  return true;
}

std::string format_binding(const InputControl& control) {
  // A key name wins when both a key and an axis are set, so only the key is written.
  if (!control.key_name.empty()) return "(k)" + control.key_name;
  if (!control.axis_name.empty()) {
    char range[128];
    // %f keeps six decimals, so a range survives a write and read only to that precision. For
    // example, low -1 and high 0.5 are written as "(-1.000000,0.500000)".
    std::snprintf(range, sizeof range, "(%f,%f)", static_cast<double>(control.low),
                  static_cast<double>(control.high));
    return range + control.axis_name;
  }
  // An empty result tells write_config_file to leave the key out of the file.
  return {};
}

// ---- defaults --------------------------------------------------------------------------

namespace {

// The selection is made by text through set_choice_by_text, so `current` must match one of `items`
// to pick it.
ChoiceSetting make_choice(const char* label, std::vector<std::string> items,
                          const char* current) {
  ChoiceSetting c;
  c.label = label;
  c.items = std::move(items);
  set_choice_by_text(c, current);
  return c;
}

SliderSetting make_slider(const char* label, double value, double step, double min,
                          double max) {
  // This is positional aggregate initialisation, so the argument order must match SliderSetting's
  // field order.
  return SliderSetting{label, value, step, min, max};
}

// "No" is index 0 and "Yes" is index 1. apply_line relies on index 1 meaning "Yes" for use_fbo.
const std::vector<std::string> kNoYes = {"No", "Yes"};

}  // namespace

Settings& settings() {
  // A function-local static is built once, on the first call, by running reset_settings on a fresh
  // record. Later calls return that same object.
  static Settings s = [] {
    Settings fresh;
    reset_settings(fresh);
    return fresh;
  }();
  return s;
}

void reset_settings(Settings& s) {
  // These repeat the member initialisers so that resetting an existing record also restores them.
  s.xres = 640;
  s.yres = 480;
  s.draw_fps = 0;
  s.draw_time = 0;
  s.draw_ping = 1;
  s.draw_speed = 0;
  s.spy = 0;
  set_text(s.track.data(), kTrackNameChars, "rabbithill");
  s.record = make_choice("Record Demo", kNoYes, "No");
  s.skill = make_choice("Robot Skill", {"Novice", "Amateur", "Expert"}, "Novice");
  s.minutes = make_slider("Minutes", 0, 1, 0, 60);
  s.laps = make_slider("Laps", 5, 1, 0, 50);
  // Slot i is gate i + 1. Gates 18, 19 and 21-23 start as Robot, gate 20 as Human, and the rest as
  // Empty. So slots[19], written as key "slot19", is the Human gate.
  for (int i = 0; i < kGateSlotCount; ++i) {
    const int gate = i + 1;
    const char* who = "Empty";
    if (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23)) who = "Robot";
    if (gate == 20) who = "Human";
    const std::string label = "Gate " + std::to_string(gate);
    s.slots[static_cast<size_t>(i)] = make_choice(
        label.c_str(), {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"},
        who);
  }
  s.ghost_fade_distance = make_slider("Ghost Fade Distance", 10, 1, 0, 40);
  s.time_trial_abort = make_choice("Backing Up Aborts Attempt", kNoYes, "Yes");
  s.video_mode = make_choice("Video Mode", {"Default Fullscreen", "Windowed"},
                             "Default Fullscreen");
  // These are two zero sizes, parallel to the two fixed items "Default Fullscreen" and "Windowed".
  s.video_mode_sizes = {{0, 0, 0}, {0, 0, 0}};
  set_text(s.server_name.data(), kServerNameChars, kDefaultServerName);
  clear_server_history(s);
  s.ground_detail = make_slider("Ground Geometric Detail", 70, 1, 0, 100);
  s.ground_texture_detail = make_slider("Ground Texture Levels", 9, 1, 0, 10);
  s.ground_texture_dim =
      make_choice("Ground Texture Resolution",
                  {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"}, "64x64");
  s.ground_mipmaps = make_choice("Enable Ground Mipmaps", kNoYes, "Yes");
  s.texture_compress = make_choice("Compress Textures", {"No", "Yes", "Always"}, "No");
  s.render_texture = make_choice("Terrain Rendering Method",
                                 {"Software", "Hardware/Copy", "Hardware/Direct",
                                  "Shaders/Copy", "Shaders/Direct"},
                                 "Software");
  s.use_shader = make_choice("Use Shader Programs", kNoYes, "Yes");
  s.roost_density = make_slider("Roost Density", 1000, 10, 0, 1000);
  s.reshade_delay = make_slider("Reshade Delay", 8, 1, 0, 20);
  s.lens_flare = make_choice("Enable Lens Flares", kNoYes, "Yes");
  s.reflections = make_choice("Enable Reflections", kNoYes, "Yes");
  s.hide_rider = make_choice("Hide 1st Person Rider", kNoYes, "No");
  s.rigid_camera = make_choice("Rigid 3rd person camera", kNoYes, "No");
  s.model_detail = make_slider("Model Geometric Detail", 50, 1, 0, 100);
  s.model_texture_detail = make_slider("Model Texture Detail", 9, 1, 0, 10);
  s.fov = make_slider("Field Of View", 110, 1, 10, 170);
  // A step of 0.03125 (1/32) over 0..1 gives 32 steps.
  s.first_person_height = make_slider("1st Person Height", 0, 0.03125, 0, 1);
  s.first_person_angle = make_slider("1st Person Angle", 0, 1, 0, 40);
  s.third_person_height = make_slider("3rd Person Height", 5, 1, 0, 20);
  s.third_person_distance = make_slider("3rd Person Distance", 10, 1, 5, 40);
  s.volume = make_slider("Volume", 10, 1, 0, 10);
  s.comp_volume = make_slider("Competitor Volume", 8, 1, 0, 10);
  s.playback_mode = make_choice("Playback Mode", {"Playback Only", "Race Against"},
                                "Playback Only");
  s.billboard_optimize_lookahead = 8;
  s.message_lines = 5;
  s.demo_backups = 0;
  s.map_scale = 1.0;
  reset_bindings(s.controls);
  // use_fbo has no entry in the key table. It is only set when an old file carries it.
  s.use_fbo = make_choice("use_fbo", kNoYes, "Yes");
}

// Only the graphics values are touched, and to the same numbers reset_settings uses. Camera, sound
// and race settings are left alone. Sliders are set through .value directly.
void apply_first_graphics_preset(Settings& s) {
  s.ground_detail.value = 70;
  set_choice_by_text(s.ground_mipmaps, "Yes");
  set_choice_by_text(s.texture_compress, "No");
  set_choice_by_text(s.render_texture, "Software");
  set_choice_by_text(s.ground_texture_dim, "64x64");
  set_choice_by_text(s.use_shader, "Yes");
  s.ground_texture_detail.value = 9;
  set_choice_by_text(s.lens_flare, "Yes");
  s.model_detail.value = 50;
  set_choice_by_text(s.reflections, "Yes");
  s.model_texture_detail.value = 9;
  s.roost_density.value = 1000;
  s.reshade_delay.value = 8;
}

void set_video_modes(Settings& s, const std::vector<VideoMode>& listed) {
  // The text is saved before the items are replaced, because the old index would otherwise point
  // into the new list.
  const std::string current = s.video_mode.text();
  s.video_mode.items = {"Default Fullscreen", "Windowed"};
  s.video_mode_sizes = {{0, 0, 0}, {0, 0, 0}};
  for (const VideoMode& m : listed) {
    // Only modes with the first listed mode's colour depth are kept. An empty list skips the loop,
    // so front() is never reached.
    if (m.depth != listed.front().depth) continue;
    char name[48];
    std::snprintf(name, sizeof name, "%dx%d", m.width, m.height);
    s.video_mode.items.emplace_back(name);
    s.video_mode_sizes.push_back(m);
  }
  // The index is reset to 0 before looking the saved text up in the new list.
  s.video_mode.index = 0;
  set_choice_by_text(s.video_mode, current.c_str());
}

void clear_server_history(Settings& s) {
  // Clearing only the first character makes each entry an empty string.
  for (auto& entry : s.server_name_hist) entry[0] = '\0';
}

void push_server_history(Settings& s, const char* name) {
  // Only the newest entry is compared, so an older copy of the same name can still appear further
  // down.
  if (name[0] == '\0' || std::strcmp(name, s.server_name_hist[0].data()) == 0) return;
  // Entries shift one place older, and the oldest entry is dropped. For example, entry 14 moves to
  // 15 and entry 0 to 1, which frees entry 0.
  for (size_t i = kServerHistoryCount - 1; i > 0; --i)
    s.server_name_hist[i] = s.server_name_hist[i - 1];
  set_text(s.server_name_hist[0].data(), kServerNameChars, name);
}

// ---- the key table ---------------------------------------------------------------------

namespace {

// This is a character buffer with room for max_chars characters plus the terminator, matching the
// +1 arrays in Settings.
struct TextTarget {
  char* buf;
  size_t max_chars;
  bool drop_long;  // a value of max_chars or more characters is ignored, not cut
};
// A read value is clamped into [min, max]. The bound is not checked again on write.
struct ClampedNumber {
  double* value;
  double min;
  double max;
};
// This marker is given an empty key, which apply_line never matches. It only places write_setup in
// the output order.
struct SetupBlock {};  // where the bike setup lines go

using Target = std::variant<int*, TextTarget, ChoiceSetting*, SliderSetting*, ClampedNumber,
                            InputControl*, SetupBlock>;

// This pairs a file key with the member it reads or writes.
struct ConfigKey {
  std::string key;
  Target target;
};

// Every written key in file order. The table points into s.
std::vector<ConfigKey> config_keys(Settings& s) {
  // The table is rebuilt on every call and holds raw pointers into s, so it must not outlive s.
  std::vector<ConfigKey> k;
  k.reserve(160);
  // The name buffer is reused, which works because each push copies it into the std::string key.
  char name[32];
  k.push_back({"xres", &s.xres});
  k.push_back({"yres", &s.yres});
  k.push_back({"draw_fps", &s.draw_fps});
  k.push_back({"draw_time", &s.draw_time});
  k.push_back({"draw_ping", &s.draw_ping});
  k.push_back({"draw_speed", &s.draw_speed});
  k.push_back({"spy", &s.spy});
  k.push_back({"track", TextTarget{s.track.data(), kTrackNameChars, false}});
  k.push_back({"record", &s.record});
  k.push_back({"skill", &s.skill});
  k.push_back({"minutes", &s.minutes});
  k.push_back({"laps", &s.laps});
  for (int i = 0; i < kGateSlotCount; ++i) {
    // Slot keys count from 0, so "slot00" is Gate 1.
    std::snprintf(name, sizeof name, "slot%02d", i);
    k.push_back({name, &s.slots[static_cast<size_t>(i)]});
  }
  k.push_back({"ghost_fade_distance", &s.ghost_fade_distance});
  k.push_back({"time_trial_abort", &s.time_trial_abort});
  // The bike setup lines are written here, between time_trial_abort and video_mode.
  k.push_back({"", SetupBlock{}});
  k.push_back({"video_mode", &s.video_mode});
  k.push_back({"server_name", TextTarget{s.server_name.data(), kServerNameChars, false}});
  for (int i = 0; i < kServerHistoryCount; ++i) {
    std::snprintf(name, sizeof name, "server_name_hist%02d", i);
    // History entries drop an overlong value rather than cut it. server_name, above, keeps a cut
    // copy instead.
    k.push_back(
        {name, TextTarget{s.server_name_hist[static_cast<size_t>(i)].data(), kServerNameChars,
                          true}});
  }
  k.push_back({"ground_detail", &s.ground_detail});
  k.push_back({"ground_texture_detail", &s.ground_texture_detail});
  k.push_back({"ground_texture_dim", &s.ground_texture_dim});
  k.push_back({"ground_mipmaps", &s.ground_mipmaps});
  k.push_back({"texture_compress", &s.texture_compress});
  k.push_back({"render_texture", &s.render_texture});
  k.push_back({"use_shader", &s.use_shader});
  k.push_back({"roost_density", &s.roost_density});
  k.push_back({"reshade_delay", &s.reshade_delay});
  k.push_back({"lens_flare", &s.lens_flare});
  k.push_back({"reflections", &s.reflections});
  k.push_back({"hide_rider", &s.hide_rider});
  k.push_back({"rigid_camera", &s.rigid_camera});
  k.push_back({"model_detail", &s.model_detail});
  k.push_back({"model_texture_detail", &s.model_texture_detail});
  k.push_back({"fov", &s.fov});
  k.push_back({"first_person_height", &s.first_person_height});
  k.push_back({"first_person_angle", &s.first_person_angle});
  k.push_back({"third_person_height", &s.third_person_height});
  k.push_back({"third_person_distance", &s.third_person_distance});
  k.push_back({"volume", &s.volume});
  k.push_back({"comp_volume", &s.comp_volume});
  k.push_back({"playback_mode", &s.playback_mode});
  k.push_back({"billboard_optimize_lookahead", &s.billboard_optimize_lookahead});
  k.push_back({"message_lines", &s.message_lines});
  k.push_back({"demo_backups", &s.demo_backups});
  // For example, "map_scale=20" reads as 8 and "map_scale=0" as 0.125.
  k.push_back({"map_scale", ClampedNumber{&s.map_scale, 0.125, 8}});
  for (size_t i = 0; i < s.controls.size(); ++i)
    k.push_back({control_table()[i].config_key, &s.controls[i]});
  return k;
}

// ---- reading ---------------------------------------------------------------------------

// False when the value can't be read; the setting then stays as it was.
bool read_value(const Target& target, const char* value) {
  if (auto* p = std::get_if<int*>(&target)) {
    int v = 0;
    if (scan_text(value, "%d", &v) != 1) return false;
    **p = v;
  } else if (auto* t = std::get_if<TextTarget>(&target)) {
    // An overlong history value returns false, so the line is reported and the entry keeps its old
    // text.
    if (t->drop_long && std::strlen(value) >= t->max_chars) return false;
    set_text(t->buf, t->max_chars, value);
  } else if (auto* c = std::get_if<ChoiceSetting*>(&target)) {
    // Choices and sliders pass on their setter's own success result.
    return set_choice_by_text(**c, value);
  } else if (auto* sl = std::get_if<SliderSetting*>(&target)) {
    return set_slider_from_text(**sl, value);
  } else if (auto* n = std::get_if<ClampedNumber>(&target)) {
    double v = 0;
    if (scan_text(value, "%lf", &v) != 1) return false;
    *n->value = std::clamp(v, n->min, n->max);
  } else if (auto* b = std::get_if<InputControl*>(&target)) {
    return parse_binding(**b, value);
  }
  // The int, text and clamped cases only reach this line after they have stored a value.
  return true;
}

// Says what a file's lines could not give. A file of junk would bury the screen and the
// log, so only the first few problems are posted and the rest counted.
struct LineReport {
  // This stays 0 for apply_config_line, which gives its messages the "config:" form without a
  // number.
  int line = 0;  // 1-based line number in the file; 0: a line on its own
  int posted = 0;
  int unposted = 0;

  static constexpr int kMaxPosted = 16;

  void problem(const char* what) {
    // After 16 posted problems the rest are only counted. For example, 20 problems post 16
    // messages, and finish then reports 4 more.
    if (posted == kMaxPosted) {
      ++unposted;
      return;
    }
    ++posted;
    if (line > 0) {
      post_messagef("config line %d: %s", line, what);
    } else {
      post_messagef("config: %s", what);
    }
  }
  void finish() const {
    if (unposted > 0) post_messagef("config: %d more lines could not be read", unposted);
  }
};

// Keys and values in messages go through message_excerpt with a limit of 40.
std::string shown(const std::string& text) { return message_excerpt(text, 40); }

// Only space, tab, CR and LF count as blank, and an empty string is blank.
bool blank(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

void apply_line(Settings& s, const char* line, LineReport& report) {
  // The line splits at the first '=', so a value may contain '=' but a key cannot. No spaces are
  // trimmed: "xres = 800" looks up the key "xres ", which is unknown.
  const char* eq = std::strchr(line, '=');
  if (!eq) {
    if (!blank(line)) report.problem("no \"=\" in the line; ignored");
    return;
  }
  // This key is the text before '='.
  const std::string key(line, static_cast<size_t>(eq - line));
  // The value runs from just after '=' to the end of the line.
  std::string value(eq + 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();

  // The bike setup keys share the file.
  if (read_setup_line(bike_setup(), key.c_str(), value.c_str())) return;

  // The setup above gets the first look, so any key it accepts never reaches this table and is not
  // reported here.
  const Target* target = nullptr;
  bool ok = true;
  // keys is declared at function scope because target points into it and is used at read_value.
  std::vector<ConfigKey> keys;
  // This key is dropped without a message.
  if (key == "ground_texture_distance") return;  // old key, no longer used
  // An old use_fbo line also picks the terrain method: "Yes" (index 1) gives Hardware/Direct and
  // "No" gives Hardware/Copy. A render_texture line later in the file overrides it.
  if (key == "use_fbo") {
    ok = set_choice_by_text(s.use_fbo, value.c_str());
    if (ok)
      set_choice_by_text(s.render_texture, s.use_fbo.index == 1 ? "Hardware/Direct"
                                                                : "Hardware/Copy");
  } else {
    keys = config_keys(s);
    for (const ConfigKey& k : keys) {
      // Skipping the empty key keeps a line such as "=x" from reaching the setup marker. That line
      // is reported as an unknown key instead.
      if (!k.key.empty() && k.key == key) {
        target = &k.target;
        break;
      }
    }
    if (target == nullptr) {
      report.problem(("unknown key \"" + shown(key) + "\" ignored").c_str());
      return;
    }
    ok = read_value(*target, value.c_str());
  }
  // A failed read is reported once, and the setting keeps its previous value.
  if (!ok)
    report.problem(("can't read " + shown(key) + "=\"" + shown(value) + "\"; it stays as it was")
                       .c_str());
}

}  // namespace

void apply_config_line(Settings& s, const char* line) {
  // apply_line reports at most one problem per line, so the post limit and finish() never matter
  // here.
  LineReport report;
  apply_line(s, line, report);
}

void read_config_file(Settings& s, VfsFile* f) {
  LineReport report;
  char line[kConfigLineBytes];
  for (;;) {
    // This offset is taken before the read, to measure how many bytes the line consumed.
    const long before = vfs_tell(f);
    if (!next_config_line(f, line)) break;
    // The count goes up before any report, so messages carry 1-based line numbers.
    ++report.line;
    // The buffer holds kConfigLineBytes - 1 bytes; past that and a newline, something was
    // dropped.
    if (vfs_tell(f) - before > static_cast<long>(kConfigLineBytes))
      report.problem(("longer than " + std::to_string(kConfigLineBytes - 1) +
                      " characters; the rest of it is ignored")
                         .c_str());
    // A cut line is still applied, using its kept first part.
    apply_line(s, line, report);
  }
  // The count of unposted problems is reported only after the last line.
  report.finish();
}

void read_config(Settings& s) {
  VfsFile* f = vfs_open("@config", "rb");
  // A missing file leaves s exactly as it was, usually at its defaults.
  if (!f) return;
  read_config_file(s, f);
  vfs_close(f);
}

// ---- writing ---------------------------------------------------------------------------

bool write_config_file(const Settings& s, VfsFile* f) {
  // The table only reads through its pointers here.
  for (const ConfigKey& k : config_keys(const_cast<Settings&>(s))) {
    const char* key = k.key.c_str();
    if (auto* p = std::get_if<int*>(&k.target)) {
      // Ints are written as plain integers. Sliders and map_scale use %f, so laps=5 is written as
      // "laps=5.000000".
      vfs_printf(f, "%s=%d\n", key, **p);
    } else if (auto* t = std::get_if<TextTarget>(&k.target)) {
      vfs_printf(f, "%s=%s\n", key, t->buf);
    } else if (auto* c = std::get_if<ChoiceSetting*>(&k.target)) {
      vfs_printf(f, "%s=%s\n", key, (*c)->text());
    } else if (auto* sl = std::get_if<SliderSetting*>(&k.target)) {
      vfs_printf(f, "%s=%f\n", key, (*sl)->value);
    } else if (auto* n = std::get_if<ClampedNumber>(&k.target)) {
      vfs_printf(f, "%s=%f\n", key, *n->value);
    } else if (auto* b = std::get_if<InputControl*>(&k.target)) {
      const std::string value = format_binding(**b);
      // A control bound to nothing is not written, so reading the file later leaves that control
      // as it was before the read.
      if (!value.empty()) vfs_printf(f, "%s=%s\n", key, value.c_str());
    } else if (std::holds_alternative<SetupBlock>(k.target)) {
      // The setup writes its own lines at the marker's place in the order.
      write_setup(bike_setup(), f);
    }
  }
  // The individual writes are not checked. The file's failure state is asked for once, after every
  // key.
  return !vfs_write_failed(f);
}

bool write_config(const Settings& s) {
  VfsFile* f = vfs_open_replace("@config");
  if (!f) return false;
  if (!write_config_file(s, f)) {
    vfs_close(f);  // discards the temporary file; the old config stays
    return false;
  }
  // On success the result of the commit is returned, so a failed commit also reports false.
  return vfs_commit(f);
}

}  // namespace ks
