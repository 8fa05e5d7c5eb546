// Where a track's scenery stands: replay cameras on towers where a broadcast would put
// them, trees around the track and along the property's edge, banners and flags at the
// start and finish, and the flaggers. Everything keeps clear of the riding surfaces, which
// a distance field over the lap and the start chute tells.
//
//   ground      heights and the distance to the nearest riding surface
//   cameras     one per checkpoint stretch, the best seat on the high ground beside it
//   billboards  trees, banners, feather flags
//   flaggers    the starter, the finish flagger, one flagger at every jump
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "scenery.h"

namespace ks::mkdata {

namespace {

// ---- ground -------------------------------------------------------------------------------

// The distance from every node of a 4 ft grid to the nearest tile that the tile map paints
// as track (the riding surfaces with the dirt beside them, the start pad), negative on
// one, up to kFar.
class TrackDistance {
 public:
  static constexpr double kCell = 4, kFar = 240;

  TrackDistance(const TrackLayout& t, const TerrainResult& r) {
    const HeightField& hf = r.hf;
    const int tiles = 1 << t.exponent;
    const double tile = 2 * t.spacing;
    const uint8_t off = static_cast<uint8_t>(track_materials(t).off_track);
    n_ = static_cast<int>(std::ceil(t.extent() / kCell)) + 1;
    d_.assign(static_cast<size_t>(n_) * static_cast<size_t>(n_), static_cast<float>(kFar));
    auto track_at = [&](int cx, int cz) {
      if (cx < 0 || cz < 0 || cx >= tiles || cz >= tiles) return false;
      return hf.tile_map[static_cast<size_t>(cz) * static_cast<size_t>(tiles) + static_cast<size_t>(cx)] != off;
    };
    // Only the track's border tiles need stamping: no node is nearer to an inner one.
    const int reach = static_cast<int>(kFar / kCell) + 1;
    for (int cz = 0; cz < tiles; ++cz)
      for (int cx = 0; cx < tiles; ++cx) {
        if (!track_at(cx, cz)) continue;
        if (track_at(cx - 1, cz) && track_at(cx + 1, cz) && track_at(cx, cz - 1) && track_at(cx, cz + 1)) continue;
        const double x = (cx + 0.5) * tile, z = (cz + 0.5) * tile;
        const int ci = static_cast<int>(std::lround(x / kCell)), cj = static_cast<int>(std::lround(z / kCell));
        for (int j = std::max(0, cj - reach); j <= std::min(n_ - 1, cj + reach); ++j)
          for (int i = std::max(0, ci - reach); i <= std::min(n_ - 1, ci + reach); ++i) {
            // From the tile's square, not its centre.
            const double dx = std::max(0.0, std::fabs(i * kCell - x) - tile / 2);
            const double dz = std::max(0.0, std::fabs(j * kCell - z) - tile / 2);
            float& cell = d_[static_cast<size_t>(j) * static_cast<size_t>(n_) + static_cast<size_t>(i)];
            cell = std::min(cell, static_cast<float>(std::sqrt(dx * dx + dz * dz)));
          }
      }
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < n_; ++i)
        if (track_at(static_cast<int>(i * kCell / tile), static_cast<int>(j * kCell / tile)))
          d_[static_cast<size_t>(j) * static_cast<size_t>(n_) + static_cast<size_t>(i)] = -1;
  }
  // Bilinear between the nodes, less the most that can hide between them.
  double edge(double x, double z) const {
    const double gx = std::clamp(x / kCell, 0.0, n_ - 1.001), gz = std::clamp(z / kCell, 0.0, n_ - 1.001);
    const int i = static_cast<int>(gx), j = static_cast<int>(gz);
    const double fx = gx - i, fz = gz - j;
    auto at = [&](int a, int b) { return static_cast<double>(d_[static_cast<size_t>(b) * static_cast<size_t>(n_) + static_cast<size_t>(a)]); };
    const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
    const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
    return top + (bottom - top) * fz - 2;
  }

