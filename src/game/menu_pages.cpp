// Every menu page with its widgets, texts and actions.
//
// Sections: helpers - races from the menus - the pages - build_page.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "demo/demo.h"
#include "fs/messages.h"
#include "fs/vfs.h"
#include "game/config.h"
#include "game/game.h"
#include "game/menus.h"
#include "game/series_events.h"
#include "game/startup_lists.h"
#include "game/startup_options.h"
#include "physics/bike_catalog.h"
#include "physics/bike_setup.h"
#include "platform/vant.h"
#include "race/series.h"
#include "settings/sim_options.h"
#include "tic/race.h"
#include "track/track_list.h"
#include "ui/bindings.h"

namespace ks {

namespace {

// ---- helpers ---------------------------------------------------------------------------

MenuItem button(const char* label, std::function<void()> press) {
  // Only kind, label and press are set here; every other field keeps its MenuItem default, so
  // callers add a note, dim or grid flag to the returned item afterwards.
  MenuItem i;
  i.kind = ItemKind::button;
  i.label = label;
  i.press = std::move(press);
  return i;
}

MenuItem slider(SliderSetting& s, std::function<void()> changed = {}) {
  // The item keeps a pointer to the setting, not a copy, so the setting must outlive the page; the
  // label is read from the setting, and changed, when given, is the hook stored with the item.
  MenuItem i;
  i.kind = ItemKind::slider;
  i.label = s.label;
  i.slider = &s;
  i.changed = std::move(changed);
  return i;
}

MenuItem choice(ChoiceSetting& c, std::function<void()> changed = {}) {
  // Like slider: the item points at the choice setting, takes its label from it, and keeps the
  // optional changed hook.
  MenuItem i;
  i.kind = ItemKind::choice;
  i.label = c.label;
  i.choice = &c;
  i.changed = std::move(changed);
  return i;
}

MenuItem goes_to(const char* label, MenuPage page) {
  // The page is captured by value, so the button still opens the right page after the caller's
  // variable is gone.
  return button(label, [page] { open_menu(page); });
}

MenuItem back(MenuPage page) {
  // The targets match parent_page for these pages; the choose_* pages are not listed because
  // selection_page gives them a "Cancel" button instead of back.
  switch (page) {
    case MenuPage::advanced_stability:
    case MenuPage::suspension:
      return goes_to("Back to Bike Setup Menu", MenuPage::bike_setup);
    case MenuPage::advanced_graphics:
      return goes_to("Back to Graphics/Sound Menu", MenuPage::graphics);
    case MenuPage::series:
      return goes_to("Back to Points Series List", MenuPage::series_list);
    default:
      return goes_to("Back to Main Menu", MenuPage::main);
  }
}

void settings_changed() {
  // Settings are applied before the optional hook runs, so the hook sees the applied state; an
  // empty hook is skipped.
  apply_settings();
  if (menu_hooks().settings_changed) menu_hooks().settings_changed();
}

void say(const std::string& text) {
  // The text becomes the page's status line and is also posted to the message list, where the log
  // keeps it.
  menu_state().status = text;
  post_message(text.c_str());
}

// The Track list of New Race and Time Trial: the track list's long names; the choice is
// the game's selected track and the configuration's "track".
ChoiceSetting& track_setting() {
  // One static instance serves both New Race and Time Trial, so either page's choice item points
  // at the same object and track_changed reads its index.
  static ChoiceSetting c;
  return c;
}

ChoiceSetting& track_choice() {
  // Label and items are refreshed on every page build, so a changed track list shows up the next
  // time the page is built.
  ChoiceSetting& c = track_setting();
  c.label = "Track";
  c.items = track_list().long_names;
  // The selected track is clamped into the list: with 3 names and selected_track 7 the index
  // becomes 2; with no names count() - 1 is -1, max gives 0, and the index is 0.
  c.index = std::clamp(game_state().selected_track, 0, std::max(0, c.count() - 1));
  return c;
}

void track_changed() {
  const TrackList& tracks = track_list();
  const int i = track_setting().index;
  // The index is checked against dirs rather than the long names; when it is out of range, neither
  // the game state nor the configuration changes.
  if (i < 0 || i >= static_cast<int>(tracks.dirs.size())) return;
  game_state().selected_track = i;
  // The directory name, not the long name, goes into the configuration's fixed-size track buffer,
  // which holds kTrackNameChars characters.
  set_text(settings().track.data(), kTrackNameChars, tracks.dirs[static_cast<size_t>(i)].c_str());
  apply_settings();
}

std::string selected_track_dir() {
  const TrackList& tracks = track_list();
  const int i = game_state().selected_track;
  // An out-of-range selection gives an empty directory, and the race request is then made with an
  // empty track.
  if (i < 0 || i >= static_cast<int>(tracks.dirs.size())) return {};
  return tracks.dirs[static_cast<size_t>(i)];
}

// ---- races from the menus --------------------------------------------------------------

// Who the reset put on the track, for the log.
void log_lineup() {
  const RaceState& race = race_state();
  int riders = 0, robots = 0;
  // A slot counts as a rider only when slot_bike finds a bike in it; robots are counted only among
  // those occupied slots.
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    if (slot_bike(race, slot) == nullptr) continue;
    ++riders;
    if (race.slots[static_cast<size_t>(slot)].kind == SlotKind::robot) ++robots;
  }
  vant_log("Race from the menus on %s: %d riders, %d of them robots\n", race.track_dir.c_str(),
           riders, robots);
}

// A race that the menus start: the detail levels first, then the reset; the menu closes
// when it loaded, and says why when it did not.
bool start_race(const RaceResetRequest& request) {
  MenuState& m = menu_state();
  // The press time is taken before the reset, when the hook exists; it is set back to -1 if the
  // load fails.
  if (menu_hooks().now) m.start_pressed = menu_hooks().now();
  if (menu_hooks().before_race_load) menu_hooks().before_race_load();
  // The index of the next message is noted before the reset, so any line the reset posts can be
  // found afterwards.
  const int mark = message_list().next;
  if (reset_race(request)) {
    // On success the counter goes up, the menu closes and the lineup is logged, in that order.
    ++m.races_started;
    close_menu();
    log_lineup();
    return true;
  }
  m.start_pressed = -1;
  // The reset posted the reason; the page repeats the first line of it.
  std::string why = "The race could not be loaded";
  // When the index moved, the reset posted at least one line; the one at the noted index is the
  // first of them.
  if (mark != message_list().next) {
    std::string first = message_list().lines[static_cast<size_t>(mark)].data();
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    if (!first.empty()) why += ": " + first;
  }
  say(why);
  return false;
}

// No demo is played by a race the menus start, unless they ask for one.
void forget_played_demo() {
  // The playback flag and the startup file are cleared and applied before any reset, so a demo
  // chosen earlier is not replayed by this race.
  game_state().playback = false;
  startup_options().file.clear();
  apply_settings();
}

void start_new_race() {
  GameState& g = game_state();
  const Settings& s = settings();
  forget_played_demo();
  // The whole lineup is emptied first, so entries past the gate slots stay kLineupEmpty; the first
  // kGateSlotCount entries then take each gate choice's index.
  g.lineup.fill(kLineupEmpty);
  for (int i = 0; i < kGateSlotCount; ++i)
    g.lineup[static_cast<size_t>(i)] = s.slots[static_cast<size_t>(i)].index;
  RaceResetRequest r;
  r.lineup = &g.lineup;
  // Recording is on only when the Record choice sits at index 1.
  r.record = s.record.index == 1;
  // The minutes are turned into tics and capped at 1e9 before the cast to int: 10 minutes give 600
  // × kTicsPerSecond tics, and any product above 1e9 becomes 1e9.
  r.time_limit = static_cast<int>(std::min(s.minutes.value * 60 * kTicsPerSecond, 1e9));
  r.laps = static_cast<int>(s.laps.value);
  r.skill = s.skill.index;
  r.track = selected_track_dir();
  start_race(r);
}

void start_time_trial() {
  forget_played_demo();
  RaceResetRequest r;
  // A time trial passes no lineup and sets no laps, time limit or record flag, so those fields
  // keep RaceResetRequest's defaults.
  r.lineup = nullptr;
  r.skill = settings().skill.index;
  r.track = selected_track_dir();
  start_race(r);
}

// Plays demo i of the list: alone, or with the local rider after the demo's riders.
void play_demo(int i) {
  GameState& g = game_state();
  // An index outside the demo list is ignored without a message.
  if (i < 0 || i >= static_cast<int>(g.demos.size())) return;
  // The demo's path and the playback flag are set and applied before the demo is opened to read
  // its header.
  startup_options().file = g.demos[static_cast<size_t>(i)].path;
  g.playback = true;
  apply_settings();
  // The demo's header says how many riders it has; the local rider starts after them.
  int riders = 0;
  // The demo is opened only to count its riders and is closed at once; if it cannot be opened, the
  // page says so and no race starts.
  if (open_playback(race_state())) {
    riders = static_cast<int>(demo_riders().size());
    close_playback();
  } else {
    say("Can't play demo \"" + g.demos[static_cast<size_t>(i)].name + "\"");
    return;
  }
  // The lineup comes from the playback mode setting and the rider count; no track is put into this
  // request.
  g.lineup = playback_lineup(playback_mode_setting(), riders);
  RaceResetRequest r;
  r.lineup = &g.lineup;
  r.playback = true;
  r.skill = settings().skill.index;
  start_race(r);
}

void series_command(SeriesCommand (*command)(GameState&)) {
  // The order matches start_race: the pre-load hook, clearing any played demo, then the press
  // time, all before the series command runs.
  if (menu_hooks().before_race_load) menu_hooks().before_race_load();
  forget_played_demo();
  MenuState& m = menu_state();
  if (menu_hooks().now) m.start_pressed = menu_hooks().now();
  // The command, such as practice_next_event or enter_next_event, reports whether a race started
  // and whether the menu should close.
  const SeriesCommand c = command(game_state());
  // A start counts as a race started even when close_menu is false; without a start the press time
  // goes back to -1.
  if (c.started) ++m.races_started;
  else m.start_pressed = -1;
  // Three outcomes: started and closing closes the menu; closing without a start reports a
  // failure; not closing reports that the event is entered already.
  if (c.close_menu && c.started) {
    close_menu();
  } else if (c.close_menu) {
    say("The next event could not be started");
  } else {
    say("The next event of this series is entered already");
  }
}

// ---- selection pages -------------------------------------------------------------------

struct Selection {
  // The page title, the names shown as buttons, the index marked "selected" (-1 marks none), and
  // the action run with the index picked.
  const char* title;
  std::vector<std::string> names;
  int current = -1;
  std::function<void(int)> pick;
};

// The Bike Graphics list follows the bike: a new model offers its own graphics.
void bike_changed() {
  // The texture variants are rebuilt for the model found from the current bike name, under that
  // model's graphics prefix.
  GameState& g = game_state();
  BikeSetup& b = bike_setup();
  const BikeModelInfo& model = bike_model(find_bike_model(b.bike_name()));
  g.bike_textures = build_texture_variants(build_index(), graphics_prefix(model).c_str());
  // The saved bike graphics are cleared and the first variant is selected, so no texture of the
  // old model stays on the new bike.
  b.bike_texture[0] = '\0';
  g.bike_textures.selected = 0;
}

Selection texture_selection(const char* title, TextureVariantList& list,
                            std::array<char, kSetupTextureChars + 1>& setting) {
  // The names are copied, while the list and the setting are captured by reference; both belong to
  // the game state and bike setup, so they outlive the page.
  Selection s;
  s.title = title;
  s.names.assign(list.names.begin(), list.names.end());
  s.current = list.selected;
  s.pick = [&list, &setting](int i) {
    // i comes from add_paged_list, which passes only indices below the number of names; a null
    // path writes an empty string into the setting.
    const char* path = list.paths[static_cast<size_t>(i)];
    set_text(setting.data(), kSetupTextureChars, path != nullptr ? path : "");
    list.selected = i;
  };
  return s;
}

Selection selection_of(MenuPage page) {
  GameState& g = game_state();
  BikeSetup& b = bike_setup();
  switch (page) {
    // Choosing a bike sets the bike choice's index and then runs bike_changed, so the Bike
    // Graphics list follows the new model.
    case MenuPage::choose_bike: {
      Selection s;
      s.title = "Choose Bike";
      s.names = b.bike.items;
      s.current = b.bike.index;
      s.pick = [](int i) {
        bike_setup().bike.index = i;
        bike_changed();
      };
      return s;
    }
    case MenuPage::choose_riding_gear:
      return texture_selection("Choose Riding Gear", g.rider_textures, b.rider_texture);
    case MenuPage::choose_helmet:
      return texture_selection("Choose Helmet", g.head_textures, b.head_texture);
    case MenuPage::choose_bike_graphics:
      return texture_selection("Choose Bike Graphics", g.bike_textures, b.bike_texture);
    // choose_wheel_graphics and any other page fall to this default.
    default:
      return texture_selection("Choose Wheel Graphics", g.wheel_textures, b.wheel_texture);
  }
}

// A page of a paged list: its names as buttons, then "Prev Page" and "Next Page".
void add_paged_list(PageView& v, const std::vector<std::string>& names, int current,
                    const std::function<void(int)>& pick) {
  MenuState& m = menu_state();
  const int n = static_cast<int>(names.size());
  // There is always at least one page: 23 names at 10 per page give 3 pages, and 0 names give 1.
  const int pages = std::max(1, (n + kListPageSize - 1) / kListPageSize);
  // The stored page is clamped, so a list that shrank does not leave the view past its last page.
  m.list_page = std::clamp(m.list_page, 0, pages - 1);
  // With 23 names at 10 per page and page index 2, first is 20, and the loop shows names 20 to 22.
  const int first = m.list_page * kListPageSize;
  for (int i = first; i < std::min(n, first + kListPageSize); ++i) {
    // The pick action is copied into each button together with its index, so the buttons keep
    // working after the caller's function object is gone.
    MenuItem item = button(names[static_cast<size_t>(i)].c_str(), [pick, i] { pick(i); });
    if (i == current) item.note = "selected";
    v.items.push_back(std::move(item));
  }
  // An empty list shows a "(none found)" label, but the paging buttons and "Page 1 of 1" are still
  // added.
  if (n == 0) {
    MenuItem none;
    none.kind = ItemKind::label;
    none.label = "(none found)";
    v.items.push_back(none);
  }
  // Prev stops at page 0, and Next stops at the last page counted when this page was built.
  v.items.push_back(button("Prev Page", [] { menu_state().list_page = std::max(0, menu_state().list_page - 1); }));
  v.items.push_back(button("Next Page", [pages] {
    menu_state().list_page = std::min(pages - 1, menu_state().list_page + 1);
  }));
  char where[48];
  // The line reads "Page 3 of 3" for the last page of the 23-name example.
  std::snprintf(where, sizeof where, "Page %d of %d", m.list_page + 1, pages);
  v.lines.emplace_back(where);
}

// ---- the pages -------------------------------------------------------------------------

PageView main_page() {
  // Every entry opens another page; "Quit" leads to the quit page rather than leaving the game.
  PageView v;
  v.title = "Kessra";
  v.big_buttons = true;
  v.items = {goes_to("New Race", MenuPage::new_race),
             goes_to("Playback Race", MenuPage::playback),
             goes_to("Points Series", MenuPage::series_list),
             goes_to("Time Trial", MenuPage::time_trial),
             goes_to("Multiplayer", MenuPage::multiplayer),
             goes_to("Bike Setup", MenuPage::bike_setup),
             goes_to("Graphics/Sound Setup", MenuPage::graphics),
             goes_to("Customize Controls", MenuPage::controls),
             goes_to("Quit", MenuPage::quit)};
  v.lines = {"Although this software depicts real objects and places, it is not",
             "endorsed by or affiliated with any of the subjects depicted."};
  return v;
}

PageView new_race_page() {
  Settings& s = settings();
  PageView v;
  v.title = "New Race";
  // Only the track choice has a change hook; skill, laps, minutes, record and the gate slots are
  // read from the settings when Start is pressed.
  v.items.push_back(choice(track_choice(), track_changed));
  v.items.push_back(choice(s.skill));
  v.items.push_back(slider(s.laps));
  v.items.push_back(slider(s.minutes));
  v.items.push_back(choice(s.record));
  for (ChoiceSetting& gate : s.slots) {
    MenuItem item = choice(gate);
    // The gate slot choices are flagged as grid items.
    item.grid = true;
    v.items.push_back(std::move(item));
  }
  v.items.push_back(button("Start", start_new_race));
  v.items.push_back(back(MenuPage::new_race));
  return v;
}

PageView playback_page() {
  GameState& g = game_state();
  PageView v;
  v.title = "Playback Race";
  v.items.push_back(choice(settings().playback_mode, settings_changed));
  // Names are built in the order of g.demos, so the index the list passes to play_demo is an index
  // into g.demos; -1 marks no entry as selected.
  std::vector<std::string> names;
  for (const DemoEntry& d : g.demos) names.push_back(d.name);
  add_paged_list(v, names, -1, play_demo);
  v.items.push_back(back(MenuPage::playback));
  return v;
}

PageView series_list_page() {
  SeriesState& st = series_state();
  PageView v;
  v.title = "Points Series";
  std::vector<std::string> names;
  for (const PointsSeries& s : st.list) names.push_back(s.title);
  // Picking a series selects it and then opens its page, which reads the selection back.
  add_paged_list(v, names, -1, [](int i) {
    select_series(i);
    open_menu(MenuPage::series);
  });
  v.items.push_back(back(MenuPage::series_list));
  return v;
}

PageView series_page() {
  // The table is static so that the standings pointer handed out with the page stays valid after
  // this function returns; each build overwrites it.
  static StandingsTable table;
  PageView v;
  const PointsSeries* s = selected_series();
  // With no series selected, the page offers only the way back.
  if (s == nullptr) {
    v.title = "Points Series";
    v.items.push_back(back(MenuPage::series));
    return v;
  }
  table = series_standings(*s, bike_setup().number.data());
  v.title = table.title;
  v.standings = &table;
  v.local_rider = s->local_rider();
  // The reset is confirmed in the status line.
  v.items.push_back(button("Reset Points", [] {
    reset_series_points();
    say("Points reset");
  }));
  // Both buttons run through series_command, which handles timing, closing the menu and the status
  // text.
  v.items.push_back(button("Practice Next Event", [] { series_command(practice_next_event); }));
  v.items.push_back(button("Enter Next Event", [] { series_command(enter_next_event); }));
  v.items.push_back(back(MenuPage::series));
  return v;
}

PageView time_trial_page() {
  Settings& s = settings();
  PageView v;
  v.title = "Time Trial";
  v.items.push_back(choice(track_choice(), track_changed));
  v.items.push_back(slider(s.ghost_fade_distance, settings_changed));
  v.items.push_back(choice(s.time_trial_abort, settings_changed));
  v.items.push_back(button("Start", start_time_trial));
  v.items.push_back(back(MenuPage::time_trial));
  return v;
}

PageView multiplayer_page() {
  Settings& s = settings();
  PageView v;
  v.title = "Multiplayer";
  MenuItem server;
  // The text field edits the settings' server name buffer in place, at most kServerNameChars
  // characters.
  server.kind = ItemKind::text_field;
  server.label = "Server";
  server.text = s.server_name.data();
  server.text_max = kServerNameChars;
  v.items.push_back(server);
  // Connect records the name in the server history first, then reports that no server is
  // reachable.
  v.items.push_back(button("Connect", [] {
    Settings& st = settings();
    push_server_history(st, st.server_name.data());
    say(std::string("No server reachable at \"") + st.server_name.data() +
        "\": this version has no network play yet");
  }));
  v.items.push_back(button("Request Restart", [] { say("Not connected to a server"); }));
  // The table has column headers but no rows are added here.
  v.table_header = {"Slot", "Ping", "No.", "Bike", "Name"};
  v.items.push_back(back(MenuPage::multiplayer));
  return v;
}

PageView bike_setup_page() {
  BikeSetup& b = bike_setup();
  PageView v;
  v.title = "Bike Setup";
  // The bike choice gets bike_changed as its change hook and also a press action that opens the
  // full bike list.
  MenuItem bike = choice(b.bike, bike_changed);
  bike.press = [] { open_menu(MenuPage::choose_bike); };
  v.items.push_back(bike);
  // Moving the stability slider applies the preset for the slider's new value to the setup.
  v.items.push_back(slider(b.stability, [] {
    BikeSetup& setup = bike_setup();
    apply_stability_preset(setup, setup.stability.value);
  }));
  v.items.push_back(goes_to("Riding Gear", MenuPage::choose_riding_gear));
  v.items.push_back(goes_to("Helmet", MenuPage::choose_helmet));
  v.items.push_back(goes_to("Bike Graphics", MenuPage::choose_bike_graphics));
  v.items.push_back(goes_to("Wheel Graphics", MenuPage::choose_wheel_graphics));
  // These choices and the sliders below have no change hook; the lines say they take effect with
  // the next race.
  for (ChoiceSetting* c : {&b.lean_indicator, &b.reverse_steering, &b.sticky_dab, &b.auto_align,
                           &b.auto_dab, &b.auto_shift, &b.stop_wheelies, &b.rear_brake,
                           &b.front_brake, &b.arcade})
    v.items.push_back(choice(*c));
  for (SliderSetting* s :
       {&b.max_dab_speed, &b.rear_brake_torque, &b.brake_torque, &b.auto_clutch_rpms})
    v.items.push_back(slider(*s));
  v.items.push_back(goes_to("Advanced Stability Setup", MenuPage::advanced_stability));
  v.items.push_back(goes_to("Suspension and Gearing", MenuPage::suspension));
  v.items.push_back(back(MenuPage::bike_setup));
  v.lines = {"Changes take effect with the next race"};
  return v;
}

PageView advanced_stability_page() {
  BikeSetup& b = bike_setup();
  PageView v;
  v.title = "Advanced Stability Setup";
  // These sliders have no change hook; their values stay in the bike setup until it is used.
  for (SliderSetting* s : {&b.leveling, &b.roll_damping, &b.roll_limit_angle,
                           &b.roll_limit_factor, &b.steering_damping, &b.steering_strength,
                           &b.max_steering_force, &b.direct_steering, &b.slow_damping_speed,
                           &b.slow_damping_factor, &b.land_damping_falloff,
                           &b.land_damping_factor, &b.full_lock_speed, &b.restricted_lock_speed,
                           &b.restricted_lock})
    v.items.push_back(slider(*s));
  v.items.push_back(back(MenuPage::advanced_stability));
  return v;
}

PageView suspension_page() {
  BikeSetup& b = bike_setup();
  // The model is looked up once from the bike name and shared by every row's note.
  const BikeModelInfo& model = bike_model(find_bike_model(b.bike_name()));
  PageView v;
  v.title = "Suspension and Gearing";
  struct Row {
    SliderSetting* slider;
    // The key passed to setup_display_text for this slider's note.
    const char* key;  // the setup key, for the physical value
  };
  const Row rows[] = {
      {&b.fork_compression_adjustment, "fork_compression_adjustment"},
      {&b.fork_slow_compression_adjustment, "fork_slow_compression_adjustment"},
      {&b.fork_rebound_adjustment, "fork_rebound_adjustment"},
      {&b.fork_slow_rebound_adjustment, "fork_slow_rebound_adjustment"},
      {&b.fork_spring_rate_adjustment, "fork_spring_rate_adjustment"},
      {&b.fork_preload_adjustment, "fork_preload_adjustment"},
      {&b.fork_oil_level_adjustment, "fork_oil_level_adjustment"},
      {&b.shock_compression_adjustment, "shock_compression_adjustment"},
      {&b.shock_slow_compression_adjustment, "shock_slow_compression_adjustment"},
      {&b.shock_rebound_adjustment, "shock_rebound_adjustment"},
      {&b.shock_slow_rebound_adjustment, "shock_slow_rebound_adjustment"},
      {&b.shock_spring_rate_adjustment, "shock_spring_rate_adjustment"},
      {&b.shock_preload_adjustment, "shock_preload_adjustment"},
      {&b.rider_yspring, "rider_yspring"},
      {&b.rider_ydamping, "rider_ydamping"},
      {&b.rider_zspring, "rider_zspring"},
      {&b.rider_zdamping, "rider_zdamping"},
      {&b.front_sprocket_adjustment, "front_sprocket_adjustment"},
      {&b.rear_sprocket_adjustment, "rear_sprocket_adjustment"},
      {&b.rider_mass_distribution, "rider_mass_distribution"},
  };
  for (const Row& r : rows) {
    MenuItem item = slider(*r.slider);
    // Each slider's note is the display text that setup_display_text returns for the current
    // setup, the model and the row's key.
    item.note = setup_display_text(b, model, r.key);
    v.items.push_back(std::move(item));
  }
  v.items.push_back(back(MenuPage::suspension));
  return v;
}

void use_preset(GraphicsPreset p) {
  // The preset is applied first and the change is then passed on like any other settings change.
  apply_preset(p);
  settings_changed();
}

void switch_video_mode() {
  const Settings& s = settings();
  const MenuHooks& h = menu_hooks();
  // Without a display hook the button does nothing.
  if (!h.request_display) return;
  const int i = s.video_mode.index;
  // The "Windowed" choice is recognised by its text and uses the configured xres and yres in a
  // window.
  if (std::strcmp(s.video_mode.text(), "Windowed") == 0) {
    h.request_display(s.xres, s.yres, false);
  } else if (i >= 0 && i < static_cast<int>(s.video_mode_sizes.size())) {
    const VideoMode& m = s.video_mode_sizes[static_cast<size_t>(i)];
    h.request_display(m.width, m.height, true);
  } else {
    // An index outside the size table asks for full screen with a size of 0 by 0.
    h.request_display(0, 0, true);
  }
}

PageView graphics_page() {
  Settings& s = settings();
  PageView v;
  v.title = "Graphics/Sound Setup";
  // The video mode choice has no change hook; the mode changes only through the button below.
  v.items.push_back(choice(s.video_mode));
  v.items.push_back(button("Switch To Selected Mode Now", switch_video_mode));
  v.items.push_back(choice(s.hide_rider, settings_changed));
  v.items.push_back(choice(s.rigid_camera, settings_changed));
  for (SliderSetting* sl : {&s.fov, &s.first_person_height, &s.first_person_angle,
                            &s.third_person_height, &s.third_person_distance, &s.volume,
                            &s.comp_volume})
    v.items.push_back(slider(*sl, settings_changed));
  v.items.push_back(button("Use High Detail Settings", [] { use_preset(GraphicsPreset::high_detail); }));
  v.items.push_back(button("Use Normal Settings", [] { use_preset(GraphicsPreset::normal); }));
  v.items.push_back(button("Use High FPS Settings", [] { use_preset(GraphicsPreset::high_fps); }));
  v.items.push_back(button("Use Compatibility Settings",
                           [] { use_preset(GraphicsPreset::compatibility); }));
  v.items.push_back(goes_to("Advanced Graphics Setup", MenuPage::advanced_graphics));
  v.items.push_back(back(MenuPage::graphics));
  // The current preset name comes first, then the notes, then the driver's own lines when the hook
  // exists.
  v.lines.push_back(current_preset_name());
  v.lines.emplace_back("Some settings will not take effect until next restart");
  v.lines.emplace_back("Driver info:");
  if (menu_hooks().driver_info) {
    for (const std::string& line : menu_hooks().driver_info()) v.lines.push_back(line);
  }
  return v;
}

// "Available" or "Not Available" for what the driver offers.
void note_feature(MenuItem& item, const char* feature) {
  const MenuHooks& h = menu_hooks();
  // Without the hook the item is left unchanged, with no note and not dimmed.
  if (!h.feature_available) return;
  const bool ok = h.feature_available(feature);
  // An unavailable feature is both marked and dimmed.
  item.note = ok ? "Available" : "Not Available";
  item.dim = !ok;
}

PageView advanced_graphics_page() {
  Settings& s = settings();
  PageView v;
  v.title = "Advanced Graphics Setup";
  v.items.push_back(slider(s.ground_detail, settings_changed));
  v.items.push_back(slider(s.ground_texture_detail, settings_changed));
  v.items.push_back(choice(s.ground_texture_dim, settings_changed));
  MenuItem mipmaps = choice(s.ground_mipmaps, settings_changed);
  note_feature(mipmaps, "mipmaps");
  v.items.push_back(mipmaps);
  MenuItem compress = choice(s.texture_compress, settings_changed);
  note_feature(compress, "texture_compression");
  v.items.push_back(compress);
  MenuItem method = choice(s.render_texture, settings_changed);
  // Feature names for the render method choice, indexed by its choice index.
  static const char* const kMethodFeature[] = {"software", "framebuffer_objects",
                                               "framebuffer_objects", "shader_terrain",
                                               "shader_terrain"};
  // The index is clamped to the table's five entries, so an index of 7 uses the last entry and -1
  // the first.
  note_feature(method, kMethodFeature[std::clamp(s.render_texture.index, 0, 4)]);
  v.items.push_back(method);
  MenuItem shaders = choice(s.use_shader, settings_changed);
  note_feature(shaders, "shaders");
  v.items.push_back(shaders);
  v.items.push_back(slider(s.model_detail, settings_changed));
  v.items.push_back(slider(s.model_texture_detail, settings_changed));
  v.items.push_back(slider(s.roost_density, settings_changed));
  v.items.push_back(slider(s.reshade_delay, settings_changed));
  v.items.push_back(choice(s.lens_flare, settings_changed));
  MenuItem reflections = choice(s.reflections, settings_changed);
  note_feature(reflections, "reflections");
  v.items.push_back(reflections);
  v.items.push_back(back(MenuPage::advanced_graphics));
  v.lines.push_back(current_preset_name());
  v.lines.emplace_back("Texture and terrain settings take effect with the next track loaded");
  return v;
}

PageView controls_page() {
  PageView v;
  v.title = "Customize Controls";
  // Back comes first, so it sits above the rows for every control.
  v.items.push_back(back(MenuPage::controls));
  const ControlState* c = menu_hooks().controls;
  const ControlBindings& bindings = settings().controls;
  for (int i = 0; i < kControlCount; ++i) {
    MenuItem row;
    row.kind = ItemKind::binding;
    row.control = i;
    row.label = bindings[static_cast<size_t>(i)].label;
    // A binding without its own label falls back to the control table's label.
    if (row.label.empty()) row.label = control_table()[static_cast<size_t>(i)].label;
    // The live control state is used when the hook provides one with bindings; otherwise a plain
    // state is built around the saved bindings, only so binding_text can read them.
    if (c != nullptr && c->bindings != nullptr) {
      row.value = binding_text(*c, static_cast<Control>(i));
    } else {
      ControlState plain;
      plain.bindings = const_cast<ControlBindings*>(&bindings);
      row.value = binding_text(plain, static_cast<Control>(i));
    }
    v.items.push_back(std::move(row));
  }
  v.lines = {"Enter or a click on a row, then press a key or move an axis; Esc keeps it"};
  return v;
}

PageView quit_page() {
  PageView v;
  v.title = "Quit";
  // The page has no items; only the line is shown.
  v.lines = {"Press any key to exit or ESC to keep playing"};
  return v;
}

PageView selection_page(MenuPage page) {
  Selection s = selection_of(page);
  PageView v;
  v.title = s.title;
  // The pick action is copied out of the local Selection, so the buttons still hold it after this
  // function returns.
  auto pick = s.pick;
  // Every pick returns to the Bike Setup page after it is applied; Cancel returns without picking.
  add_paged_list(v, s.names, s.current, [pick](int i) {
    pick(i);
    open_menu(MenuPage::bike_setup);
  });
  v.items.push_back(goes_to("Cancel", MenuPage::bike_setup));
  return v;
}

}  // namespace

