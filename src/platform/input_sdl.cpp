// Input over SDL2: keys as PC set-1 scan codes, typed characters, the window's mouse
// buttons and close request, joysticks and gamepads as input devices, the cursor
// pseudo-device and axis reads. Names and the event queue are plain code (key_names,
// event_queue); this file feeds them.
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_queue.h"
#include "platform/key_names.h"
#include "platform/vant.h"
#include "platform/vant_input.h"
#include "platform/window_record.h"

namespace {

// ---- keyboard ----------------------------------------------------------------------------

struct ScanPair {
  SDL_Scancode sdl;
  int set1;  // extended (E0-prefixed) keys + 0x100
};

// Where two SDL keys share a set-1 code, the first is the one whose name the layout gives.
constexpr ScanPair kScanPairs[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45},  // Windows reports Pause as 0x45, Num Lock as 0x145
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_SYSREQ, 0x54},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_INTERNATIONAL6, 0x5C},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67}, {SDL_SCANCODE_F17, 0x68}, {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A}, {SDL_SCANCODE_F20, 0x6B}, {SDL_SCANCODE_F21, 0x6C},
    {SDL_SCANCODE_F22, 0x6D}, {SDL_SCANCODE_F23, 0x6E},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_LANG4, 0x77}, {SDL_SCANCODE_LANG3, 0x78},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_COMMA, 0x7E},
    {SDL_SCANCODE_LANG2, 0xF1}, {SDL_SCANCODE_LANG1, 0xF2},
    // Extended keys.
    {SDL_SCANCODE_AUDIOPREV, 0x110}, {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_MUTE, 0x120}, {SDL_SCANCODE_AUDIOMUTE, 0x120},
    {SDL_SCANCODE_CALCULATOR, 0x121}, {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124},
    {SDL_SCANCODE_VOLUMEDOWN, 0x12E}, {SDL_SCANCODE_VOLUMEUP, 0x130},
    {SDL_SCANCODE_AC_HOME, 0x132},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RGUI, 0x15C},
    {SDL_SCANCODE_APPLICATION, 0x15D}, {SDL_SCANCODE_POWER, 0x15E},
    {SDL_SCANCODE_SLEEP, 0x15F},
    {SDL_SCANCODE_AC_SEARCH, 0x165}, {SDL_SCANCODE_AC_BOOKMARKS, 0x166},
    {SDL_SCANCODE_AC_REFRESH, 0x167}, {SDL_SCANCODE_AC_STOP, 0x168},
    {SDL_SCANCODE_AC_FORWARD, 0x169}, {SDL_SCANCODE_AC_BACK, 0x16A},
    {SDL_SCANCODE_COMPUTER, 0x16B}, {SDL_SCANCODE_MAIL, 0x16C},
    {SDL_SCANCODE_MEDIASELECT, 0x16D},
};

// Built once from kScanPairs: to_set1 maps every SDL scancode to its set-1 code or -1, and to_sdl
// maps a set-1 code back to one SDL key, so 0x2B gives SDL_SCANCODE_BACKSLASH, not NONUSHASH.
struct ScanTables {
  std::array<int, SDL_NUM_SCANCODES> to_set1{};
  std::array<SDL_Scancode, ks::kScanCodeCount> to_sdl{};
  ScanTables() {
    to_set1.fill(-1);
    to_sdl.fill(SDL_SCANCODE_UNKNOWN);
    for (const ScanPair& p : kScanPairs) {
      to_set1[static_cast<size_t>(p.sdl)] = p.set1;
      // First entry wins: a later SDL key sharing the code gets only the forward mapping.
      if (to_sdl[static_cast<size_t>(p.set1)] == SDL_SCANCODE_UNKNOWN) {
        to_sdl[static_cast<size_t>(p.set1)] = p.sdl;
      }
    }
  }
};
// A function-local static, so the tables are built on first use and, by C++11 rules, only once
// even if two threads ask at the same moment.
const ScanTables& scan_tables() {
  static const ScanTables tables;
  return tables;
}

int set1_for(SDL_Scancode sc) {
  // Scancodes outside SDL's table map to -1, which on_key treats as no key event.
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return -1;
  return scan_tables().to_set1[static_cast<size_t>(sc)];
}

// The layout's name of a set-1 key: what SDL calls the key the layout puts there.
std::string layout_key_name(int scan) {
  // Codes outside the table, or with no SDL key listed for them, have an empty name.
  if (scan < 0 || scan >= ks::kScanCodeCount) return "";
  const SDL_Scancode sc = scan_tables().to_sdl[static_cast<size_t>(scan)];
  if (sc == SDL_SCANCODE_UNKNOWN) return "";
  const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(sc));
  return name ? name : "";  // copied at once: SDL reuses its buffer for character keys
}