 private:
  int n_ = 0;
  std::vector<float> d_;
};

struct Land {
  const TrackLayout& t;
  const TerrainResult& r;
  TrackDistance dist;
  Land(const TrackLayout& layout, const TerrainResult& result) : t(layout), r(result), dist(layout, result) {}
  double height(double x, double z) const { return static_cast<double>(ground_height_at(r.hf, x, z)); }
  bool inside(double x, double z, double margin) const {
    const double e = t.extent();
    return x > margin && z > margin && x < e - margin && z < e - margin;
  }
  // The height above the ground at (x, z) that sinks a sprite `half` ft wide into the slope
  // under it, so that no gap shows below it on either side.
  double sunk(double x, double z, double half) const {
    const double h = height(x, z);
    double low = h;
    for (double u : {-1.0, 1.0})
      for (double v : {-1.0, 1.0}) low = std::min(low, height(x + u * half, z + v * half));
    return -(0.3 + (h - low));
  }
};

// Lap offsets after the finish line, in 0..L (the finish itself is L).
double after_finish(const TrackLayout& t, double s) {
  const double L = t.lap.length;
  const double o = std::fmod(s - t.finish_s + 2 * L, L);
  return o;
}

// ---- cameras ------------------------------------------------------------------------------

constexpr double kTower = 20;  // camera height above the ground, ft

struct Stretch {
  const Path* path;
  double from, to;             // arc positions; on the lap `to` may pass the path's end
};

struct Seat {
  Vec2 p;
  double score = -1e18;
};

// How well a camera at `eye` sees the stretch: the share of it in sight at a rider's
// height, with jumps counting double, plus the high ground, less too far or too close.
double seat_score(const Land& land, Vec2 eye2, const Stretch& st, const std::vector<Feature>& features) {
  const double eye_y = land.height(eye2.x, eye2.z) + kTower;
  double seen = 0, total = 0, dist_sum = 0, ground_sum = 0;
  int n = 0;
  for (double s = st.from + 5; s <= st.to; s += 10) {
    const PathPoint at = st.path->at(s);
    double w = 1;
    if (st.path == &land.t.lap) {
      const double on_lap = std::fmod(s, land.t.lap.length);
      for (const Feature& f : features)
        if (on_lap >= f.begin && on_lap <= f.end) w = 2;
    }
    const double ty = land.height(at.p.x, at.p.z) + 4;
    const Vec2 d = at.p - eye2;
    const double len = length(d);
    bool clear = true;
    for (double k = 6; k < len - 4 && clear; k += 6) {
      const double a = k / len;
      const Vec2 q = eye2 + d * a;
      if (land.height(q.x, q.z) > eye_y + (ty - eye_y) * a - 0.5) clear = false;
    }
    seen += clear ? w : 0;
    total += w;
    dist_sum += len;
    ground_sum += ty - 4;
    ++n;
  }
  if (n == 0) return -1e18;
  const double mean_d = dist_sum / n, mean_ground = ground_sum / n;
  const double far = std::max(0.0, mean_d - 140) / 80, near = std::max(0.0, 55 - mean_d) / 40;
  const double high = std::clamp((eye_y - kTower - mean_ground) / 15, -0.5, 1.0);
  return 3 * seen / total + 0.6 * high - far - near;
}

Seat best_seat(const Land& land, const Stretch& st) {
  Seat best;
  for (double s = st.from; s <= st.to + 1e-6; s += 25) {
    const PathPoint at = st.path->at(s);
    for (double side : {-1.0, 1.0})
      for (double off : {40.0, 65.0, 95.0, 130.0, 170.0}) {
        const Vec2 p = at.p + side_of(at.dir) * (side * (at.half_width + off));
        if (!land.inside(p.x, p.z, 30) || land.dist.edge(p.x, p.z) < 30) continue;
        const double sc = seat_score(land, p, st, land.t.features);
        if (sc > best.score) best = {p, sc};
      }
  }
  return best;
}

}  // namespace

