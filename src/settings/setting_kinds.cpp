#include "settings/setting_kinds.h"

#include <cstring>

#include "fs/vfs.h"

namespace ks {

// ---- setting kinds ---------------------------------------------------------------------

const char* ChoiceSetting::text() const {
  if (index < 0 || index >= count()) return "";
  return items[static_cast<size_t>(index)].c_str();
}

bool set_choice_by_text(ChoiceSetting& choice, const char* text) {
  for (int i = 0; i < choice.count(); ++i) {
    if (choice.items[static_cast<size_t>(i)] == text) {
      choice.index = i;
      return true;
    }
  }
  return false;
}

bool set_slider_from_text(SliderSetting& slider, const char* text) {
  double v = 0;
  if (scan_text(text, "%lf", &v) != 1) return false;
  if (v < slider.min) v = slider.min;
  if (v > slider.max) v = slider.max;
  slider.value = v;
  return true;
}

bool set_text(char* buf, size_t max_chars, const char* text) {
  size_t n = std::strlen(text);
  if (n > max_chars) n = max_chars;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  return true;
}

bool next_config_line(VfsFile* f, char (&line)[kConfigLineBytes]) {
  const long before = vfs_tell(f);
  if (!vfs_gets(f, line, sizeof line)) return false;
  // Counted from the position, since a line may hold NUL bytes.
  const long got = vfs_tell(f) - before;
  if (got >= static_cast<long>(sizeof line) - 1 && line[sizeof line - 2] != '\n') {
    // Overlong line: drop the rest of it, so it is never read as a line of its own.
    int c;
    while ((c = vfs_getc(f)) != -1 && c != '\n') {
    }
  }
  return true;
}

}  // namespace ks
