/*
 * Tests that turn a flat file list into two menu lists: texture variants whose base names start
 * with a given prefix, headed by a default entry with no path, and demos found under the demos
 * folder. The expected lists keep the order of the input files.
 */
#include "game/startup_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks {
namespace {

// Copies each pointer into a string, showing a null pointer as "(none)", so whole lists can be
// compared with EXPECT_EQ.
std::vector<std::string> texts(const std::vector<const char*>& v) {
  std::vector<std::string> out;
  for (const char* s : v) out.push_back(s ? s : "(none)");
  return out;
}

TEST(TextureVariants, QualifyingNamesInFileListOrder) {
  const std::vector<const char*> files = {
      "bikes/rider_body-red.png",        "bikes/rider_body-red_norm.png",
      "bikes/rider_body-red_spec.png",   "rider_body-blue.png.scram",
      "rider_body-blue_norm.png.scram",  "x/rider_body-old.jpg",
      "x/my_rider_body-no.png",          "rider_body-/skip.png",
      "wheels-gold.png",                 "rider_body-.png",
  };
  // The prefix is matched against the start of each file's base name, not against the whole path.
  const TextureVariantList l = build_texture_variants(files, "rider_body-");
  // The first entry is the default, with no path. Kept paths gain a leading "@" and lose ".scram".
  // Dropped are the _norm and _spec maps, the jpg, a name with a folder after the prefix, and a
  // base name that only contains the prefix.
  EXPECT_EQ(texts(l.paths), (std::vector<std::string>{"(none)", "@bikes/rider_body-red.png",
                                                      "@rider_body-blue.png", "@rider_body-.png"}));
  // A variant's name is what lies between the prefix and the extension, so "rider_body-.png" gives
  // an empty name.
  EXPECT_EQ(texts(l.names), (std::vector<std::string>{"default", "red", "blue", ""}));
  // With the "wheels-" prefix only "wheels-gold.png" qualifies, which gives the default plus one
  // entry.
  EXPECT_EQ(build_texture_variants(files, "wheels-").names.size(), 2u);
}

TEST(DemoList, DemosFolderOnly) {
  const std::vector<const char*> files = {"demos/a.ksdemo", "demos/sub/b.v2.ksdemo",
                                          "other/c.ksdemo", "demos/d.ksdemo.bak",
                                          "demos/.ksdemo", "Demos/e.ksdemo"};
  // Only paths under "demos/" count, with exact case, and subfolders are included. The name must
  // end exactly in ".ksdemo", so ".bak" is skipped.
  const std::vector<DemoEntry> d = build_demo_list(files, 0);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_STREQ(d[0].path, "demos/a.ksdemo");
  EXPECT_EQ(d[0].name, "a");
  // The name drops the folders and only the last extension, so "b.v2" keeps its inner dot, and a
  // bare ".ksdemo" gives an empty name.
  EXPECT_EQ(d[1].name, "b.v2");
  EXPECT_EQ(d[2].name, "");
}

}  // namespace
}  // namespace ks
