// The on-screen message list and its expiry.
#include "fs/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vant.h"

namespace ks {

namespace {

// One function-local static holds the ring and the clock that expiry reads, so both exist on first
// use.
struct MessageState {
  MessageList list;
  double (*clock)() = vant_seconds;
};

MessageState& state() {
  static MessageState s;
  return s;
}

double now() {
  MessageState& s = state();
  return s.clock != nullptr ? s.clock() : vant_seconds();
}

}  // namespace

MessageList& message_list() { return state().list; }

// Assigning a fresh MessageList empties every line and resets next, shown and expire_time; only
// max_shown is carried across.
void clear_messages() {
  MessageList& m = state().list;
  const int max_shown = m.max_shown;  // a setting, not part of the ring
  m = MessageList{};
  m.max_shown = max_shown;
}

void set_message_clock(double (*clock)()) { state().clock = clock != nullptr ? clock : vant_seconds; }

double message_clock() { return now(); }

// Null text posts an empty line.
int post_message(const char* text) {
  if (text == nullptr) text = "";
  const size_t len = std::strlen(text);
  const bool ends_line = len > 0 && text[len - 1] == '\n';
  // The reset keeps a colour escape from leaking into the log records that follow.
  const char* reset = std::strchr(text, '\033') != nullptr ? "\033[0m" : "";
  vant_log(ends_line ? "%s%s" : "%s%s\n", text, reset);

  MessageList& m = state().list;
  auto& line = m.lines[static_cast<size_t>(m.next)];
  // Each line holds kMessageLineChars + 1 bytes, so a 300-character text keeps 255 and the NUL
  // still fits.
  const size_t keep = len < kMessageLineChars ? len : kMessageLineChars;
  std::memcpy(line.data(), text, keep);
  line[keep] = '\0';
  // The write index wraps: with next at 999 the line goes to slot 999 and next becomes 0.
  m.next = (m.next + 1) % kMessageRingLines;
  if (m.shown < m.max_shown && m.shown < kMessageRingLines) ++m.shown;
  m.expire_time = now() + 2.0;
  return m.shown;
}

int post_messagef(const char* fmt, ...) {
  if (fmt == nullptr) return post_message("");
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  // This first pass consumes ap, which is why `again` was copied before it.
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  int shown;
  if (n < 0) {
    shown = post_message("");
  } else if (static_cast<size_t>(n) < sizeof small) {
    shown = post_message(small);
  } else {
    // When n is 600 the buffer gets 601 bytes, room for the NUL, and the copied list formats
    // again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    shown = post_message(big.c_str());
  }
  va_end(again);
  return shown;
}

void expire_messages() {
  MessageList& m = state().list;
  if (m.shown <= 0) return;
  const double t = now();
  // Each call removes at most one line, so a burst drains one line per 5 s once the first deadline
  // passes.
  if (t > m.expire_time) {
    --m.shown;
    m.expire_time = t + 5.0;
  }
}

const char* message_line(int k) {
  if (k < 0 || k >= kMessageRingLines) return nullptr;
  const MessageList& m = state().list;
  // C++ % can go negative, hence the added ring size: with next 0 and k 0, -1 becomes 999.
  const int i = ((m.next - 1 - k) % kMessageRingLines + kMessageRingLines) % kMessageRingLines;
  return m.lines[static_cast<size_t>(i)].data();
}

std::string message_excerpt(const std::string& text, size_t max_chars) {
  std::string out;
  for (const char ch : text) {
    // The cut happens only when a character is still left: "abcdef" with 3 gives "abc...", but
    // "abc" stays "abc".
    if (out.size() == max_chars) {
      out += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    out += c < 0x20 || c == 0x7f ? '?' : ch;
  }
  return out;
}

}  // namespace ks
