// The input side of the platform layer (game only; links SDL2): one stream of timestamped
// events with 32-bit control codes, the names of every key, button and axis, and axis reads.
//
// Codes: 0..255 typed characters (pressed only); 0x1000 + PC set-1 scan code (+0x100 for
// the extended keys) keyboard keys; 0x2000..0x2002 window mouse buttons left, middle,
// right; 0xDEAD the window's close request; device id (bits 16..30) | button (bits 0..7)
// a device button.
#pragma once

#include <cstdint>

#include "platform/vant.h"

struct PlatformWindow;
struct AxisHandle;

constexpr uint32_t kVantKeyBase = 0x1000;
constexpr uint32_t kVantMouseLeft = 0x2000;
constexpr uint32_t kVantMouseMiddle = 0x2001;
constexpr uint32_t kVantMouseRight = 0x2002;
constexpr uint32_t kVantClose = 0xDEAD;

// The next event: processes pending window messages, then pops the queue's head; an empty
// queue polls the devices whose button events are enabled and tries once more.
bool vant_next_event(PlatformWindow* window, uint32_t* code, bool* pressed);
// As vant_next_event, but only an event stamped no later than (sec, usec).
bool vant_next_event_until(PlatformWindow* window, long sec, long usec, uint32_t* code,
                           bool* pressed);
// The timestamp of the event the last vant_next_event or vant_next_event_until gave.
VantTime vant_last_event_time(PlatformWindow* window);
// Queues an event as the system would (tests and the window's own message handling).
void vant_post_event(PlatformWindow* window, uint32_t code, bool pressed, VantTime when);

// Name -> code: key names, the special names ("Close", "Mouse Left" ...), "0x%x" scan
// codes, and device buttons ("Joystick1.key[0]" or "Joystick1 button 0"). False when the
// name is unknown.
bool vant_lookup_button(PlatformWindow* window, const char* name, uint32_t* code);
// Code -> name, or nullptr. The text lives until the program ends.
const char* vant_button_name(PlatformWindow* window, uint32_t code);

// "cursor.axis[0]", "Joystick1 axis 1", or an alias such as "cursor-x"; nullptr when it
// can't be opened.
AxisHandle* vant_open_axis(PlatformWindow* window, const char* name);
// Absolute joystick axes -32767..32767; the cursor in client pixels; relative axes the
// motion since the last read.
int32_t vant_read_axis(AxisHandle* axis);
void vant_release_axis(AxisHandle* axis);
// The names of every absolute axis ("%.200s axis %d"), null-terminated.
const char* const* vant_axis_names(PlatformWindow* window);

// Makes `name` stand for `replacement` in look-ups; the first alias for a name wins.
bool vant_add_alias(const char* name, const char* replacement);
