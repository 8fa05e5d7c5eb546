/*
 * Implements the timestamp-ordered ring: push inserts by walking back from the tail, pops take
 * from head_, and every public call holds lock_ for its whole body. pop_locked expects the caller
 * to already hold lock_ and to have checked that count_ is above zero.
 */
#include "platform/event_queue.h"

namespace ks {

bool time_before(VantTime a, VantTime b) {
  return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec);
}

bool EventQueue::push(uint32_t code, bool pressed, VantTime when) {
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ >= kSlots) return false;
  // Walk back from the tail over the events stamped later than this one, moving each up.
  int pos = count_;
  while (pos > 0) {
    const Slot& prev = slots_[(head_ + pos - 1) % kSlots];
    if (!time_before(when, prev.when)) break;
    slots_[(head_ + pos) % kSlots] = prev;
    --pos;
  }
  Slot& slot = slots_[(head_ + pos) % kSlots];
  slot.word = (code & ~kReleasedBit) | (pressed ? 0u : kReleasedBit);
  slot.when = when;
  ++count_;
  return true;
}

bool EventQueue::pop_locked(InputEvent* out) {
  const Slot& slot = slots_[head_];
  out->code = slot.word & ~kReleasedBit;
  out->pressed = (slot.word & kReleasedBit) == 0;
  out->when = slot.when;
  head_ = (head_ + 1) % kSlots;
  --count_;
  return true;
}

bool EventQueue::pop(InputEvent* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ == 0) return false;
  return pop_locked(out);
}

bool EventQueue::pop_until(VantTime limit, InputEvent* out) {
  std::lock_guard<std::mutex> hold(lock_);
  // An empty queue, or a head stamped after limit, gives false and leaves the head queued.
  if (count_ == 0 || time_before(limit, slots_[head_].when)) return false;
  return pop_locked(out);
}

int EventQueue::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

void EventQueue::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  head_ = 0;
  count_ = 0;
}

}  // namespace ks
