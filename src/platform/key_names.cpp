/*
 * Turns the text names of keys, mouse buttons, the close request, device buttons and device axes
 * into control codes, and codes back into names. A lookup first rewrites the name through the
 * alias table once, then searches the special names, the layout names and the built-in names, and
 * only then tries the hex and device forms. The layout names are fetched from an installed source
 * function on first use and cached. Every name handed out as a raw pointer is interned in a table
 * that is never freed. Each shared table has its own mutex; the layout cache takes the intern lock
 * while it holds its own.
 */
#include "platform/key_names.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "platform/vant.h"
#include "platform/vant_input.h"

namespace ks {
namespace {

// Names for codes outside the keyboard range; control_name checks these before anything else.
struct SpecialName {
  const char* name;
  uint32_t code;
};
constexpr SpecialName kSpecialNames[] = {
    {"Close", kVantClose},
    {"Mouse Left", kVantMouseLeft},
    {"Mouse Middle", kVantMouseMiddle},
    {"Mouse Right", kVantMouseRight},
};

// Several names may share a scan code, such as "Space" and " ", and the reverse lookup returns the
// first one listed. Extended keys carry +0x100.
constexpr BuiltinKeyName kBuiltinNames[] = {
    {"Esc", 0x01},
    {"0", 0x0B}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05},
    {"5", 0x06}, {"6", 0x07}, {"7", 0x08}, {"8", 0x09}, {"9", 0x0A},
    {"A", 0x1E}, {"B", 0x30}, {"C", 0x2E}, {"D", 0x20}, {"E", 0x12}, {"F", 0x21},
    {"G", 0x22}, {"H", 0x23}, {"I", 0x17}, {"J", 0x24}, {"K", 0x25}, {"L", 0x26},
    {"M", 0x32}, {"N", 0x31}, {"O", 0x18}, {"P", 0x19}, {"Q", 0x10}, {"R", 0x13},
    {"S", 0x1F}, {"T", 0x14}, {"U", 0x16}, {"V", 0x2F}, {"W", 0x11}, {"X", 0x2D},
    {"Y", 0x15}, {"Z", 0x2C},
    {"-", 0x0C}, {"=", 0x0D}, {"[", 0x1A}, {"]", 0x1B}, {";", 0x27}, {"'", 0x28},
    {"`", 0x29}, {"\\", 0x2B}, {",", 0x33}, {".", 0x34}, {"/", 0x35},
    {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Enter", 0x1C}, {"Left Ctrl", 0x1D},
    {"Left Shift", 0x2A}, {"Right Shift", 0x36}, {"Space", 0x39}, {" ", 0x39},
    {"Caps Lock", 0x3A},
    {"Right Ctrl", 0x11D}, {"Insert", 0x152}, {"Delete", 0x153}, {"Home", 0x147},
    {"End", 0x14F}, {"Page Up", 0x149}, {"Page Down", 0x151}, {"Up", 0x148},
    {"Down", 0x150}, {"Left", 0x14B}, {"Right", 0x14D},
    {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40},
    {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"F11", 0x57}, {"F12", 0x58},
    {"Pause", 0x45}, {"Num Lock", 0x145}, {"Keypad /", 0x135}, {"Keypad *", 0x37},
    {"Keypad -", 0x4A}, {"Keypad 7", 0x47}, {"Keypad 8", 0x48}, {"Keypad 9", 0x49},
    {"Keypad +", 0x4E}, {"Keypad 4", 0x4B}, {"Keypad 5", 0x4C}, {"Keypad 6", 0x4D},
    {"Keypad 1", 0x4F}, {"Keypad 2", 0x50}, {"Keypad 3", 0x51}, {"Keypad Enter", 0x11C},
    {"Keypad 0", 0x52}, {"Keypad .", 0x53},
};
// Adding or removing an entry needs this count changed too.
static_assert(std::size(kBuiltinNames) == 98);

// Handed-out names live here until the program ends; set nodes never move.
struct InternTable {
  std::mutex lock;
  // The transparent comparator lets find take a string_view without building a std::string.
  std::set<std::string, std::less<>> names;
};
InternTable& intern_table() {
  static auto* table = new InternTable;  // never destroyed: names outlive static teardown
  return *table;
}

// The lazy cache behind system_key_name. After a fill, every entry is an interned name or "" and
// is never null.
struct SystemNames {
  std::mutex lock;
  SystemKeyNameSource source = nullptr;
  // Cleared by set_system_key_name_source so the next read asks the new source again.
  bool filled = false;
  std::array<const char*, kScanCodeCount> names{};
};
SystemNames& system_names() {
  static auto* names = new SystemNames;
  return *names;
}

struct AliasTable {
  std::mutex lock;
  // Searched in order; vant_add_alias keeps at most one pair per name.
  std::vector<std::pair<std::string, std::string>> pairs;
};
AliasTable& alias_table() {
  static auto* table = new AliasTable;
  return *table;
}

// Maps "page_up" and "Page Up" to the same characters, one for one.
char loose_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isspace(u) || c == '_') return ' ';
  return static_cast<char>(std::tolower(u));
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A keyboard, special or "0x%x" code for a name (steps after the alias).
bool key_code_for(std::string_view name, uint32_t* code) {
  using Match = bool (*)(std::string_view, std::string_view);
  const Match exact = [](std::string_view a, std::string_view b) { return a == b; };
  // Two passes over all three tables: every exact match is tried before any loose one. So "close"
  // fails the exact pass and then matches "Close" in the loose pass.
  for (const Match match : {exact, &loose_equal}) {
    for (const SpecialName& s : kSpecialNames) {
      if (match(name, s.name)) {
        *code = s.code;
        return true;
      }
    }
    for (int scan = 0; scan < kScanCodeCount; ++scan) {
      const char* sys = system_key_name(scan);
      // A key the layout leaves unnamed is not named by the empty text.
      if (*sys != '\0' && match(name, sys)) {
        *code = kVantKeyBase + static_cast<uint32_t>(scan);
        return true;
      }
    }
    for (const BuiltinKeyName& b : kBuiltinNames) {
      if (match(name, b.name)) {
        *code = kVantKeyBase + static_cast<uint32_t>(b.scan);
        return true;
      }
    }
  }
  // Hex fallback: "0x1d" gives 0x101D. It needs at least one digit and a lowercase "0x". The bound
  // check during accumulation also keeps the value from overflowing; "0x200" reaches 512 and
  // fails.
  if (name.size() > 2 && name.substr(0, 2) == "0x") {
    uint32_t value = 0;
    for (const char c : name.substr(2)) {
      const auto u = static_cast<unsigned char>(c);
      if (!std::isxdigit(u)) return false;
      const uint32_t digit = std::isdigit(u) ? uint32_t(c - '0') : uint32_t(std::tolower(u) - 'a' + 10);
      value = value * 16 + digit;
      if (value >= kScanCodeCount) return false;
    }
    *code = kVantKeyBase + value;
    return true;
  }
  return false;
}

// A decimal number as "%d" reads it: leading white space, an optional sign, digits.
bool read_int(std::string_view text, size_t* pos, long* value) {
  size_t p = *pos;
  while (p < text.size() && is_space(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  const size_t digits = p;
  long v = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
    // Stops long overflow: a number is refused once the value read so far passes a million, so
    // "12345678" fails before its last digit.
    if (v > 1000000) return false;  // far past any button or axis
    v = v * 10 + (text[p++] - '0');
  }
  // No digits, as in "-" or "", fails and leaves *pos untouched.
  if (p == digits) return false;
  *value = negative ? -v : v;
  *pos = p;
  return true;
}

// "<device>.<kind>[<n>]" or "<device> <word> <n>" (kind "key" / word "button", or "axis"
// for both).
bool parse_device_control(std::string_view name, std::string_view kind, std::string_view word,
                          std::string* device, long* number) {
  // The device is the text before the first dot, and a leading dot is refused. Once a dot is
  // present the spaced form is never tried.
  const size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot > 0) {
    std::string_view rest = name.substr(dot + 1);
    if (rest.substr(0, kind.size()) == kind && rest.size() > kind.size() &&
        rest[kind.size()] == '[') {
      size_t pos = kind.size() + 1;
      // read_int skips blanks and takes a sign inside the brackets. "Pad.key[ 3]" parses and
      // "Pad.key[-1]" parses, but the callers reject a negative number. The ']' must be the last
      // character.
      if (read_int(rest, &pos, number) && pos + 1 == rest.size() && rest[pos] == ']') {
        *device = std::string(name.substr(0, dot));
        return true;
      }
    }
    return false;
  }
  // Spaced form: the first blank-delimited token is the device. read_int skips blanks before the
  // number, so "Pad button3" parses as well, and trailing blanks are allowed.
  size_t pos = 0;
  while (pos < name.size() && is_space(name[pos])) ++pos;
  const size_t start = pos;
  while (pos < name.size() && !is_space(name[pos])) ++pos;
  if (pos == start) return false;
  const std::string_view dev = name.substr(start, pos - start);
  while (pos < name.size() && is_space(name[pos])) ++pos;
  // The word is compared case-sensitively, unlike loose key names.
  if (name.substr(pos, word.size()) != word) return false;
  pos += word.size();
  if (!read_int(name, &pos, number)) return false;
  while (pos < name.size() && is_space(name[pos])) ++pos;
  if (pos != name.size()) return false;
  *device = std::string(dev);
  return true;
}

// First exact name match, or -1 when none.
int find_device(const std::string& name, const DeviceList& devices) {
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i]->name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::span<const BuiltinKeyName> builtin_key_names() { return kBuiltinNames; }

void set_system_key_name_source(SystemKeyNameSource source) {
  SystemNames& s = system_names();
  std::lock_guard<std::mutex> hold(s.lock);
  s.source = source;
  s.filled = false;
}

const char* system_key_name(int scan) {
  // An out-of-range scan code returns "" without taking the lock.
  if (scan < 0 || scan >= kScanCodeCount) return "";
  SystemNames& s = system_names();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.filled) {
    for (int i = 0; i < kScanCodeCount; ++i) {
      // With no source, every one of the kScanCodeCount entries becomes "".
      const char* name = s.source ? intern_name(s.source(i)) : nullptr;
      s.names[static_cast<size_t>(i)] = name ? name : "";
    }
    s.filled = true;
  }
  return s.names[static_cast<size_t>(scan)];
}

