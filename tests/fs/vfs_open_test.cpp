// Opening, reading and writing through the file layer: real paths, "@" names over the
// roots, gzip variants, backups and atomic replacement.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "fs/vfs.h"
#include "fs/vfs_file.h"
#include "platform/vant.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"
#include "vfs_test_util.h"

namespace ks {
namespace {

using test::TempDir;
using test::write_file;

using test::FileSizeLimit;

// Each test gets a fresh temporary folder, and SetUp makes its "home" and "data" subfolders the
// two roots that "@" names resolve against. The tests write into them only what each case needs,
// so where a file lands shows which root was used.
class VfsOpen : public ::testing::Test {
 protected:
  void SetUp() override { test::use_roots(tmp / "home", tmp / "data"); }
  // Roots and index are released here, before the TempDir member is destroyed with its folder.
  // vant_log(nullptr) is the call FileToStringLimit makes before reading its log back, so it ends
  // logging into a home folder that is about to go.
  void TearDown() override {
    free_roots_and_index();
    vant_log(nullptr);
  }
  // Reads byte by byte until vfs_getc returns a negative value, so on a cut or damaged gzip stream
  // it returns whatever came out before decoding stopped.
  std::string read_all(VfsFile* f) {
    std::string s;
    for (int c; (c = vfs_getc(f)) >= 0;) s.push_back(static_cast<char>(c));
    return s;
  }
  TempDir tmp;
};

// The same steps run over a memory view and a real file with identical bytes, so both back ends
// must agree on peek, push-back, line reads, positions and seeking.
TEST_F(VfsOpen, ReadersAgreeOnMemoryAndRealFiles) {
  const std::string text = "ab\ncd\n\nlast";
  write_file(tmp / "t.txt", text);
  VfsFile* files[] = {vfs_open_memory(text.data(), text.size()),
                      vfs_open((tmp / "t.txt").c_str(), "rb")};
  for (VfsFile* f : files) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_peekc(f), 'a');
    EXPECT_EQ(vfs_tell(f), 0);
    EXPECT_EQ(vfs_getc(f), 'a');
    // Pushing back the byte just read moves tell back to 0, where it stood before the getc.
    vfs_ungetc(f, 'a');
    EXPECT_EQ(vfs_tell(f), 0);
    char buf[16];
    // At 16 bytes the buffer is wider than every line, so each call returns exactly one line with
    // its newline kept.
    ASSERT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "ab\n");
    ASSERT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "cd\n");
    ASSERT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "\n");
    ASSERT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "last");  // the final line has no "\n"
    // The text is 11 bytes: after the last line, gets gives null, getc gives -1 and tell reports
    // 11.
    EXPECT_EQ(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_EQ(vfs_getc(f), -1);
    EXPECT_EQ(vfs_tell(f), static_cast<long>(text.size()));
    // seek drops the pushed-back character
    vfs_ungetc(f, 'Z');
    // Offset 3 is just past "ab\n", so the next byte is 'c' and the pushed-back 'Z' is gone.
    ASSERT_TRUE(vfs_seek(f, 3));
    EXPECT_EQ(vfs_getc(f), 'c');
    char block[64];
    // After the seek to 3 and one getc the position is 4, so a read asking for 64 bytes returns
    // the remaining 11 - 4 = 7.
    EXPECT_EQ(vfs_read(f, block, sizeof block), text.size() - 4);
    vfs_close(f);
  }
}

// A size of 2 leaves room for one byte and the terminator, so "xy\nz" comes back as four one-byte
// strings whose concatenation, newline included, is the original text.
TEST_F(VfsOpen, GetsWithSizeTwoReturnsOneBytePerCall) {
  const std::string text = "xy\nz";
  VfsFile* f = vfs_open_memory(text.data(), text.size());
  char buf[2];
  std::string got;
  while (vfs_gets(f, buf, 2) != nullptr) {
    ASSERT_EQ(std::strlen(buf), 1u);
    got += buf;
  }
  EXPECT_EQ(got, text);
  vfs_close(f);
}

// An "@" name looks in home first and falls back to data; a name found in neither gives nullopt
// rather than an empty string.
TEST_F(VfsOpen, HomeWinsOverDataForAtNames) {
  write_file(tmp / "home/x.txt", "home");
  write_file(tmp / "data/x.txt", "data");
  write_file(tmp / "data/only.txt", "data only");
  EXPECT_EQ(file_to_string("@x.txt"), "home");
  EXPECT_EQ(file_to_string("@only.txt"), "data only");
  EXPECT_EQ(file_to_string("@missing.txt"), std::nullopt);
}