// Keys that Windows also delivers as translated characters; SDL's text input leaves
// control characters out.
int control_character_for(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_DELETE: return 127;
    default: return -1;
  }
}

// Appends the code points of UTF-8 text; malformed bytes are skipped.
void decode_utf8(const char* text, std::vector<uint32_t>* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t cp = 0;
    int extra = 0;
    if (*s < 0x80) {
      cp = *s;
    } else if ((*s & 0xE0) == 0xC0) {
      // Example: "é" arrives as C3 A9; C3 is a two-byte lead giving 0x03, and the continuation
      // adds its low six bits, so (0x03 << 6) | 0x29 = 0xE9.
      cp = *s & 0x1Fu;
      extra = 1;
    } else if ((*s & 0xF0) == 0xE0) {
      cp = *s & 0x0Fu;
      extra = 2;
    } else if ((*s & 0xF8) == 0xF0) {
      cp = *s & 0x07u;
      extra = 3;
    } else {
      // A stray continuation byte, or a lead of five bytes or more, is dropped on its own.
      ++s;
      continue;
    }
    ++s;
    bool ok = true;
    for (int i = 0; i < extra; ++i, ++s) {
      // A bad continuation ends the sequence without consuming that byte, so it is looked at again
      // as a possible lead; a NUL fails this test too, leaving s on the terminator so the outer
      // loop ends.
      if ((*s & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*s & 0x3Fu);
    }
    if (ok) out->push_back(cp);
  }
}

// Milliseconds and back; from_ms(1234) gives 1 s and 234000 us. Only non-negative values reach
// from_ms here, because event_time clamps at zero.
int64_t to_ms(VantTime t) { return static_cast<int64_t>(t.sec) * 1000 + t.usec / 1000; }
VantTime from_ms(int64_t ms) {
  return VantTime{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
}

}  // namespace

// ---- devices -----------------------------------------------------------------------------

struct InputDevice : ks::ControlDevice {
  // Set by add_device; the device's button events are posted into this window's queue.
  PlatformWindow* window = nullptr;
  int open_count = 0;            // AxisHandles open on it
  bool buttons_enabled = false;  // a button of it was looked up by name

  virtual ~InputDevice() = default;
  // Called when one of the device's buttons is looked up by name; its result becomes
  // buttons_enabled, and only enabled devices are polled by next_event or post button events.
  virtual bool enable_buttons() { return true; }
  // Called by vant_open_axis for the first handle; false makes that open fail. close runs when the
  // last handle is released while buttons are not enabled, and in input_close for a device with
  // handles still open.
  virtual bool open() { return true; }
  virtual void close() {}
  virtual int32_t read_axis(int axis) = 0;
  // Posts events for the buttons that changed since they were last seen.
  virtual void poll() {}
};

// What vant_open_axis hands out: the device and the axis index on it, deleted by
// vant_release_axis.
struct AxisHandle {
  InputDevice* device = nullptr;
  int axis = 0;
};

// Per-window input state, created by input_open and reached through window->input until
// input_close deletes it.
struct InputState {
  ks::EventQueue queue;
  std::vector<std::unique_ptr<InputDevice>> devices;  // newest first
  std::vector<const char*> axis_names;                // null-terminated
  bool sticks = false;                                // the joystick subsystem is ours
  // have_offset and sdl_to_vant_ms are kept by event_time alone.
  bool have_offset = false;
  int64_t sdl_to_vant_ms = 0;  // vant_time ms - SDL_GetTicks ms
  VantTime last_returned{0, 0};  // the stamp of the event the last fetch gave
};