bool loose_equal(std::string_view a, std::string_view b) {
  // Runs of blanks are not collapsed, so the lengths must match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (loose_char(a[i]) != loose_char(b[i])) return false;
  }
  return true;
}

const char* intern_name(std::string_view text) {
  InternTable& t = intern_table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.names.find(text);
  // Inserts only on a miss. Set nodes do not move, so the returned c_str stays valid.
  if (it == t.names.end()) it = t.names.emplace(text).first;
  return it->c_str();
}

std::string apply_alias(std::string_view name) {
  AliasTable& t = alias_table();
  std::lock_guard<std::mutex> hold(t.lock);
  // The replacement is returned as it is and not looked up again.
  for (const auto& [from, to] : t.pairs) {
    if (from == name) return to;
  }
  return std::string(name);
}

std::string unique_device_name(std::string_view instance, const DeviceList& devices) {
  std::string base;
  for (const char c : instance) {
    // Blanks and dots are dropped so a device name cannot hold the separators that
    // parse_device_control splits on. "My Pad" becomes "MyPad", then "MyPad#2" if that name is
    // taken.
    if (!is_space(c) && c != '.') base += c;
  }
  std::string name = base;
  for (int n = 2; find_device(name, devices) >= 0; ++n) name = base + "#" + std::to_string(n);
  return name;
}

