// The control bindings: the twenty named bindings (nine drive inputs summed from twelve
// bindings, eight utility commands), resolving their names into codes and axis handles,
// key events and axis reads into the drive inputs, the text the Customize Controls page
// shows, and rebinding by pressing a key or moving an axis ("watching pots").
//
// The platform is reached through ControlSource, so that none of this needs a window.
//
// Sections: the binding record - the twenty bindings - the platform - the live state -
// resolving - driving - utility commands - the page - capture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tic/race.h"

struct AxisHandle;  // platform layer; opened for a binding once the window exists

namespace ks {

// ---- the binding record ----------------------------------------------------------------

// One binding: a key or button name, or an axis name with the range that maps to 0..1.
struct InputControl {
  std::string label;
  std::string key_name;   // empty: no key
  uint32_t key_code = 0;  // resolved after the window opens; 0 when unknown
  std::string axis_name;  // empty: no axis
  AxisHandle* axis = nullptr;
  float low = 0;   // axis position (raw / 32768) that gives 0
  float high = 1;  // ... and 1
};

// ---- the twenty bindings ---------------------------------------------------------------

// In the order of the Customize Controls page and of the config file.
enum class Control : int {
  throttle,
  front_brake,
  rear_brake,
  left,
  right,
  clutch,
  upshift,
  downshift,
  sit_dab,
  back_up,
  lean_forward,
  lean_backward,
  pause,  // the utility commands: key events only
  step,
  rewind,
  skip,
  previous_bike,
  next_bike,
  chat,
  screenshot,
};

constexpr int kControlCount = 20;
constexpr int kFirstUtility = static_cast<int>(Control::pause);

using ControlBindings = std::array<InputControl, kControlCount>;

struct ControlInfo {
  const char* label;        // shown on the Customize Controls page
  const char* config_key;   // the key of the config file
  const char* default_key;  // a key name, resolved loosely by the platform
};
const std::array<ControlInfo, kControlCount>& control_table();
inline const ControlInfo& control_info(Control c) {
  return control_table()[static_cast<size_t>(c)];
}

// Labels and default keys; no codes or handles (it releases nothing: call
// release_bindings first when the bindings hold handles).
void reset_bindings(ControlBindings& bindings);

// One row of the drive table: a binding feeding one of the nine inputs with a sign.
struct DriveEntry {
  Control control;
  float LocalInputs::*input;
  float scale;
};
constexpr int kDriveEntryCount = 12;
const std::array<DriveEntry, kDriveEntryCount>& drive_table();

// ---- the platform ----------------------------------------------------------------------

// The platform's control calls, bound to a window by the game and to fakes by tests. An
// empty member acts as a platform that knows no such control.
struct ControlSource {
  std::function<bool(const char*, uint32_t*)> lookup_button;
  std::function<const char*(uint32_t)> button_name;
  std::function<AxisHandle*(const char*)> open_axis;
  std::function<int32_t(AxisHandle*)> read_axis;
  std::function<void(AxisHandle*)> release_axis;
  std::function<const char* const*()> axis_names;  // null-terminated
};

// ---- the live state --------------------------------------------------------------------

// An axis watched during a capture.
struct AxisWatch {
  std::string name;
  AxisHandle* axis = nullptr;  // nullptr: it did not open
  float rest = 0;              // where it was when the capture began (full scale)
  float extreme = 0;           // the farthest from rest seen since
};

struct CaptureState {
  int control = -1;  // the binding being captured; -1: none
  std::vector<AxisWatch> watch;
  bool key_pending = false;
  std::string pending_name;
  uint32_t pending_code = 0;
  double last_change = 0;  // game clock seconds
};

// The bindings in play and what they feed. The bindings themselves live in the settings,
// which read and write them.
struct ControlState {
  ControlBindings* bindings = nullptr;
  ControlSource source;
  std::array<float, kDriveEntryCount> values{};  // per drive-table row, 0..1
  CaptureState capture;
  bool verbose = false;  // logs the capture's progress
};

// ---- resolving -------------------------------------------------------------------------

// Once the window is open: every key name to its code (0, and a message naming it, when
// the platform knows no such control); a binding with only an axis name opens it (no
// handle and a message when it can't). Handles held before are released; every drive
// value becomes 0.
void resolve_bindings(ControlState& state);
// At shutdown: ends a capture and releases every handle.
void release_bindings(ControlState& state);

// ---- driving ---------------------------------------------------------------------------

// A key or button went down or up: every drive row bound to the code follows it.
void control_key_event(ControlState& state, uint32_t code, bool pressed);
// Reads the bound axes and adds every drive row into `in` (which the caller zeroes). An
// axis gives clamp((raw / 32768 - low) / (high - low), 0, 1).
void read_control_inputs(ControlState& state, LocalInputs& in);

// ---- utility commands ------------------------------------------------------------------

// The utility command (Pause ... Screenshot) bound to a pressed code, the first in table
// order; nothing for code 0 or an unbound code.
std::optional<Control> utility_command(const ControlBindings& bindings, uint32_t code);

// ---- the page --------------------------------------------------------------------------

// "<<PRESS A KEY>>" while capturing it; else the key name; else the axis name with
// " (Positive)" or " (Negative)"; else "None".
std::string binding_text(const ControlState& state, Control c);

// ---- capture ---------------------------------------------------------------------------

// Starts rebinding `c` (ending a capture already running): opens every absolute axis and
// notes where each rests.
void start_capture(ControlState& state, Control c, double now);
bool capturing(const ControlState& state);
// An event while capturing: Esc ends it unchanged; the first other pressed control with a
// name becomes the pending key.
void capture_event(ControlState& state, uint32_t code, bool pressed, double now);
// Once per pass of the main loop while capturing: an axis moved more than half its travel
// from rest and held for a quarter of a second is bound, with 1/16 of the movement as dead
// zone at each end; otherwise a pending key a quarter of a second old is bound.
void capture_step(ControlState& state, double now);
// Ends a capture without a change and releases its handles.
void cancel_capture(ControlState& state);

}  // namespace ks
