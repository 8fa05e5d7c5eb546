// The loaded track.
//
//   1. state and seams
//   2. reading whole files and the digest
//   3. loading the contents around the terrain, and load_track
//   4. freeing
//   5. writers and ".trackinfo"
#include "track/track.h"

#include <cmath>
#include <cstring>
#include <set>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "platform/vant.h"
#include "track/terrain_io.h"
#include "track/track_list.h"
#include "settings/sim_options.h"
#include "track/track_text.h"
#include "seams/seams.h"

namespace ks {

// ---- 1. state and seams -----------------------------------------------------------------

namespace {

// These files are digested in this order, each as "@dir/name". The hash depends on the order, and
// a missing file adds nothing.
constexpr const char* kDigestTerrainFiles[] = {"/terrain.hf", "/terrain.png", "/texturelist",
                                               "/tilemap", "/tileinfo"};
// Larger files are still digested in full, but only this much of them is parsed.
constexpr size_t kMaxParsedFile = 64u << 20;

bool verbose() { return sim_options().verbose >= 1; }

// Always logs; the game seam also receives the text when it has a progress handler.
void progress(const char* text) {
  vant_log("%s\n", text);
  if (const GameSeam& game = game_seam(); game.progress) game.progress(text);
}

// Lets the game seam run between blocks of a long read. Does nothing when no pump is set.
void pump() {
  if (const GameSeam& game = game_seam(); game.pump) game.pump();
}

// 0 when headless, with no drawing seam counter.
unsigned long texture_memory() {
  const DrawingSeam& drawing = drawing_seam();
  return drawing.texture_memory ? drawing.texture_memory() : 0ul;
}

}  // namespace


// A single function-local instance, created on first use.
TrackState& track_state() {
  static TrackState state;
  return state;
}

// Null until load_track succeeds, and again after free_track.
Track* current_track() {
  TrackState& s = track_state();
  return s.loaded ? &s.track : nullptr;
}

// ---- 2. reading whole files and the digest ----------------------------------------------

namespace {

// Feeds the file, as the file layer delivers it, to the digest and keeps its first bytes.
// A missing file contributes nothing. Returns whether it opened.
bool read_and_digest(const std::string& name, Ripemd160* digest, std::string* keep) {
  VfsFile* f = vfs_open(name.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[16384];
  for (;;) {
    // Reads in 16 KiB blocks. The digest sees every byte, while `keep` stops growing at
    // kMaxParsedFile. Either pointer may be null.
    const size_t n = vfs_read(f, buf, sizeof buf);
    if (n == 0) break;
    if (digest != nullptr) digest->update(buf, n);
    if (keep != nullptr && keep->size() < kMaxParsedFile) {
      keep->append(buf, std::min(n, kMaxParsedFile - keep->size()));
    }
    pump();
  }
  vfs_close(f);
  return true;
}

void digest_terrain_files(const std::string& dir, Ripemd160& digest) {
  for (const char* file : kDigestTerrainFiles) {
    read_and_digest("@" + dir + file, &digest, nullptr);
  }
}

// Every distinct collision-shape file used by an object, in object order, each once.
void digest_shapes(const std::vector<TrackObject>& objects, Ripemd160& digest) {
  // Deduplicates by file name, so an object whose shape was already digested adds nothing. Objects
  // without a shape or shape name are skipped.
  std::set<std::string> done;
  for (const TrackObject& o : objects) {
    if (!o.shape || o.shape_name.empty()) continue;
    if (!done.insert(o.shape_name).second) continue;
    read_and_digest(o.shape_name, &digest, nullptr);
  }
}

// A memory view of `bytes` for the parsers (nullptr for a missing file).
VfsFile* open_bytes(bool opened, const std::string& bytes) {
  // The parsers read the bytes already taken for the digest, so each file is read once.
  return opened ? vfs_open_memory(bytes.data(), bytes.size()) : nullptr;
}

}  // namespace

// Digests in the same order as load_track: terrain files, "timing_gates", "statues", then shapes.
// The same files therefore give the same hash, and lighting, flaggers, billboards and cameras do
// not affect it.
Ripemd160Digest track_hash(const std::string& dir, const std::vector<TrackObject>& objects) {
  Ripemd160 digest;
  digest_terrain_files(dir, digest);
  read_and_digest("@" + dir + "/timing_gates", &digest, nullptr);
  read_and_digest("@" + dir + "/statues", &digest, nullptr);
  digest_shapes(objects, digest);
  return digest.finish();
}

// ---- 3. loading -------------------------------------------------------------------------

namespace {

void read_lighting_file(Track& t) {
  // Resets the lighting first, so a missing file gives defaults. finish_lighting runs in both
  // cases.
  t.lighting = Lighting{};
  VfsFile* f = vfs_open(("@" + t.dir + "/lighting").c_str(), "rb");
  if (f != nullptr) {
    read_lighting(f, t.lighting);
    vfs_close(f);
  }
  finish_lighting(t.lighting);
}

void add_gate_pieces(Track& t) {
  for (GatePosition& p : t.gates.start) {
    // Each gate piece sits 3 units back along its angle. For example, at angle 0, x is unchanged
    // and z drops by 3. The piece's object index is recorded in the gate.
    const double a = double(p.angle);
    const float x = static_cast<float>(double(p.slot[0]) - 3 * std::sin(a));
    const float z = static_cast<float>(double(p.slot[2]) - 3 * std::cos(a));
    p.object = static_cast<int>(t.objects.size());
    t.objects.push_back(make_track_object(x, p.slot[1], z, p.angle, p.model.c_str(),
                                          p.texture.c_str(), p.shape.c_str(), t.ground));
  }
}

// Steps after the terrain: gates, roost sprites, flaggers, billboards, statues, map, grid,
// shapes in the digest, cameras.
void load_after_terrain(Track& t, Ripemd160& digest) {
  // The order matters. Gates are read before flaggers, which need the checkpoint count, and before
  // statues, which follow the gate pieces in `objects`. The billboard order is roost sprites, then
  // flagger sprites, then the track's own, and the digest order is timing_gates, statues, shapes.
  const std::string base = "@" + t.dir;
  if (verbose()) vant_log("%lu bytes texture memory used after hf creation\n", texture_memory());

  std::string bytes;
  bool opened = read_and_digest(base + "/timing_gates", &digest, &bytes);
  VfsFile* f = open_bytes(opened, bytes);
  read_timing_gates(f, t.gates);
  if (f != nullptr) vfs_close(f);
  if (t.gates.valid && verbose()) {
    vant_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
             int(t.gates.checkpoints.size()), int(t.gates.first_lap.size()),
             int(t.gates.normal_lap.size()));
  }
  add_gate_pieces(t);