uint32_t device_name_hash(std::string_view name) {
  // Even-index characters are summed into 16 bits and odd-index ones into 8 bits, both wrapping.
  // For "AB": 65 + 256*66 = 0x4241, masked to 15 bits and shifted up to 0x42410000.
  uint16_t first = 0;  // first character of each pair
  uint8_t second = 0;  // second character of each pair
  for (size_t i = 0; i < name.size(); i += 2) {
    first = static_cast<uint16_t>(first + static_cast<unsigned char>(name[i]));
    if (i + 1 < name.size()) {
      second = static_cast<uint8_t>(second + static_cast<unsigned char>(name[i + 1]));
    }
  }
  return ((static_cast<uint32_t>(first) + 256u * second) & 0x7FFFu) << 16;
}

uint32_t assign_device_id(std::string_view name, const DeviceList& devices) {
  uint32_t id = device_name_hash(name);
  // Id 0 counts as taken, because codes with zero device bits are keys or typed characters. There
  // are only 32767 nonzero ids, so the loop visits them all before it gives up and returns 0.
  for (int tries = 0; tries < 65535; ++tries) {
    bool taken = id == 0;
    for (const ControlDevice* d : devices) taken = taken || d->id == id;
    if (!taken) return id;
    // Steps one unit in bits 16..30. 0x7FFF0000 wraps to 0, which is taken, so the next try is
    // 0x10000.
    id = (id + 0x10000u) & 0x7FFF0000u;
  }
  return 0;
}

