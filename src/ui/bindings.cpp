// The control bindings.
//
// Sections: tables - the platform - resolving - driving - utility commands - the page -
// capture.
#include "ui/bindings.h"

#include <algorithm>
#include <cmath>

#include "fs/messages.h"
#include "platform/vant.h"
#include "platform/vant_input.h"

namespace ks {

// ---- tables ----------------------------------------------------------------------------

namespace {

// Row i describes binding i, so the rows must stay in the order of the Control enum;
// reset_bindings copies a row's label and default key into the binding of the same index.
constexpr std::array<ControlInfo, kControlCount> kControls = {{
    {"Throttle", "throttle_key", "x"},
    {"Front Brake", "front_brake_key", "c"},
    {"Rear Brake", "rear_brake_key", "v"},
    {"Left", "left_key", "left"},
    {"Right", "right_key", "right"},
    {"Clutch", "clutch_key", "z"},
    {"Upshift", "upshift_key", "up"},
    {"Downshift", "downshift_key", "down"},
    {"Sit/Dab", "dab_key", "right ctrl"},
    {"Back up", "back_up_key", "b"},
    {"Lean Forward", "lean_forward_key", "n"},
    {"Lean Backward", "lean_backward_key", "m"},
    {"Pause", "pause_key", "pause"},
    {"Step", "step_key", "."},
    {"Rewind", "rewind_key", "\\"},
    {"Skip", "skip_key", "/"},
    {"Previous Bike", "prev_key", "["},
    {"Next Bike", "next_key", "]"},
    {"Chat", "console_key", "t"},
    {"Screenshot", "screenshot_key", "s"},
}};

// Several rows may feed one input: both directions at once cancel.
const std::array<DriveEntry, kDriveEntryCount> kDrive = {{
    {Control::left, &LocalInputs::steer, 1},
    {Control::right, &LocalInputs::steer, -1},
    {Control::throttle, &LocalInputs::throttle, 1},
    {Control::front_brake, &LocalInputs::front_brake, 1},
    {Control::rear_brake, &LocalInputs::rear_brake, 1},
    {Control::upshift, &LocalInputs::shift, 1},
    {Control::downshift, &LocalInputs::shift, -1},
    {Control::clutch, &LocalInputs::clutch, 1},
    {Control::sit_dab, &LocalInputs::sit_dab, 1},
    {Control::back_up, &LocalInputs::back_up, 1},
    {Control::lean_forward, &LocalInputs::lean, -1},
    {Control::lean_backward, &LocalInputs::lean, 1},
}};

// Esc: the key code base plus its set-1 scan code.
constexpr uint32_t kEscCode = kVantKeyBase + 0x01;

// Raw axis readings are divided by this, so a raw 16384 reads as 0.5 and the range of a signed
// 16-bit reading maps to -1..just under 1.
constexpr float kFullScale = 32768.0f;
constexpr double kSettleSeconds = 0.25;  // a choice must hold this long
constexpr float kMinTravel = 0.5f;       // an axis must move more than this from rest
constexpr float kDeadZone = 0.0625f;     // cut from each end of the measured movement

std::string shown(const std::string& text) { return message_excerpt(text, 60); }

}  // namespace

const std::array<ControlInfo, kControlCount>& control_table() { return kControls; }

const std::array<DriveEntry, kDriveEntryCount>& drive_table() { return kDrive; }

// Each binding becomes a fresh InputControl first, so key_code is 0, the axis name is empty, there
// is no handle and the range is 0..1 before the label and default key are set.
void reset_bindings(ControlBindings& bindings) {
  for (size_t i = 0; i < bindings.size(); ++i) {
    bindings[i] = InputControl{};
    bindings[i].label = kControls[i].label;
    bindings[i].key_name = kControls[i].default_key;
  }
}

// ---- the platform ----------------------------------------------------------------------

namespace {

// Each wrapper treats a missing ControlSource member as a platform without that control: lookup
// fails, no name, no handle, and a reading of 0.
bool lookup_button(const ControlSource& src, const char* name, uint32_t* code) {
  return src.lookup_button && src.lookup_button(name, code);
}

const char* button_name(const ControlSource& src, uint32_t code) {
  return src.button_name ? src.button_name(code) : nullptr;
}

AxisHandle* open_axis(const ControlSource& src, const char* name) {
  return src.open_axis ? src.open_axis(name) : nullptr;
}

float read_axis(const ControlSource& src, AxisHandle* axis) {
  if (!src.read_axis) return 0;
  return static_cast<float>(src.read_axis(axis)) / kFullScale;
}

// Takes the handle by reference and always nulls it, so releasing the same binding twice calls the
// platform only once.
void release_axis(const ControlSource& src, AxisHandle*& axis) {
  if (axis != nullptr && src.release_axis) src.release_axis(axis);
  axis = nullptr;
}

// Indexes by the enum value and dereferences the bindings unchecked; callers test for null first.
InputControl& binding(ControlState& state, Control c) {
  return (*state.bindings)[static_cast<size_t>(c)];
}

}  // namespace

// ---- resolving -------------------------------------------------------------------------

void resolve_bindings(ControlState& state) {
  // The values are zeroed before the null test, so even without bindings no stale drive value
  // survives a resolve.
  state.values.fill(0);
  if (state.bindings == nullptr) return;
  for (InputControl& b : *state.bindings) {
    // A handle from an earlier resolve is released before the names are read again. A key name
    // wins over an axis name, so a binding holding both opens no axis.
    release_axis(state.source, b.axis);
    b.key_code = 0;
    if (!b.key_name.empty()) {
      uint32_t code = 0;
      if (lookup_button(state.source, b.key_name.c_str(), &code)) {
        b.key_code = code;
      } else {
        // The name stays, so the page shows what the file asked for.
        post_messagef("Controls: no key or button called \"%s\" for %s", shown(b.key_name).c_str(),
                      b.label.c_str());
      }
    } else if (!b.axis_name.empty()) {
      b.axis = open_axis(state.source, b.axis_name.c_str());
      if (b.axis == nullptr)
        post_messagef("Controls: no axis called \"%s\" for %s", shown(b.axis_name).c_str(),
                      b.label.c_str());
    }
  }
}

void release_bindings(ControlState& state) {
  cancel_capture(state);
  if (state.bindings == nullptr) return;
  for (InputControl& b : *state.bindings) release_axis(state.source, b.axis);
}

// ---- driving ---------------------------------------------------------------------------

void control_key_event(ControlState& state, uint32_t code, bool pressed) {
  // Unresolved key names also hold code 0; without this test an event with code 0 would press
  // every one of them.
  if (state.bindings == nullptr || code == 0) return;  // 0: an unknown name's code
  for (size_t i = 0; i < kDrive.size(); ++i) {
    // Every row bound to the code follows it, so one key bound to two controls drives both. The
    // value stays until the matching release event.
    if (binding(state, kDrive[i].control).key_code == code) state.values[i] = pressed ? 1.0f : 0.0f;
  }
}

void read_control_inputs(ControlState& state, LocalInputs& in) {
  if (state.bindings == nullptr) return;
  for (size_t i = 0; i < kDrive.size(); ++i) {
    const InputControl& b = binding(state, kDrive[i].control);
    // Rows without an axis keep the value that key events left them.
    if (b.axis == nullptr) continue;
    const float x = read_axis(state.source, b.axis);
    // With low 0.1 and high 0.9, x = 0.5 gives 0.5. A range captured in the negative direction
    // works too: low -0.1, high -0.9 and x = -0.5 give (-0.4)/(-0.8) = 0.5.
    const float v = (x - b.low) / (b.high - b.low);
    // A range with high == low has no width: exactly at it the quotient is 0/0.
    state.values[i] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  }
  // Rows are summed with their sign, so Left and Right held together give steer 1 + -1 = 0.
  for (size_t i = 0; i < kDrive.size(); ++i) in.*kDrive[i].input += kDrive[i].scale * state.values[i];
}

// ---- utility commands ------------------------------------------------------------------

std::optional<Control> utility_command(const ControlBindings& bindings, uint32_t code) {
  if (code == 0) return std::nullopt;
  // Only the rows from Pause on are searched, so a drive key never triggers a command.
  for (int i = kFirstUtility; i < kControlCount; ++i) {
    if (bindings[static_cast<size_t>(i)].key_code == code) return static_cast<Control>(i);
  }
  return std::nullopt;
}

// ---- the page --------------------------------------------------------------------------

std::string binding_text(const ControlState& state, Control c) {
  if (state.capture.control == static_cast<int>(c)) return "<<PRESS A KEY>>";
  if (state.bindings == nullptr) return "None";
  const InputControl& b = (*state.bindings)[static_cast<size_t>(c)];
  // A key name is cut to 1023 characters, and an axis name to 1000 before its suffix. The suffix
  // follows the sign of high: a capture with rest 0 and extreme -0.8 gives high -0.75, shown as
  // "(Negative)".
  if (!b.key_name.empty()) return b.key_name.substr(0, 1023);
  if (!b.axis_name.empty())
    return b.axis_name.substr(0, 1000) + (b.high >= 0 ? " (Positive)" : " (Negative)");
  return "None";
}

// ---- capture ---------------------------------------------------------------------------

namespace {

// Releases every watched handle not handed to the binding.
void end_capture(ControlState& state) {
  // An axis handed to a binding was nulled in its watch entry, so only the unused handles are
  // released. The fresh CaptureState sets control back to -1, which ends capturing.
  CaptureState& cap = state.capture;
  for (AxisWatch& w : cap.watch) release_axis(state.source, w.axis);
  cap = CaptureState{};
  if (state.verbose) vant_log("Done watching pots\n");
}

// A rebound control starts from rest: a key held while it was bound says nothing now.
void clear_values(ControlState& state, int control) {
  for (size_t i = 0; i < kDrive.size(); ++i)
    if (static_cast<int>(kDrive[i].control) == control) state.values[i] = 0;
}

void take_axis(ControlState& state, AxisWatch& w) {
  // Example: rest 0.1 and extreme 0.9 give travel 0.8, so low = 0.1 + 0.05 = 0.15 and high = 0.1 +
  // 0.75 = 0.85.
  InputControl& b = (*state.bindings)[static_cast<size_t>(state.capture.control)];
  b.key_name.clear();
  b.key_code = 0;
  b.axis_name = w.name;
  // The binding's earlier handle is released before it is replaced, so that handle is not leaked.
  release_axis(state.source, b.axis);
  b.axis = w.axis;
  w.axis = nullptr;  // now the binding's
  const float travel = w.extreme - w.rest;
  b.low = w.rest + travel * kDeadZone;
  b.high = w.rest + travel * (1 - kDeadZone);
  clear_values(state, state.capture.control);
}

void take_key(ControlState& state) {
  CaptureState& cap = state.capture;
  InputControl& b = (*state.bindings)[static_cast<size_t>(cap.control)];
  b.key_name = cap.pending_name;
  b.key_code = cap.pending_code;
  b.axis_name.clear();
  release_axis(state.source, b.axis);
  clear_values(state, cap.control);
}

}  // namespace

void start_capture(ControlState& state, Control c, double now) {
  // A capture that is already running releases its watched handles before the new watch list is
  // built.
  cancel_capture(state);
  if (state.bindings == nullptr) return;
  CaptureState& cap = state.capture;
  cap.control = static_cast<int>(c);
  cap.last_change = now;
  if (state.verbose) vant_log("Watching pots\n");
  // Without axis_names the watch list stays empty, so only a key can be captured.
  const char* const* names = state.source.axis_names ? state.source.axis_names() : nullptr;
  for (; names != nullptr && *names != nullptr; ++names) {
    AxisWatch w;
    w.name = *names;
    w.axis = open_axis(state.source, *names);
    // Axes that fail to open stay in the list with no handle; capture_step skips them. The others
    // start with rest and extreme equal to their first reading.
    if (w.axis != nullptr) w.rest = w.extreme = read_axis(state.source, w.axis);
    if (state.verbose) vant_log("\t%s %s\n", *names, w.axis != nullptr ? "Ok" : "Failed");
    cap.watch.push_back(std::move(w));
  }
}

bool capturing(const ControlState& state) { return state.capture.control >= 0; }

void capture_event(ControlState& state, uint32_t code, bool pressed, double now) {
  CaptureState& cap = state.capture;
  // Only presses count: a release never ends or changes a capture.
  if (!capturing(state) || !pressed) return;
  // Esc is tested before the pending check, so it still cancels when a key is already pending.
  if (code == kEscCode) {
    end_capture(state);
    return;
  }
  // The first named key wins, and later presses are ignored until it is bound.
  if (cap.key_pending) return;
  // Typed characters have no name.
  const char* name = button_name(state.source, code);
  if (name == nullptr) return;
  cap.key_pending = true;
  cap.pending_name = name;
  cap.pending_code = code;
  // Restarting the clock makes the key wait a quarter second; an axis moving in that time restarts
  // it again.
  cap.last_change = now;
}

void capture_step(ControlState& state, double now) {
  CaptureState& cap = state.capture;
  if (!capturing(state)) return;
  for (AxisWatch& w : cap.watch) {
    if (w.axis == nullptr) continue;
    const float x = read_axis(state.source, w.axis);
    // Example: rest 0 with readings 0.3 and then 0.7 moves extreme to 0.7. Once a quarter second
    // passes with no farther reading, 0.7 > 0.5 binds the axis.
    if (std::fabs(w.rest - x) > std::fabs(w.rest - w.extreme)) {
      w.extreme = x;
      cap.last_change = now;
    } else if (now > cap.last_change + kSettleSeconds &&
               std::fabs(w.rest - w.extreme) > kMinTravel) {
      // The first qualifying axis in watch order is bound. The return skips the key check, so an
      // axis wins over a pending key in the same step.
      take_axis(state, w);
      end_capture(state);
      return;
    }
  }
  if (cap.key_pending && now > cap.last_change + kSettleSeconds) {
    take_key(state);
    end_capture(state);
  }
}

// Does nothing when no capture is running, so it can be called freely, as start_capture and
// release_bindings do.
void cancel_capture(ControlState& state) {
  if (capturing(state)) end_capture(state);
}

}  // namespace ks
