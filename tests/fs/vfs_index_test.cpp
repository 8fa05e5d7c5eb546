// The file index: folder walks, ".saf" archives, ranking between roots and archives, the
// file list, and what hostile archive headers may and may not do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fs/vfs.h"
#include "platform/vant.h"
#include "support/test_support.h"
#include "vfs_test_util.h"
#include "seams/seams.h"

namespace ks {
namespace {

using test::make_archive;
using test::TempDir;
using test::write_file;

// Each test gets a fresh temporary folder with home and data roots under it. TearDown drops the
// roots and the cached index so the next test starts clean.
class VfsIndex : public ::testing::Test {
 protected:
  void SetUp() override { test::use_roots(tmp / "home", tmp / "data"); }
  void TearDown() override {
    free_roots_and_index();
    // The same call precedes each read of lastlog.txt below.
    vant_log(nullptr);
  }
  // Copies the names build_index returns into strings.
  std::vector<std::string> file_list() {
    std::vector<std::string> names;
    for (const char* n : build_index()) names.emplace_back(n);
    return names;
  }
  TempDir tmp;
};

// Which copy of a name "@" finds, for the ways the same name can be present more than once.
TEST_F(VfsIndex, RankingBetweenRootsFoldersAndArchives) {
  // files maps a path under the layout's own folder to the bytes written there; expected is what
  // "@t/x" must read as.
  struct Layout {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // path under tmp -> bytes
    std::string expected;
  };
  // Home beats data, and a loose file in data beats any archive. Archives rank by index name with
  // letter case folded, and a subfolder archive ranks by its path, so sub/m.saf precedes z.saf. A
  // .gz variant stands for the plain name: plain wins only inside the same archive, while an
  // earlier archive's .gz beats a later archive's plain file.
  const std::vector<Layout> layouts = {
      {"home over data over archive",
       {{"home/t/x", "home"}, {"data/t/x", "data"}, {"data/a.saf", make_archive({{"t/x", "packed"}})}},
       "home"},
      {"loose in data over archive",
       {{"data/t/x", "data"}, {"data/a.saf", make_archive({{"t/x", "packed"}})}},
       "data"},
      {"archive whose index name sorts first",
       {{"data/b.saf", make_archive({{"t/x", "from b"}})},
        {"data/A.saf", make_archive({{"t/x", "from A"}})}},
       "from A"},
      {"archive in a subfolder sorts by its path",
       {{"data/z.saf", make_archive({{"t/x", "from z"}})},
        {"data/sub/m.saf", make_archive({{"t/x", "from sub"}})}},
       "from sub"},
      {"gzip variant in home over plain in archive",
       {{"home/t/x.gz", test::gzip_bytes("home gz")},
        {"data/a.saf", make_archive({{"t/x", "packed"}})}},
       "home gz"},
      {"packed gzip variant",
       {{"data/a.saf", make_archive({{"t/x.gz", test::gzip_bytes("packed gz")}, {"t/y", "y"}})}},
       "packed gz"},
      {"plain beats gzip variant in the same archive",
       {{"data/a.saf", make_archive({{"t/x.gz", test::gzip_bytes("gz")}, {"t/x", "plain"}})}},
       "plain"},
      {"earlier archive's gzip beats later archive's plain",
       {{"data/a.saf", make_archive({{"t/x.gz", test::gzip_bytes("a gz")}})},
        {"data/b.saf", make_archive({{"t/x", "b plain"}})}},
       "a gz"},
      {"case differs from the request",
       {{"data/a.saf", make_archive({{"T/X", "upper"}})}},
       "upper"},
  };
  // Each layout gets its own folder and roots and frees the index afterwards, so no layout sees
  // another's files.
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    TempDir dir;
    test::use_roots(dir / "home", dir / "data");
    for (const auto& [path, bytes] : l.files) write_file(dir / path, bytes);
    build_index();
    EXPECT_EQ(file_to_string("@t/x"), l.expected);
    free_roots_and_index();
  }
}

TEST_F(VfsIndex, MembersReadInPlaceWithinTheirLimit) {
  write_file(tmp / "data/pack.saf",
             make_archive({{"a.txt", "first\nline"}, {"b//c.txt", "second"}, {"e", ""}}));
  build_index();
  VfsFile* f = vfs_open("@a.txt", "rb");
  ASSERT_NE(f, nullptr);
  char buf[64];
  // vfs_gets keeps the newline and returns one line per call.
  ASSERT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "first\n");
  ASSERT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "line");  // stops at the member's end, not the archive's
  EXPECT_EQ(vfs_getc(f), -1);
  // The member is ten bytes long. Seeking to 6 leaves the four bytes of "line", while seeking to
  // 10 is refused.
  EXPECT_TRUE(vfs_seek(f, 6));
  EXPECT_EQ(vfs_read(f, buf, sizeof buf), 4u);
  EXPECT_FALSE(vfs_seek(f, 10));
  vfs_close(f);
  EXPECT_EQ(file_to_string("@b/c.txt"), "second");  // "//" collapses in header names
  EXPECT_EQ(file_to_string("@e"), "");
  // The write creates tmp/home/a.txt, which the check after the close confirms.
  VfsFile* w = vfs_open("@a.txt", "wb");  // writing goes to the home folder
  EXPECT_NE(w, nullptr);
  vfs_close(w);
  EXPECT_TRUE(test::file_exists(tmp / "home/a.txt"));
}

