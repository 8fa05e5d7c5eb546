// The input event queue: a fixed ring kept in timestamp order. Plain code, no SDL.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/vant.h"

namespace ks {

struct InputEvent {
  uint32_t code = 0;  // bits 0..30; see vant_input.h
  bool pressed = false;
  VantTime when{0, 0};
};

// Every push and pop takes the queue's own lock, so the window's message handling and the
// device polls may push from another thread than the one that pops.
class EventQueue {
 public:
  static constexpr int kSlots = 256;

  // Goes after every queued event stamped no later than `when` (equal stamps keep their
  // order of arrival). False, and nothing queued, when the queue is full.
  bool push(uint32_t code, bool pressed, VantTime when);
  // The head, if any.
  bool pop(InputEvent* out);
  // The head, if it is stamped no later than `limit`.
  bool pop_until(VantTime limit, InputEvent* out);
  int size() const;
  void clear();

 private:
  // The pressed flag rides in the top bit of the code word: set means released.
  static constexpr uint32_t kReleasedBit = 0x80000000u;
  struct Slot {
    uint32_t word = 0;
    VantTime when{0, 0};
  };
  bool pop_locked(InputEvent* out);

  mutable std::mutex lock_;
  Slot slots_[kSlots];
  int head_ = 0;
  int count_ = 0;
};

// a < b on the platform clock.
bool time_before(VantTime a, VantTime b);

}  // namespace ks
