// Search roots and the file index over loose files and ".saf" archives.
//
// Sections:
//   1. state and roots
//   2. folders, rename, the home folder in the file browser
//   3. archive headers
//   4. building and searching the index
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fs/vfs.h"
#include "fs/vfs_file.h"
#include "platform/vant.h"
#include "seams/seams.h"

namespace ks {

namespace {

// ---- 1. state and roots ----------------------------------------------------------------

struct IndexEntry {
  std::string container;  // real path of the file, or of the archive holding it
  std::string name;       // index name, "/"-separated
  // Where the bytes start inside container: 0 for a loose file; for an archive member, the header
  // length plus the sizes of the members listed before it.
  int64_t offset = 0;
  int64_t size = 0;
  // For loose files this is the root index (home first). Archives get ranks from the root count
  // upward, in the order they are found. Among entries with the same name, the lower rank sorts
  // first, and that entry is the one vfs_index_find returns.
  int rank = 0;
};

// The roots are built lazily from the overrides or the environment, and the index depends on them.
// Anything that changes the roots therefore frees the index first.
struct VfsState {
  bool roots_built = false;
  bool has_home = false;
  std::vector<std::string> roots;
  std::string home_override;
  std::string data_override;
  bool index_built = false;
  std::vector<IndexEntry> entries;
  // These pointers point into the name strings of entries, so they stay valid only while entries
  // is neither cleared nor replaced; free_index drops both together.
  std::vector<const char*> file_list;
};

VfsState& vfs_state() {
  static VfsState s;
  return s;
}

// The longest resolved home-folder path that resolve_home_name accepts. A longer "@" name fails
// instead of being cut short.
constexpr size_t kAtNameChars = 511;
constexpr int kMaxFolderDepth = 64;  // guards against folder links that loop

// "\" becomes "/", runs of "/" collapse, and the path ends in "/".
std::string normalise_root(std::string path) {
  std::string out;
  out.reserve(path.size() + 1);
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.empty() || out.back() != '/') out.push_back('/');
  return out;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// An empty result, when neither variable is set, makes build_roots run without a home root.
std::string default_home() {
  std::string xdg = env_or_empty("XDG_DATA_HOME");
  if (!xdg.empty()) return xdg + "/Kessra/";
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home + "/.local/share/Kessra/";
  return "";
}

// Only a regular file counts, so a folder named zzzz.saf does not.
bool holds_game_data(const std::string& folder) {
  struct stat st {};
  return ::stat((folder + "zzzz.saf").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string default_data() {
  std::string ks_home = env_or_empty("KS_HOME");
  if (!ks_home.empty()) return ks_home + "/";
  char exe[4096];
  // readlink adds no NUL, so the returned length n builds the string. A failure leaves data empty,
  // and then there is no data root.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  std::string folder = path.substr(0, slash + 1);
  // Example: for /opt/k/bin/kessra-sim, "/opt/k/bin/" is tried first, then "/opt/k/data/". When
  // neither holds zzzz.saf, the executable's folder is still returned.
  if (holds_game_data(folder)) return folder;
  // A build tree keeps the programs in bin/ and the generated data in data/ beside it.
  if (slash > 0) {
    // slash is above 0 here, so slash - 1 cannot wrap round for an executable directly under "/".
    const size_t up = path.rfind('/', slash - 1);
    if (up != std::string::npos) {
      std::string beside = path.substr(0, up + 1) + "data/";
      if (holds_game_data(beside)) return beside;
    }
  }
  return folder;
}

// Runs once until roots_built is cleared. The home root, when present, is always index 0. Without
// a home, the data folder becomes root 0, which is why callers check vfs_has_home before treating
// root 0 as home.
void build_roots() {
  VfsState& s = vfs_state();
  if (s.roots_built) return;
  s.roots_built = true;
  s.roots.clear();
  std::string home = s.home_override.empty() ? default_home() : s.home_override;
  std::string data = s.data_override.empty() ? default_data() : s.data_override;
  s.has_home = !home.empty();
  if (s.has_home) s.roots.push_back(normalise_root(home));
  if (!data.empty()) s.roots.push_back(normalise_root(data));
}

void free_index() {
  VfsState& s = vfs_state();
  s.index_built = false;
  s.entries.clear();
  // shrink_to_fit releases the memory, not just the contents. file_list's pointers die with
  // entries, so both are cleared together.
  s.entries.shrink_to_fit();
  s.file_list.clear();
  s.file_list.shrink_to_fit();
}

// After each listed folder and before each archive, so the loading screen can draw.
void pump() {
  if (const GameSeam& game = game_seam(); game.pump) game.pump();
}

// Only ASCII A-Z fold to lowercase; other bytes compare as unsigned values. When one string is a
// prefix of the other, the shorter sorts first: "abc" comes before "ABCD".
int compare_nocase(const char* a, size_t alen, const char* b, size_t blen) {
  size_t n = std::min(alen, blen);
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (alen == blen) return 0;
  return alen < blen ? -1 : 1;
}

int compare_nocase(const std::string& a, const std::string& b) {
  return compare_nocase(a.data(), a.size(), b.data(), b.size());
}

bool ends_with_nocase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && compare_nocase(s.data() + s.size() - n, n, suffix, n) == 0;
}

// The home-folder path of an "@" name, or the name itself.
bool resolve_home_name(const char* name, std::string* out) {
  if (name[0] != '@') {
    *out = name;
    return true;
  }
  if (!vfs_has_home()) return false;
  std::string path = std::string(vfs_root(0)) + (name + 1);
  if (path.size() > kAtNameChars) return false;
  *out = path;
  return true;
}

}  // namespace

const char* vfs_root(int index) {
  build_roots();
  VfsState& s = vfs_state();
  // Out-of-range indexes give nullptr. The pointer lasts until the roots are rebuilt or freed.
  if (index < 0 || static_cast<size_t>(index) >= s.roots.size()) return nullptr;
  return s.roots[static_cast<size_t>(index)].c_str();
}

int vfs_root_count() {
  build_roots();
  return static_cast<int>(vfs_state().roots.size());
}

bool vfs_has_home() {
  build_roots();
  return vfs_state().has_home;
}

void vfs_set_roots(const std::string& home, const std::string& data) {
  VfsState& s = vfs_state();
  free_index();
  s.home_override = home;
  s.data_override = data;
  // Only the overrides are recorded here; the next vfs_root, vfs_root_count or vfs_has_home call
  // rebuilds the roots.
  s.roots_built = false;
  s.roots.clear();
}

// Unlike vfs_set_roots, this also drops the overrides, so the environment decides again.
void free_roots_and_index() {
  VfsState& s = vfs_state();
  free_index();
  s.roots.clear();
  s.roots.shrink_to_fit();
  s.roots_built = false;
  s.has_home = false;
  s.home_override.clear();
  s.data_override.clear();
}

// ---- 2. folders, rename, the home folder ---------------------------------------------------

bool vfs_make_folders(const std::string& dir) {
  // Creates the path like mkdir -p: "/h/a/" tries "/h", "/h/a" and "/h/a/" in turn. An existing
  // folder (EEXIST) is accepted at every step.
  std::string path;
  path.reserve(dir.size());
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!path.empty() && path != "/") {
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < dir.size()) path.push_back(dir[i]);
  }
  struct stat st {};
  // mkdir reports EEXIST for an existing non-folder too, so the final stat catches that case and
  // sets ENOTDIR.
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

namespace {

constexpr int kTempFolderDepth = 2;          // the home folder, a track's folder and one more
constexpr time_t kStaleTempSeconds = 60;     // younger: maybe another copy's write under way

// "<name>.tmpXXXXXX" as vfs_open_replace's mkstemp makes it.
bool is_replace_temp_name(const char* name) {
  const size_t n = std::strlen(name);
  if (n <= 10) return false;
  const char* tail = name + n - 10;
  if (std::strncmp(tail, ".tmp", 4) != 0) return false;
  for (int i = 4; i < 10; ++i) {
    const char c = tail[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Temporary files of writes that never reached their commit (the program was killed).
void remove_stale_temporaries(const std::string& folder, int depth, time_t now) {
  // Names are collected first and acted on after closedir, so nothing is unlinked while the
  // directory stream is open. The home folder is depth 0, and folders down to depth
  // kTempFolderDepth are scanned.
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale, subfolders;
  while (dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    const std::string path = folder + d->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // links are not followed out of the tree
    if (S_ISDIR(st.st_mode)) {
      if (depth < kTempFolderDepth) subfolders.push_back(path + "/");
    } else if (S_ISREG(st.st_mode) && is_replace_temp_name(d->d_name) &&
               now - st.st_mtime >= kStaleTempSeconds) {
      stale.push_back(path);
    }
  }
  ::closedir(dir);
  for (const std::string& path : stale) {
    // A failed unlink is silent; only removals that succeed are logged.
    if (::unlink(path.c_str()) == 0) vant_log("Removed %s, left by an interrupted write\n", path.c_str());
  }
  for (const std::string& sub : subfolders) remove_stale_temporaries(sub, depth + 1, now);
}

}  // namespace

bool locate_game_data() {
  // Setting up the home folder is best effort: the result of vfs_make_folders is not checked.
  if (vfs_has_home()) {
    const char* home = vfs_root(0);
    vfs_make_folders(home);
    vant_log("VANT_LOGFILE=%slastlog.txt", home);
    remove_stale_temporaries(home, 0, std::time(nullptr));
  }
  for (int i = 0; i < vfs_root_count(); ++i) {
    std::string path = std::string(vfs_root(i)) + "zzzz.saf";
    // Opening the file for reading proves more than that it exists. The first root that succeeds
    // ends the search.
    if (FILE* fp = std::fopen(path.c_str(), "rb")) {
      std::fclose(fp);
      return true;
    }
  }
  return false;
}

int vfs_probe_home() {
  if (!vfs_has_home()) return ENOENT;
  const std::string home = vfs_root(0);
  // errno is cleared first, so a failure that sets no errno reports EIO instead of 0, which would
  // mean success.
  errno = 0;
  if (!vfs_make_folders(home)) return errno != 0 ? errno : EIO;
  // The temporary-file pattern: a probe that a kill leaves behind goes with the rest.
  std::string probe = home + ".probe.tmpXXXXXX";
  // mkstemp rewrites the XXXXXX inside probe's own buffer, so probe.c_str() later names the file
  // it actually created.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return errno;
  int err = 0;
  if (::write(fd, "k", 1) != 1) err = errno != 0 ? errno : EIO;
  // Only the first error is kept, but the later steps still run, so the probe file is removed even
  // after a failed write.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (::unlink(probe.c_str()) != 0 && err == 0) err = errno;
  return err;
}

std::string vfs_write_path(const char* name) {
  std::string path;
  // Null names, and "@" names with no usable home path, give "".
  if (name == nullptr || !resolve_home_name(name, &path)) return "";
  return path;
}

bool open_home_folder() {
  if (!vfs_has_home()) return false;
  std::string home = vfs_root(0);
  vfs_make_folders(home);
  while (home.size() > 1 && home.back() == '/') home.pop_back();

  // The browser runs detached: a middle child starts it and exits at once, so nothing
  // waits on the browser and no zombie stays. A close-on-exec pipe reports a failed exec.
  int report[2];
  // O_CLOEXEC closes the write end when the exec succeeds. The parent then reads end of file; it
  // reads an errno value when the exec or the inner fork failed.
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    pid_t opener = ::fork();
    if (opener == 0) {
      ::setsid();
      const char* argv[] = {"xdg-open", home.c_str(), nullptr};
      ::execvp(argv[0], const_cast<char* const*>(argv));
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    }
    if (opener < 0) {
      int err = errno;
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  // Reaping the middle child at once leaves the opener without a parent here. Waits cut short by a
  // signal are retried.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    // This read blocks until every write end is closed, that is, until the opener has exec'd or
    // has reported an error.
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // n == 0 means the pipe closed with nothing sent, so the exec succeeded. A sent errno or a read
  // error gives false; what xdg-open does afterwards is not seen.
  return n == 0;
}

bool vfs_rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return false;
  std::string src;
  std::string dst;
  // Both names resolve as in vfs_write_path. A failed resolve or rename gives false.
  if (!resolve_home_name(from, &src) || !resolve_home_name(to, &dst)) return false;
  // rename replaces the target in one step, so a missing source never costs the target
  // (a gap in the demo backups would otherwise drop the next one).
  return std::rename(src.c_str(), dst.c_str()) == 0;
}

// ---- 3. archive headers ------------------------------------------------------------------

namespace {

constexpr size_t kHeaderLine = 1024;

// One header line into `line` (at most kHeaderLine - 1 bytes, stopping after "\n").
size_t read_header_line(FILE* fp, char* line) {
  // The line is not NUL-terminated; callers use the returned length. A line longer than
  // kHeaderLine - 1 comes back without its "\n", and add_archive treats that as a malformed
  // header.
  size_t n = 0;
  while (n < kHeaderLine - 1) {
    int c = std::getc(fp);
    if (c == EOF) break;
    line[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return n;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Size, separator, name. False when the size is not a decimal number.
bool parse_header_line(const char* line, size_t n, int64_t* size, std::string* name) {
  size_t p = 0;
  while (p < n && is_space(line[p])) ++p;
  bool negative = false;
  if (p < n && (line[p] == '+' || line[p] == '-')) negative = line[p++] == '-';
  size_t digits = 0;
  int64_t value = 0;
  while (p < n && line[p] >= '0' && line[p] <= '9') {
    // Stopping here keeps value * 10 + 9 within int64_t.
    if (value > (INT64_MAX - 9) / 10) return false;  // not a size any archive holds
    value = value * 10 + (line[p++] - '0');
    ++digits;
  }
  if (digits == 0 || negative) return false;
  *size = value;
  // Any single byte counts as the separator, so "12xname\n" names "name". A line of digits and
  // "\n" alone gives an empty name, which add_archive drops later.
  ++p;  // the separator, whatever it is
  name->clear();
  for (; p + 1 < n; ++p) {  // up to the final "\n"
    if (line[p] == '/' && !name->empty() && name->back() == '/') continue;
    name->push_back(line[p]);
  }
  return true;
}

// Adds the members of one archive; nothing when its header is malformed.
void add_archive(const std::string& path, int rank, std::vector<IndexEntry>* out) {
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    vant_log("Cannot open archive %s\n", path.c_str());
    return;
  }
  struct stat st {};
  // When fstat fails the real size is 0, and every member then fails the fit check, because the
  // header alone is longer than that.
  int64_t real_size = ::fstat(fileno(fp), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  std::vector<IndexEntry> found;
  char line[kHeaderLine];
  int64_t header_bytes = 0;
  bool complete = false;
  for (;;) {
    size_t n = read_header_line(fp, line);
    header_bytes += static_cast<int64_t>(n);
    if (n == 0 || line[n - 1] != '\n') break;
    if (n == 2 && line[0] == '-') {
      complete = true;
      break;
    }
    IndexEntry e;
    if (!parse_header_line(line, n, &e.size, &e.name)) break;
    e.container = path;
    e.rank = rank;
    found.push_back(std::move(e));
  }
  std::fclose(fp);
  if (!complete) {
    vant_log("Archive %s has a malformed header\n", path.c_str());
    return;
  }
  int64_t offset = header_bytes;
  for (IndexEntry& e : found) {
    e.offset = offset;
    // Sizes are checked against the archive's real length, so no member reads past it.
    bool fits = offset <= real_size && e.size <= real_size - offset;
    // Once a member overruns, offset is pushed past real_size, so every later member is rejected
    // too, since its position depends on this one.
    offset = fits ? offset + e.size : real_size + 1;
    if (!fits) {
      vant_log("Archive %s: %s runs past the end\n", path.c_str(), e.name.c_str());
      continue;
    }
    // Nameless members, and names with an embedded NUL, are skipped after offset has advanced, so
    // the members after them keep their positions.
    if (e.name.empty() || e.name.find('\0') != std::string::npos) continue;
    out->push_back(std::move(e));
  }
}

// ---- 4. the index ------------------------------------------------------------------------

void list_folder(const std::string& root, const std::string& rel, int rank, int depth,
                 std::vector<IndexEntry>* out) {
  std::string folder = root + rel;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    names.emplace_back(d->d_name);
  }
  ::closedir(dir);
  // Byte-wise sorting fixes the order of entries within a root, whatever order readdir gives.
  std::sort(names.begin(), names.end());
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    std::string full = folder + name;
    struct stat st {};
    // stat follows links, so linked files and folders are listed; dangling or vanished entries are
    // skipped. kMaxFolderDepth ends any loop of linked folders.
    if (::stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      subfolders.push_back(name);
    } else if (S_ISREG(st.st_mode)) {
      IndexEntry e;
      e.container = full;
      // rel is empty or ends in "/", so names come out as "maps/a.txt". For loose files the offset
      // stays 0.
      e.name = rel + name;
      e.size = static_cast<int64_t>(st.st_size);
      e.rank = rank;
      out->push_back(std::move(e));
    }
  }
  pump();
  if (depth >= kMaxFolderDepth) return;
  for (const std::string& sub : subfolders) list_folder(root, rel + sub + "/", rank, depth + 1, out);
}

void sort_entries(std::vector<IndexEntry>* entries) {
  // Entries sort by name without regard to case, then by rank. Entries with the same name and rank
  // keep their insertion order.
  std::stable_sort(entries->begin(), entries->end(), [](const IndexEntry& a, const IndexEntry& b) {
    int c = compare_nocase(a.name, b.name);
    return c != 0 ? c < 0 : a.rank < b.rank;
  });
}

}  // namespace

const std::vector<const char*>& build_index() {
  VfsState& s = vfs_state();
  // The cached list is returned until free_index clears index_built.
  if (s.index_built) return s.file_list;
  build_roots();
  free_index();

  vant_log("Listing directories\n");
  std::vector<IndexEntry> entries;
  for (size_t i = 0; i < s.roots.size(); ++i) {
    list_folder(s.roots[i], "", static_cast<int>(i), 0, &entries);
  }
  sort_entries(&entries);

  vant_log("Listing archives\n");
  // Example: with two roots, archives get ranks 2, 3 and so on, in sorted name order. Loose files
  // therefore beat archive members, and an earlier archive beats a later one.
  int next_rank = static_cast<int>(s.roots.size());
  size_t loose = entries.size();
  // Only loose files are scanned, so a ".saf" stored inside an archive is not opened.
  for (size_t i = 0; i < loose; ++i) {
    const IndexEntry& e = entries[i];
    if (e.name.size() < 5 || !ends_with_nocase(e.name, ".saf")) continue;
    pump();
    std::string container = e.container;  // entries may grow below
    add_archive(container, next_rank++, &entries);
  }

  vant_log("Creating file list\n");
  // Archive members were appended unsorted, so a second sort places them among the loose files.
  sort_entries(&entries);
  s.entries = std::move(entries);
  s.file_list.clear();
  for (size_t i = 0; i < s.entries.size(); ++i) {
    // Names that differ only in case appear once, spelled as in the lowest-ranked entry.
    if (i > 0 && compare_nocase(s.entries[i - 1].name, s.entries[i].name) == 0) continue;
    s.file_list.push_back(s.entries[i].name.c_str());
  }
  s.index_built = true;
  vant_log("File index complete\n");
  return s.file_list;
}

// Counts every entry, shadowed duplicates included; the count is 0 before the index is built.
size_t vfs_index_entry_count() { return vfs_state().entries.size(); }

std::string describe_index_entry(size_t i) {
  const VfsState& s = vfs_state();
  if (i >= s.entries.size()) return "";
  return s.entries[i].name + " -> " + s.entries[i].container;
}

bool vfs_index_built() { return vfs_state().index_built; }

// Binary search over the sorted entries. lower_bound lands on the first case-insensitive match,
// which has the lowest rank. Returns false before the index is built. hit->container points into
// the entry and lasts until the index is freed.
bool vfs_index_find(const char* name, VfsIndexHit* hit) {
  const VfsState& s = vfs_state();
  if (!s.index_built || name == nullptr) return false;
  size_t len = std::strlen(name);
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), name,
                             [len](const IndexEntry& e, const char* key) {
                               return compare_nocase(e.name.data(), e.name.size(), key, len) < 0;
                             });
  if (it == s.entries.end() || compare_nocase(it->name.data(), it->name.size(), name, len) != 0) {
    return false;
  }
  hit->container = it->container.c_str();
  hit->offset = it->offset;
  hit->size = it->size;
  hit->rank = it->rank;
  return true;
}

}  // namespace ks