TEST_F(VfsIndex, MalformedHeadersContributeNothing) {
  const std::string good = make_archive({{"ok", "fine"}});
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no dash line", "4 lost\nlost"},
      {"size not a number", "4 lost\nxx name\n-\nlost"},
      {"negative size", "4 lost\n-3 name\n-\nlost"},
      {"last line without newline", "4 lost\n-"},
      {"line over the line buffer", "4 lost\n5 " + std::string(1100, 'n') + "\n-\nlostxxxxx"},
      {"empty", ""},
  };
  // One well-formed archive is written beside the six malformed ones, each case in its own
  // badN.saf.
  write_file(tmp / "data/0good.saf", good);
  for (size_t i = 0; i < std::size(cases); ++i) {
    write_file(tmp / ("data/bad" + std::to_string(i) + ".saf"), cases[i].bytes);
  }
  // The index must still build with every malformed archive present; names from those archives
  // never become entries.
  std::vector<std::string> names = file_list();
  EXPECT_EQ(file_to_string("@ok"), "fine");  // the index is built anyway
  EXPECT_EQ(file_to_string("@lost"), std::nullopt);
  EXPECT_EQ(file_to_string("@name"), std::nullopt);
  // Besides the good archive's "ok", the list holds only the .saf files themselves, listed as
  // loose files of the data folder.
  for (const std::string& n : names) EXPECT_TRUE(n == "ok" || n.ends_with(".saf")) << n;
}

TEST_F(VfsIndex, HostileSizesNeverReadPastTheArchive) {
  // Offsets and sizes that run past the archive's real length are refused; members before
  // them stay usable.
  write_file(tmp / "data/h.saf", "3 a\n2147483647 huge\n2 b\n-\nabcXY");
  // Here past asks for 100 bytes where only three follow, so a2 alone is kept.
  write_file(tmp / "data/s.saf", "3 a2\n100 past\n-\nabc");
  // A size no archive can hold does not scan as a size: the header is malformed.
  write_file(tmp / "data/o.saf", "1 o\n99999999999999999999 overflow\n-\nx");
  build_index();
  EXPECT_EQ(file_to_string("@a"), "abc");
  EXPECT_EQ(file_to_string("@a2"), "abc");
  EXPECT_EQ(file_to_string("@huge"), std::nullopt);
  EXPECT_EQ(file_to_string("@past"), std::nullopt);
  EXPECT_EQ(file_to_string("@b"), std::nullopt);  // its offset follows the huge member
  // o.saf is refused as a whole, so even its one-byte member o is absent.
  EXPECT_EQ(file_to_string("@o"), std::nullopt);
}

TEST_F(VfsIndex, AnySeparatorCharacter) {
  // The byte after the size separates it from the name, whether tab or colon: one is the single
  // byte "1", and two is the next two bytes "ab".
  write_file(tmp / "data/p.saf", "1\tone\n2:two\n-\n1ab");
  build_index();
  EXPECT_EQ(file_to_string("@one"), "1");
  EXPECT_EQ(file_to_string("@two"), "ab");
}

TEST_F(VfsIndex, FileListIsSortedAndFoldsLetterCase) {
  write_file(tmp / "home/Readme", "h");
  write_file(tmp / "data/readme", "d");
  write_file(tmp / "data/b/z", "z");
  write_file(tmp / "data/B/y", "y");
  write_file(tmp / "data/a.saf", make_archive({{"README", "p"}, {"c", "c"}}));
  // The list is sorted with case folded and holds each name once. Readme, readme and README
  // collapse to the home copy's spelling, while B/y and b/z stay apart because their names differ.
  std::vector<std::string> expected = {"a.saf", "B/y", "b/z", "c", "Readme"};
  EXPECT_EQ(file_list(), expected);
  EXPECT_EQ(&build_index(), &build_index());  // built once
  // The index keeps every copy: Readme, readme, README, b/z, B/y, c and a.saf make seven entries.
  EXPECT_EQ(vfs_index_entry_count(), 7u);
  EXPECT_EQ(file_to_string("@README"), "h");
  EXPECT_EQ(file_to_string("@b/Y"), "y");  // through the index: the data folder is case-exact
  // Entry 0 is a.saf mapped to its real path; an index past the end gives an empty string.
  EXPECT_EQ(describe_index_entry(0), "a.saf -> " + tmp.path() + "/data/a.saf");
  EXPECT_EQ(describe_index_entry(99), "");
}