TEST_F(VfsOpen, WritingAtConfigCreatesItInTheHomeFolder) {
  write_file(tmp / "data/readme", "x");  // data folder exists, home does not
  // With no home folder yet, opening for writing creates it instead of writing into the data
  // folder that already exists.
  VfsFile* f = vfs_open("@config", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(vfs_puts(f, "a=1\n"));
  vfs_close(f);
  EXPECT_EQ(test::read_file(tmp / "home/config"), "a=1\n");
  EXPECT_FALSE(test::file_exists(tmp / "data/config"));
  // and folders along the way
  f = vfs_open("@setups/deep/bike.txt", "w");
  ASSERT_NE(f, nullptr);
  // vfs_printf returns the count of bytes written, and "7-up" is 4.
  EXPECT_EQ(vfs_printf(f, "%d-%s", 7, "up"), 4);
  vfs_close(f);
  EXPECT_EQ(test::read_file(tmp / "home/setups/deep/bike.txt"), "7-up");

  // A home folder that cannot be made sends nothing to the data folder.
  write_file(tmp / "blocker", "a file, not a folder");
  // The new home lies below a regular file, so it can never be created; both writing opens return
  // null and neither falls back to the data root.
  test::use_roots(tmp / "blocker/home", tmp / "data");
  EXPECT_EQ(vfs_open("@config2", "wb"), nullptr);
  EXPECT_EQ(vfs_open_replace("@config2"), nullptr);
  EXPECT_FALSE(test::file_exists(tmp / "data/config2"));
  EXPECT_EQ(file_to_string("@readme"), "x");  // reading still reaches the data folder
}

TEST_F(VfsOpen, FoldersDoNotOpenForReading) {
  std::filesystem::create_directories(tmp / "home/tracks");
  EXPECT_EQ(vfs_open("@tracks", "rb"), nullptr);
}

// Only big.txt.gz exists, so "@big.txt" finds the compressed variant and reads it decompressed.
// The 20000 lines make the text far larger than a small buffer.
TEST_F(VfsOpen, GzipOnlyFileReadsDecompressed) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  write_file(tmp / "data/big.txt.gz", test::gzip_bytes(text));
  VfsFile* f = vfs_open("@big.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(vfs_is_gzip(f));
  // A gzip stream refuses every seek, even to 0, while peek still works without consuming the
  // byte.
  EXPECT_FALSE(vfs_seek(f, 0));
  EXPECT_EQ(vfs_peekc(f), 'l');
  // The buffer asks for 10 bytes more than the text, so the returned count, not the buffer size,
  // shows that the stream ended exactly where the text does.
  std::string got(text.size() + 10, '\0');
  got.resize(vfs_read(f, got.data(), got.size()));
  EXPECT_EQ(got, text);
  EXPECT_EQ(vfs_tell(f), static_cast<long>(text.size()));
  EXPECT_EQ(vfs_getc(f), -1);
  vfs_close(f);
}

// Headers with each optional field, and headers that must be refused.
TEST_F(VfsOpen, GzipHeaderFields) {
  // Each case builds a header from the magic and method bytes, a flag byte, six fixed bytes and
  // the optional fields its flags name, then the same deflate body. Every accepted header must
  // yield "hello gzip".
  const std::string body = test::raw_deflate("hello gzip");
  const std::string base = std::string("\x1f\x8b\x08", 3);
  const std::string six(6, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"plain", base + '\0' + six + body, true},
      {"extra", base + '\x04' + six + std::string("\x03\x00xyz", 5) + body, true},
      {"name", base + '\x08' + six + std::string("f.txt\0", 6) + body, true},
      {"comment", base + '\x10' + six + std::string("hi\0", 3) + body, true},
      {"crc", base + '\x02' + six + "cc" + body, true},
      {"all", base + '\x1e' + six + std::string("\x01\x00q", 3) + std::string("n\0c\0", 4) + "cc" + body,
       true},
      {"bad magic", std::string("\x1f\x8c\x08\x00", 4) + six + body, false},
      {"not deflate", std::string("\x1f\x8b\x07\x00", 4) + six + body, false},
      {"flags over 31", base + '\x20' + six + body, false},
      {"header cut short", base + '\x08' + six + "name-without-end", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VfsFile* f = vfs_open_memory_gzip(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(f != nullptr, c.opens);
    if (f != nullptr) {
      EXPECT_EQ(read_all(f), "hello gzip");
    }
    vfs_close(f);
    // The same bytes are written as home/h.gz, which "@h" reaches only under its .gz name, so
    // opening a file must accept and refuse exactly the headers that the memory path does.
    write_file(tmp / "home/h.gz", c.bytes);
    f = vfs_open("@h", "rb");
    EXPECT_EQ(f != nullptr, c.opens);
    vfs_close(f);
  }
}

// Each cut, from the first ten bytes up to nine bytes short of the end, must still open and give a
// prefix of the text and then end of stream, never wrong bytes.
TEST_F(VfsOpen, TruncatedGzipEndsCleanly) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += static_cast<char>('a' + (i * 31 % 26));
  const std::string gz = test::gzip_bytes(text);
  for (size_t cut : {size_t{10}, size_t{11}, gz.size() / 3, gz.size() / 2, gz.size() - 9}) {
    SCOPED_TRACE(cut);
    write_file(tmp / "home/cut.gz", gz.substr(0, cut));
    VfsFile* f = vfs_open("@cut", "rb");
    ASSERT_NE(f, nullptr);
    std::string got = read_all(f);
    EXPECT_LE(got.size(), text.size());
    EXPECT_EQ(got, text.substr(0, got.size()));
    EXPECT_EQ(vfs_getc(f), -1);
    vfs_close(f);
  }
  // Damage in the middle: the stream stops there.
  std::string bad = gz;
  // Forty bytes in the middle become 0xff; decoding stops somewhere before the full text instead
  // of running past the damage.
  for (size_t i = gz.size() / 2; i < gz.size() / 2 + 40; ++i) bad[i] = '\xff';
  VfsFile* f = vfs_open_memory_gzip(bad.data(), bad.size());
  ASSERT_NE(f, nullptr);
  EXPECT_LT(read_all(f).size(), text.size());
  vfs_close(f);
}

// In "~wb" mode an existing file is first moved to the lowest free name ending ".~N~". The first
// open finds no file and makes no backup, so after four writes the copies hold one, two and three.
TEST_F(VfsOpen, BackupModeKeepsNumberedCopies) {
  const std::string path = tmp / "home/demo.ksdemo";
  // No file yet: no backup, the file is written.
  VfsFile* f = vfs_open("@demo.ksdemo", "~wb");
  ASSERT_NE(f, nullptr);
  vfs_puts(f, "one");
  vfs_close(f);
  EXPECT_FALSE(test::file_exists(path + ".~1~"));
  const char* contents[] = {"two", "three", "four"};
  for (const char* next : contents) {
    f = vfs_open("@demo.ksdemo", "~wb");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, next);
    vfs_close(f);
  }
  EXPECT_EQ(test::read_file(path), "four");
  EXPECT_EQ(test::read_file(path + ".~1~"), "one");
  EXPECT_EQ(test::read_file(path + ".~2~"), "two");
  EXPECT_EQ(test::read_file(path + ".~3~"), "three");
  // A gap is filled first.
  std::filesystem::remove(path + ".~2~");
  // With .~2~ removed, the next backup takes 2 rather than 4. A plain path works like an "@" name,
  // and the backup is made even though nothing is written.
  f = vfs_open(path.c_str(), "~wb");
  vfs_close(f);
  EXPECT_EQ(test::read_file(path + ".~2~"), "four");
}