Cameras track_cameras(const TrackLayout& t, const TerrainResult& r, const std::vector<double>& lap_s) {
  const Land land(t, r);
  Cameras c;
  auto camera_at = [&](Vec2 p) {
    // Two stretches whose best seats are this close share the camera.
    for (size_t i = 0; i < c.list.size(); ++i) {
      const Vec2 q{static_cast<double>(c.list[i].position[0]), static_cast<double>(c.list[i].position[2])};
      if (length(q - p) < 60) return static_cast<int>(i);
    }
    Camera cam;
    cam.position = {static_cast<float>(p.x), static_cast<float>(land.height(p.x, p.z) + kTower), static_cast<float>(p.z)};
    cam.height = static_cast<float>(kTower);
    cam.fov = 50;
    // The wanted field of view keeps about 32 ft across the followed rider.
    cam.auto_fov_size = 16;
    c.list.push_back(cam);
    return static_cast<int>(c.list.size()) - 1;
  };
  auto place = [&](const Stretch& st) {
    Seat seat = best_seat(land, st);
    if (seat.score < -1e17) {
      // Nowhere clear beside it: stand off the middle of the stretch all the same.
      const PathPoint mid = st.path->at((st.from + st.to) / 2);
      seat.p = mid.p + side_of(mid.dir) * (mid.half_width + 40);
    }
    return camera_at(seat.p);
  };
  // The start: the gate and down the chute, as the two chute checkpoints follow them
  // (60 ft past the gate, then 200 ft or short of the merge).
  const int n = static_cast<int>(lap_s.size());
  const double chute1 = t.gate_s + 60, chute2 = std::min(t.gate_s + 200, t.chute.length - 20);
  const int start = place({&t.chute, t.gate_s - 20, chute1});
  const int chute = place({&t.chute, chute1, chute2});
  // A lap checkpoint selects the camera of the stretch that leads to it: the viewed rider is
  // heading for it.
  for (int k = 0; k < n; ++k) {
    const double to = after_finish(t, lap_s[static_cast<size_t>(k)]);
    const double from = k == 0 ? 0 : after_finish(t, lap_s[static_cast<size_t>(k - 1)]);
    const double to_s = k == n - 1 ? t.finish_s + t.lap.length : t.finish_s + to;
    c.gate_camera[static_cast<size_t>(k)] = place({&t.lap, t.finish_s + from, std::max(to_s, t.finish_s + from + 10)});
  }
  if (n + 1 < kCameraGateEntries) {
    c.gate_camera[static_cast<size_t>(n)] = start;
    c.gate_camera[static_cast<size_t>(n + 1)] = chute;
  }
  return c;
}

// ---- billboards ---------------------------------------------------------------------------

namespace {

struct TreeSpec {
  const char* texture;
  double size_lo, size_hi, aspect_lo, aspect_hi;
  double weight;
};

const TreeSpec kHillTrees[] = {
    {"@tree_oak.png", 22, 32, 0.92, 1.05, 0.34},   {"@tree_pine.png", 28, 40, 0.42, 0.5, 0.24},
    {"@tree_birch.png", 22, 32, 0.48, 0.56, 0.18}, {"@tree_poplar.png", 30, 40, 0.46, 0.52, 0.12},
    {"@bush.png", 4, 7, 1.8, 2.2, 0.12},
};
const TreeSpec kDuneTrees[] = {
    {"@tree_umbrella_pine.png", 20, 30, 0.95, 1.05, 0.34},
    {"@tree_cypress.png", 22, 32, 0.46, 0.52, 0.14},
    {"@tree_pine.png", 24, 34, 0.42, 0.5, 0.14},
    {"@bush.png", 4, 7, 1.8, 2.2, 0.38},
};

class Planting {
 public:
  Planting(const Land& land, const Cameras& cams, std::vector<Billboard>& out)
      : land_(land), cams_(cams), out_(out) {}

  // A sprite at (x, z) when it stands clear of the track by `gap` ft beyond its own half
  // width, of the cameras' feet, and of the sprites already there.
  bool put(double x, double z, double size, double aspect, const char* texture, double gap,
           uint32_t tint = 0xffffff) {
    const double half = size * aspect / 2;
    if (!land_.inside(x, z, 6 + half / 2) || land_.dist.edge(x, z) < half + gap) return false;
    for (const Camera& c : cams_.list)
      if (std::hypot(static_cast<double>(c.position[0]) - x, static_cast<double>(c.position[2]) - z) < 25 + half)
        return false;
    for (const Spot& s : spots_)
      if (std::hypot(s.x - x, s.z - z) < 0.55 * (s.half + half)) return false;
    spots_.push_back({x, z, half});
    Billboard b;
    const double h = land_.sunk(x, z, std::min(half, 3.0));
    b.position = {static_cast<float>(x), static_cast<float>(land_.height(x, z) + h), static_cast<float>(z)};
    b.height = static_cast<float>(h);
    b.size = static_cast<float>(size);
    b.aspect = static_cast<float>(aspect);
    b.r = static_cast<uint8_t>(tint >> 16);
    b.g = static_cast<uint8_t>(tint >> 8);
    b.b = static_cast<uint8_t>(tint);
    b.texture_name = texture;
    out_.push_back(std::move(b));
    return true;
  }