namespace {

// Caps applied in attach_stick; axes and buttons past them are not reported.
constexpr int kMaxAxes = 100;
constexpr int kMaxButtons = 500;
// Axis names are handed out as one array; room is kept so that a device plugged in later
// does not move it under a caller.
constexpr size_t kAxisNameRoom = 1024;
// Gamepad buttons in SDL's fixed layout (A, B, X, Y, Back, Guide, Start, sticks, shoulders,
// d-pad, Misc, four paddles, touchpad), kept fixed so stored bindings keep their meaning.
constexpr int kPadButtons = 21;
constexpr int kPadAxes = 6;  // left x, y, right x, y, left trigger, right trigger

// With no input state the event is dropped; a full queue drops it too, since push's result is not
// looked at.
void post(PlatformWindow* window, uint32_t code, bool pressed, VantTime when) {
  if (window && window->input) window->input->queue.push(code, pressed, when);
}

// An SDL event time on the vant_time clock, never later than now. Both are millisecond
// clocks; the offset between them is re-measured and only followed when it moves by more
// than a millisecond, so events of one moment keep their order.
VantTime event_time(InputState& st, uint32_t sdl_ms) {
  const int64_t now = to_ms(vant_time());
  const int64_t offset = now - static_cast<int64_t>(SDL_GetTicks());
  // Example: if now minus SDL_GetTicks measures 5000 and later 5001, 5000 is kept; a reading of
  // 5002 replaces it. An SDL stamp of 100 then maps to 5100 ms.
  if (!st.have_offset || offset > st.sdl_to_vant_ms + 1 || offset < st.sdl_to_vant_ms - 1) {
    st.sdl_to_vant_ms = offset;
    st.have_offset = true;
  }
  // The clamp keeps the stamp from being later than now and from going below zero.
  const int64_t ms = std::clamp<int64_t>(static_cast<int64_t>(sdl_ms) + st.sdl_to_vant_ms, 0, now);
  return from_ms(ms);
}

class CursorDevice : public InputDevice {
 public:
  // Axis 0 is x and any other axis is y, both from the client area's top-left corner and scaled to
  // drawable pixels.
  int32_t read_axis(int axis) override {
    SDL_Window* w = window ? window->sdl : nullptr;
    if (!w) return 0;
    int x = 0;
    int y = 0;
    // With the mouse over this window SDL already gives window-relative coordinates.
    if (SDL_GetMouseFocus() == w) {
      SDL_GetMouseState(&x, &y);
    } else {
      // Outside the window the cursor still has a place relative to the client area.
      int wx = 0;
      int wy = 0;
      SDL_GetGlobalMouseState(&x, &y);
      SDL_GetWindowPosition(w, &wx, &wy);
      x -= wx;
      y -= wy;
    }
    // SDL reports window points; the game works in drawable pixels.
    int ww = 0;
    int wh = 0;
    int pw = 0;
    int ph = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    SDL_GL_GetDrawableSize(w, &pw, &ph);
    // Example: a window 800 points wide with a 1600-pixel drawable turns x = 100 into 200; a zero
    // size on either side leaves x in points.
    if (axis == 0) return ww > 0 && pw > 0 ? static_cast<int32_t>(int64_t{x} * pw / ww) : x;
    return wh > 0 && ph > 0 ? static_cast<int32_t>(int64_t{y} * ph / wh) : y;
  }
};

// The system mouse as a device of relative axes (x, y, wheel) and buttons (left, right,
// middle, back, forward), listed when devices other than joysticks are asked for.
class MouseDevice : public InputDevice {
 public:
  // Accumulated between reads: x and y from motion events, the wheel as notches times 120.
  std::array<int32_t, 3> motion{};
  // The last seen state of each of the five buttons, so a repeat of the same state posts nothing.
  std::array<uint8_t, 5> last{};

  int32_t read_axis(int axis) override {
    int32_t& m = motion[static_cast<size_t>(axis)];
    const int32_t v = m;
    m = 0;  // relative: the motion since the previous read
    return v;
  }
  // Out-of-range buttons, including the -1 given for unmapped SDL buttons, are ignored. A change
  // is recorded even while buttons are disabled, so enabling later does not post a stale edge. The
  // posted code ORs the button index into the device id.
  void on_button(int button, bool down, VantTime when) {
    if (button < 0 || button >= buttons) return;
    uint8_t& seen = last[static_cast<size_t>(button)];
    if (seen == (down ? 1 : 0)) return;
    seen = down ? 1 : 0;
    if (buttons_enabled) post(window, id | static_cast<uint32_t>(button), down, when);
  }
};

// A joystick, or a gamepad read through SDL's game-controller database. Unplugged, it
// stays listed, detached, so handles and stored codes keep working when it comes back.
class StickDevice : public InputDevice {
 public:
  std::string base;  // instance name without blanks and ".", before any "#2"
  SDL_Joystick* joy = nullptr;
  SDL_GameController* pad = nullptr;  // set for a gamepad while attached
  bool gamepad = false;                // read as a gamepad; kept while unplugged
  SDL_JoystickID instance = -1;
  int raw_buttons = 0;  // joystick buttons; each hat adds four after them
  int hats = 0;
  std::vector<uint8_t> last;

  // Closes the SDL handles if the stick is still attached.
  ~StickDevice() override { detach(); }