TEST_F(VfsOpen, ReplaceCommitsAtomically) {
  const std::string path = tmp / "home/config";
  write_file(path, "old");
  // Counts entries other than config, so any leftover temporary shows up here.
  auto temp_files = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "home")) {
      if (e.path().filename() != "config") ++n;
    }
    return n;
  };

  VfsFile* f = vfs_open_replace("@config");
  ASSERT_NE(f, nullptr);
  vfs_puts(f, "half");
  // Until the commit the target keeps its old content, because the written bytes go to a temporary
  // file instead.
  EXPECT_EQ(test::read_file(path), "old");
  vfs_close(f);  // no commit: old content stays, temporary goes
  EXPECT_EQ(test::read_file(path), "old");
  EXPECT_EQ(temp_files(), 0);

  namespace fsys = std::filesystem;
  // The old file gets permissions 0640, unlike the usual default, so the check after the commit
  // shows that they carry over to the replacement.
  fsys::permissions(path, fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read);
  f = vfs_open_replace("@config");
  ASSERT_NE(f, nullptr);
  vfs_puts(f, "new");
  EXPECT_TRUE(vfs_commit(f));
  EXPECT_EQ(test::read_file(path), "new");
  EXPECT_EQ(temp_files(), 0);
  EXPECT_EQ(fsys::status(path).permissions(),
            fsys::perms::owner_read | fsys::perms::owner_write | fsys::perms::group_read);

  // A new file in a folder that does not exist yet.
  f = vfs_open_replace((tmp / "home/a/b/c.txt").c_str());
  ASSERT_NE(f, nullptr);
  vfs_write(f, "abc", 3);
  EXPECT_TRUE(vfs_commit(f));
  // Missing parent folders are created for a replacement as well.
  EXPECT_EQ(test::read_file(tmp / "home/a/b/c.txt"), "abc");
}

