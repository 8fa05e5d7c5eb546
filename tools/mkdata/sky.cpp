// The sky: five faces of the cube the renderer draws around the eye and the environment map
// of the reflective parts, painted from one function of the view direction so that the
// faces meet without a seam. Blue overhead, the fog's haze at the horizon (so that distant
// ground fades into it), clouds, and the sun where the lighting puts it, white enough that
// the lens flare's visibility test passes on it.
//
//   look        the colours of a lighting
//   sky         the colour of a direction
//   faces       the cube's faces and the environment map
//   flare       the lens flare of a track and its element textures
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "image/image_io.h"
#include "paint.h"
#include "scenery.h"

namespace ks::mkdata {

namespace {

struct Dir {
  double x = 0, y = 0, z = 0;
};
Dir unit(Dir d) {
  const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return l > 0 ? Dir{d.x / l, d.y / l, d.z / l} : Dir{0, 1, 0};
}
double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float f(double v) { return static_cast<float>(v); }
float ramp(double e0, double e1, double v) {
  return f(smoothstep((v - e0) / (e1 - e0)));
}

// ---- look ---------------------------------------------------------------------------------

struct SkyLook {
  Dir sun;
  Rgb sun_colour, haze, zenith, land;
  double cover = 0.4;  // share of the sky under cloud
  uint32_t seed = 1;
};

SkyLook look_of(const Lighting& l, uint32_t seed) {
  SkyLook k;
  k.sun = unit({l.sun_vector[0], l.sun_vector[1], l.sun_vector[2]});
  k.sun_colour = {l.sun_color[0], l.sun_color[1], l.sun_color[2]};
  // The horizon is the fog's colour, so that the far ground melts into the sky.
  k.haze = {l.fog_color[0], l.fog_color[1], l.fog_color[2]};
  k.zenith = mix(rgb8(52, 104, 196), k.haze, 0.15f);
  // Below the horizon (past the terrain's edge): far land, mostly lost in the haze.
  k.land = mix(k.haze, rgb8(78, 96, 70), 0.35f);
  Draw d(seed);
  k.cover = d.range(0.34, 0.48);
  k.seed = seed;
  return k;
}

uint32_t seed_of(const std::string& name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

// ---- sky ----------------------------------------------------------------------------------

// Cloud at a point of the cloud layer, 0..1, where `cover` of the sky is under cloud.
float cloud_at(const SkyLook& k, double px, double pz, double cover) {
  const float n = fractal_noise(f(px), f(pz), k.seed, 5);
  return ramp(1 - 2 * cover, 1.35 - 2 * cover, static_cast<double>(n));
}

// `clouds` and `sun_disc` off give the plain dome (the environment map leaves the disc out:
// there the sun would turn with the view).
Rgb sky_colour(const SkyLook& k, Dir d, bool clouds, bool sun_disc) {
  const double up = std::max(d.y, 0.0);
  const double c = std::clamp(dot(d, k.sun), -1.0, 1.0);
  const double sc = std::max(c, 0.0);
  Rgb col = mix(k.zenith, k.haze, f(std::exp(-up * 4.5)));
  // A brighter band along the horizon, whitest towards the sun.
  col = add(col, scaled(k.haze, f(0.1 * std::exp(-std::fabs(d.y) * 30) * (0.6 + 0.4 * sc))));
  if (d.y < 0) col = mix(col, k.land, 0.8f * ramp(0, 0.08, -d.y));
  // The glow around the sun.
  col = add(col, scaled(k.sun_colour, f(0.22 * std::pow(sc, 6) + 0.45 * std::pow(sc, 90))));
  if (clouds && d.y > 0.012) {
    // A flat layer overhead: nearer the horizon the same clouds lie further off.
    const double s = 1.5 / (d.y + 0.07);
    const double px = d.x * s, pz = d.z * s;
    // Thinning out towards the sun, whose disc the flare has to see.
    const double cover = k.cover * (0.15 + 0.85 * ramp(0.1, 0.6, std::acos(c)));
    float a = cloud_at(k, px, pz, cover);
    // Thin and hazy far off.
    a *= ramp(0.012, 0.22, d.y) * ramp(0.07, 0.12, std::acos(c));
    if (a > 0) {
      // Lit where the cloud thins towards the sun, shadowed where it thickens.
      const double hx = k.sun.x, hz = k.sun.z, hl = std::max(1e-6, std::hypot(hx, hz));
      const float towards = cloud_at(k, px + 0.12 * hx / hl, pz + 0.12 * hz / hl, cover);
      const float lit = std::clamp(0.62f + (a - towards) * 2.2f, 0.0f, 1.0f);
      const Rgb shade = mix(rgb8(150, 158, 176), k.haze, 0.3f);
      Rgb cloud = mix(shade, rgb8(252, 252, 250), lit);
      cloud = add(cloud, scaled(k.sun_colour, f(0.35 * std::pow(sc, 4))));
      // Far clouds take the haze.
      cloud = mix(cloud, k.haze, f(0.6 * std::exp(-d.y * 7)));
      col = mix(col, cloud, 0.92f * a);
    }
  }
  if (sun_disc) {
    const double angle = std::acos(c);
    const float disc = 1 - ramp(0.017, 0.027, angle);
    col = mix(col, add(rgb8(255, 252, 240), scaled(k.sun_colour, 0.1f)), disc);
  }
  return col;
}

// ---- faces --------------------------------------------------------------------------------

// Corners in the renderer's drawing order; they take texture coordinates (1/128, 1/128),
// (1/128, 127/128), (127/128, 127/128) and (127/128, 1/128), the file's top row at t = 0.
constexpr double kFaceCorners[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
};
// 512 texels across: the sun's disc keeps a crisp edge.
constexpr int kFace = 512;
constexpr int kEnv = 256;

std::vector<uint8_t> face_pixels(const SkyLook& k, int face) {
  const auto& c = kFaceCorners[face];
  std::vector<uint8_t> px(static_cast<size_t>(kFace) * kFace * 3);
  for (int j = 0; j < kFace; ++j) {
    for (int i = 0; i < kFace; ++i) {
      // Texel centre to the face's own 0..1 (1/128 .. 127/128 of the texture); the
      // outermost texels carry on past the edge, so the filter sees the same sky there.
      const double a = ((i + 0.5) / kFace - 1.0 / 128) * 128.0 / 126.0;
      const double b = ((j + 0.5) / kFace - 1.0 / 128) * 128.0 / 126.0;
      Dir d;
      d.x = c[0][0] + a * (c[3][0] - c[0][0]) + b * (c[1][0] - c[0][0]);
      d.y = c[0][1] + a * (c[3][1] - c[0][1]) + b * (c[1][1] - c[0][1]);
      d.z = c[0][2] + a * (c[3][2] - c[0][2]) + b * (c[1][2] - c[0][2]);
      const Rgb col = sky_colour(k, unit(d), true, true);
      uint8_t* o = &px[(static_cast<size_t>(j) * kFace + static_cast<size_t>(i)) * 3];
      o[0] = static_cast<uint8_t>(std::lround(std::clamp(col.r, 0.0f, 1.0f) * 255));
      o[1] = static_cast<uint8_t>(std::lround(std::clamp(col.g, 0.0f, 1.0f) * 255));
      o[2] = static_cast<uint8_t>(std::lround(std::clamp(col.b, 0.0f, 1.0f) * 255));
    }
  }
  return px;
}

// The environment map as the reflective passes look it up: the centre straight up, the rim
// straight down (s, t = normalise(v.xz) * acos(v.y) / 2pi + 0.5). It is added onto the lit
// surface, so it is kept dim: a sky of clouds, a bright horizon and dark ground.
std::vector<uint8_t> env_pixels(const SkyLook& k) {
  std::vector<uint8_t> px(static_cast<size_t>(kEnv) * kEnv * 3);
  const Rgb dirt = scaled(k.land, 0.15f);
  for (int j = 0; j < kEnv; ++j) {
    for (int i = 0; i < kEnv; ++i) {
      const double dx = (i + 0.5) / kEnv - 0.5, dz = (j + 0.5) / kEnv - 0.5;
      const double r = std::hypot(dx, dz);
      const double angle = std::min(r * 2 * kPi, kPi);
      Dir v{0, 1, 0};
      if (r > 1e-9) v = {std::sin(angle) * dx / r, std::cos(angle), std::sin(angle) * dz / r};
      Rgb col;
      if (v.y >= 0) {
        col = scaled(sky_colour(k, v, true, false), 0.6f);
      } else {
        col = mix(scaled(k.haze, 0.4f), dirt, ramp(0, 0.25, -v.y));
      }
      uint8_t* o = &px[(static_cast<size_t>(j) * kEnv + static_cast<size_t>(i)) * 3];
      o[0] = static_cast<uint8_t>(std::lround(std::clamp(col.r, 0.0f, 1.0f) * 255));
      o[1] = static_cast<uint8_t>(std::lround(std::clamp(col.g, 0.0f, 1.0f) * 255));
      o[2] = static_cast<uint8_t>(std::lround(std::clamp(col.b, 0.0f, 1.0f) * 255));
    }
  }
  return px;
}

// Written with the game's PPM writer, then gzipped: the game reads "<name>.gz" in its place.
bool stage_ppm(const Output& out, const std::string& name, const std::vector<uint8_t>& px, int size) {
  const std::string path = stage_path(out, name);
  if (make_parent_folders(path) && write_ppm(path.c_str(), px.data(), size, size) &&
      gzip_staged(out, name))
    return true;
  std::fprintf(stderr, "kessra-mkdata: can't write the sky '%s'\n", name.c_str());
  return false;
}

std::string sky_base(const TrackLayout& t) { return t.dir + "/sky"; }

// ---- flare --------------------------------------------------------------------------------

constexpr int kFlare = 128;

// An element texture: white light with the profile in alpha (drawn additively).
bool stage_flare(const Output& out, const char* name,
                 const std::function<float(float x, float y, Rgb& tint)>& profile) {
  Canvas c(kFlare, kFlare, {1, 1, 1}, 0);
  for (int y = 0; y < kFlare; ++y)
    for (int x = 0; x < kFlare; ++x) {
      const float u = (fl(x) + 0.5f) / kFlare * 2 - 1, v = (fl(y) + 0.5f) / kFlare * 2 - 1;
      Rgb tint{1, 1, 1};
      const float a = std::clamp(profile(u, v, tint), 0.0f, 1.0f);
      c.at(x, y) = Rgba{tint.r, tint.g, tint.b, a};
    }
  return stage_canvas(out, name, c, 4);
}

}  // namespace

bool write_sky(const Output& out, const std::string& base, const Lighting& l) {
  const SkyLook k = look_of(l, seed_of(base));
  bool ok = true;
  for (int face = 0; face < 5 && ok; ++face)
    ok = stage_ppm(out, base + kSkyFileEndings[face], face_pixels(k, face), kFace);
  ok = ok && stage_ppm(out, base + kSkyFileEndings[5], env_pixels(k), kEnv);
  return ok;
}

Lighting dressed_lighting(const TrackLayout& t, const Lighting& l) {
  Lighting d = l;
  for (int face = 0; face < kSkyFaces; ++face)
    d.sky[static_cast<size_t>(face)] = "@" + sky_base(t) + kSkyFileEndings[face];
  d.sky_env = "@" + sky_base(t) + kSkyFileEndings[5];
  // The sun's flare: a glow and a streak on the sun, then ghosts along the line through the
  // middle of the screen (first value: 0 on the source, 1 at the centre; second unused).
  LensFlare sun;
  sun.kind = FlareKind::direction;
  sun.where = l.sun_vector;
  const std::array<float, 3> warm = l.sun_color;
  struct Element {
    float along;
    std::array<float, 3> colour;
    float size;
    const char* texture;
  };
  const Element elements[] = {
      {0.0f, warm, 0.55f, "@flare_glow.png"},
      {0.0f, {0.9f, 0.85f, 0.75f}, 0.9f, "@flare_streak.png"},
      {0.45f, {0.35f, 0.55f, 0.8f}, 0.07f, "@flare_hex.png"},
      {0.7f, {0.6f, 0.45f, 0.3f}, 0.16f, "@flare_ring.png"},
      {1.1f, {0.3f, 0.6f, 0.4f}, 0.05f, "@flare_disc.png"},
      {1.35f, {0.45f, 0.35f, 0.7f}, 0.12f, "@flare_hex.png"},
      {1.75f, {0.35f, 0.5f, 0.7f}, 0.3f, "@flare_ring.png"},
      {2.1f, {0.6f, 0.4f, 0.3f}, 0.08f, "@flare_disc.png"},
  };
  for (const Element& e : elements) {
    FlareElement fe;
    fe.placement = {e.along, 0.0f};
    fe.color = e.colour;
    fe.size = e.size;
    fe.texture = e.texture;
    sun.elements.push_back(fe);
  }
  d.flares = {sun};
  return d;
}

bool write_track_sky(const Output& out, const TrackLayout& t, const Lighting& l) {
  return write_sky(out, sky_base(t), l);
}

bool write_flare_elements(const Output& out) {
  bool ok = true;
  ok = ok && stage_flare(out, "flare_glow.png", [](float x, float y, Rgb&) {
    const float r = std::sqrt(x * x + y * y);
    return 0.85f * std::exp(-r * r * 9) + 0.25f * std::exp(-r * 3.5f) * (1 - r);
  });
  ok = ok && stage_flare(out, "flare_streak.png", [](float x, float y, Rgb&) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float along = std::pow(std::max(0.0f, 1 - ax), 1.3f);
    const float thin = std::exp(-ay * 35) * along + 0.35f * std::exp(-ax * 40) * std::pow(std::max(0.0f, 1 - ay), 3.0f);
    return thin + 0.3f * std::exp(-(x * x + y * y) * 40);
  });
  ok = ok && stage_flare(out, "flare_ring.png", [](float x, float y, Rgb& tint) {
    const float r = std::sqrt(x * x + y * y);
    // A thin rainbow: red outside, blue inside.
    const float k = std::clamp((r - 0.72f) / 0.2f, 0.0f, 1.0f);
    tint = {0.6f + 0.4f * k, 0.85f + 0.15f * (1 - std::fabs(k - 0.5f) * 2), 1.0f - 0.4f * k};
    return 0.8f * std::exp(-std::pow((r - 0.82f) / 0.07f, 2.0f));
  });
  ok = ok && stage_flare(out, "flare_disc.png", [](float x, float y, Rgb&) {
    const float r = std::sqrt(x * x + y * y);
    const float edge = 1 - f(smoothstep((r - 0.82) / 0.12));
    return edge * (0.45f + 0.35f * r * r);
  });
  ok = ok && stage_flare(out, "flare_hex.png", [](float x, float y, Rgb&) {
    // The iris of the lens: a hexagon with soft edges.
    float d = 0;
    for (int k = 0; k < 3; ++k) {
      const float a = static_cast<float>(kPi) / 3 * fl(k);
      d = std::max(d, std::fabs(x * std::cos(a) + y * std::sin(a)));
    }
    const float edge = 1 - f(smoothstep((d - 0.72) / 0.1));
    return edge * (0.4f + 0.4f * d * d);
  });
  return ok;
}

}  // namespace ks::mkdata
