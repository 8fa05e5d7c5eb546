// Ground materials.
//
//   1. defaults
//   2. "roost" arguments (parse_roost)
//   3. the "tileinfo" reader
//   4. the "texturelist" reader
//   5. material codes of transition textures
//   6. the "tileinfo" writer
#include "track/tileinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "fs/messages.h"
#include "fs/vfs.h"
#include "track/heightfield.h"
#include "track/terrain_io.h"
#include "seams/seams.h"

namespace ks {

// ---- 1. defaults -----------------------------------------------------------------------

TileInfo default_tile_info() {
  // The fallback material is one friction point (value 1 at speed 1) and one roll-resistance point
  // (5 to 15 at speed 1). Both readers start each material from it, and the first point a file
  // gives for a list replaces that list's default.
  TileInfo t;
  t.friction[0] = {1.0f, 1.0f};
  t.friction_count = 1;
  t.roll_resist[0] = {5.0f, 15.0f, 1.0f};
  t.roll_resist_count = 1;
  return t;
}

namespace {

// Buffer size for one text line, terminator included. Longer lines are cut at this size and the
// rest of the line is skipped.
constexpr int kLineChars = 4096;

// Returns 0, meaning no texture, when the drawing seam has no loader (headless) or the name is
// empty. Otherwise it returns the seam's handle.
unsigned load_named_texture(const std::string& name) {
  const DrawingSeam& drawing = drawing_seam();
  if (!drawing.load_texture || name.empty()) return 0;
  return drawing.load_texture(name.c_str());
}

// One number from text, through the scanner; false for missing or non-finite values.
bool scan_float(const char* text, float* out) {
  // NaN and infinities count as failures, so the tables never hold them.
  float v = 0;
  if (scan_text(text, "%f", &v) != 1 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// True for an empty list. A single non-finite value makes the whole group fail.
bool all_finite(std::initializer_list<float> values) {
  for (const float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// ---- 2. "roost" arguments --------------------------------------------------------------

enum class RoostField { kFloat, kColour, kFade, kTexture, kSplash };

// One row per roost key. `field` picks which member pointer is used and the others stay null.
// `warning` is posted when the value after the key does not scan as a finite number.
struct RoostKey {
  const char* key;  // with its "="
  RoostField field;
  float RoostType::*f;
  uint8_t RoostType::*colour;
  int8_t RoostType::*fade;
  const char* warning;
};

// Tokens are matched by prefix in this order and the first match wins. No key is a prefix of
// another, so "fade_r=" never reaches "r=". The writer emits the float, colour and fade keys in
// this same order and writes splash and texture itself.
const RoostKey kRoostKeys[] = {
    {"splash=", RoostField::kSplash, nullptr, nullptr, nullptr, nullptr},
    {"texture=", RoostField::kTexture, nullptr, nullptr, nullptr, nullptr},
    {"count=", RoostField::kFloat, &RoostType::count, nullptr, nullptr,
     "tileinfo warning: bad count\n"},
    {"dig=", RoostField::kFloat, &RoostType::dig, nullptr, nullptr,
     "tileinfo warning: bad dig\n"},
    {"slip_threshold=", RoostField::kFloat, &RoostType::slip_threshold, nullptr, nullptr,
     "tileinfo warning: bad slip_threshold\n"},
    {"slow_angle=", RoostField::kFloat, &RoostType::slow_angle, nullptr, nullptr,
     "tileinfo warning: bad slow_angle\n"},
    {"fast_angle=", RoostField::kFloat, &RoostType::fast_angle, nullptr, nullptr,
     "tileinfo warning: bad fast_angle\n"},
    {"slow_speed=", RoostField::kFloat, &RoostType::slow_speed, nullptr, nullptr,
     "tileinfo warning: bad slow_speed\n"},
    {"fast_speed=", RoostField::kFloat, &RoostType::fast_speed, nullptr, nullptr,
     "tileinfo warning: bad fast_speed\n"},
    {"size=", RoostField::kFloat, &RoostType::size, nullptr, nullptr,
     "tileinfo warning: bad size\n"},
    {"grow=", RoostField::kFloat, &RoostType::grow, nullptr, nullptr,
     "tileinfo warning: bad grow\n"},
    {"drag=", RoostField::kFloat, &RoostType::drag, nullptr, nullptr,
     "tileinfo warning: bad drag\n"},
    {"vscale=", RoostField::kFloat, &RoostType::vscale, nullptr, nullptr,
     "tileinfo warning: bad vscale\n"},
    {"randomize=", RoostField::kFloat, &RoostType::randomize, nullptr, nullptr,
     "tileinfo warning: bad randomize\n"},
    {"r=", RoostField::kColour, nullptr, &RoostType::r, nullptr, "tileinfo warning: bad r\n"},
    {"g=", RoostField::kColour, nullptr, &RoostType::g, nullptr, "tileinfo warning: bad g\n"},
    {"b=", RoostField::kColour, nullptr, &RoostType::b, nullptr, "tileinfo warning: bad b\n"},
    {"a=", RoostField::kColour, nullptr, &RoostType::a, nullptr, "tileinfo warning: bad a\n"},
    {"fade_r=", RoostField::kFade, nullptr, nullptr, &RoostType::fade_r,
     "tileinfo warning: bad fade_r\n"},
    {"fade_g=", RoostField::kFade, nullptr, nullptr, &RoostType::fade_g,
     "tileinfo warning: bad fade_g\n"},
    {"fade_b=", RoostField::kFade, nullptr, nullptr, &RoostType::fade_b,
     "tileinfo warning: bad fade_b\n"},
    {"fade_a=", RoostField::kFade, nullptr, nullptr, &RoostType::fade_a,
     "tileinfo warning: bad fade_a\n"},
};

// Separators between roost tokens. Blanks inside double quotes are kept, because the quoted run is
// copied before any blank test.
bool is_roost_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\b';
}

// Integer part, held inside the byte's range (out-of-range conversions are undefined).
template <typename T>
T clamp_to(double v, double lo, double hi) {
  // `!(v >= lo)` also sends NaN to `lo`. The integer cast then truncates toward zero: 300 gives
  // 255 and 12.9 gives 12 for a byte range of 0..255.
  if (!(v >= lo)) v = lo;
  if (v > hi) v = hi;
  return static_cast<T>(static_cast<int>(v));
}

// Only the first matching key is applied. A bad float, colour or fade value stores 0 and posts
// that key's warning.
void apply_roost_token(RoostType& rt, const std::string& token) {
  for (const RoostKey& k : kRoostKeys) {
    const size_t n = std::strlen(k.key);
    if (token.compare(0, n, k.key) != 0) continue;
    const char* value = token.c_str() + n;
    float v = 0;
    const bool ok = scan_float(value, &v);
    switch (k.field) {
      case RoostField::kTexture:
        // The raw text after "=" is kept as the name, spaces included when it was quoted. An empty
        // value gives texture 0.
        rt.texture_name.assign(value);
        rt.texture = load_named_texture(rt.texture_name);
        return;
      case RoostField::kSplash:
        // Any non-zero number selects splash. A missing or unreadable value quietly selects
        // normal, because this case returns before the warning step.
        rt.kind = (ok && v != 0.0f) ? kRoostSplash : kRoostNormal;
        return;
      case RoostField::kFloat:
        rt.*(k.f) = ok ? v : 0.0f;
        break;
      case RoostField::kColour:
        rt.*(k.colour) = ok ? clamp_to<uint8_t>(static_cast<double>(v), 0, 255) : uint8_t{0};
        break;
      case RoostField::kFade:
        // The fade is stored as value/128, truncated. For example, "fade_r=300" becomes 2.34,
        // which is stored as 2, and the writer prints it back as 256. Values beyond ±16384 or so
        // clamp to -128 or 127.
        rt.*(k.fade) = ok ? clamp_to<int8_t>(static_cast<double>(v) / 128.0, -128, 127)
                          : int8_t{0};
        break;
    }
    if (!ok) post_message(k.warning);
    return;
  }
  // The message quotes at most 40 characters of the token.
  post_messagef("tileinfo warning: unknown roost parameter '%.40s'\n", token.c_str());
}

}  // namespace

// Appends one roost type to `pending`, starting from RoostType defaults, so keys not given keep
// them. When the table is already full, the whole line is dropped with a warning. A null `arg`
// still adds one default entry.
void parse_roost(TileInfo& pending, const char* arg) {
  if (pending.roost_count >= kMaxRoostTypes) {
    post_message("tileinfo warning: too many roost types\n");
    return;
  }
  RoostType rt;
  const char* p = arg != nullptr ? arg : "";
  std::string token;
  while (*p != '\0') {
    while (*p != '\0' && is_roost_blank(*p)) ++p;
    if (*p == '\0') break;
    token.clear();
    while (*p != '\0' && !is_roost_blank(*p)) {
      // Quotes group text and are removed. For example, `texture="@a b.png"` becomes the token
      // `texture=@a b.png`. An unclosed quote runs to the end of the text.
      if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') token.push_back(*p++);
        if (*p == '"') ++p;
      } else {
        token.push_back(*p++);
      }
    }
    // A bare `""` yields an empty token, which is skipped.
    if (!token.empty()) apply_roost_token(rt, token);
  }
  pending.roost[static_cast<size_t>(pending.roost_count++)] = rt;
}

// ---- 3. the "tileinfo" reader ----------------------------------------------------------

namespace {

// Maps an erode keyword to its float in ErodeParams.
struct ErodeKey {
  const char* key;
  float ErodeParams::*field;
};

// Keywords must match whole. The writer prints every one of them, in this order, for each
// material.
const ErodeKey kErodeKeys[] = {
    {"erode_depth", &ErodeParams::depth},
    {"erode_lower", &ErodeParams::lower},
    {"erode_upper", &ErodeParams::upper},
    {"erode_displacement", &ErodeParams::displacement},
    {"erode_radius", &ErodeParams::radius},
    {"erode_inner_depth", &ErodeParams::inner_depth},
    {"erode_inner_radius", &ErodeParams::inner_radius},
    {"erode_min_slope", &ErodeParams::min_slope},
    {"erode_max_slope", &ErodeParams::max_slope},
    {"erode_off_speed", &ErodeParams::off_speed},
    {"erode_on_speed", &ErodeParams::on_speed},
    {"erode_slip_lower", &ErodeParams::slip_lower},
    {"erode_slip_upper", &ErodeParams::slip_upper},
    {"erode_slip_base_scale", &ErodeParams::slip_base_scale},
    {"erode_slip_scale", &ErodeParams::slip_scale},
    {"erode_downhill_scale", &ErodeParams::downhill_scale},
    {"erode_project_to_ground", &ErodeParams::project_to_ground},
    {"erode_lateral_scale", &ErodeParams::lateral_scale},
    {"erode_front_scale", &ErodeParams::front_scale},
};

// The pending material and how many points of each list the file has given so far.
struct Pending {
  // The counters are separate from the tile's own counts because the defaults already have count 1
  // with nothing given. A counter of 0 tells the reader to clear the default list before storing
  // the first point from the file.
  TileInfo tile = default_tile_info();
  int friction_given = 0;
  int roll_given = 0;
  int limits_given = 0;
};

// Keeps at most kMaterialNameChars characters. Shorter names are unchanged.
std::string cut_name(const std::string& s) {
  return s.substr(0, std::min(s.size(), static_cast<size_t>(kMaterialNameChars)));
}

// The caller must ensure material_count < kMaxMaterials; the `full` flag stops the reader once the
// table is full.
void commit(Pending& p, HeightField& hf) {
  TileInfo& t = p.tile;
  // A stable sort by speed keeps file order for equal speeds.
  std::stable_sort(t.friction.begin(), t.friction.begin() + t.friction_count,
                   [](const FrictionPoint& a, const FrictionPoint& b) { return a.speed < b.speed; });
  std::stable_sort(t.roll_resist.begin(), t.roll_resist.begin() + t.roll_resist_count,
                   [](const RollResistPoint& a, const RollResistPoint& b) {
                     return a.speed < b.speed;
                   });
  // A material with no "name" line is named after its texture, cut to length.
  if (t.name.empty()) t.name = cut_name(t.texture_name);
  hf.materials[static_cast<size_t>(hf.material_count++)] = std::move(t);
  // Resets to defaults so the next material does not inherit this one's lines.
  p = Pending{};
}

// Reads one line into buf (without its line break and CR); a longer line than the buffer
// is cut there and the rest of it dropped. False at the end of the file.
bool read_line(VfsFile* f, char* buf, int size) {
  if (vfs_gets(f, buf, size) == nullptr) return false;
  size_t n = std::strlen(buf);
  // The buffer is full and holds no line break, so the line is longer than the buffer. The rest of
  // it is read and dropped through the next '\n' so that it is not taken as a new line.
  if (n > 0 && buf[n - 1] != '\n' && n + 1 == static_cast<size_t>(size)) {
    int c;
    while ((c = vfs_getc(f)) != -1 && c != '\n') {
    }
  }
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  return true;
}

// The keyword is the first run of non-blanks and the argument is the rest after spaces and tabs. A
// line that starts with a blank has an empty keyword and is reported as unknown.
void tileinfo_line(Pending& p, char* line, HeightField& hf, bool* full) {
  char* end = line;
  while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
  // The argument start is found before the keyword is terminated. If the '\0' were written first,
  // the skip would stop at it and every argument would be empty.
  char* arg = end;
  while (*arg == ' ' || *arg == '\t') ++arg;
  *end = '\0';
  const char* kw = line;
  TileInfo& t = p.tile;

  if (std::strcmp(kw, "name") == 0) {
    t.name = cut_name(arg);
  } else if (std::strcmp(kw, "texture") == 0) {
    t.texture_name = arg;
    t.texture = load_named_texture(t.texture_name);
  } else if (std::strcmp(kw, "friction") == 0) {
    FrictionPoint fp;
    if (p.friction_given >= kMaxFrictionPoints) {
      post_message("tileinfo warning: too many friction points\n");
    } else if (scan_text(arg, "%f %f", &fp.value, &fp.speed) != 2 ||
               !all_finite({fp.value, fp.speed})) {
      post_message("tileinfo warning: bad friction parameters\n");
    } else {
      // A negative value becomes 0, and a speed at or below kMinCurveSpeed is raised to it, so
      // every stored speed is above zero.
      if (fp.value < 0) fp.value = 0;
      if (fp.speed <= kMinCurveSpeed) fp.speed = kMinCurveSpeed;
      if (p.friction_given == 0) t.friction = {};
      t.friction[static_cast<size_t>(p.friction_given++)] = fp;
      t.friction_count = p.friction_given;
    }
  } else if (std::strcmp(kw, "roll_resist") == 0) {
    RollResistPoint rp;
    if (p.roll_given >= kMaxRollResistPoints) {
      post_message("tileinfo warning: too many roll_resist points\n");
    } else if (scan_text(arg, "%f %f %f", &rp.low, &rp.high, &rp.speed) != 3 ||
               !all_finite({rp.low, rp.high, rp.speed})) {
      post_message("tileinfo warning: bad roll_resist parameters\n");
    } else {
      if (rp.low < 0) rp.low = 0;
      if (rp.high < 0) rp.high = 0;
      if (rp.speed <= kMinCurveSpeed) rp.speed = kMinCurveSpeed;
      if (p.roll_given == 0) t.roll_resist = {};
      t.roll_resist[static_cast<size_t>(p.roll_given++)] = rp;
      t.roll_resist_count = p.roll_given;
    }
  } else if (std::strcmp(kw, "roost") == 0) {
    parse_roost(t, arg);
  } else if (std::strcmp(kw, "erode_limit") == 0) {
    float depth = 0, a = 0, b = 0;
    if (p.limits_given >= kMaxErodeLimits) {
      post_message("tileinfo warning: too many erode limits\n");
    } else if (scan_text(arg, "%f %f %f", &depth, &a, &b) != 3 || !all_finite({depth, a, b})) {
      post_message("tileinfo warning: bad erode_limit\n");
    } else if (p.limits_given > 0 &&
               !(depth > t.erode.limit_depth[static_cast<size_t>(p.limits_given - 1)])) {
      post_message("tileinfo warning: erode_limit depth <= prev depth\n");
    } else {
      if (p.limits_given == 0) {
        t.erode.limit_depth = {};
        t.erode.limit_a = {};
        t.erode.limit_b = {};
      }
      const auto k = static_cast<size_t>(p.limits_given++);
      t.erode.limit_depth[k] = depth;
      t.erode.limit_a[k] = a;
      t.erode.limit_b[k] = b;
      t.erode.limit_count = p.limits_given;
    }
  } else if (std::strcmp(kw, "addtile") == 0) {
    // Only "addtile" stores the pending material. Once the table is full, `full` ends reading.
    commit(p, hf);
    if (hf.material_count >= kMaxMaterials) *full = true;
  } else {
    // An erode key with an unreadable value keeps its previous value and posts a warning.
    for (const ErodeKey& k : kErodeKeys) {
      if (std::strcmp(kw, k.key) != 0) continue;
      float v = 0;
      if (scan_float(arg, &v)) {
        t.erode.*(k.field) = v;
      } else {
        post_messagef("tileinfo warning: bad %s\n", k.key);
      }
      return;
    }
    // The message quotes at most 950 characters of the keyword.
    post_messagef("tileinfo warning: Unknown identifier '%.950s'\n", kw);
  }
}

// An empty line also counts as blank.
bool is_blank_line(const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  }
  return true;
}

// Clears every slot, not only the counted ones, so stale materials never linger past
// material_count.
void reset_table(HeightField& hf) {
  hf.material_count = 0;
  for (TileInfo& t : hf.materials) t = TileInfo{};
}

}  // namespace

// False only for a null file; warnings still return true. Lines after the last "addtile" build a
// material that is never stored.
bool load_tileinfo(VfsFile* f, HeightField& hf) {
  if (f == nullptr) return false;
  reset_table(hf);
  Pending p;
  char line[kLineChars];
  bool full = false;
  while (!full && read_line(f, line, kLineChars)) {
    if (is_blank_line(line)) continue;
    tileinfo_line(p, line, hf, &full);
  }
  return true;
}

// ---- 4. the "texturelist" reader -------------------------------------------------------

bool load_texturelist(VfsFile* f, HeightField& hf) {
  if (f == nullptr) return false;
  reset_table(hf);
  char line[kLineChars];
  // One material per line until the table is full.
  while (hf.material_count < kMaxMaterials && vfs_gets(f, line, kLineChars) != nullptr) {
    size_t n = std::strlen(line);
    // Same overlong-line handling as read_line.
    if (n > 0 && line[n - 1] != '\n' && n + 1 == sizeof line) {
      int c;
      while ((c = vfs_getc(f)) != -1 && c != '\n') {
      }
    }
    // Drop the line break (only a real one: the last line may have none) and a CR before it.
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    float fr = 1.0f, low = 5.0f, high = 15.0f;
    float a = 0, b = 0, c = 0;
    int used = 0;
    // Three leading numbers set friction, low and high roll resistance. The " %n" also skips the
    // blanks after them, so `p` lands on the texture name. For example, "0.8 4 12 grass.png" gives
    // 0.8, 4, 12 and "@grass.png". Without the numbers, the whole line is the name and the values
    // stay 1, 5 and 15.
    if (scan_text(p, "%f %f %f %n", &a, &b, &c, &used) == 3 && all_finite({a, b, c}) &&
        used > 0 && static_cast<size_t>(used) <= std::strlen(p)) {
      fr = a;
      low = b;
      high = c;
      p += used;
    }
    TileInfo t = default_tile_info();
    // The "@" makes the name a data-tree name. The material's name is taken from it and keeps the
    // "@".
    t.texture_name = std::string("@") + p;
    t.texture = load_named_texture(t.texture_name);
    t.name = cut_name(t.texture_name);
    t.friction[0] = {fr, 1.0f};
    t.roll_resist[0] = {low, high, 1.0f};
    // Each material from a texture list gets exactly one default roost type.
    t.roost[0] = RoostType{};
    t.roost_count = 1;
    hf.materials[static_cast<size_t>(hf.material_count++)] = std::move(t);
  }
  return true;
}

// ---- 5. material codes -----------------------------------------------------------------

std::string texture_short_name(std::string_view texture_name) {
  // Drops a leading "@" and any folder. For example, "@tex/grass-dirt-0110.png" becomes
  // "grass-dirt-0110.png".
  std::string_view s = texture_name;
  if (!s.empty() && s.front() == '@') s.remove_prefix(1);
  const size_t slash = s.rfind('/');
  if (slash != std::string_view::npos) s.remove_prefix(slash + 1);
  return std::string(s);
}

namespace {

// Index of the first material whose short name is `stem` followed by a dot, or -1.
int find_plain(std::string_view stem, const TileInfo* materials, int count) {
  // The dot check makes stem "grass" match "grass.png" but not "grass-dirt.png". An empty stem
  // never matches, and the lowest index wins among duplicates.
  if (stem.empty()) return -1;
  for (int k = 0; k < count; ++k) {
    const std::string& sn = materials[k].short_name;
    if (sn.size() > stem.size() && sn.compare(0, stem.size(), stem) == 0 &&
        sn[stem.size()] == '.') {
      return k;
    }
  }
  return -1;
}

// Packs the first index in bits 16 and up, the second in bits 8 to 15 and the mask below them. For
// example, (0, 3, 6) gives 774.
int make_code(int a, int b, int mask) { return (a << 16) | (b << 8) | mask; }

}  // namespace

// For example, with "grass.png" at index 0 and "dirt.png" at index 3: "grass-dirt-0110.png" has
// stem "grass-dirt-0110", a = 0, rest "dirt-0110", b = 3 and mask 0110 = 6, so the code is 774. An
// unknown first part falls back to the material's own index twice.
int material_code(std::string_view short_name, int own_index, const TileInfo* materials,
                  int count) {
  std::string_view stem = short_name;
  const size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos) stem = stem.substr(0, dot);
  const size_t dash = stem.find('-');
  const std::string_view a_name = stem.substr(0, dash);
  const int a = find_plain(a_name, materials, count);
  if (a < 0) return make_code(own_index, own_index, 0);
  if (dash == std::string_view::npos) return make_code(a, a, 0);
  std::string_view rest = stem.substr(dash + 1);
  // A name such as "grass-alt2.png" is a variant of the plain first material, not a transition.
  if (rest.size() > 3 && rest.compare(0, 3, "alt") == 0 && rest[3] >= '0' && rest[3] <= '9') {
    return make_code(a, a, 0);
  }
  const size_t dash2 = rest.find('-');
  const int b = find_plain(rest.substr(0, dash2), materials, count);
  // A second material we don't know is drawn as the plain first one.
  if (b < 0) return make_code(a, a, 0);
  int mask = 0;
  if (dash2 != std::string_view::npos) {
    const std::string_view m = rest.substr(dash2 + 1);
    // The mask is used only when it is exactly four '0' or '1' characters, read most significant
    // bit first. Anything else leaves the mask at 0.
    if (m.size() == 4 && std::all_of(m.begin(), m.end(), [](char c) { return c == '0' || c == '1'; })) {
      for (const char c : m) mask = (mask << 1) | (c - '0');
    }
  }
  return make_code(a, b, mask);
}

// Two passes are needed because each code looks up the other materials' short names, so every
// short name must be set before any code is computed.
void compute_material_codes(HeightField& hf) {
  const int count = std::clamp(hf.material_count, 0, kMaxMaterials);
  for (int k = 0; k < count; ++k) {
    TileInfo& t = hf.materials[static_cast<size_t>(k)];
    t.short_name = texture_short_name(t.texture_name);
  }
  for (int k = 0; k < count; ++k) {
    TileInfo& t = hf.materials[static_cast<size_t>(k)];
    t.code = material_code(t.short_name, k, hf.materials.data(), count);
  }
}

// ---- 6. the "tileinfo" writer ----------------------------------------------------------

bool write_tileinfo(VfsFile* f, const TileInfo* materials, int count) {
  // Writes each material in the reader's keyword format and ends it with "addtile", so reading the
  // file back stores every material. An empty name or texture line is left out.
  if (f == nullptr) return false;
  for (int k = 0; k < count; ++k) {
    const TileInfo& t = materials[k];
    if (!t.name.empty()) vfs_printf(f, "name %s\n", t.name.c_str());
    if (!t.texture_name.empty()) vfs_printf(f, "texture %s\n", t.texture_name.c_str());
    for (int i = 0; i < t.friction_count && i < kMaxFrictionPoints; ++i) {
      const FrictionPoint& p = t.friction[static_cast<size_t>(i)];
      // Nine significant digits are enough to read a float back exactly.
      vfs_printf(f, "friction %.9g %.9g\n", static_cast<double>(p.value),
                 static_cast<double>(p.speed));
    }
    for (int i = 0; i < t.roll_resist_count && i < kMaxRollResistPoints; ++i) {
      const RollResistPoint& p = t.roll_resist[static_cast<size_t>(i)];
      vfs_printf(f, "roll_resist %.9g %.9g %.9g\n", static_cast<double>(p.low),
                 static_cast<double>(p.high), static_cast<double>(p.speed));
    }
    for (int i = 0; i < t.roost_count && i < kMaxRoostTypes; ++i) {
      const RoostType& r = t.roost[static_cast<size_t>(i)];
      // The texture is quoted so that a name with spaces survives parse_roost's splitting.
      vfs_printf(f, "roost splash=%d texture=\"%s\"", r.kind == kRoostSplash ? 1 : 0,
                 r.texture_name.c_str());
      for (const RoostKey& key : kRoostKeys) {
        if (key.field == RoostField::kFloat) {
          vfs_printf(f, " %s%.9g", key.key, static_cast<double>(r.*(key.f)));
        } else if (key.field == RoostField::kColour) {
          vfs_printf(f, " %s%d", key.key, r.*(key.colour));
        } else if (key.field == RoostField::kFade) {
          // Scales the stored fade back by 128, so a file value of 300 returns as 256.
          vfs_printf(f, " %s%d", key.key, r.*(key.fade) * 128);
        }
      }
      vfs_puts(f, "\n");
    }
    for (const ErodeKey& key : kErodeKeys) {
      vfs_printf(f, "%s %.9g\n", key.key, static_cast<double>(t.erode.*(key.field)));
    }
    for (int i = 0; i < t.erode.limit_count && i < kMaxErodeLimits; ++i) {
      const auto u = static_cast<size_t>(i);
      vfs_printf(f, "erode_limit %.9g %.9g %.9g\n", static_cast<double>(t.erode.limit_depth[u]),
                 static_cast<double>(t.erode.limit_a[u]), static_cast<double>(t.erode.limit_b[u]));
    }
    vfs_puts(f, "addtile\n\n");
  }
  // Write errors are checked once, after all materials.
  return !vfs_write_failed(f);
}

// The file is committed only when every write succeeded. A failed write closes it uncommitted and
// returns false.
bool write_tileinfo_file(const char* path, const TileInfo* materials, int count) {
  VfsFile* f = vfs_open_replace(path);
  if (f == nullptr) {
    post_messagef("Can't open '%.950s'", path);
    return false;
  }
  if (!write_tileinfo(f, materials, count)) {
    vfs_close(f);
    return false;
  }
  return vfs_commit(f);
}

}  // namespace ks