TEST_F(VfsOpen, FailedWriteMakesCommitFailAndKeepsTheOldFile) {
  const std::string path = tmp / "home/standings";
  write_file(path, "precious");
  bool committed = true;
  {
    // Writes past 4096 bytes fail while the limit holds, and the block scope lifts it before the
    // checks. The 100000-byte write fails, so the commit returns false, the target keeps
    // "precious" and no temporary remains.
    const FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.set());
    VfsFile* f = vfs_open_replace(path.c_str());
    ASSERT_NE(f, nullptr);
    std::string big(100000, 'x');
    vfs_write(f, big.data(), big.size());
    committed = vfs_commit(f);
  }
  EXPECT_FALSE(committed);
  EXPECT_EQ(test::read_file(path), "precious");
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "home")) {
    if (e.path().filename() != "standings") ++others;
  }
  EXPECT_EQ(others, 0);
}

// Where a replacement fails, errno says why, for the caller's message.
TEST_F(VfsOpen, FailedReplacementsLeaveTheReasonInErrno) {
  // A folder holds the target name, so the open succeeds and only the final rename at commit
  // fails, with EISDIR.
  write_file(tmp / "home/folder/inside", "x");  // a folder where a file should go
  VfsFile* f = vfs_open_replace("@folder");
  ASSERT_NE(f, nullptr);
  vfs_puts(f, "text");
  errno = 0;
  EXPECT_FALSE(vfs_commit(f));
  EXPECT_EQ(errno, EISDIR) << std::strerror(errno);
  int others = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "home")) {
    if (e.path().filename() != "folder") ++others;
  }
  EXPECT_EQ(others, 0);  // the temporary file went

  // A short text stays in the buffer until the commit, whose flush meets the full disk
  // (a file-size limit stands in for it).
  bool committed = true;
  int err = 0;
  {
    const FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.set());
    f = vfs_open_replace("@short");
    ASSERT_NE(f, nullptr);
    vfs_write(f, std::string(2000, 's').data(), 2000);
    errno = 0;
    committed = vfs_commit(f);
    // errno is copied inside the block so that lifting the limit cannot change it before the
    // check.
    err = errno;
  }
  EXPECT_FALSE(committed);
  EXPECT_EQ(err, EFBIG) << std::strerror(err);
  EXPECT_FALSE(test::file_exists(tmp / "home/short"));

  write_file(tmp / "plain", "");
  test::use_roots(tmp / "plain/home", tmp / "data");  // a home below a plain file
  errno = 0;
  // Here the failure comes at open: a home below a plain file gives ENOTDIR at once.
  EXPECT_EQ(vfs_open_replace("@results.txt"), nullptr);
  EXPECT_EQ(errno, ENOTDIR) << std::strerror(errno);
}

// The probe returns 0 on success and an errno value on failure. A home below a plain file and a
// home that is itself the plain file both give ENOTDIR.
TEST_F(VfsOpen, TheHomeProbeMakesTheFolderAndLeavesNothingInIt) {
  EXPECT_EQ(vfs_probe_home(), 0);
  ASSERT_TRUE(std::filesystem::is_directory(tmp / "home"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "home"));

  write_file(tmp / "plain", "");
  test::use_roots(tmp / "plain/home", tmp / "data");
  EXPECT_EQ(vfs_probe_home(), ENOTDIR);
  test::use_roots(tmp / "plain", tmp / "data");  // the home is the plain file itself
  EXPECT_EQ(vfs_probe_home(), ENOTDIR);
}