  bool attached() const { return joy != nullptr; }
  bool is_pad() const { return pad != nullptr; }

  // A gamepad's joystick belongs to its controller, so only the controller is closed when both are
  // set; gamepad stays set so a later replug can still match on it.
  void detach() {
    if (pad) {
      SDL_GameControllerClose(pad);
    } else if (joy) {
      SDL_JoystickClose(joy);
    }
    pad = nullptr;
    joy = nullptr;
    instance = -1;
  }

  // Reads live state: gamepad buttons by SDL's controller button index, joystick buttons below
  // raw_buttons, and above them four directions per hat. Example: with 10 raw buttons, button 13
  // is hat 0, direction 3, left.
  bool button_state(int b) const {
    if (!attached()) return false;
    if (pad) {
      return b < SDL_CONTROLLER_BUTTON_MAX &&
             SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)) != 0;
    }
    if (b < raw_buttons) return SDL_JoystickGetButton(joy, b) != 0;
    const int hat = (b - raw_buttons) / 4;
    return (SDL_JoystickGetHat(joy, hat) & hat_bit(b)) != 0;
  }
  // Hat directions as buttons: up, right, down, left.
  int hat_bit(int b) const {
    static constexpr uint8_t kBits[] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
    return kBits[(b - raw_buttons) % 4];
  }

  void on_button(int b, bool down, VantTime when) {
    if (b < 0 || b >= buttons) return;
    uint8_t& seen = last[static_cast<size_t>(b)];
    if (seen == (down ? 1 : 0)) return;
    seen = down ? 1 : 0;
    if (buttons_enabled) post(window, id | static_cast<uint32_t>(b), down, when);
  }

  // Compares every button with its last seen state and posts each change, all stamped with the
  // time of the poll rather than when the change happened.
  void poll() override {
    if (!attached()) return;
    const VantTime now = vant_time();
    for (int b = 0; b < buttons; ++b) on_button(b, button_state(b), now);
  }

  // Gamepad axes follow SDL's controller axis order, as kPadAxes lists; -32768 is raised to -32767
  // so the range is the same both ways.
  int32_t read_axis(int axis) override {
    if (!attached()) return 0;
    const int v = pad ? SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis))
                      : SDL_JoystickGetAxis(joy, axis);
    return std::max(v, -32767);
  }
};

// Raw pointers in the same newest-first order, so an index into the list is also an index into
// st.devices.
ks::DeviceList device_list(const InputState& st) {
  ks::DeviceList list;
  list.reserve(st.devices.size());
  for (const auto& d : st.devices) list.push_back(d.get());
  return list;
}

// Name and id are chosen against the devices already listed, before this one goes in at the front;
// that front insert moves every earlier device up by one index.
void add_device(PlatformWindow* window, std::unique_ptr<InputDevice> device,
                std::string_view instance) {
  InputState& st = *window->input;
  const ks::DeviceList list = device_list(st);
  device->window = window;
  device->name = ks::unique_device_name(instance, list);
  device->id = ks::assign_device_id(device->name, list);
  st.devices.insert(st.devices.begin(), std::move(device));
}

// Each axis name is added once to the shared array, before its null terminator; once kAxisNameRoom
// entries are reached nothing more is added, so the reserved storage is never reallocated and
// pointers from vant_axis_names keep pointing at it.
void add_absolute_axes(InputState& st, const InputDevice& d) {
  for (int a = 0; a < d.axes; ++a) {
    vant_log("axis %d is %s\n", a, "absolute");
    const char* name = ks::axis_display_name(d.name, a);
    vant_log("Adding axis \"%s\"\n", name);
    // The search stops short of the null terminator; std::find on const char* compares pointers,
    // not text.
    const bool listed =
        std::find(st.axis_names.begin(), st.axis_names.end() - 1, name) != st.axis_names.end() - 1;
    if (!listed && st.axis_names.size() < kAxisNameRoom) st.axis_names.insert(st.axis_names.end() - 1, name);
  }
}

// Only attached sticks match, and pad separates joystick events from gamepad events, so a
// gamepad's raw joystick button events find no device.
StickDevice* find_stick(InputState& st, SDL_JoystickID instance, bool pad) {
  for (const auto& d : st.devices) {
    auto* s = dynamic_cast<StickDevice*>(d.get());
    if (s && s->attached() && s->instance == instance && s->is_pad() == pad) return s;
  }
  return nullptr;
}