// ---- build_page ------------------------------------------------------------------------

MenuPage parent_page(MenuPage page) {
  // This matches the targets of back, and also sends the five choose_* pages back to Bike Setup.
  switch (page) {
    case MenuPage::advanced_stability:
    case MenuPage::suspension:
    case MenuPage::choose_bike:
    case MenuPage::choose_riding_gear:
    case MenuPage::choose_helmet:
    case MenuPage::choose_bike_graphics:
    case MenuPage::choose_wheel_graphics:
      return MenuPage::bike_setup;
    case MenuPage::advanced_graphics:
      return MenuPage::graphics;
    case MenuPage::series:
      return MenuPage::series_list;
    default:
      return MenuPage::main;
  }
}

PageView build_page(MenuPage page) {
  // Each call builds the page fresh from the current settings and state; the console page has only
  // a title.
  switch (page) {
    case MenuPage::main: return main_page();
    case MenuPage::new_race: return new_race_page();
    case MenuPage::playback: return playback_page();
    case MenuPage::series_list: return series_list_page();
    case MenuPage::series: return series_page();
    case MenuPage::time_trial: return time_trial_page();
    case MenuPage::multiplayer: return multiplayer_page();
    case MenuPage::bike_setup: return bike_setup_page();
    case MenuPage::advanced_stability: return advanced_stability_page();
    case MenuPage::suspension: return suspension_page();
    case MenuPage::graphics: return graphics_page();
    case MenuPage::advanced_graphics: return advanced_graphics_page();
    case MenuPage::controls: return controls_page();
    case MenuPage::quit: return quit_page();
    case MenuPage::choose_bike:
    case MenuPage::choose_riding_gear:
    case MenuPage::choose_helmet:
    case MenuPage::choose_bike_graphics:
    case MenuPage::choose_wheel_graphics:
      return selection_page(page);
    case MenuPage::console: {
      PageView v;
      v.title = "Console";
      return v;
    }
  }
  // A page value that no case handles gets the main page.
  return main_page();
}

}  // namespace ks
