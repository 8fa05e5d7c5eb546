/*
 * Tests for the control bindings, run against a FakePlatform that supplies key names, key codes
 * and axis handles through the ControlSource callbacks, and a fixture that wires it into a
 * ControlState over a freshly reset ControlBindings table. The tests cover three areas. The first
 * is how the table is laid out and resolved, and how held keys and axis positions sum into
 * LocalInputs. The second is how unknown names are reported, and what utility_command and
 * binding_text return. The third is capture timelines, driven by capture_event and capture_step at
 * given clock times. Any axis handle the fake hands out must be released exactly once, or the
 * fake's destructor fails the test.
 */
#include "ui/bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/messages.h"

namespace ks {
namespace {

// A platform without a window: named keys, and axes whose positions a test sets. It checks
// that every handle is released once and never used after.
class FakePlatform {
 public:
  // Gives the key name of each default binding a code, plus F1, Esc and a device button used by
  // the capture cases. Lookups go both ways, so each name and each code in this table must be
  // unique.
  FakePlatform() {
    const std::pair<const char*, uint32_t> keys[] = {
        {"x", 0x102D},     {"c", 0x102E},    {"v", 0x102F},     {"left", 0x114B},
        {"right", 0x114D}, {"z", 0x102C},    {"up", 0x1148},    {"down", 0x1150},
        {"right ctrl", 0x111D}, {"b", 0x1030}, {"n", 0x1031},   {"m", 0x1032},
        {"pause", 0x1045}, {".", 0x1034},    {"\\", 0x102B},    {"/", 0x1035},
        {"[", 0x101A},     {"]", 0x101B},    {"t", 0x1014},     {"s", 0x101F},
        {"Esc", 0x1001},   {"F1", 0x103B},   {"Joy1 button 2", 0x5A0002},
    };
    for (const auto& [name, code] : keys) add_key(name, code);
  }
  ~FakePlatform() {
    // A handle still in open_ here was opened and never released. This is how every test checks
    // that release_bindings and cancel_capture close what they opened.
    for (auto& [handle, name] : open_) ADD_FAILURE() << "handle of " << name << " never released";
  }

  void add_key(const std::string& name, uint32_t code) {
    // codes_ answers lookup_button and names_ answers button_name. Adding a second name for an
    // existing code would overwrite names_ but leave both names in codes_.
    codes_[name] = code;
    names_[code] = name;
  }
  // An absolute axis (listed for captures) or one that only opens by name.
  void add_axis(const std::string& name, int32_t raw, bool listed = true) {
    // raw_ holds the current position of every axis that can be opened. listed_ only decides what
    // axis_names reports, so an unlisted axis still opens by name.
    raw_[name] = raw;
    if (listed) listed_.push_back(name);
  }
  // Listed, but it fails to open.
  void add_broken_axis(const std::string& name) { listed_.push_back(name); }
  // at throws for an axis that was never added, so a test cannot move an unknown axis by mistake.
  void move(const std::string& name, int32_t raw) { raw_.at(name) = raw; }

  int open_count() const { return static_cast<int>(open_.size()); }
  // Returns "" for a null or released handle, which lets the capture tests compare it with an
  // empty axis name.
  std::string axis_of(AxisHandle* h) const {
    auto it = open_.find(h);
    return it == open_.end() ? "" : it->second;
  }

  // The lambdas capture this, so the returned source is valid only while this FakePlatform lives.
  // The fixture declares fake_ before state_ so that fake_ is destroyed last.
  ControlSource source() {
    ControlSource s;
    // For an unknown name it returns false and leaves *code as the caller set it.
    s.lookup_button = [this](const char* name, uint32_t* code) {
      auto it = codes_.find(name);
      if (it == codes_.end()) return false;
      *code = it->second;
      return true;
    };
    s.button_name = [this](uint32_t code) -> const char* {
      auto it = names_.find(code);
      return it == names_.end() ? nullptr : it->second.c_str();
    };
    // Each open allocates a new one-byte token, so every handle has its own address, even for two
    // opens of the same axis. tokens_ keeps each token until the fake dies, so a released address
    // is never handed out again and a stale handle is always caught as not open.
    s.open_axis = [this](const char* name) -> AxisHandle* {
      if (raw_.count(name) == 0) return nullptr;
      tokens_.push_back(std::make_unique<char>());
      auto* h = reinterpret_cast<AxisHandle*>(tokens_.back().get());
      open_[h] = name;
      return h;
    };
    s.read_axis = [this](AxisHandle* h) -> int32_t {
      auto it = open_.find(h);
      if (it == open_.end()) {
        ADD_FAILURE() << "read of a handle that is not open";
        return 0;
      }
      return raw_.at(it->second);
    };
    s.release_axis = [this](AxisHandle* h) {
      if (open_.erase(h) == 0) ADD_FAILURE() << "release of a handle that is not open";
    };
    // Rebuilds list_ on each call as a null-terminated array of pointers into listed_. The array
    // stays valid until the next call or until listed_ changes.
    s.axis_names = [this]() -> const char* const* {
      list_.clear();
      for (const std::string& n : listed_) list_.push_back(n.c_str());
      list_.push_back(nullptr);
      return list_.data();
    };
    return s;
  }

