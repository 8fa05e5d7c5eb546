// The console's edit line, history, scroll-back and chat.
#include "game/console.h"

#include <algorithm>

#include "fs/messages.h"

namespace ks {

// This holds the single console state, built on the first call.
ConsoleState& console_state() {
  static ConsoleState s;
  return s;
}

ConsoleHooks& console_hooks() {
  static ConsoleHooks h;
  return h;
}

// This replaces the whole state with a default one, which also closes the console and empties
// history and scroll-back.
void reset_console() { console_state() = ConsoleState{}; }

void open_console() { console_state().open = true; }
void close_console() { console_state().open = false; }
bool console_open() { return console_state().open; }

bool run_console_line(const std::string& line) {
  // A leading '/' or '\' runs the rest as a command, so "/quit" passes "quit". The command's
  // result decides whether the line is kept.
  if (!line.empty() && (line[0] == '/' || line[0] == '\\'))
    return run_console_command(line.substr(1));
  ConsoleState& s = console_state();
  const double now = message_clock();
  // A chat line is refused until more than kChatInterval has passed since the last accepted one.
  // An empty line counts as chat too.
  if (!(now > s.last_chat + kChatInterval)) {
    post_message("No one likes a spammer");
    return false;  // the line stays for a later try
  }
  // The chat time is updated only when a line is accepted, so refused tries don't push the wait
  // further out.
  s.last_chat = now;
  // There is no multiplayer client yet, so every chat line ends here.
  post_message("Not connected to server");
  return true;
}

namespace {

void enter_line(ConsoleState& s) {
  // A refused line stays in the edit line with its cursor, and history is left unchanged.
  if (!run_console_line(s.line)) return;
  // Slot 0 holds the line being typed. The entered line is placed there and shifted to slot 1 as
  // the newest entry, and the oldest drops off once the count reaches kConsoleHistory. For
  // example, with a count of 3, slot 1 moves to 2 and slot 0 to 1.
  s.history[0] = s.line;
  s.history_count = std::min(s.history_count + 1, kConsoleHistory);
  for (int k = s.history_count - 1; k >= 1; --k)
    s.history[static_cast<size_t>(k)] = s.history[static_cast<size_t>(k - 1)];
  s.history[0].clear();
  s.history_pos = 0;
  s.line.clear();
  s.cursor = 0;
}

void recall(ConsoleState& s, int pos) {
  // The edit line is saved into the slot being left, so the unsent draft stays in slot 0 and edits
  // to a recalled line change that history entry.
  s.history[static_cast<size_t>(s.history_pos)] = s.line;  // edits of a recalled line stay
  s.history_pos = pos;
  s.line = s.history[static_cast<size_t>(pos)];
  s.cursor = static_cast<int>(s.line.size());
}

void edit_line(ConsoleState& s, uint32_t code) {
  const int length = static_cast<int>(s.line.size());
  // The cursor is clamped first so that the edits below never index outside the line.
  s.cursor = std::clamp(s.cursor, 0, length);
  if (code == kConsoleKeyLeft) {
    s.cursor = std::max(s.cursor - 1, 0);
  } else if (code == kConsoleKeyRight) {
    s.cursor = std::min(s.cursor + 1, length);
  } else if (code == 8) {
    if (s.cursor > 0) s.line.erase(static_cast<size_t>(--s.cursor), 1);
  } else if (code == 127) {
    if (s.cursor < length) s.line.erase(static_cast<size_t>(s.cursor), 1);
  } else if (code >= 32 && code < 127 && s.cursor < kConsoleLineChars) {
    s.line.insert(static_cast<size_t>(s.cursor++), 1, static_cast<char>(code));
    if (static_cast<int>(s.line.size()) > kConsoleLineChars) s.line.resize(kConsoleLineChars);
  }
}

}  // namespace

void console_key(uint32_t code) {
  ConsoleState& s = console_state();
  switch (code) {
    case kConsoleKeyEnter:
    case kConsoleKeyPadEnter: enter_line(s); break;
    // Up moves to older entries and Down to newer ones, between the draft in slot 0 and the oldest
    // entry.
    case kConsoleKeyUp: recall(s, std::min(s.history_pos + 1, s.history_count - 1)); break;
    case kConsoleKeyDown: recall(s, std::max(s.history_pos - 1, 0)); break;
    // Page Up scrolls one line further back, up to kConsoleMaxScroll. Page Down scrolls toward 0,
    // which shows the newest lines.
    case kConsoleKeyPageUp: s.scroll = std::min(s.scroll + 1, kConsoleMaxScroll); break;
    case kConsoleKeyPageDown: s.scroll = std::max(s.scroll - 1, 0); break;
    default: edit_line(s, code); break;
  }
}

std::vector<std::string> console_page_lines() {
  const ConsoleState& s = console_state();
  const MessageList& m = message_list();
  std::vector<std::string> lines;
  lines.reserve(kConsolePageLines + 1);
  for (int i = 0; i < kConsolePageLines; ++i) {
    // This picks the ring slot for each row, oldest row first, ending just before m.next less the
    // scroll. The extra modulo keeps k non-negative. For example, with an 8-line ring, next 2, a
    // page of 4 and scroll 0, row 0 gives ((2-4)%8+8)%8 = 6, so the rows read slots 6, 7, 0 and 1.
    const int k = ((m.next + i - s.scroll - kConsolePageLines) % kMessageRingLines +
                   kMessageRingLines) % kMessageRingLines;
    lines.emplace_back(m.lines[static_cast<size_t>(k)].data());
  }
  // Scrolled back: the carets say that newer lines lie below.
  if (s.scroll > 0) lines.back() = "^    ^    ^    ^    ^";
  // The edit line is added as one extra row after the page, with a "> " prompt.
  lines.push_back("> " + s.line);
  return lines;
}

}  // namespace ks