// Opens the joystick at `index` (a gamepad when SDL's database knows it) and lists it, or
// gives a detached device of the same name and shape back its hardware.
void attach_stick(PlatformWindow* window, int index) {
  InputState& st = *window->input;
  // SDL's instance id names this connection; if an attached device already has it, this add is a
  // repeat and is ignored.
  const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
  for (const auto& d : st.devices) {
    auto* s = dynamic_cast<StickDevice*>(d.get());
    if (s && s->attached() && s->instance == instance) return;  // already listed
  }
  // A gamepad's joystick handle comes from its controller rather than a second open.
  SDL_GameController* pad = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
  SDL_Joystick* joy = pad ? SDL_GameControllerGetJoystick(pad) : SDL_JoystickOpen(index);
  if (!joy) {
    const char* n = SDL_JoystickNameForIndex(index);
    vant_log("Can't create \"%s\"\n", n ? n : "?");
    vant_log("%s\n", SDL_GetError());
    if (pad) SDL_GameControllerClose(pad);
    return;
  }
  const char* joy_name = SDL_JoystickName(joy);
  const char* pad_name = pad ? SDL_GameControllerName(pad) : nullptr;
  // Gamepads are named by SDL's controller name and joysticks by the joystick name; the logged
  // product is the joystick name for a gamepad and the GUID string otherwise.
  std::string instance_name = pad ? (pad_name ? pad_name : "") : (joy_name ? joy_name : "");
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy), guid, sizeof guid);
  const std::string product = pad ? (joy_name ? joy_name : guid) : guid;

  auto dev = std::make_unique<StickDevice>();
  dev->joy = joy;
  dev->pad = pad;
  dev->gamepad = pad != nullptr;
  dev->instance = SDL_JoystickInstanceID(joy);
  // Gamepads always get the fixed button and axis shape; joysticks get what SDL counts, with a
  // negative count taken as zero.
  if (pad) {
    dev->buttons = kPadButtons;
    dev->axes = kPadAxes;
  } else {
    dev->raw_buttons = std::max(SDL_JoystickNumButtons(joy), 0);
    dev->hats = std::max(SDL_JoystickNumHats(joy), 0);
    dev->buttons = dev->raw_buttons + 4 * dev->hats;
    dev->axes = std::max(SDL_JoystickNumAxes(joy), 0);
  }
  if (dev->axes > kMaxAxes) {
    vant_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
             ("axis " + std::to_string(kMaxAxes)).c_str());
    dev->axes = kMaxAxes;
  }
  if (dev->buttons > kMaxButtons) {
    vant_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n",
             ("button " + std::to_string(kMaxButtons)).c_str());
    dev->buttons = kMaxButtons;
  }
  vant_log("%s (%s)\n", instance_name.c_str(), product.c_str());
  // A device with neither buttons nor axes is not listed; dev goes out of scope here and its
  // destructor closes the handles.
  if (dev->buttons == 0 && dev->axes == 0) {
    vant_log("Ignoring Dunsel device\n");
    return;  // the destructor closes it
  }
  // Seeded with the current state, so buttons already held at plug-in post no press on the first
  // poll.
  dev->last.assign(static_cast<size_t>(dev->buttons), 0);
  for (int b = 0; b < dev->buttons; ++b) {
    dev->last[static_cast<size_t>(b)] = dev->button_state(b) ? 1 : 0;
  }
  std::string base;
  // Example: "Pad 2.0 X" becomes "Pad20X"; a name left empty falls back to "Joystick".
  for (const char c : instance_name) {
    if (c != '.' && !SDL_isspace(static_cast<unsigned char>(c))) base += c;
  }
  if (base.empty()) base = "Joystick";
  dev->base = base;

  // Plugged back in: the oldest detached device of the same name and shape takes it.
  for (auto it = st.devices.rbegin(); it != st.devices.rend(); ++it) {
    auto* s = dynamic_cast<StickDevice*>(it->get());
    if (!s || s->attached() || s->base != base || s->buttons != dev->buttons ||
        s->axes != dev->axes || s->gamepad != dev->gamepad ||
        s->raw_buttons != dev->raw_buttons) {
      continue;
    }
    s->joy = dev->joy;
    s->pad = dev->pad;
    s->instance = dev->instance;
    s->last = dev->last;
    dev->joy = nullptr;
    dev->pad = nullptr;
    vant_log("%s is back\n", s->name.c_str());
    return;
  }
  // The reference is taken before the move so the axes can be added from the device st.devices now
  // owns.
  StickDevice& d = *dev;
  add_device(window, std::move(dev), base);
  add_absolute_axes(st, d);
}