 private:
  std::map<std::string, uint32_t> codes_;
  std::map<uint32_t, std::string> names_;
  std::map<std::string, int32_t> raw_;
  std::vector<std::string> listed_;
  std::vector<const char*> list_;
  std::vector<std::unique_ptr<char>> tokens_;
  std::map<AxisHandle*, std::string> open_;
};

// The same code as "Esc" in the fake's table. The capture cases press it to cancel.
constexpr uint32_t kEsc = 0x1001;

class BindingsTest : public ::testing::Test {
 protected:
  // reset_bindings restores the default table before each test. clear_messages empties the message
  // list so that messages() sees only what this test posts.
  void SetUp() override {
    reset_bindings(bindings_);
    state_.bindings = &bindings_;
    state_.source = fake_.source();
    clear_messages();
  }
  // Runs while fake_ still exists, so the release callbacks reach a live fake.
  void TearDown() override { release_bindings(state_); }

  // Indexes the table by the Control's numeric value, so Control order must match the page order
  // that PageOrderLabelsAndDefaults checks.
  InputControl& at(Control c) { return bindings_[static_cast<size_t>(c)]; }
  // An unknown name fails the test and returns 0.
  uint32_t code(const char* name) {
    uint32_t c = 0;
    EXPECT_TRUE(state_.source.lookup_button(name, &c)) << name;
    return c;
  }
  LocalInputs read() {
    LocalInputs in;
    read_control_inputs(state_, in);
    return in;
  }
  // Clearing key_name leaves the row driven by the axis alone. The change takes effect only at the
  // next resolve_bindings.
  void bind_axis(Control c, const char* axis, float low, float high) {
    InputControl& b = at(c);
    b.key_name.clear();
    b.axis_name = axis;
    b.low = low;
    b.high = high;
  }
  // The messages posted since SetUp, oldest first.
  static std::vector<std::string> messages() {
    std::vector<std::string> out;
    // Walks the indices from next-1 down to 0, so a higher index holds an older message.
    for (int k = message_list().next - 1; k >= 0; --k) out.emplace_back(message_line(k));
    return out;
  }