  void tree(Draw& d, double x, double z, bool dunes) {
    const TreeSpec* list = dunes ? kDuneTrees : kHillTrees;
    const size_t count = dunes ? std::size(kDuneTrees) : std::size(kHillTrees);
    double pick = d.unit();
    size_t k = 0;
    while (k + 1 < count && pick > list[k].weight) pick -= list[k++].weight;
    const TreeSpec& s = list[k];
    const double size = d.range(s.size_lo, s.size_hi), aspect = d.range(s.aspect_lo, s.aspect_hi);
    // A little of each tree's own colour: no two crowns the same green.
    const uint32_t r = 255 - static_cast<uint32_t>(d.below(28)), g = 255 - static_cast<uint32_t>(d.below(18));
    const uint32_t b = 255 - static_cast<uint32_t>(d.below(34));
    put(x, z, size, aspect, s.texture, 14, (r << 16) | (g << 8) | b);
  }

 private:
  struct Spot {
    double x, z, half;
  };
  const Land& land_;
  const Cameras& cams_;
  std::vector<Billboard>& out_;
  std::vector<Spot> spots_;
};

}  // namespace

std::vector<Billboard> track_billboards(const TrackLayout& t, const TerrainResult& r, const Cameras& cameras) {
  const Land land(t, r);
  std::vector<Billboard> out;
  Planting plant(land, cameras, out);
  Draw d(t.seed ^ 0x73636e79u);
  const bool dunes = t.ground == Ground::dunes;

  // Banners along both sides of the start chute, feather flags either side of the finish.
  const char* const banners[] = {"@banner_kessra.png", "@banner_fuel.png", "@banner_tyres.png", "@banner_oil.png"};
  int b = 0;
  for (double s = t.pad_length + 10; s < t.chute.length - 30; s += 36) {
    const PathPoint at = t.chute.at(s);
    for (double side : {-1.0, 1.0}) {
      const Vec2 p = at.p + side_of(at.dir) * (side * (at.half_width + 30));
      if (plant.put(p.x, p.z, 3.5, 4, banners[b % 4], 8)) ++b;
    }
  }
  const uint32_t flag_tints[] = {0xe02828, 0x2850d8, 0xf0c020, 0x20a040};
  int k = 0;
  for (double u = -60; u <= 60; u += 20) {
    const PathPoint at = t.lap.at(t.finish_s + u);
    for (double side : {-1.0, 1.0}) {
      const Vec2 p = at.p + side_of(at.dir) * (side * (at.half_width + 22));
      if (plant.put(p.x, p.z, 13, 0.25, "@flag_feather.png", 6, flag_tints[k % 4])) ++k;
    }
  }
  for (double u = 30; u <= 150; u += 40) {
    const PathPoint at = t.lap.at(t.finish_s + u);
    const Vec2 p = at.p - side_of(at.dir) * (at.half_width + 30);
    if (plant.put(p.x, p.z, 3.5, 4, banners[b % 4], 8)) ++b;
  }

  // Clumps of trees along the track, a little back from it on either side.
  for (double s = 0; s < t.lap.length; s += 28) {
    const PathPoint at = t.lap.at(s);
    for (double side : {-1.0, 1.0}) {
      if (d.unit() > 0.42) continue;
      const Vec2 c = at.p + side_of(at.dir) * (side * (at.half_width + d.range(50, 130)));
      const int trees = 1 + d.below(4);
      for (int i = 0; i < trees; ++i) {
        const double a = d.range(0, 2 * kPi), rr = 18 * std::sqrt(d.unit());
        plant.tree(d, c.x + std::cos(a) * rr, c.z + std::sin(a) * rr, dunes);
      }
    }
  }
  // Woods along the edge of the ground, closing the view there.
  const double e = t.extent();
  for (int row = 0; row < 3; ++row) {
    const double in = 14 + row * 30;
    for (double u = 10; u < e - 10; u += dunes ? 40 : 24) {
      const Vec2 spots[4] = {{u, in}, {u, e - in}, {in, u}, {e - in, u}};
      for (Vec2 p : spots) {
        if (dunes && d.unit() < 0.45) continue;
        plant.tree(d, p.x + d.range(-9, 9), p.z + d.range(-9, 9), dunes);
      }
    }
  }
  // A few copses out in the open.
  for (int c = 0; c < (dunes ? 10 : 16); ++c) {
    const double cx = d.range(60, e - 60), cz = d.range(60, e - 60);
    const int trees = 4 + d.below(8);
    for (int i = 0; i < trees; ++i) {
      const double a = d.range(0, 2 * kPi), rr = 45 * std::sqrt(d.unit());
      plant.tree(d, cx + std::cos(a) * rr, cz + std::sin(a) * rr, dunes);
    }
  }
  return out;
}