// Detaching keeps the device listed, with its name, id and shape, for attach_stick to hand back to
// a returning stick.
void detach_stick(PlatformWindow* window, SDL_JoystickID instance) {
  for (const auto& d : window->input->devices) {
    auto* s = dynamic_cast<StickDevice*>(d.get());
    if (s && s->attached() && s->instance == instance) {
      vant_log("%s removed\n", s->name.c_str());
      s->detach();
      return;
    }
  }
}

// Defines the cursor aliases once per run, and the mouse and joystick aliases once per run when
// system devices are on.
void define_default_aliases(bool devices) {
  static bool defined_cursor = false;
  static bool defined_devices = false;
  struct Alias {
    const char* name;
    const char* replacement;
  };
  static constexpr Alias kCursor[] = {
      {"cursor-x", "cursor.axis[0]"},   {"cursor-y", "cursor.axis[1]"},
      {"cursor-left", "Mouse Left"},    {"cursor-middle", "Mouse Middle"},
      {"cursor-right", "Mouse Right"},
  };
  static constexpr Alias kDevices[] = {
      {"mouse-x", "Mouse.axis[0]"},           {"mouse-y", "Mouse.axis[1]"},
      {"mouse-left", "Mouse.key[0]"},         {"mouse-right", "Mouse.key[1]"},
      {"mouse-middle", "Mouse.key[2]"},       {"joystick-a-x", "Joystick1.axis[0]"},
      {"joystick-a-y", "Joystick1.axis[1]"},  {"joystick-a-1", "Joystick1.key[0]"},
      {"joystick-a-2", "Joystick1.key[1]"},   {"joystick-b-x", "Joystick2.axis[0]"},
      {"joystick-b-y", "Joystick2.axis[1]"},  {"joystick-b-1", "Joystick2.key[0]"},
      {"joystick-b-2", "Joystick2.key[1]"},
  };
  // Aliases live for the whole run; a second window must not log them all as refused.
  if (!defined_cursor) {
    for (const Alias& a : kCursor) vant_add_alias(a.name, a.replacement);
    defined_cursor = true;
  }
  if (devices && !defined_devices) {
    for (const Alias& a : kDevices) vant_add_alias(a.name, a.replacement);
    defined_devices = true;
  }
}

MouseDevice* find_mouse(InputState& st) {
  for (const auto& d : st.devices) {
    if (auto* m = dynamic_cast<MouseDevice*>(d.get())) return m;
  }
  return nullptr;
}

// Set-1 codes are posted offset by kVantKeyBase; an SDL key without a set-1 code posts no key
// event but may still post its control character.
void on_key(PlatformWindow* window, const SDL_KeyboardEvent& key) {
  InputState& st = *window->input;
  const VantTime when = event_time(st, key.timestamp);
  const bool down = key.type == SDL_KEYDOWN;
  const int scan = set1_for(key.keysym.scancode);
  if (scan >= 0) post(window, kVantKeyBase + static_cast<uint32_t>(scan), down, when);
  // Auto-repeat comes as further key-down events, each with its character again.
  if (down) {
    const int ch = control_character_for(key.keysym.scancode);
    if (ch >= 0) post(window, static_cast<uint32_t>(ch), true, when);
  }
}

}  // namespace

// ---- between the window and input halves -------------------------------------------------

InputState* input_open(PlatformWindow* window) {
  // The axis name array starts as its null terminator alone, with its full room reserved up front.
  auto* st = new InputState;
  st->axis_names.reserve(kAxisNameRoom);
  st->axis_names.push_back(nullptr);
  window->input = st;
  ks::set_system_key_name_source(layout_key_name);

  // The dinput flag turns joysticks, gamepads and the system mouse on or off, and dinputsticksonly
  // leaves the mouse out; the cursor device is added either way.
  const bool system_devices = vant_option_flag("dinput", 1) != 0;
  if (!system_devices) {
    vant_log("DirectInput disabled\n");
  } else if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    vant_log("Can't open direct input library\n");
    vant_log("%s\n", SDL_GetError());
  } else {
    st->sticks = true;
    SDL_JoystickEventState(SDL_ENABLE);
    SDL_GameControllerEventState(SDL_ENABLE);
    const int count = SDL_NumJoysticks();
    // Sticks present now are attached here; later ones arrive as SDL_JOYDEVICEADDED events.
    for (int i = 0; i < count; ++i) attach_stick(window, i);
  }
  if (system_devices && vant_option_flag("dinputsticksonly", 1) == 0) {
    auto mouse = std::make_unique<MouseDevice>();
    mouse->buttons = 5;
    mouse->axes = 3;
    vant_log("%s (%s)\n", "Mouse", "System mouse");
    for (int a = 0; a < mouse->axes; ++a) vant_log("axis %d is %s\n", a, "relative");
    add_device(window, std::move(mouse), "Mouse");
  }
  // Added last, so it stands first in the newest-first list.
  auto cursor = std::make_unique<CursorDevice>();
  cursor->axes = 2;
  add_device(window, std::move(cursor), "cursor");
  define_default_aliases(system_devices);
  // Needed for SDL_TEXTINPUT, which carries the typed characters.
  SDL_StartTextInput();
  return st;
}