  // The roost sprites: squares of side 1 with no texture until a particle takes one.
  Billboard sprite;
  sprite.size = 1;
  sprite.aspect = 1;
  t.billboards.assign(kRoostSprites, sprite);

  progress("Loading flaggers");
  f = vfs_open((base + "/flaggers").c_str(), "rb");
  read_flaggers(f, t.flaggers, static_cast<int>(t.gates.checkpoints.size()));
  if (f != nullptr) vfs_close(f);
  add_flagger_billboards(t.flaggers, t.billboards, t.ground);
  if (verbose()) {
    vant_log("%lu bytes texture memory used after flagger creation\n", texture_memory());
  }

  progress("Loading billboards");
  // write_billboards saves only from this index on, so sprites added before it are never written.
  t.first_track_billboard = t.billboards.size();
  f = vfs_open((base + "/billboards").c_str(), "rb");
  read_billboards(f, t.billboards, t.ground);
  if (f != nullptr) vfs_close(f);
  if (verbose()) {
    vant_log("%lu bytes texture memory used after billboard creation\n", texture_memory());
  }

  progress("Loading statues");
  // The gate pieces lie before this index, and write_statues saves only from here.
  t.first_statue = t.objects.size();
  bytes.clear();
  opened = read_and_digest(base + "/statues", &digest, &bytes);
  f = open_bytes(opened, bytes);
  read_statues(f, t.objects, t.ground);
  if (f != nullptr) vfs_close(f);

  progress("Loading map");
  if (verbose()) {
    vant_log("%lu bytes texture memory used after statue creation\n", texture_memory());
  }
  t.map_texture = base + "/map.png";

  // The grid and the shape digest need every object, statues included, so they run after them. The
  // hash is final here, and cameras do not affect it.
  build_object_grid(t.grid, t.objects, t.world_width);
  digest_shapes(t.objects, digest);
  t.hash = digest.finish();

