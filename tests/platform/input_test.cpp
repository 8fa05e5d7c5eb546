/*
 * Tests the parts of the input layer one at a time: the timestamped event queue, the mapping
 * between key names and codes, the naming and id scheme for controller devices with their buttons
 * and axes, and aliases from one control name to another. The queue holds 256 events, ordered by
 * stamp and then by arrival, and refuses new events rather than evicting old ones when full. Names
 * match exactly first, then loosely, with an optional layout source searched ahead of the built-in
 * table, and codes map back to one interned name. Devices get unique instance names and an id
 * hashed into the top 16 bits of a code whose low bits carry the button number.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/event_queue.h"
#include "platform/key_names.h"
#include "platform/vant.h"
#include "platform/vant_input.h"
#include "support/test_support.h"

namespace {

using ks::ButtonRef;
using ks::ControlDevice;
using ks::DeviceList;
using ks::EventQueue;
using ks::InputEvent;

// Converts milliseconds to a VantTime of whole seconds and microseconds, so 1500 gives {1,
// 500000}; to_ms reverses it for non-negative stamps.
VantTime ms(long m) { return VantTime{m / 1000, (m % 1000) * 1000}; }
long to_ms(VantTime t) { return t.sec * 1000 + t.usec / 1000; }

// ---- event queue -------------------------------------------------------------------------

TEST(EventQueue, KeepsTimestampOrderAndArrivalOrderForEqualStamps) {
  EventQueue q;
  const long stamps[] = {5, 3, 5, 4, 3};
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(q.push(0x1000 + i, true, ms(stamps[i])));
  // With stamps 5, 3, 5, 4, 3, the two 3s come out first in arrival order (0x1001 then 0x1004),
  // then the 4, then the two 5s.
  const uint32_t want[] = {0x1001, 0x1004, 0x1003, 0x1000, 0x1002};
  for (const uint32_t code : want) {
    InputEvent e;
    ASSERT_TRUE(q.pop(&e));
    EXPECT_EQ(e.code, code);
  }
  InputEvent e;
  EXPECT_FALSE(q.pop(&e));
}

TEST(EventQueue, The257thEventIsDroppedAndTheRestComeOutInOrder) {
  EventQueue q;
  // Stamps jump about with many repeats; the code carries the arrival number.
  for (uint32_t i = 0; i < 256; ++i) {
    // (i * 37) % 50 spreads the 256 arrivals over stamps 0 to 49, about five per stamp, so ties
    // are common; the code doubles as arrival order for the check below.
    ASSERT_TRUE(q.push(i, true, ms(static_cast<long>((i * 37) % 50))));
  }
  EXPECT_FALSE(q.push(999, true, ms(0)));  // earliest of all, still dropped
  EXPECT_EQ(q.size(), 256);
  InputEvent prev;
  ASSERT_TRUE(q.pop(&prev));
  EXPECT_EQ(to_ms(prev.when), 0);
  int popped = 1;
  InputEvent e;
  while (q.pop(&e)) {
    ++popped;
    EXPECT_NE(e.code, 999u);
    const long a = to_ms(prev.when);
    const long b = to_ms(e.when);
    // Within one stamp the lower code, pushed earlier, must come first.
    EXPECT_TRUE(a < b || (a == b && prev.code < e.code)) << prev.code << " then " << e.code;
    prev = e;
  }
  EXPECT_EQ(popped, 256);
}

TEST(EventQueue, WrapsAroundTheRing) {
  EventQueue q;
  for (uint32_t i = 0; i < 200; ++i) ASSERT_TRUE(q.push(i, true, ms(i)));
  InputEvent e;
  for (uint32_t i = 0; i < 150; ++i) ASSERT_TRUE(q.pop(&e));
  EXPECT_EQ(e.code, 149u);
  // 50 left; 206 more fill the ring across its end, the next one is refused.
  for (uint32_t i = 200; i < 406; ++i) ASSERT_TRUE(q.push(i, true, ms(i)));
  EXPECT_FALSE(q.push(406, true, ms(406)));
  // A late-comer stamped early is refused too, without disturbing the ring.
  EXPECT_FALSE(q.push(407, true, ms(0)));
  // The survivors come out in push order because their stamps rise with their codes.
  for (uint32_t want = 150; want < 406; ++want) {
    ASSERT_TRUE(q.pop(&e));
    EXPECT_EQ(e.code, want);
  }
  EXPECT_FALSE(q.pop(&e));
}

TEST(EventQueue, PressedFlagAndFullCodeSurvive) {
  EventQueue q;
  q.push(0x7FFF00FF, false, ms(1));  // a device button with every id bit set, released
  q.push(0x41, true, ms(1));
  q.push(kVantClose, true, ms(2));
  InputEvent e;
  ASSERT_TRUE(q.pop(&e));
  EXPECT_EQ(e.code, 0x7FFF00FFu);
  EXPECT_FALSE(e.pressed);
  ASSERT_TRUE(q.pop(&e));
  EXPECT_EQ(e.code, 0x41u);
  EXPECT_TRUE(e.pressed);
  ASSERT_TRUE(q.pop(&e));
  // kVantClose comes out as the code 0xDEAD.
  EXPECT_EQ(e.code, 0xDEADu);
  EXPECT_TRUE(e.pressed);
  EXPECT_EQ(to_ms(e.when), 2);
}

// pop_until hands out only events stamped at or before its limit. A limit earlier than every event
// returns false and leaves the queue as it was.
TEST(EventQueue, PopUntilLeavesLaterEventsForALaterCall) {
  EventQueue q;
  q.push(1, true, VantTime{1, 10000});
  q.push(2, true, VantTime{1, 30000});
  InputEvent e;
  ASSERT_TRUE(q.pop_until(VantTime{1, 20000}, &e));
  EXPECT_EQ(e.code, 1u);
  EXPECT_FALSE(q.pop_until(VantTime{1, 20000}, &e));
  EXPECT_FALSE(q.pop_until(VantTime{0, 999000}, &e));
  EXPECT_EQ(q.size(), 1);
  ASSERT_TRUE(q.pop_until(VantTime{1, 30000}, &e));  // stamped exactly at the limit
  EXPECT_EQ(e.code, 2u);
}

// ---- key names ---------------------------------------------------------------------------

class KeyNames : public ::testing::Test {
 protected:
  // Without a layout every system key name is empty.
  void SetUp() override { ks::set_system_key_name_source(nullptr); }
  void TearDown() override { ks::set_system_key_name_source(nullptr); }

  // Resolves a name against the built-in keys, the layout source and the given devices, keeping
  // only the code from the ButtonRef.
  static bool resolve(const char* name, uint32_t* code, const DeviceList& devices = {}) {
    ButtonRef ref;
    if (!ks::resolve_button(name, devices, &ref)) return false;
    *code = ref.code;
    return true;
  }
};

TEST_F(KeyNames, BuiltinTableHasItsOrderAndScanCodes) {
  const auto table = ks::builtin_key_names();
  // The 98 built-in names come in a fixed order. Codes are 0x1000 plus the scan code, with
  // extended keys at scan 0x100 and up, so Right Ctrl is 0x111D.
  ASSERT_EQ(table.size(), 98u);
  EXPECT_STREQ(table.front().name, "Esc");
  EXPECT_STREQ(table.back().name, "Keypad .");
  struct Case {
    const char* name;
    uint32_t code;
  };
  const Case cases[] = {
      {"Esc", 0x1001},        {"0", 0x100B},          {"1", 0x1002},
      {"9", 0x100A},          {"A", 0x101E},          {"Q", 0x1010},
      {"Z", 0x102C},          {"\\", 0x102B},         {"`", 0x1029},
      {"Enter", 0x101C},      {"Space", 0x1039},      {" ", 0x1039},
      {"Right Ctrl", 0x111D}, {"Insert", 0x1152},     {"Page Down", 0x1151},
      {"Left", 0x114B},       {"F10", 0x1044},        {"F11", 0x1057},
      {"F12", 0x1058},        {"Pause", 0x1045},      {"Num Lock", 0x1145},
      {"Keypad /", 0x1135},   {"Keypad *", 0x1037},   {"Keypad 7", 0x1047},
      {"Keypad Enter", 0x111C}, {"Keypad .", 0x1053},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    ASSERT_TRUE(resolve(c.name, &code)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST_F(KeyNames, EveryBuiltinNameRoundTrips) {
  for (const ks::BuiltinKeyName& k : ks::builtin_key_names()) {
    uint32_t code = 0;
    ASSERT_TRUE(resolve(k.name, &code)) << k.name;
    EXPECT_EQ(code, kVantKeyBase + static_cast<uint32_t>(k.scan)) << k.name;
    // Mapping the code back gives the first table entry with that code, so a name that shares a
    // key with an earlier entry comes back as that entry.
    const char* back = ks::control_name(code, {});
    ASSERT_NE(back, nullptr) << k.name;
    // The lone blank shares its key with "Space", which comes first.
    EXPECT_STREQ(back, std::string(k.name) == " " ? "Space" : k.name);
  }
}

TEST_F(KeyNames, LooseNamesAndScanCodeNumbers) {
  struct Case {
    const char* name;
    bool ok;
    uint32_t code;
  };
  // Loose matching ignores case and treats '_' or a tab like one blank, so '_' alone is Space. 0x
  // followed by hex is a raw scan code up to 0x1ff, added to 0x1000; 0x200, an empty number or a
  // bad digit fails.
  const Case cases[] = {
      {"Page Up", true, 0x1149},   {"page_up", true, 0x1149},   {"PAGE UP", true, 0x1149},
      {"page\tup", true, 0x1149},  {"right ctrl", true, 0x111D}, {"keypad enter", true, 0x111C},
      {"close", true, 0xDEAD},     {"mouse_left", true, 0x2000}, {"Mouse Right", true, 0x2002},
      {"_", true, 0x1039},         {"0x1c", true, 0x101C},      {"0x1C", true, 0x101C},
      {"0x1ff", true, 0x11FF},     {"0x0", true, 0x1000},
      {"page  up", false, 0},      // runs of blanks are not collapsed
      {"pageup", false, 0},        {"0x200", false, 0},         {"0x", false, 0},
      {"0x1g", false, 0},          {"", false, 0},              {"Shift", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(resolve(c.name, &code), c.ok) << '"' << c.name << '"';
    if (c.ok) {
      EXPECT_EQ(code, c.code) << c.name;
    }
  }
}

TEST_F(KeyNames, NamesOfCodes) {
  struct Case {
    uint32_t code;
    const char* name;  // nullptr: no name
  };
  // Keys without a built-in name come back as their scan code in lower-case hex. Codes below the
  // key range, an unknown mouse button and a device id missing from the list give no name.
  const Case cases[] = {
      {0xDEAD, "Close"},  {0x2000, "Mouse Left"}, {0x2001, "Mouse Middle"},
      {0x2002, "Mouse Right"}, {0x1038, "0x38"},  // no built-in name for Left Alt
      {0x11FF, "0x1ff"},  {0x41, nullptr},        {0x08, nullptr},
      {0x2003, nullptr},  {0x00370001, nullptr},  // no device has that id
  };
  for (const Case& c : cases) {
    const char* name = ks::control_name(c.code, {});
    if (c.name) {
      ASSERT_NE(name, nullptr) << std::hex << c.code;
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr) << std::hex << c.code;
    }
  }
}

// Acts as a system layout: it names three scan codes and returns an empty string for every other
// one.
std::string fake_layout(int scan) {
  switch (scan) {
    case 0x1C: return "Return";
    case 0x11C: return "ENTER";
    case 0x149: return "Bild auf";
    default: return "";
  }
}

TEST_F(KeyNames, LayoutNamesComeFirstExactlyThenLoosely) {
  ks::set_system_key_name_source(fake_layout);
  struct Case {
    const char* name;
    uint32_t code;
  };
  // Exact matches win across both sources before any loose one, so 'Enter' hits the built-in scan
  // 0x1C. Loosely, the layout is searched first: 'enter' finds its 'ENTER' on scan 0x11C, and
  // 'return' finds 'Return' on 0x1C.
  const Case cases[] = {
      {"Bild auf", 0x1149}, {"Page Up", 0x1149},
      {"Enter", 0x101C},  // the built-in name, exactly, beats the layout's loosely
      {"enter", 0x111C},  // loosely, the layout's "ENTER" comes before the built-in one
      {"return", 0x101C},
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    ASSERT_TRUE(resolve(c.name, &code)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  // For display, a layout name replaces the built-in one.
  EXPECT_STREQ(ks::control_name(0x1149, {}), "Bild auf");
  EXPECT_STREQ(ks::control_name(0x101C, {}), "Return");
  EXPECT_STREQ(ks::control_name(0x1001, {}), "Esc");  // unnamed by the layout
  uint32_t code = 0;
  EXPECT_FALSE(resolve("", &code));  // keys without a layout name are not named ""
}

TEST_F(KeyNames, InternedNamesAreOneCopy) {
  // Equal strings built in different ways intern to one pointer, and control_name hands out
  // interned names, so repeated calls return the same pointer.
  const char* a = ks::intern_name("Joystick1 button 4");
  const char* b = ks::intern_name(std::string("Joystick1 button ") + "4");
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "Joystick1 button 4");
  EXPECT_EQ(ks::control_name(0x1038, {}), ks::control_name(0x1038, {}));
}

// ---- devices -----------------------------------------------------------------------------

TEST(DeviceNames, IdHash) {
  struct Case {
    const char* name;
    uint32_t id;
  };
  // A name hashes into the top 16 bits, leaving the low 16 clear for a button number; the empty
  // name hashes to 0.
  const Case cases[] = {
      {"Joystick1", 0x37CB0000}, {"N", 0x004E0000}, {"N#2", 0x23800000},
      {"cursor", 0x5B440000},    {"", 0},          {"\xFF\x7F", 0x7FFF0000},
  };
  for (const Case& c : cases) EXPECT_EQ(ks::device_name_hash(c.name), c.id) << c.name;
}

TEST(DeviceNames, IdsStepPastZeroAndTakenOnes) {
  ControlDevice joystick{"Joystick1", 0x37CB0000, 2, 2};
  ControlDevice next{"Other", 0x37CC0000, 2, 2};
  ControlDevice top{"Top", 0x7FFF0000, 0, 0};
  EXPECT_EQ(ks::assign_device_id("Joystick1", {}), 0x37CB0000u);
  // A taken id moves on by 0x10000 at a time until it finds a free one.
  EXPECT_EQ(ks::assign_device_id("Joystick1", {&joystick}), 0x37CC0000u);
  EXPECT_EQ(ks::assign_device_id("Joystick1", {&joystick, &next}), 0x37CD0000u);
  // Id 0 is never handed out: the empty name's hash of 0 becomes 0x10000.
  EXPECT_EQ(ks::assign_device_id("", {}), 0x00010000u);
  EXPECT_EQ(ks::assign_device_id("\xFF\x7F", {&top}), 0x00010000u);  // wraps past 0
}

TEST(DeviceNames, InstanceNamesLoseBlanksAndDotsAndGetNumbered) {
  std::vector<ControlDevice> made;
  // The list holds pointers into made; the reserve keeps the push_backs below from moving those
  // elements.
  made.reserve(4);
  const char* instances[] = {"Logitech Dual Action.", "N", "N", "N"};
  const char* want[] = {"LogitechDualAction", "N", "N#2", "N#3"};
  for (int i = 0; i < 4; ++i) {
    DeviceList list;
    for (const ControlDevice& d : made) list.push_back(&d);
    // Blanks and dots are dropped, and a name already in the list gets #2, #3 and so on.
    made.push_back(ControlDevice{ks::unique_device_name(instances[i], list), 0, 0, 0});
    EXPECT_EQ(made.back().name, want[i]);
  }
}

// Four devices are registered in order, each named and given an id against those before it, so the
// two 'N's become 'N' and 'N#2'. The last two numbers in each initializer act as button and axis
// counts here: Big has 300 buttons and no axes, and cursor has only two axes.
class DeviceButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ks::set_system_key_name_source(nullptr);
    // Order matters: a device's index in this list is what ButtonRef and AxisRef report as device.
    for (auto* d : {&first_, &second_, &big_, &cursor_}) {
      d->name = ks::unique_device_name(d->name, list_);
      d->id = ks::assign_device_id(d->name, list_);
      list_.push_back(d);
    }
  }
  ControlDevice first_{"N", 0, 8, 2};
  ControlDevice second_{"N", 0, 8, 2};
  ControlDevice big_{"Big", 0, 300, 0};
  ControlDevice cursor_{"cursor", 0, 0, 2};
  DeviceList list_;
};

TEST_F(DeviceButtons, SameInstanceNameTwice) {
  ASSERT_EQ(second_.name, "N#2");
  ASSERT_EQ(second_.id, 0x23800000u);
  ButtonRef ref;
  // Both '<name> button <n>' and '<name>.key[<n>]' resolve. The code is the device id with the
  // button number in its low bits: 0x23800000 plus 3.
  ASSERT_TRUE(ks::resolve_button("N#2 button 3", list_, &ref));
  EXPECT_EQ(ref.code, 0x23800003u);
  EXPECT_EQ(ref.device, 1);
  EXPECT_STREQ(ks::control_name(ref.code, list_), "N#2 button 3");

  ASSERT_TRUE(ks::resolve_button("N.key[3]", list_, &ref));
  EXPECT_EQ(ref.code, 0x004E0003u);
  EXPECT_EQ(ref.device, 0);
  ASSERT_TRUE(ks::resolve_button("N#2.key[7]", list_, &ref));
  EXPECT_EQ(ref.code, 0x23800007u);
}

TEST_F(DeviceButtons, ButtonNumbersOutOfRangeFail) {
  struct Case {
    const char* name;
    bool ok;
  };
  // A button needs a number below the device's count and no higher than 255, even on Big. Device
  // names match case-sensitively, and the bracket form must be complete.
  const Case cases[] = {
      {"Big button 255", true}, {"Big button 256", false}, {"Big.key[256]", false},
      {"N button 7", true},     {"N button 8", false},     {"N.key[-1]", false},
      {"N button", false},      {"N#3 button 0", false},   {"n button 0", false},
      {"cursor button 0", false}, {"N.key[1", false},      {"N.axis[1]", false},
  };
  for (const Case& c : cases) {
    ButtonRef ref;
    EXPECT_EQ(ks::resolve_button(c.name, list_, &ref), c.ok) << c.name;
  }
}

TEST_F(DeviceButtons, Axes) {
  struct Case {
    const char* name;
    int device;  // -1: fails
    int axis;
  };
  // Axes resolve in both spellings, bounded by the device's axis count; the key syntax or a wrong
  // case fails.
  const Case cases[] = {
      {"cursor.axis[0]", 3, 0}, {"cursor axis 1", 3, 1}, {"N#2.axis[1]", 1, 1},
      {"cursor.axis[2]", -1, 0}, {"Big axis 0", -1, 0},  {"cursor.key[0]", -1, 0},
      {"Cursor.axis[0]", -1, 0},
  };
  for (const Case& c : cases) {
    ks::AxisRef ref;
    const bool ok = ks::resolve_axis(c.name, list_, &ref);
    EXPECT_EQ(ok, c.device >= 0) << c.name;
    if (ok) {
      EXPECT_EQ(ref.device, c.device) << c.name;
      EXPECT_EQ(ref.axis, c.axis) << c.name;
    }
  }
  EXPECT_STREQ(ks::axis_display_name("Joystick1", 0), "Joystick1 axis 0");
  // Long device names are cut to 200 characters before ' axis n' is added.
  EXPECT_STREQ(ks::axis_display_name(std::string(250, 'a'), 3),
               (std::string(200, 'a') + " axis 3").c_str());
}

// ---- aliases -----------------------------------------------------------------------------

TEST(Aliases, FirstWinsAndTheSecondIsLogged) {
  // Logging goes to a file in a temporary directory so that the message about the ignored second
  // alias can be read back.
  ks::test::TempDir dir;
  setenv("VANT_LOGFILE", (dir / "log.txt").c_str(), 1);
  vant_reset_for_tests();
  ControlDevice cursor{"cursor", 0x5B440000, 0, 2};
  const DeviceList list{&cursor};

  // Its result is not checked because the alias may already exist; either way 'cursor-x' ends up
  // naming axis 0.
  vant_add_alias("cursor-x", "cursor.axis[0]");  // the window's default, if not made yet
  EXPECT_FALSE(vant_add_alias("cursor-x", "cursor.axis[1]"));
  ks::AxisRef ref;
  ASSERT_TRUE(ks::resolve_axis("cursor-x", list, &ref));
  EXPECT_EQ(ref.axis, 0);

  EXPECT_TRUE(vant_add_alias("input-test-fire", "Right Ctrl"));
  ButtonRef button;
  ASSERT_TRUE(ks::resolve_button("input-test-fire", list, &button));
  EXPECT_EQ(button.code, 0x111Du);

  // One step only: an alias naming another alias is not followed.
  EXPECT_TRUE(vant_add_alias("input-test-a", "input-test-b"));
  EXPECT_TRUE(vant_add_alias("input-test-b", "Esc"));
  // Resolution stops at the name 'input-test-b', which is not itself a key, so 'input-test-a'
  // fails.
  EXPECT_FALSE(ks::resolve_button("input-test-a", list, &button));
  ASSERT_TRUE(ks::resolve_button("input-test-b", list, &button));
  EXPECT_EQ(button.code, 0x1001u);

  vant_log(nullptr);
  const std::string log = ks::test::read_file(dir / "log.txt");
  EXPECT_NE(log.find("Second alias for 'cursor-x' ('cursor.axis[1]') ignored\n"),
            std::string::npos)
      << log;
  // Environment and library state are restored so that later tests do not keep logging to this
  // file.
  unsetenv("VANT_LOGFILE");
  vant_reset_for_tests();
}

}  // namespace
