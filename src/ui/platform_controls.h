// The bindings' platform calls bound to the game window (the game and the window tests
// use it; it needs the SDL platform library, which the ui library itself doesn't link).
#pragma once

#include "platform/vant_input.h"
#include "ui/bindings.h"

namespace ks {

inline ControlSource window_controls(PlatformWindow* w) {
  ControlSource c;
  c.lookup_button = [w](const char* name, uint32_t* code) { return vant_lookup_button(w, name, code); };
  c.button_name = [w](uint32_t code) { return vant_button_name(w, code); };
  c.open_axis = [w](const char* name) { return vant_open_axis(w, name); };
  c.read_axis = [](AxisHandle* a) { return vant_read_axis(a); };
  c.release_axis = [](AxisHandle* a) { vant_release_axis(a); };
  c.axis_names = [w] { return vant_axis_names(w); };
  return c;
}

}  // namespace ks