TEST_F(VfsIndex, FilesMadeAfterTheIndexOpenThroughTheRoots) {
  build_index();
  // late.txt is written after the build, so it is not in the index, yet lookup still reaches it
  // through the roots. The list stays empty because it was built over empty roots.
  write_file(tmp / "home/late.txt", "late");
  EXPECT_EQ(file_to_string("@late.txt"), "late");
  std::vector<std::string> names = file_list();
  EXPECT_TRUE(names.empty());
}

TEST_F(VfsIndex, LogsThePhasesAndPumpsTheLoadingScreen) {
  write_file(tmp / "data/zzzz.saf", make_archive({{"f", "x"}}));
  write_file(tmp / "data/sub/g", "g");
  // The archive lets locate_game_data succeed; it also opens the log that the phases are written
  // to.
  EXPECT_TRUE(locate_game_data());
  int pumps = 0;
  // The pump counts calls; the seams are reset before the count is checked, so later tests get the
  // default.
  game_seam().pump = [&] { ++pumps; };
  build_index();
  reset_seams();
  // home, data, data/sub, and one archive
  EXPECT_EQ(pumps, 4);
  vant_log(nullptr);
  std::string log = test::read_file(tmp / "home/lastlog.txt");
  // Only the last line is asserted present. A missing earlier line would be npos, the largest
  // value, and fail the ordering checks.
  size_t a = log.find("Listing directories\n");
  size_t b = log.find("Listing archives\n");
  size_t c = log.find("Creating file list\n");
  size_t d = log.find("File index complete\n");
  ASSERT_NE(d, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
}

TEST_F(VfsIndex, LocateGameDataNeedsAReadableArchive) {
  // With no archive in either root the search fails, yet home and its log are still created.
  EXPECT_FALSE(locate_game_data());
  EXPECT_TRUE(test::file_exists(tmp / "home/lastlog.txt"));  // home made, log opened
  // An archive holding only the end-of-header line "-" is enough.
  write_file(tmp / "home/zzzz.saf", "-\n");
  EXPECT_TRUE(locate_game_data());
}

// Temporary files of writes that a killed program never committed go when the home
// folder is opened; nothing else does.
TEST_F(VfsIndex, OpeningTheHomeRemovesStaleTemporaryFilesOnly) {
  struct Case {
    const char* path;  // under tmp
    bool old;          // last written an hour ago, else just now
    bool kept;
  };
  // Removed: names with text before ".tmp", exactly six letters or digits after it, last written
  // an hour ago, and at most two folders below home. Kept: deeper or fresh files, five-character
  // or underscored suffixes, a bare ".tmp" suffix, anything after the suffix, and everything
  // outside home.
  const Case cases[] = {
      {"home/results.txt.tmpAb12Cd", true, false},
      {"home/config.tmp9zZ0aQ", true, false},
      {"home/rabbithill/lines_novice.tmpXyZ789", true, false},
      {"home/a/b/deep.tmpQWERTY", true, false},
      {"home/a/b/c/deeper.tmpQWERTY", true, true},  // below where anything is written
      {"home/config.tmpFresh1", false, true},        // maybe another copy's write under way
      {"home/notes.tmp12345", true, true},           // five characters: not mkstemp's
      {"home/notes.tmpAB_12C", true, true},
      {"home/.tmpABCDEF", true, true},               // no name before the suffix
      {"home/results.txt", true, true},
      {"home/results.txt.tmpAb12Cd.bak", true, true},
      {"data/rabbithill/terrain.hf.tmpAb12Cd", true, true},  // the data folder is not ours
      {"outside/x.tmpAb12Cd", true, true},
  };
  namespace fsys = std::filesystem;
  for (const Case& c : cases) {
    write_file(tmp / c.path, "partial");
    if (c.old)
      fsys::last_write_time(tmp / c.path, fsys::file_time_type::clock::now() - std::chrono::hours(1));
  }
  fsys::create_directory_symlink(tmp / "outside", tmp / "home/link");  // not followed
  // No archive exists, so the search fails, but the sweep of home still runs.
  EXPECT_FALSE(locate_game_data());
  for (const Case& c : cases) EXPECT_EQ(test::file_exists(tmp / c.path), c.kept) << c.path;
  vant_log(nullptr);
  const std::string log = test::read_file(tmp / "home/lastlog.txt");
  // Each removal is logged with its full path.
  EXPECT_NE(log.find("Removed " + tmp.path() + "/home/results.txt.tmpAb12Cd, left by an "
                     "interrupted write\n"),
            std::string::npos)
      << log;
}

TEST_F(VfsIndex, RootsAreNormalised) {
  // Doubled slashes collapse, a backslash becomes a slash, and each root ends in exactly one
  // slash.
  test::use_roots(tmp.path() + "//home\\x", tmp.path() + "/data//");
  ASSERT_EQ(vfs_root_count(), 2);
  EXPECT_EQ(std::string(vfs_root(0)), tmp.path() + "/home/x/");
  EXPECT_EQ(std::string(vfs_root(1)), tmp.path() + "/data/");
  // Asking past the last root gives nullptr.
  EXPECT_EQ(vfs_root(2), nullptr);
}

TEST_F(VfsIndex, DefaultRootsFollowTheEnvironment) {
  struct Env {
    const char* xdg;
    const char* home;
    const char* ks_home;
    std::string root0;
    std::string root1;
  };
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"XDG_DATA_HOME", {}}, {"HOME", {}}, {"KS_HOME", {}}};
  for (Saved& s : saved) {
    if (const char* v = getenv(s.name)) s.value = v;
  }
  // root0 is XDG_DATA_HOME/Kessra, falling back to HOME/.local/share/Kessra when XDG_DATA_HOME is
  // empty or unset. root1 is KS_HOME, and both are normalised like explicit roots.
  const Env cases[] = {
      {"/x/dg", "/h", "/data", "/x/dg/Kessra/", "/data/"},
      {"", "/h", "/data", "/h/.local/share/Kessra/", "/data/"},
      {nullptr, "/h//me", "/d\\k", "/h/me/.local/share/Kessra/", "/d/k/"},
  };
  for (const Env& e : cases) {
    SCOPED_TRACE(e.root0);
    if (e.xdg) setenv("XDG_DATA_HOME", e.xdg, 1); else unsetenv("XDG_DATA_HOME");
    setenv("HOME", e.home, 1);
    setenv("KS_HOME", e.ks_home, 1);
    // Dropping the roots makes the next root query compute them again from the environment just
    // set.
    free_roots_and_index();
    ASSERT_EQ(vfs_root_count(), 2);
    EXPECT_EQ(std::string(vfs_root(0)), e.root0);
    EXPECT_EQ(std::string(vfs_root(1)), e.root1);
  }
  // Without KS_HOME the data root is the executable's folder, shown by finding the test binary
  // test_fs in it.
  unsetenv("KS_HOME");
  free_roots_and_index();
  ASSERT_EQ(vfs_root_count(), 2);
  std::string exe_dir = vfs_root(1);
  EXPECT_TRUE(test::file_exists(exe_dir + "test_fs")) << exe_dir;
  for (const Saved& s : saved) {
    if (s.value) setenv(s.name, s.value->c_str(), 1); else unsetenv(s.name);
  }
}

TEST_F(VfsIndex, OpenHomeFolderStartsTheDesktopOpener) {
  const std::string bin = tmp / "bin";
  const std::string seen = tmp / "seen";
  // The fake opener writes its argument to a .part file and then renames it, so the note appears
  // complete or not at all.
  write_file(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" > " + seen + ".part && mv " + seen +
                                    ".part " + seen + "\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(tmp / "empty");
  const char* old_path = getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";

  // A PATH holding only an empty folder leaves nothing to start, so the call fails, though it
  // still creates the home folder.
  setenv("PATH", (tmp / "empty").c_str(), 1);
  EXPECT_FALSE(open_home_folder());  // nothing to start
  EXPECT_TRUE(test::file_exists(tmp / "home"));

  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  EXPECT_TRUE(open_home_folder());
  setenv("PATH", saved.c_str(), 1);
  // The opener runs detached; wait for it to leave its note.
  for (int i = 0; i < 500 && !test::file_exists(seen); ++i) usleep(10000);
  // The opener receives the home folder's path; echo adds the newline.
  EXPECT_EQ(test::read_file(seen), tmp / "home\n");
}

}  // namespace
}  // namespace ks
