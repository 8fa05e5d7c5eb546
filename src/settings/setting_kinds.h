// The two kinds of user setting that the menus show and key=value files store (choice and
// slider), and the line reader those files share: the game's "config", bike setups.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ks {

struct VfsFile;

// ---- setting kinds ---------------------------------------------------------------------

// A choice among texts; the file stores the text of the current item.
struct ChoiceSetting {
  std::string label;
  std::vector<std::string> items;
  int index = 0;  // always a valid item index when items is not empty

  int count() const { return static_cast<int>(items.size()); }
  // The current item's text, or "" when there are no items.
  const char* text() const;
};

// A number; the file stores the value with "%f". The step is for the menus only.
struct SliderSetting {
  std::string label;
  double value = 0;
  double step = 1;
  double min = 0;
  double max = 1;
};

// Selects the first item whose text equals `text` exactly; an unknown text changes nothing.
bool set_choice_by_text(ChoiceSetting& choice, const char* text);
// Scans "%f" and clamps to the range; an unscannable text changes nothing.
bool set_slider_from_text(SliderSetting& slider, const char* text);
// Copies at most max_chars characters into buf (which holds max_chars + 1) and terminates.
bool set_text(char* buf, size_t max_chars, const char* text);

constexpr int kConfigLineBytes = 1024;
// The next line of a key=value file; the rest of an overlong line is skipped.
bool next_config_line(VfsFile* f, char (&line)[kConfigLineBytes]);

}  // namespace ks