bool resolve_button(std::string_view name, const DeviceList& devices, ButtonRef* out) {
  const std::string real = apply_alias(name);
  uint32_t code = 0;
  // Key names are tried before device forms.
  if (key_code_for(real, &code)) {
    *out = ButtonRef{code, -1};
    return true;
  }
  std::string device;
  long number = 0;
  if (!parse_device_control(real, "key", "button", &device, &number)) return false;
  const int index = find_device(device, devices);
  // The button number must fit in bits 0..7 of the code.
  if (index < 0 || number < 0 || number > 255) return false;
  const ControlDevice& d = *devices[static_cast<size_t>(index)];
  // A device with id 0 cannot have buttons resolved, since the code would look like a key or a
  // typed character.
  if (number >= d.buttons || d.id == 0) return false;
  *out = ButtonRef{d.id | static_cast<uint32_t>(number), index};
  return true;
}

const char* control_name(uint32_t code, const DeviceList& devices) {
  for (const SpecialName& s : kSpecialNames) {
    if (s.code == code) return s.name;
  }
  // Codes outside the keyboard range are named by their device bits.
  if (code < kVantKeyBase || code >= kVantKeyBase + kScanCodeCount) {
    const uint32_t id = code & 0x7FFF0000u;
    if (id == 0) return nullptr;  // typed characters have no name
    for (const ControlDevice* d : devices) {
      if (d->id == id) {
        char text[1100];
        // The %.1000s precision keeps the text inside the buffer. The button number is the code's
        // low byte.
        std::snprintf(text, sizeof text, "%.1000s button %d", d->name.c_str(),
                      static_cast<int>(code & 0xFF));
        return intern_name(text);
      }
    }
    return nullptr;
  }
  const int scan = static_cast<int>(code - kVantKeyBase);
  const char* sys = system_key_name(scan);
  // The layout name is preferred over the built-in one, the same order a lookup uses.
  if (*sys != '\0') return sys;
  for (const BuiltinKeyName& b : kBuiltinNames) {
    if (b.scan == scan) return b.name;
  }
  char text[16];
  // The fallback name reads back through key_code_for's hex branch.
  std::snprintf(text, sizeof text, "0x%x", scan);
  return intern_name(text);
}

bool resolve_axis(std::string_view name, const DeviceList& devices, AxisRef* out) {
  const std::string real = apply_alias(name);
  std::string device;
  long number = 0;
  if (!parse_device_control(real, "axis", "axis", &device, &number)) return false;
  const int index = find_device(device, devices);
  // The axis number must be below the device's axis count.
  if (index < 0 || number < 0 || number >= devices[static_cast<size_t>(index)]->axes) {
    return false;
  }
  *out = AxisRef{index, static_cast<int>(number)};
  return true;
}

const char* axis_display_name(std::string_view device, int axis) {
  char text[260];
  // The device name is cut at 200 characters. Interning makes repeated calls return the same
  // pointer.
  std::snprintf(text, sizeof text, "%.200s axis %d", std::string(device).c_str(), axis);
  return intern_name(text);
}

}  // namespace ks

// Null arguments are refused. When a name already has an alias, the first replacement is kept and
// the new one is only logged.
bool vant_add_alias(const char* name, const char* replacement) {
  if (!name || !replacement) return false;
  ks::AliasTable& t = ks::alias_table();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    bool taken = false;
    for (const auto& pair : t.pairs) taken = taken || pair.first == name;
    if (!taken) {
      t.pairs.emplace_back(name, replacement);
      return true;
    }
  }
  // The message is logged after the lock is released.
  vant_log("Second alias for '%s' ('%s') ignored\n", name, replacement);
  return false;
}