void input_close(PlatformWindow* window) {
  if (!window || !window->input) return;
  InputState* st = window->input;
  vant_log("Closing input devices\n");
  SDL_StopTextInput();
  // Devices are destroyed front to back, each with open handles closed first; stick destructors
  // close their SDL handles before the joystick subsystem is quit below.
  while (!st->devices.empty()) {
    std::unique_ptr<InputDevice> d = std::move(st->devices.front());
    st->devices.erase(st->devices.begin());
    vant_log("Killing %s\n", d->name.c_str());
    if (d->open_count > 0) d->close();
  }
  // Quit only when input_open's init succeeded, matching that one init.
  if (st->sticks) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  delete st;
  window->input = nullptr;
}

// True for every event type taken as input, whether acted on or deliberately passed over; false
// leaves the event to the caller.
bool input_on_sdl_event(PlatformWindow* window, const SDL_Event& event) {
  if (!window || !window->input) return false;
  InputState& st = *window->input;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      on_key(window, event.key);
      return true;
    case SDL_TEXTINPUT: {
      const VantTime when = event_time(st, event.text.timestamp);
      std::vector<uint32_t> chars;
      decode_utf8(event.text.text, &chars);
      // The game's characters are single bytes; Latin-1 is what maps onto them.
      for (const uint32_t c : chars) {
        if (c <= 0xFF) post(window, c, true, when);
      }
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const VantTime when = event_time(st, event.button.timestamp);
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      // Left, middle and right also post the window's own mouse codes, apart from the Mouse
      // device.
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: post(window, kVantMouseLeft, down, when); break;
        case SDL_BUTTON_MIDDLE: post(window, kVantMouseMiddle, down, when); break;
        case SDL_BUTTON_RIGHT: post(window, kVantMouseRight, down, when); break;
        default: break;
      }
      if (MouseDevice* m = find_mouse(st)) {
        static constexpr int kOrder[] = {-1, 0, 2, 1, 3, 4};  // SDL 1..5 -> left, right, middle
        // An unknown 0 and buttons 6 and up become -1, which on_button ignores.
        const int b = event.button.button < 6 ? kOrder[event.button.button] : -1;
        m->on_button(b, down, when);
      }
      return true;
    }
    case SDL_MOUSEMOTION:
      if (MouseDevice* m = find_mouse(st)) {
        m->motion[0] += event.motion.xrel;
        m->motion[1] += event.motion.yrel;
      }
      return true;
    case SDL_MOUSEWHEEL:
      if (MouseDevice* m = find_mouse(st)) {
        m->motion[2] += event.wheel.y * 120;  // one notch is 120, as Windows counts it
      }
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Joystick button events reach only plain joysticks; a gamepad's buttons come from the
      // controller events.
      if (StickDevice* s = find_stick(st, event.jbutton.which, false)) {
        s->on_button(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN,
                     event_time(st, event.jbutton.timestamp));
      }
      return true;
    case SDL_JOYHATMOTION:
      if (StickDevice* s = find_stick(st, event.jhat.which, false)) {
        const VantTime when = event_time(st, event.jhat.timestamp);
        // Hat h's four buttons start at raw_buttons + 4h; each direction is set from the hat
        // value, so a diagonal presses two. Example: with 10 raw buttons, hat 1 uses buttons 14 to
        // 17.
        const int first = s->raw_buttons + 4 * event.jhat.hat;
        for (int i = 0; i < 4; ++i) {
          s->on_button(first + i, (event.jhat.value & s->hat_bit(first + i)) != 0, when);
        }
      }
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (StickDevice* s = find_stick(st, event.cbutton.which, true)) {
        s->on_button(event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN,
                     event_time(st, event.cbutton.timestamp));
      }
      return true;
    case SDL_JOYDEVICEADDED:
      if (st.sticks) attach_stick(window, event.jdevice.which);
      return true;
    case SDL_JOYDEVICEREMOVED:
      if (st.sticks) detach_stick(window, event.jdevice.which);
      return true;
    // Axes are read on demand through read_axis, so their motion events need nothing here.
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERDEVICEADDED:    // handled as the joystick it also is
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_TEXTEDITING:
      return true;
    case SDL_QUIT:
      // The close button asks; closing is the game's decision.
      post(window, kVantClose, true, vant_time());
      return true;
    default:
      return false;
  }
}

