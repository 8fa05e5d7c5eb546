// The names of keys, buttons and axes, and the aliases between them. Plain code, no SDL:
// the keyboard layout's own key names come in through a source function the window layer
// installs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

constexpr int kScanCodeCount = 512;  // PC set-1 scan codes, extended keys + 0x100

struct BuiltinKeyName {
  const char* name;
  int scan;
};
// The built-in names in their table order (the first name of a scan code is its name).
std::span<const BuiltinKeyName> builtin_key_names();

// The layout's name for a scan code, "" when the key has none.
using SystemKeyNameSource = std::string (*)(int scan);
// The table is filled from `source` on its next use (nullptr: every name empty).
void set_system_key_name_source(SystemKeyNameSource source);
// Interned; "" when the layout has no name for the key.
const char* system_key_name(int scan);

// Case-blind; every white-space character and "_" counts as a blank, character for
// character (runs of blanks are not collapsed).
bool loose_equal(std::string_view a, std::string_view b);

// One copy of `text` that stays valid until the program ends.
const char* intern_name(std::string_view text);

// The replacement defined for `name`, or `name` itself (one step, no chains).
std::string apply_alias(std::string_view name);

// What naming needs to know of an input device.
struct ControlDevice {
  std::string name;
  uint32_t id = 0;  // bits 16..30 of the device's button codes
  int buttons = 0;
  int axes = 0;
};
using DeviceList = std::vector<const ControlDevice*>;

// The instance name without blanks and "."; "#2", "#3" ... appended while another device
// has it.
std::string unique_device_name(std::string_view instance, const DeviceList& devices);
// The id the name hashes to (may be 0).
uint32_t device_name_hash(std::string_view name);
// The hash, stepped past 0 and past the ids `devices` already use; 0 when none is free.
uint32_t assign_device_id(std::string_view name, const DeviceList& devices);

// A resolved button name; `device` indexes the list for a device button, else -1.
struct ButtonRef {
  uint32_t code = 0;
  int device = -1;
};
// Alias, then the special, layout and built-in names (exactly, then loosely), "0x%x"
// scan codes, then "<device>.key[<n>]" or "<device> button <n>".
bool resolve_button(std::string_view name, const DeviceList& devices, ButtonRef* out);
// The name of a code, or nullptr (typed characters and unknown devices have none).
const char* control_name(uint32_t code, const DeviceList& devices);

struct AxisRef {
  int device = -1;  // index in the list
  int axis = 0;
};
// Alias, then "<device>.axis[<n>]" or "<device> axis <n>".
bool resolve_axis(std::string_view name, const DeviceList& devices, AxisRef* out);
// "%.200s axis %d", interned: the name calibration screens list.
const char* axis_display_name(std::string_view device, int axis);

}  // namespace ks