  f = vfs_open((base + "/cameras").c_str(), "rb");
  read_cameras(f, t.cameras, t.ground);
  if (f != nullptr) vfs_close(f);
}

// Resets the whole track before reuse. Capacity is reserved up front in each list.
void start_track(Track& t, const std::string& dir) {
  t = Track{};
  t.dir = dir;
  t.long_name = track_long_name(dir);
  t.billboards.reserve(16);
  t.objects.reserve(16);
  t.flaggers.track_side.reserve(16);
  for (auto& cell : t.grid.cells) cell.reserve(16);
}

}  // namespace

// Leaves the current track and `loaded` untouched. The terrain files are digested if present but
// not parsed, and heights come from `ground`.
void load_track_contents(Track& t, const std::string& dir, const GroundHeight& ground,
                         float world_width) {
  start_track(t, dir);
  t.ground = ground;
  t.world_width = world_width;
  Ripemd160 digest;
  digest_terrain_files(dir, digest);
  read_lighting_file(t);
  load_after_terrain(t, digest);
}

bool load_track(const std::string& dir) {
  // Any previous track is freed even if this load then fails.
  free_track();
  TrackState& s = track_state();
  Track& t = s.track;
  start_track(t, dir);
  Ripemd160 digest;

  progress("Scanning");
  digest_terrain_files(dir, digest);
  const std::string base = "@" + dir;
  if (verbose()) vant_log("Loading '%s'\n", base.c_str());

  read_lighting_file(t);

  t.terrain = std::make_unique<HeightField>();
  if (!load_terrain(*t.terrain, base.c_str(), 0)) {
    // On terrain failure the track is reset and `loaded` stays false, so no track is current.
    t = Track{};
    return false;
  }
  const HeightField* hf = t.terrain.get();
  // Captures a raw pointer to the height field owned by `t.terrain`. It stays valid while that
  // pointer holds the field, until the track is reset.
  t.ground = [hf](float x, float z) { return ground_height_at(*hf, double(x), double(z)); };
  t.world_width = hf->extent;

  load_after_terrain(t, digest);
  // Set last, so current_track() returns null until every step has run.
  s.loaded = true;
  return true;
}

// ---- 4. freeing -------------------------------------------------------------------------

void free_track() {
  TrackState& s = track_state();
  // With nothing loaded and no terrain, the reset runs quietly without log lines.
  if (!s.loaded && !s.track.terrain) {
    s.track = Track{};
    return;
  }
  vant_log("Deallocating track\n");
  // The height field is cleared before the track that owns it is destroyed.
  if (s.track.terrain) clear_height_field(*s.track.terrain);
  s.track = Track{};
  s.loaded = false;
  vant_log("Finished deallocating track\n");
}

// ---- 5. writers and ".trackinfo" --------------------------------------------------------

bool write_billboards(const Track& t) {
  // Passes first_track_billboard so that roost and flagger sprites are left out.
  return write_billboards_file(("@" + t.dir + "/billboards").c_str(), t.billboards,
                               t.first_track_billboard);
}

bool write_statues(const Track& t) {
  return write_statues_file(("@" + t.dir + "/statues").c_str(), t.objects, t.first_statue);
}

bool write_timing_gates(const Track& t) {
  return write_timing_gates_file(("@" + t.dir + "/timing_gates").c_str(), t.gates);
}

bool write_track_info(const Track& t) {
  // The label names the output; the hash is written as two lowercase hex digits per byte.
  const std::string label = t.dir + ".trackinfo";
  VfsFile* f = open_track_output(("@" + label).c_str(), label.c_str());
  if (f == nullptr) return false;
  vfs_printf(f, "dir=%s\n", t.dir.c_str());
  vfs_printf(f, "longname=%s\n", t.long_name.c_str());
  vfs_printf(f, "firstlap=%d\n", int(t.gates.first_lap.size()));
  vfs_printf(f, "normallap=%d\n", int(t.gates.normal_lap.size()));
  vfs_printf(f, "gatecount=%d\n", int(t.gates.start.size()));
  vfs_puts(f, "hash=");
  for (uint8_t b : t.hash) vfs_printf(f, "%02x", b);
  vfs_puts(f, "\n");
  // On a write error the file is closed uncommitted and an error message is shown.
  if (vfs_write_failed(f)) {
    vfs_close(f);
    post_messagef("Error writing '%s'\n", label.c_str());
    return false;
  }
  if (!commit_track_output(f, label.c_str())) return false;
  post_messagef("Track info saved to %s", label.c_str());
  return true;
}

bool write_desc_file(const char* path, const std::string& long_name) {
  // The callback reports whether every write succeeded.
  return write_track_output(path, "desc", [&](VfsFile* f) {
    vfs_printf(f, "%s\n", long_name.c_str());
    return !vfs_write_failed(f);
  });
}

}  // namespace ks