// ---- events, controls and axes -----------------------------------------------------------

namespace {

// Only devices with a button looked up by name are polled here.
void poll_enabled_devices(InputState& st) {
  for (const auto& d : st.devices) {
    if (d->buttons_enabled) d->poll();
  }
}

// Pumps the window first so fresh SDL events are queued; if nothing qualifies, enabled devices are
// polled and the queue is tried once more. With a limit, only events stamped no later than it are
// given.
bool next_event(PlatformWindow* window, const VantTime* limit, uint32_t* code, bool* pressed) {
  if (!window || !window->input) return false;
  window_pump(window);
  InputState& st = *window->input;
  ks::InputEvent e;
  // One rule for both tries: pop_until when a limit is given, plain pop otherwise.
  auto pop = [&] { return limit ? st.queue.pop_until(*limit, &e) : st.queue.pop(&e); };
  if (!pop()) {
    poll_enabled_devices(st);
    if (!pop()) return false;
  }
  if (code) *code = e.code;
  if (pressed) *pressed = e.pressed;
  // Kept for vant_last_event_time.
  st.last_returned = e.when;
  return true;
}

}  // namespace

bool vant_next_event(PlatformWindow* window, uint32_t* code, bool* pressed) {
  return next_event(window, nullptr, code, pressed);
}

bool vant_next_event_until(PlatformWindow* window, long sec, long usec, uint32_t* code,
                           bool* pressed) {
  const VantTime limit{sec, usec};
  return next_event(window, &limit, code, pressed);
}

VantTime vant_last_event_time(PlatformWindow* window) {
  return window && window->input ? window->input->last_returned : VantTime{0, 0};
}

void vant_post_event(PlatformWindow* window, uint32_t code, bool pressed, VantTime when) {
  post(window, code, pressed, when);
}

bool vant_lookup_button(PlatformWindow* window, const char* name, uint32_t* code) {
  if (!name) return false;
  InputState* st = window ? window->input : nullptr;
  const ks::DeviceList list = st ? device_list(*st) : ks::DeviceList{};
  ks::ButtonRef ref;
  if (!ks::resolve_button(name, list, &ref)) return false;
  // A negative ref.device names no device; otherwise the lookup also turns on that device's button
  // events.
  if (ref.device >= 0) {
    // ref.device indexes st->devices in the order device_list gave.
    InputDevice& d = *st->devices[static_cast<size_t>(ref.device)];
    d.buttons_enabled = d.enable_buttons();
  }
  if (code) *code = ref.code;
  return true;
}

const char* vant_button_name(PlatformWindow* window, uint32_t code) {
  InputState* st = window ? window->input : nullptr;
  // Without input state, names are resolved against an empty device list.
  return ks::control_name(code, st ? device_list(*st) : ks::DeviceList{});
}

AxisHandle* vant_open_axis(PlatformWindow* window, const char* name) {
  if (!name || !window || !window->input) return nullptr;
  InputState& st = *window->input;
  ks::AxisRef ref;
  if (!ks::resolve_axis(name, device_list(st), &ref)) return nullptr;
  InputDevice* d = st.devices[static_cast<size_t>(ref.device)].get();
  // Only the first handle calls open; a failing open gives null and leaves open_count at zero.
  if (d->open_count == 0 && !d->open()) return nullptr;
  ++d->open_count;
  return new AxisHandle{d, ref.axis};
}

int32_t vant_read_axis(AxisHandle* axis) {
  if (!axis || !axis->device) return 0;
  // Polls before reading, so an axis read also posts the device's button changes, though on_button
  // still posts only while buttons are enabled.
  axis->device->poll();
  return axis->device->read_axis(axis->axis);
}

void vant_release_axis(AxisHandle* axis) {
  if (!axis) return;
  InputDevice* d = axis->device;
  // The last handle closes the device unless its buttons are enabled, which keeps it in use for
  // events.
  if (d && --d->open_count == 0 && !d->buttons_enabled) d->close();
  delete axis;
}

const char* const* vant_axis_names(PlatformWindow* window) {
  // Callers get a null-terminated array either way; with no input state it is this empty one.
  static const char* const kNone[] = {nullptr};
  if (!window || !window->input) return kNone;
  return window->input->axis_names.data();
}