  FakePlatform fake_;  // outlives state_'s handles: TearDown releases them
  ControlBindings bindings_;
  ControlState state_;
};

TEST_F(BindingsTest, PageOrderLabelsAndDefaults) {
  const char* const labels[] = {"Throttle", "Front Brake", "Rear Brake", "Left", "Right",
                                "Clutch", "Upshift", "Downshift", "Sit/Dab", "Back up",
                                "Lean Forward", "Lean Backward", "Pause", "Step", "Rewind",
                                "Skip", "Previous Bike", "Next Bike", "Chat", "Screenshot"};
  const char* const keys[] = {"x", "c", "v", "left", "right", "z", "up", "down", "right ctrl",
                              "b", "n", "m", "pause", ".", "\\", "/", "[", "]", "t", "s"};
  // labels and keys must have one entry for each row of bindings_, in page order.
  for (size_t i = 0; i < bindings_.size(); ++i) {
    EXPECT_EQ(bindings_[i].label, labels[i]);
    EXPECT_EQ(bindings_[i].key_name, keys[i]);
    EXPECT_TRUE(bindings_[i].axis_name.empty());
  }
  // Some config keys differ from the label: Rewind is stored as "rewind_key" and Chat as
  // "console_key".
  EXPECT_STREQ(control_info(Control::rewind).config_key, "rewind_key");
  EXPECT_STREQ(control_info(Control::chat).config_key, "console_key");
}

// Each case presses its keys, reads, then releases them and expects steer, throttle and lean back
// at 0. Signed rows add their sign: left +1 and right -1 on steer, up +1 and down -1 on shift, n
// -1 and m +1 on lean. Opposing keys cancel to 0, and utility keys move no drive input.
TEST_F(BindingsTest, KeysSumIntoTheNineInputs) {
  struct Case {
    std::vector<const char*> held;
    LocalInputs want;
  };
  auto in = [](float steer, float throttle, float front, float rear, float shift, float clutch,
               float dab, float back, float lean) {
    return LocalInputs{steer, throttle, front, rear, shift, clutch, dab, back, lean};
  };
  const Case cases[] = {
      {{}, in(0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {{"left"}, in(1, 0, 0, 0, 0, 0, 0, 0, 0)},
      {{"right"}, in(-1, 0, 0, 0, 0, 0, 0, 0, 0)},
      {{"left", "right"}, in(0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {{"up"}, in(0, 0, 0, 0, 1, 0, 0, 0, 0)},
      {{"down"}, in(0, 0, 0, 0, -1, 0, 0, 0, 0)},
      {{"up", "down"}, in(0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {{"n"}, in(0, 0, 0, 0, 0, 0, 0, 0, -1)},
      {{"m"}, in(0, 0, 0, 0, 0, 0, 0, 0, 1)},
      {{"x", "c", "v", "z", "right ctrl", "b"}, in(0, 1, 1, 1, 0, 1, 1, 1, 0)},
      {{"pause", "t", "s", "F1"}, in(0, 0, 0, 0, 0, 0, 0, 0, 0)},  // no drive rows
  };
  // Resolved once for all cases, so each case must release every key it pressed before the next
  // case starts.
  resolve_bindings(state_);
  for (const Case& c : cases) {
    for (const char* k : c.held) control_key_event(state_, code(k), true);
    const LocalInputs got = read();
    std::string what;
    for (const char* k : c.held) what += std::string(k) + " ";
    EXPECT_EQ(got.steer, c.want.steer) << what;
    EXPECT_EQ(got.throttle, c.want.throttle) << what;
    EXPECT_EQ(got.front_brake, c.want.front_brake) << what;
    EXPECT_EQ(got.rear_brake, c.want.rear_brake) << what;
    EXPECT_EQ(got.shift, c.want.shift) << what;
    EXPECT_EQ(got.clutch, c.want.clutch) << what;
    EXPECT_EQ(got.sit_dab, c.want.sit_dab) << what;
    EXPECT_EQ(got.back_up, c.want.back_up) << what;
    EXPECT_EQ(got.lean, c.want.lean) << what;
    for (const char* k : c.held) control_key_event(state_, code(k), false);
    const LocalInputs after = read();
    EXPECT_EQ(after.steer, 0) << what;
    EXPECT_EQ(after.throttle, 0) << what;
    EXPECT_EQ(after.lean, 0) << what;
  }
}

// Key codes are resolved per row, so one key held down sets both rows it is bound to.
TEST_F(BindingsTest, OneKeyOnTwoBindingsSetsBoth) {
  at(Control::clutch).key_name = "x";  // Throttle's key too
  resolve_bindings(state_);
  control_key_event(state_, code("x"), true);
  const LocalInputs got = read();
  EXPECT_EQ(got.throttle, 1);
  EXPECT_EQ(got.clutch, 1);
}

// The expectations fit position = raw / 32768 and output = (position - low) / (high - low),
// clamped to 0..1. For example, range -0.875..0.875 at raw 0 gives 0.875 / 1.75 = 0.5. Range 0..-1
// at raw -16384 gives -0.5 / -1 = 0.5, and 32767 over 0..1 gives 0.99997.
TEST_F(BindingsTest, AxisPositionsMapThroughTheRange) {
  struct Case {
    float low, high;
    int32_t raw;
    float want;
  };
  const Case cases[] = {
      {0, 1, -16384, 0},          {0, 1, 16384, 0.5f},       {0, 1, 32767, 0.99997f},
      {0, 1, 0, 0},               {0, -1, -16384, 0.5f},     {0, -1, 16384, 0},
      {-0.875f, 0.875f, -32767, 0}, {-0.875f, 0.875f, 0, 0.5f}, {-0.875f, 0.875f, 32767, 1},
      {0.5f, 0.5f, 16384, 0},     // no width: exactly at it is 0, not NaN
      {0.5f, 0.5f, 16385, 1},     {0.5f, 0.5f, 16383, 0},
  };
  // One axis serves every case. Each rebind and resolve must release the previous handle, or the
  // fake's destructor reports it.
  fake_.add_axis("Joy1 axis 0", 0);
  for (const Case& c : cases) {
    bind_axis(Control::throttle, "Joy1 axis 0", c.low, c.high);
    resolve_bindings(state_);
    fake_.move("Joy1 axis 0", c.raw);
    EXPECT_NEAR(read().throttle, c.want, 1e-5) << c.low << ".." << c.high << " at " << c.raw;
  }
}

// An unlisted axis still opens by name. On the Right row its 0.5 counts as -0.5 steer, and adding
// Left's +1 gives 0.5.
TEST_F(BindingsTest, AxisOnASignedRowFeedsItsSign) {
  fake_.add_axis("cursor-x", 16384, false);
  bind_axis(Control::right, "cursor-x", 0, 1);
  resolve_bindings(state_);
  EXPECT_EQ(read().steer, -0.5f);
  control_key_event(state_, code("left"), true);
  EXPECT_EQ(read().steer, 0.5f);
}

// Four kinds of rows: an unknown key name, an axis name that cannot be opened, an empty key (None)
// and a working axis. Only the first two post a message, Throttle's before Front Brake's.
// Untouched rows such as Clutch still resolve normally.
TEST_F(BindingsTest, UnknownNamesKeepTheirTextAndSayWhy) {
  at(Control::throttle).key_name = "joystick-q-7";
  bind_axis(Control::front_brake, "Joy9 axis 4", 0, 1);
  at(Control::rear_brake).key_name = "";  // None: nothing to say
  fake_.add_axis("Joy1 axis 1", 32767);
  bind_axis(Control::left, "Joy1 axis 1", 0, 1);
  resolve_bindings(state_);

  EXPECT_EQ(at(Control::throttle).key_code, 0u);
  EXPECT_EQ(binding_text(state_, Control::throttle), "joystick-q-7");
  EXPECT_EQ(at(Control::front_brake).axis, nullptr);
  EXPECT_NE(at(Control::left).axis, nullptr);
  EXPECT_EQ(at(Control::clutch).key_code, 0x102Cu);
  const std::vector<std::string> said = messages();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("joystick-q-7"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("Throttle"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("Joy9 axis 4"), std::string::npos) << said[1];

  // An unbound code never fires, nor does an event with code 0.
  control_key_event(state_, 0, true);
  // The 0.99997 steer comes from the Left axis at 32767, which shows that the code-0 event changed
  // nothing that is read.
  const LocalInputs got = read();
  EXPECT_EQ(got.throttle, 0);
  EXPECT_EQ(got.front_brake, 0);
  EXPECT_EQ(got.rear_brake, 0);
  EXPECT_NEAR(got.steer, 0.99997f, 1e-5);
}

// A second resolve clears held-key state, so clutch drops to 0. It also reopens the axis without
// leaking the old handle, so the open count stays at 1.
TEST_F(BindingsTest, ResolvingAgainReleasesAndZeroes) {
  fake_.add_axis("Joy1 axis 0", 32767);
  bind_axis(Control::throttle, "Joy1 axis 0", 0, 1);
  resolve_bindings(state_);
  control_key_event(state_, code("z"), true);
  EXPECT_EQ(read().clutch, 1);
  resolve_bindings(state_);
  EXPECT_EQ(fake_.open_count(), 1);
  EXPECT_EQ(read().clutch, 0);
  release_bindings(state_);
  EXPECT_EQ(fake_.open_count(), 0);
  EXPECT_EQ(at(Control::throttle).axis, nullptr);
}

// utility_command only answers for utility rows. Throttle's code gives nothing, code 0 does not
// match Skip's unresolved key, and a typed character is not a key code.
TEST_F(BindingsTest, UtilityCommandsByCode) {
  at(Control::skip).key_name = "nothing-like-this";
  at(Control::chat).key_name = "s";  // Screenshot's key too: the first in table order wins
  resolve_bindings(state_);
  struct Case {
    uint32_t code;
    std::optional<Control> want;
  };
  const Case cases[] = {
      {0x1045, Control::pause},   {0x1034, Control::step},         {0x102B, Control::rewind},
      {0x101A, Control::previous_bike}, {0x101B, Control::next_bike}, {0x101F, Control::chat},
      {0x102D, std::nullopt},     // Throttle's key
      {0, std::nullopt},          // the unknown name of Skip
      {'s', std::nullopt},        // a typed character
  };
  for (const Case& c : cases) EXPECT_EQ(utility_command(bindings_, c.code), c.want) << c.code;
}

// An axis text says Positive when high is zero or above and Negative below zero, and a row with no
// key and no axis reads "None". A long key name is cut to 1023 characters, and an axis name to
// 1000 before its suffix.
TEST_F(BindingsTest, PageText) {
  struct Case {
    std::string key, axis;
    float high;
    std::string want;
  };
  const Case cases[] = {
      {"right ctrl", "", 1, "right ctrl"},
      {"", "Joy1 axis 0", 0.9375f, "Joy1 axis 0 (Positive)"},
      {"", "Joy1 axis 0", -0.9375f, "Joy1 axis 0 (Negative)"},
      {"", "Joy1 axis 0", 0, "Joy1 axis 0 (Positive)"},
      {"", "", 1, "None"},
      {std::string(2000, 'k'), "", 1, std::string(1023, 'k')},
      {"", std::string(1500, 'a'), 1, std::string(1000, 'a') + " (Positive)"},
  };
  for (const Case& c : cases) {
    InputControl& b = at(Control::upshift);
    b.key_name = c.key;
    b.axis_name = c.axis;
    b.high = c.high;
    EXPECT_EQ(binding_text(state_, Control::upshift), c.want);
  }
  // The prompt shows only on the row being captured. Other rows keep their normal text.
  start_capture(state_, Control::upshift, 0);
  EXPECT_EQ(binding_text(state_, Control::upshift), "<<PRESS A KEY>>");
  EXPECT_EQ(binding_text(state_, Control::throttle), "x");
}

// ---- capture ---------------------------------------------------------------------------

// One thing that happens during a capture, at game clock time t.
struct Step {
  // A kMove only changes the fake's position. The capture code sees it at the next kPass, when
  // capture_step runs at that time.
  enum Kind { kPress, kRelease, kMove, kPass } kind;
  double t;
  uint32_t code = 0;     // kPress, kRelease
  const char* axis = ""; // kMove
  int32_t raw = 0;       // kMove
};
// The braces fill the members in declaration order: kind, t, code, axis, raw.
Step press(double t, uint32_t code) { return {Step::kPress, t, code}; }
Step release(double t, uint32_t code) { return {Step::kRelease, t, code}; }
Step move(double t, const char* axis, int32_t raw) { return {Step::kMove, t, 0, axis, raw}; }
Step pass(double t) { return {Step::kPass, t}; }

struct CaptureCase {
  const char* what;
  std::vector<std::pair<const char*, int32_t>> axes;  // listed axes and where they rest
  std::vector<Step> steps;
  // The Throttle binding afterwards (it starts as the key "x").
  bool still_capturing;
  std::string key;
  std::string axis;
  float low, high;
  std::string text;
};

// The timelines pin these rules. A key binds only after more than a quarter second, so 1.25 after
// a press at 1 is too soon and 1.26 is enough. An axis binds when it has travelled far and been
// still for more than a quarter second: 0.25 is not enough, and half travel never is. A centred
// axis moved to one end gets 0.0625..0.9375 or its negative. A pedal swept end to end gets
// -0.875..0.875. A small axis movement delays a pending key, while a large one replaces it. A
// second key, a typed character or a release changes nothing, and Esc keeps the old binding.
TEST_F(BindingsTest, CaptureTimelines) {
  const uint32_t f1 = 0x103B;
  const CaptureCase cases[] = {
      {"centred axis to one end",
       {{"Joy1 axis 0", 0}},
       {move(0.1, "Joy1 axis 0", 32767), pass(0.1), pass(0.3), pass(0.36)},
       false, "", "Joy1 axis 0", 0.0625f, 0.9375f, "Joy1 axis 0 (Positive)"},
      {"centred axis to the other end",
       {{"Joy1 axis 0", 0}},
       {move(0.1, "Joy1 axis 0", -32767), pass(0.1), pass(0.36)},
       false, "", "Joy1 axis 0", -0.0625f, -0.9375f, "Joy1 axis 0 (Negative)"},
      {"pedal from one end to the other",
       {{"Joy1 axis 0", 0}, {"Joy1 axis 2", -32767}},
       {move(0.1, "Joy1 axis 2", 32767), pass(0.1), pass(0.36)},
       false, "", "Joy1 axis 2", -0.875f, 0.875f, "Joy1 axis 2 (Positive)"},
      {"an axis not held still long enough",
       {{"Joy1 axis 0", 0}},
       {move(0.125, "Joy1 axis 0", 32767), pass(0.125), pass(0.375)},
       true, "x", "", 0, 1, "<<PRESS A KEY>>"},
      {"still moving outward keeps it waiting",
       {{"Joy1 axis 0", 0}},
       {move(0.1, "Joy1 axis 0", 20000), pass(0.1), move(0.3, "Joy1 axis 0", 30000), pass(0.3),
        pass(0.5)},
       true, "x", "", 0, 1, "<<PRESS A KEY>>"},
      {"half of the travel is not enough",
       {{"Joy1 axis 0", 0}},
       {move(0.1, "Joy1 axis 0", 16384), pass(0.1), pass(5)},
       true, "x", "", 0, 1, "<<PRESS A KEY>>"},
      {"a key a quarter second later",
       {{"Joy1 axis 0", 0}},
       {press(1, f1), pass(1), pass(1.25), pass(1.26)},
       false, "F1", "", 0, 1, "F1"},
      {"a key not yet a quarter second old",
       {},
       {press(1, f1), pass(1.25)},
       true, "x", "", 0, 1, "<<PRESS A KEY>>"},
      {"a small axis movement delays the key",
       {{"Joy1 axis 0", 0}},
       {press(0.1, f1), move(0.3, "Joy1 axis 0", 9000), pass(0.3), pass(0.5)},
       true, "x", "", 0, 1, "<<PRESS A KEY>>"},
      {"... and the key comes once the axis has been still",
       {{"Joy1 axis 0", 0}},
       {press(0.1, f1), move(0.3, "Joy1 axis 0", 9000), pass(0.3), pass(0.56)},
       false, "F1", "", 0, 1, "F1"},
      {"an axis moved far enough beats a pending key",
       {{"Joy1 axis 0", 0}},
       {press(0.1, f1), move(0.2, "Joy1 axis 0", 32767), pass(0.2), pass(0.46)},
       false, "", "Joy1 axis 0", 0.0625f, 0.9375f, "Joy1 axis 0 (Positive)"},
      {"the first key stays pending",
       {},
       {press(0.1, f1), press(0.2, 0x1031), pass(0.36)},
       false, "F1", "", 0, 1, "F1"},
      {"typed characters and releases are not keys",
       {},
       {press(0.1, 'q'), release(0.1, f1), pass(1)},
       true, "x", "", 0, 1, "<<PRESS A KEY>>"},
      {"a device button",
       {},
       {press(0.1, 0x5A0002), pass(0.4)},
       false, "Joy1 button 2", "", 0, 1, "Joy1 button 2"},
      {"Esc keeps the old binding",
       {{"Joy1 axis 0", 0}},
       {move(0.1, "Joy1 axis 0", 32767), pass(0.1), press(0.2, kEsc), pass(1)},
       false, "x", "", 0, 1, "x"},
      {"Esc after a pending key",
       {},
       {press(0.1, f1), press(0.2, kEsc), pass(1)},
       false, "x", "", 0, 1, "x"},
  };
  for (const CaptureCase& c : cases) {
    // Each case builds its own fake and table, so no capture state carries over from the previous
    // case.
    FakePlatform fake;
    ControlBindings bindings;
    reset_bindings(bindings);
    ControlState state;
    state.bindings = &bindings;
    state.source = fake.source();
    for (const auto& [name, raw] : c.axes) fake.add_axis(name, raw);
    fake.add_broken_axis("Joy2 axis 0");
    resolve_bindings(state);
    start_capture(state, Control::throttle, 0);
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::kPress: capture_event(state, s.code, true, s.t); break;
        case Step::kRelease: capture_event(state, s.code, false, s.t); break;
        case Step::kMove: fake.move(s.axis, s.raw); break;
        case Step::kPass: capture_step(state, s.t); break;
      }
    }
    // Row 0 is Throttle, the first row in page order.
    const InputControl& b = bindings[0];
    EXPECT_EQ(capturing(state), c.still_capturing) << c.what;
    EXPECT_EQ(b.key_name, c.key) << c.what;
    EXPECT_EQ(b.axis_name, c.axis) << c.what;
    EXPECT_NEAR(b.low, c.low, 1e-4) << c.what;
    EXPECT_NEAR(b.high, c.high, 1e-4) << c.what;
    EXPECT_EQ(binding_text(state, Control::throttle), c.text) << c.what;
    // After a capture ends, only the bound axis may stay open. key_code must be resolved from the
    // new name, or be 0 when the row has no key.
    if (!c.still_capturing) {
      // Only the bound axis stays open, and it is the binding's.
      EXPECT_EQ(fake.open_count(), c.axis.empty() ? 0 : 1) << c.what;
      EXPECT_EQ(fake.axis_of(b.axis), c.axis) << c.what;
      uint32_t want_code = 0;
      state.source.lookup_button(c.key.c_str(), &want_code);
      EXPECT_EQ(b.key_code, c.key.empty() ? 0u : want_code) << c.what;
    }
    release_bindings(state);
    EXPECT_EQ(fake.open_count(), 0) << c.what;
  }
}

// While the throttle axis is fully open, a capture replaces it with a key.
TEST_F(BindingsTest, RebindingReleasesTheOldAxisAndStartsFromRest) {
  fake_.add_axis("Joy1 axis 0", 0);
  fake_.add_axis("Joy1 axis 1", 32767);
  bind_axis(Control::throttle, "Joy1 axis 1", 0, 1);
  resolve_bindings(state_);
  EXPECT_NEAR(read().throttle, 1, 1e-4);

  // The throttle held fully open while a key replaces it: the ride does not go on at full.
  start_capture(state_, Control::throttle, 10);
  // Before the key is bound, the count shows the binding's own handle plus one handle for each
  // listed axis that the capture watches.
  EXPECT_EQ(fake_.open_count(), 3);  // the binding's, and both watched
  capture_event(state_, code("F1"), true, 10.1);
  capture_step(state_, 10.4);
  ASSERT_FALSE(capturing(state_));
  EXPECT_EQ(at(Control::throttle).axis, nullptr);
  EXPECT_EQ(fake_.open_count(), 0);
  // The new key binding starts from rest at 0, not at the old axis value. After that, only F1
  // drives the throttle: pressing the old key x keeps it at 0.
  EXPECT_EQ(read().throttle, 0);
  control_key_event(state_, code("F1"), true);
  EXPECT_EQ(read().throttle, 1);
  control_key_event(state_, code("x"), true);  // the old key no longer drives it
  control_key_event(state_, code("F1"), false);
  EXPECT_EQ(read().throttle, 0);
}

// Starting a second capture ends the first and restores Left's text. Only one handle stays open
// because just one axis is listed, and cancel_capture closes it and restores Right.
TEST_F(BindingsTest, ANewCaptureEndsTheOldOne) {
  fake_.add_axis("Joy1 axis 0", 0);
  start_capture(state_, Control::left, 0);
  start_capture(state_, Control::right, 1);
  EXPECT_EQ(fake_.open_count(), 1);
  EXPECT_EQ(binding_text(state_, Control::left), "left");
  EXPECT_EQ(binding_text(state_, Control::right), "<<PRESS A KEY>>");
  cancel_capture(state_);
  EXPECT_EQ(fake_.open_count(), 0);
  EXPECT_EQ(binding_text(state_, Control::right), "right");
}

// With a default-constructed ControlSource, resolving leaves every key code at 0 and every axis
// null. A capture then never completes, even after a key press and a full second.
TEST_F(BindingsTest, AnEmptySourceKnowsNothing) {
  state_.source = ControlSource{};
  bind_axis(Control::throttle, "Joy1 axis 0", 0, 1);
  resolve_bindings(state_);
  EXPECT_EQ(at(Control::clutch).key_code, 0u);
  EXPECT_EQ(at(Control::throttle).axis, nullptr);
  start_capture(state_, Control::clutch, 0);
  capture_event(state_, 0x103B, true, 0.1);
  capture_step(state_, 1);
  EXPECT_TRUE(capturing(state_));
  EXPECT_EQ(read().clutch, 0);
}

}  // namespace
}  // namespace ks