// ---- flaggers -----------------------------------------------------------------------------

namespace {

// The checkpoint a rider at lap position s heads for next.
int checkpoint_ahead(const TrackLayout& t, const std::vector<double>& lap_s, double s) {
  const double L = t.lap.length;
  int best = 0;
  double best_off = 1e18;
  for (size_t k = 0; k < lap_s.size(); ++k) {
    const double off = std::fmod(lap_s[k] - s + 2 * L, L);
    if (off < best_off) best_off = off, best = static_cast<int>(k);
  }
  return best;
}

std::array<float, 3> on_ground(Vec2 p) { return {static_cast<float>(p.x), 0.0f, static_cast<float>(p.z)}; }

// Flagger sprites are 9 ft square: the marshal stands 5.8 ft, his flag waves above him.
constexpr float kFlaggerSize = 9, kFlaggerAspect = 1;

}  // namespace

Flaggers track_flaggers(const TrackLayout& t, const TerrainResult& r, const std::vector<double>& lap_s) {
  const Land land(t, r);
  Flaggers fl;
  // The starter shows his boards beside the gate, then walks off to the side.
  const PathPoint gate = t.chute.at(t.gate_s);
  const double half = (t.gate_count - 1) * t.gate_pitch / 2;
  const Vec2 from = gate.p + gate.dir * 14 + side_of(gate.dir) * (half + 6);
  fl.start.present = true;
  fl.start.from = on_ground(from);
  fl.start.to = on_ground(from + side_of(gate.dir) * 10);
  fl.start.size = kFlaggerSize;
  fl.start.aspect = kFlaggerAspect;
  fl.start.walk_duration = 2.5f;
  fl.start.textures = {"@flagger_board30.seq", "@flagger_board_turn.seq", "@flagger_board_down.seq",
                       "@flagger_walk.seq", "@flagger_stand.seq"};
  // The finish flagger: green while racing, crossed flags at half distance, white on the
  // last lap, the chequered flag at the end.
  const PathPoint fin = t.lap.at(t.finish_s);
  fl.finish.present = true;
  fl.finish.position = on_ground(fin.p + side_of(fin.dir) * (fin.half_width + 14));
  fl.finish.size = kFlaggerSize;
  fl.finish.aspect = kFlaggerAspect;
  fl.finish.textures = {"@flagger_green.seq", "@flagger_green.seq", "@flagger_crossed.seq",
                        "@flagger_white.seq", "@flagger_checkered.seq"};
  // One before every jump, on its clearer side: he warns riders coming to it of a rider
  // down on it or just past it.
  for (const Feature& f : t.features) {
    const PathPoint at = t.lap.at(f.begin - 15);
    const Vec2 left = at.p + side_of(at.dir) * (at.half_width + 14);
    const Vec2 right = at.p - side_of(at.dir) * (at.half_width + 14);
    const double el = land.dist.edge(left.x, left.z), er = land.dist.edge(right.x, right.z);
    const Vec2 p = el >= er ? left : right;
    if (std::max(el, er) < 0 || !land.inside(p.x, p.z, 10)) continue;
    TrackFlagger tf;
    tf.position = on_ground(p);
    tf.size = kFlaggerSize;
    tf.aspect = kFlaggerAspect;
    const int a = checkpoint_ahead(t, lap_s, f.begin), b = checkpoint_ahead(t, lap_s, f.end);
    tf.checkpoints = {a, b != a ? b : -1, -1, -1};
    tf.textures = {"@flagger_calm.seq", "@flagger_yellow.seq"};
    fl.track_side.push_back(tf);
  }
  return fl;
}

}  // namespace ks::mkdata