TEST_F(VfsOpen, WritePathsOfAtNamesAreInTheHomeFolder) {
  const std::pair<const char*, std::string> cases[] = {
      {"@results.txt", tmp / "home/results.txt"},
      {"@rabbithill/lines_novice", tmp / "home/rabbithill/lines_novice"},
      {"@", tmp / "home/"},
      {"/elsewhere/x", "/elsewhere/x"},
  };
  // "@" names map into home, a bare "@" maps to home with a trailing slash, and other paths come
  // back unchanged.
  for (const auto& [name, path] : cases) EXPECT_EQ(vfs_write_path(name), path) << name;
  // A 601-character name does not fit the buffer and gives an empty string instead of a cut-off
  // path.
  EXPECT_EQ(vfs_write_path(("@" + std::string(600, 'n')).c_str()), "");  // over its buffer
}

TEST_F(VfsOpen, WriteFailedReportsAFullDevice) {
  // /dev/full accepts the open but fails every write, so the failure flag is false at first and
  // must be set after 70000 bytes and a flush.
  if (!test::file_exists("/dev/full")) KS_SKIP_OPTIONAL("no /dev/full on this machine");
  VfsFile* f = vfs_open("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(vfs_write_failed(f));
  std::string big(70000, 'x');
  vfs_write(f, big.data(), big.size());
  vfs_flush(f);
  EXPECT_TRUE(vfs_write_failed(f));
  vfs_close(f);
  // Writers refuse read-only views.
  VfsFile* m = vfs_open_memory("abc", 3);
  // A memory view is read-only: putc returns false and also sets the failure flag.
  EXPECT_FALSE(vfs_putc(m, 'x'));
  EXPECT_TRUE(vfs_write_failed(m));
  vfs_close(m);
}

TEST_F(VfsOpen, NamesOverTheirBuffersAreNotOpened) {
  const std::string long_rest(600, 'n');
  // A 601-character "@" name is refused before anything is created, and so is a 1100-character
  // plain path opened for reading.
  EXPECT_EQ(vfs_open(("@" + long_rest).c_str(), "wb"), nullptr);
  EXPECT_FALSE(test::file_exists(tmp / ("home/" + long_rest)));
  EXPECT_EQ(vfs_open(std::string(1100, 'p').c_str(), "rb"), nullptr);
  EXPECT_EQ(vfs_open_replace(("@" + long_rest).c_str()), nullptr);
}

TEST_F(VfsOpen, FileToStringLimit) {
  // locate_game_data returns false here, yet it opens lastlog.txt in home, which receives the
  // refusal logged below.
  ASSERT_FALSE(locate_game_data());  // opens the log in the home folder
  // 16 MiB - 1 bytes is the largest size accepted; one byte more gives nullopt and a log line that
  // names the file.
  write_file(tmp / "home/edge", std::string(16 * 1024 * 1024 - 1, 'e'));
  write_file(tmp / "home/over", std::string(16 * 1024 * 1024, 'o'));
  auto edge = file_to_string("@edge");
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->size(), 16u * 1024 * 1024 - 1);
  EXPECT_EQ(file_to_string("@over"), std::nullopt);
  vant_log(nullptr);
  std::string log = test::read_file(tmp / "home/lastlog.txt");
  EXPECT_NE(log.find("File @over too long for file_to_string\n"), std::string::npos) << log;
}

TEST_F(VfsOpen, RenameWithinTheHomeFolder) {
  write_file(tmp / "home/a.txt", "A");
  write_file(tmp / "home/b.txt", "B");
  // The target is replaced and the source removed; "@" names and real paths can be mixed on either
  // side.
  EXPECT_TRUE(vfs_rename("@a.txt", "@b.txt"));  // the target is replaced
  EXPECT_EQ(test::read_file(tmp / "home/b.txt"), "A");
  EXPECT_FALSE(test::file_exists(tmp / "home/a.txt"));
  // a.txt no longer exists after the first rename, so this one fails.
  EXPECT_FALSE(vfs_rename("@a.txt", "@c.txt"));
  EXPECT_TRUE(vfs_rename((tmp / "home/b.txt").c_str(), "@c.txt"));
  EXPECT_EQ(test::read_file(tmp / "home/c.txt"), "A");
  // A missing source leaves the target alone.
  EXPECT_FALSE(vfs_rename("@missing.txt", "@c.txt"));
  EXPECT_EQ(test::read_file(tmp / "home/c.txt"), "A");
}

}  // namespace
}  // namespace ks
