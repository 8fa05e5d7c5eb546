// ".jm" models on the CPU.
//
//   1. writing: number text and jm_text
//   2. reading one part: header, vertices with bone weights, triangles
//   3. per-part processing: tangents, removal of bad triangles
//   4. read_jm / read_jm_file
//   5. CPU skinning
//   6. levels of detail
//   7. POV-Ray export
#include "model/jm_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fs/vfs.h"
#include "platform/vant.h"

namespace ks {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// ---- 1. writing ---------------------------------------------------------------------------

// Shortest text that the scanner reads back as the same float; nine significant digits
// when the scanner's rounding disagrees with the shortest form.
void append_float(std::string& out, float v, bool& bad) {
  // A non-finite value is written as 0. `bad` makes jm_text log a single warning for the whole
  // model.
  if (!std::isfinite(v)) {
    bad = true;
    v = 0;
  }
  char buf[40];
  // The spare last byte leaves room for the terminator after the longest text `to_chars` may
  // write.
  auto r = std::to_chars(buf, buf + sizeof buf - 1, v);
  *r.ptr = '\0';
  float back = 0;
  // Reads the text back the way the reader would. Nine significant digits are enough to tell any
  // two floats apart.
  if (scan_text(buf, "%f", &back) != 1 || back != v) {
    r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::general, 9);
    *r.ptr = '\0';
  }
  out.append(buf, r.ptr);
}

void append_int(std::string& out, long long v) {
  // 24 bytes hold any long long, including its sign.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// ---- 2. reading one part --------------------------------------------------------------------

// Counts come from the file: reserve no more than this before the data has arrived.
constexpr size_t kReserveCap = 4096;

// Groups what each part read needs: the file, the label for messages, the bone count from the
// header, and the caller's report.
struct PartReader {
  VfsFile* f;
  const char* name;
  int bone_count;
  JmLoadReport* report;
};

// Puts a positive weight into the slot holding the smallest weight (the first on ties).
// True when that slot was already in use.
bool add_influence(std::array<float, 4>& w, std::array<int, 4>& b, float weight, int bone) {
  // Finds the smallest slot. For example, {0.5, 0.2, 0, 0} with 0.3 fills slot 2 and returns
  // false. With {0.4, 0.1, 0.3, 0.2} and 0.25, the 0.1 is replaced and the result is true. The new
  // weight goes in even when it is smaller than the one it replaces.
  int k = 0;
  for (int i = 1; i < 4; ++i) {
    if (w[i] < w[k]) k = i;
  }
  const bool displaced = w[k] != 0;
  w[k] = weight;
  b[k] = bone;
  return displaced;
}

// Vertices and triangles of a part whose header has been read. False when a number fails.
bool read_part_body(const PartReader& r, int vertex_count, int triangle_count, MeshPart& p) {
  if (vertex_count < 0 || triangle_count < 0) return false;
  // The counts are capped here, so a huge count in a short file allocates little. Vectors grow
  // past the cap as data arrives.
  p.vertices.reserve(std::min<size_t>(static_cast<size_t>(vertex_count), kReserveCap));
  p.triangles.reserve(std::min<size_t>(static_cast<size_t>(triangle_count), kReserveCap));
  const bool skinned = r.bone_count > 0;
  if (skinned) {
    p.bone_count = r.bone_count;
    p.weights.reserve(p.vertices.capacity());
    p.bones.reserve(p.vertices.capacity());
  }
  // One call reads one part, so the warning and the report's counter fire at most once per part.
  bool warned = false;
  for (int i = 0; i < vertex_count; ++i) {
    MeshVertex v;
    float file_v = 0;
    if (vfs_scan(r.f, "%f %f %f %f %f %f %f %f", &v.position[0], &v.position[1],
                 &v.position[2], &v.normal[0], &v.normal[1], &v.normal[2], &v.uv[0],
                 &file_v) != 8) {
      return false;
    }
    v.uv[1] = 1 - file_v;
    p.vertices.push_back(v);
    if (!skinned) continue;
    std::array<float, 4> w{0, 0, 0, 0};
    std::array<int, 4> b{0, 0, 0, 0};
    for (int j = 0; j < r.bone_count; ++j) {
      float weight = 0;
      if (vfs_scan(r.f, "%f", &weight) != 1) return false;
      // Zero, negative and NaN weights are skipped.
      if (!(weight > 0)) continue;
      if (add_influence(w, b, weight, j) && !warned) {
        warned = true;
        vant_log("Warning: vertex with more than 4 bone influences in '%.900s'\n", r.name);
        if (r.report != nullptr) ++r.report->parts_with_extra_influences;
      }
    }
    // The kept weights are scaled to sum to 1; for example, 2 and 6 become 0.25 and 0.75. With
    // none kept, all four quarters name bone 0, so the vertex follows bone 0 alone.
    const float sum = w[0] + w[1] + w[2] + w[3];
    if (sum > 0) {
      for (float& x : w) x /= sum;
    } else {
      w = {0.25f, 0.25f, 0.25f, 0.25f};
      b = {0, 0, 0, 0};
    }
    p.weights.push_back(w);
    p.bones.push_back(b);
  }
  for (int i = 0; i < triangle_count; ++i) {
    int a = 0, b = 0, c = 0;
    if (vfs_scan(r.f, "%d %d %d", &a, &b, &c) != 3) return false;
    // Negative indices wrap to huge unsigned values, which in_range later rejects.
    p.triangles.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                           static_cast<uint32_t>(c)});
  }
  return true;
}

// ---- 3. per-part processing ----------------------------------------------------------------

bool in_range(const std::array<uint32_t, 3>& t, size_t n) {
  return t[0] < n && t[1] < n && t[2] < n;
}

// Tangents from the texture mapping. The differences use the file's v (not the stored
// 1 - v), so an unmirrored mapping gets its tangent along +u and the shader's bitangent
// (normal x tangent) along +v.
void make_tangents(MeshPart& p) {
  // `kMinDet` is 2^-20: below it, the UV mapping of a triangle counts as degenerate.
  const float kMinDet = std::ldexp(1.0f, -20);
  const size_t n = p.vertices.size();
  for (MeshVertex& v : p.vertices) v.tangent = {0, 0, 0};
  for (const auto& t : p.triangles) {
    // Out-of-range triangles are still present at this point, because they are removed only after
    // the tangents are made.
    if (!in_range(t, n)) continue;
    MeshVertex& v0 = p.vertices[t[0]];
    MeshVertex& v1 = p.vertices[t[1]];
    MeshVertex& v2 = p.vertices[t[2]];
    const Vec3 e1 = sub(v1.position, v0.position);
    const Vec3 e2 = sub(v2.position, v0.position);
    const float du1 = v1.uv[0] - v0.uv[0], dv1 = -(v1.uv[1] - v0.uv[1]);
    const float du2 = v2.uv[0] - v0.uv[0], dv2 = -(v2.uv[1] - v0.uv[1]);
    // For example, file UVs (0,0), (1,0), (0,1) give du1 = 1, dv1 = 0, du2 = 0, dv2 = 1 and det =
    // 1, so the tangent is e1.
    const float det = du1 * dv2 - du2 * dv1;
    Vec3 tangent;
    if (std::fabs(det) >= kMinDet) {
      tangent = scale(sub(scale(e1, dv2), scale(e2, dv1)), 1 / det);
      // In that example, with e1 = +x and e2 = +y, the bitangent is +y. cross(t, b) = +z while
      // cross(e2, e1) = -z, and the negative dot keeps the tangent unflipped. A zero or NaN dot
      // flips it.
      const Vec3 bitangent = scale(sub(scale(e2, du1), scale(e1, du2)), 1 / det);
      // Mirrored mappings are flipped so both halves share one handedness.
      if (!(dot(cross(tangent, bitangent), cross(e2, e1)) < 0)) tangent = scale(tangent, -1);
    } else {
      // A degenerate mapping gives a 2^-20-long tangent along the longer edge. This hardly moves a
      // sum shared with proper triangles, yet still gives a direction when alone.
      const Vec3& longer = dot(e1, e1) >= dot(e2, e2) ? e1 : e2;
      const float len = std::sqrt(dot(longer, longer));
      tangent = len > 0 ? scale(longer, kMinDet / len) : Vec3{0, 0, 0};
    }
    // Contributions are summed at full length, so a triangle whose tangent is longer weighs more
    // in the average.
    v0.tangent = add(v0.tangent, tangent);
    v1.tangent = add(v1.tangent, tangent);
    v2.tangent = add(v2.tangent, tangent);
  }
  for (MeshVertex& v : p.vertices) {
    const float len = std::sqrt(dot(v.tangent, v.tangent));
    // A vertex with a zero sum gets +x.
    v.tangent = len > 0 ? scale(v.tangent, 1 / len) : Vec3{1, 0, 0};
  }
}

// Removes triangles that index past the vertices or have no area; returns how many.
int remove_bad_triangles(MeshPart& p) {
  // The test compares the squared cross product, which is twice the area squared. So triangles
  // with an area under 2^-41, or with NaN positions, are dropped.
  const float kMinArea2 = std::ldexp(1.0f, -80);
  const size_t n = p.vertices.size();
  const auto bad = [&](const std::array<uint32_t, 3>& t) {
    if (!in_range(t, n)) return true;
    const Vec3& p0 = p.vertices[t[0]].position;
    const Vec3 c = cross(sub(p.vertices[t[1]].position, p0), sub(p.vertices[t[2]].position, p0));
    return !(dot(c, c) >= kMinArea2);
  };
  const size_t before = p.triangles.size();
  // `remove_if` keeps the surviving triangles in file order.
  p.triangles.erase(std::remove_if(p.triangles.begin(), p.triangles.end(), bad),
                    p.triangles.end());
  return static_cast<int>(before - p.triangles.size());
}

// The rest copy is taken after the tangents exist, so skin_part has rest tangents to rotate.
int process_part(MeshPart& p) {
  make_tangents(p);
  if (p.bone_count > 0) p.rest = p.vertices;
  return remove_bad_triangles(p);
}

}  // namespace

// The header is "JM2" with "<n> bones" when any part has weights, and "JM1" otherwise. Each part
// has a line "shininess factor r g b vertices triangles", then one line per vertex, then one per
// triangle. A negative bone count is written as 0.
std::string jm_text(const std::vector<JmWritePart>& parts, int bone_count) {
  bool weighted = false;
  for (const JmWritePart& p : parts) weighted = weighted || !p.bone_weights.empty();
  if (bone_count < 0) bone_count = 0;
  bool bad = false;
  std::string out;
  if (weighted) {
    out += "JM2\n";
    append_int(out, bone_count);
    out += " bones\n";
  } else {
    out += "JM1\n";
  }
  for (const JmWritePart& p : parts) {
    const size_t n = p.positions.size();
    append_float(out, p.shininess, bad);
    for (float x : {p.factor, p.colour[0], p.colour[1], p.colour[2]}) {
      out += ' ';
      append_float(out, x, bad);
    }
    out += ' ';
    append_int(out, static_cast<long long>(n));
    out += ' ';
    append_int(out, static_cast<long long>(p.triangles.size()));
    out += '\n';
    for (size_t i = 0; i < n; ++i) {
      // A missing normal becomes (0, 1, 0), and a missing UV becomes (0, 0).
      const Vec3 nrm = i < p.normals.size() ? p.normals[i] : Vec3{0, 1, 0};
      const std::array<float, 2> uv = i < p.uvs.size() ? p.uvs[i] : std::array<float, 2>{0, 0};
      const float vals[8] = {p.positions[i][0], p.positions[i][1], p.positions[i][2],
                             nrm[0], nrm[1], nrm[2], uv[0], uv[1]};
      for (int k = 0; k < 8; ++k) {
        if (k > 0) out += ' ';
        append_float(out, vals[k], bad);
      }
      if (weighted) {
        for (int j = 0; j < bone_count; ++j) {
          const std::vector<float>* w = i < p.bone_weights.size() ? &p.bone_weights[i] : nullptr;
          out += ' ';
          // Missing weights are written as 0. A vertex with all of them missing reads back bound
          // entirely to bone 0.
          append_float(out, w != nullptr && size_t(j) < w->size() ? (*w)[size_t(j)] : 0.0f, bad);
        }
      }
      out += '\n';
    }
    for (const auto& t : p.triangles) {
      for (int k = 0; k < 3; ++k) {
        if (k > 0) out += ' ';
        append_int(out, t[size_t(k)]);
      }
      out += '\n';
    }
  }
  if (bad) vant_log("Warning: model with a number that is not finite; written as 0\n");
  return out;
}

// ---- 4. read_jm / read_jm_file --------------------------------------------------------------

bool read_jm(VfsFile* f, const char* name, JmModel& out, JmLoadReport* report) {
  // `out` is reset and named before any exit, so `label` stays valid and a failure leaves no old
  // data behind.
  out = JmModel{};
  out.name = name != nullptr ? name : "";
  const char* label = out.name.c_str();
  if (f == nullptr) return false;
  JmLoadReport local;
  // Without a caller's report, the counts go to a local one and are lost.
  JmLoadReport* rep = report != nullptr ? report : &local;
  *rep = JmLoadReport{};

  int version = 0;
  // A file that does not start with "JM<number>" is read as version 0: two counts and then one
  // part.
  if (vfs_scan(f, "JM%d", &version) == 1) {
    if (version == 2) {
      char word[1024];
      // The word after the bone count is read only to step over it, at most 1023 characters.
      if (vfs_scan(f, "%d %1023s", &out.bone_count, word) != 2 || out.bone_count < 0) {
        vant_log("Bad bone count in model '%.900s'\n", label);
        return false;
      }
    } else if (version != 1) {
      vant_log("Unknown model version %d in '%.900s'\n", version, label);
      return false;
    }
  } else {
    version = 0;
  }
  out.version = version;

  const PartReader reader{f, label, out.bone_count, rep};
  int removed = 0;
  if (version == 0) {
    int nv = 0, nt = 0;
    MeshPart p;
    if (vfs_scan(f, "%d %d", &nv, &nt) != 2 || !read_part_body(reader, nv, nt, p)) {
      vant_log("Bad model data in '%.900s'\n", label);
      return false;
    }
    removed += process_part(p);
    out.parts.push_back(std::move(p));
  } else {
    // Parts are read until a material line no longer scans, such as at end of file. A broken part
    // body stops reading but keeps the parts before it.
    for (;;) {
      MeshPart p;
      int nv = 0, nt = 0;
      if (vfs_scan(f, "%f %f %f %f %f %d %d", &p.shininess, &p.factor, &p.colour[0],
                   &p.colour[1], &p.colour[2], &nv, &nt) != 7) {
        break;
      }
      // The factor from the file is kept only for negative shininess. A NaN shininess also forces
      // 1.
      if (!(p.shininess < 0)) p.factor = 1;
      if (!read_part_body(reader, nv, nt, p)) {
        vant_log("Bad model data in part %d of '%.900s'\n", int(out.parts.size()) + 1, label);
        break;
      }
      removed += process_part(p);
      out.parts.push_back(std::move(p));
    }
    // At least one whole part is needed for success.
    if (out.parts.empty()) {
      vant_log("No model parts in '%.900s'\n", label);
      return false;
    }
  }
  rep->degenerate_removed = removed;
  if (removed > 0) vant_log("%d degenerate triangles deleted in %.100s\n", removed, label);
  return true;
}

// An unopenable file still leaves `out` reset with its name, and the report zeroed.
bool read_jm_file(const char* name, JmModel& out, JmLoadReport* report) {
  VfsFile* f = vfs_open(name, "rb");
  if (f == nullptr) {
    vant_log("Cannot open model '%.900s'\n", name);
    out = JmModel{};
    out.name = name;
    if (report != nullptr) *report = JmLoadReport{};
    return false;
  }
  const bool ok = read_jm(f, name, out, report);
  vfs_close(f);
  return ok;
}

// ---- 5. CPU skinning ------------------------------------------------------------------------

namespace {

Vec3 rotate(const std::array<float, 9>& r, const Vec3& v) {
  // The rows use r[0], r[3], r[6] and so on, so the first three entries form the first column.
  return {r[0] * v[0] + r[3] * v[1] + r[6] * v[2], r[1] * v[0] + r[4] * v[1] + r[7] * v[2],
          r[2] * v[0] + r[5] * v[1] + r[8] * v[2]};
}

}  // namespace

void skin_part(MeshPart& part, const std::vector<SkinBone>& bones) {
  if (part.bone_count <= 0 || bones.size() != static_cast<size_t>(part.bone_count)) return;
  // Vertices past the shortest of these arrays keep their current values.
  const size_t n = std::min({part.vertices.size(), part.rest.size(), part.weights.size(),
                             part.bones.size()});
  for (size_t i = 0; i < n; ++i) {
    const MeshVertex& rest = part.rest[i];
    Vec3 pos{0, 0, 0}, nrm{0, 0, 0}, tan{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      const float w = part.weights[i][size_t(k)];
      const int b = part.bones[i][size_t(k)];
      // Zero or NaN weights and out-of-range bones add nothing. With an identity rotation, a
      // vertex's position becomes the sum of w * (rest - centre + translation) over the bones it
      // uses. Normals and tangents are only rotated, not translated or renormalised.
      if (!(w > 0) || b < 0 || b >= part.bone_count) continue;
      const SkinBone& bone = bones[size_t(b)];
      pos = add(pos, scale(add(rotate(bone.rotation, sub(rest.position, bone.centre)),
                               bone.translation), w));
      nrm = add(nrm, scale(rotate(bone.rotation, rest.normal), w));
      tan = add(tan, scale(rotate(bone.rotation, rest.tangent), w));
    }
    part.vertices[i].position = pos;
    part.vertices[i].normal = nrm;
    part.vertices[i].tangent = tan;
  }
}

// ---- 6. levels of detail --------------------------------------------------------------------

LodSettings lod_settings(double model_detail) {
  LodSettings s;
  // model_detail 50 gives factor 1 and offset 0. A value of 20 gives 1.6 cubed = 4.096 and offset
  // 25. A value of 0 gives 8 and 50, and 100 gives 0 and 0.
  const double v = std::clamp(100 - model_detail, 0.0, 100.0);
  s.factor = v * 0.02;
  if (s.factor > 1) s.factor = s.factor * s.factor * s.factor;
  s.offset = 50 * std::clamp((30 - model_detail) * 0.05, 0.0, 1.0);
  return s;
}

int pick_lod(const std::vector<double>& thresholds, double distance_sq, const LodSettings& s) {
  // A factor of 0 makes `d2` 0, so the first threshold above the offset stops the loop at level 0.
  const double d2 = distance_sq * s.factor * s.factor;
  int chosen = 0;
  for (size_t i = 0; i < thresholds.size(); ++i) {
    const double t = thresholds[i] - s.offset;
    // For example, thresholds {0, 4, 16} with factor 1, offset 0 and distance_sq 100: 100 is not
    // below 16 but is below 256, so level 1 is chosen. Thresholds at or below the offset are
    // always passed.
    if (t > 0 && d2 < t * t) break;
    chosen = static_cast<int>(i);
  }
  return chosen;
}

namespace {

std::string without_at(const std::string& s) { return !s.empty() && s[0] == '@' ? s.substr(1) : s; }

// A decimal fraction at the start of `s`: sign, digits, ".", digits. Needs a digit.
bool parse_decimal(const char* s, double& out) {
  // For example, "2" gives 2, "-1.5" gives -1.5 and ".5" gives 0.5, while "." and "+" fail.
  // Parsing stops at the first character that does not fit, such as the ".jm" after "1.5".
  const char* p = s;
  double sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  double v = 0;
  bool digits = false;
  for (; *p >= '0' && *p <= '9'; ++p, digits = true) v = v * 10 + (*p - '0');
  if (*p == '.') {
    double place = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, digits = true, place *= 0.1) v += (*p - '0') * place;
  }
  if (!digits) return false;
  out = sign * v;
  return true;
}

}  // namespace

bool lod_threshold(const std::string& model_name, const std::string& file_name, double& out) {
  // The prefix drops a leading "@" and the last extension, then adds "_lod". For example,
  // "bike_lod1.5.jm" gives 2^1.5, about 2.83, and "bike_lod.jm" fails.
  const std::string model = without_at(model_name);
  const size_t dot_at = model.rfind('.');
  const std::string prefix =
      (dot_at == std::string::npos ? model : model.substr(0, dot_at)) + "_lod";
  const std::string file = without_at(file_name);
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) return false;
  double x = 0;
  if (!parse_decimal(file.c_str() + prefix.size(), x)) return false;
  out = std::exp2(x);
  return true;
}

std::vector<std::pair<double, std::string>> lod_levels(const std::string& model_name) {
  std::vector<std::pair<double, std::string>> levels;
  // Only names starting with "@" have levels.
  if (model_name.empty() || model_name[0] != '@') return levels;
  for (const char* entry : build_index()) {
    double t = 0;
    if (!lod_threshold(model_name, entry, t)) continue;
    std::string name = "@" + without_at(entry);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
      name.resize(name.size() - 3);
    }
    // Before the first level whose threshold is not smaller.
    const auto at = std::find_if(levels.begin(), levels.end(),
                                 [&](const auto& l) { return !(l.first < t); });
    // Inserting thresholds 4, 1, 4 gives the order 1, 4 (second), 4 (first).
    levels.insert(at, {t, std::move(name)});
  }
  return levels;
}

// ---- 7. POV-Ray export ----------------------------------------------------------------------

namespace {

// One "name { count  <x,y,...>, ... }" list of a mesh2, a vector per vertex.
template <size_t N>
void pov_vectors(std::FILE* out, const char* name, const MeshPart& p,
                 std::array<float, N> MeshVertex::*field) {
  // The member pointer lets one routine write positions, normals and UVs. Components use `%f`, and
  // a comma follows every vector except the last.
  const size_t n = p.vertices.size();
  std::fprintf(out, "\t%s {\n\t\t%d\n", name, static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) {
    const std::array<float, N>& v = p.vertices[i].*field;
    std::fputs("\t\t<", out);
    for (size_t k = 0; k < N; ++k) std::fprintf(out, k == 0 ? "%f" : ",%f", double(v[k]));
    std::fprintf(out, ">%s\n", i + 1 < n ? "," : "");
  }
  std::fputs("\t}\n", out);
}

}  // namespace

// Only geometry is written: shininess, factor and colour do not appear. A model with no parts
// writes nothing.
void export_pov(const JmModel& m, std::FILE* out) {
  if (out == nullptr) return;
  const bool wrap = m.parts.size() > 1;
  if (wrap) std::fputs("union {\n", out);
  for (const MeshPart& p : m.parts) {
    std::fputs("mesh2 {\n", out);
    pov_vectors(out, "vertex_vectors", p, &MeshVertex::position);
    pov_vectors(out, "normal_vectors", p, &MeshVertex::normal);
    pov_vectors(out, "uv_vectors", p, &MeshVertex::uv);
    const size_t nt = p.triangles.size();
    std::fprintf(out, "\tface_indices {\n\t\t%d\n", static_cast<int>(nt));
    for (size_t i = 0; i < nt; ++i) {
      const auto& t = p.triangles[i];
      std::fprintf(out, "\t\t<%d,%d,%d>%s\n", int(t[0]), int(t[1]), int(t[2]),
                   i + 1 < nt ? "," : "");
    }
    std::fputs("\t}\n", out);
    std::fputs("}\n", out);
  }
  if (wrap) std::fputs("}\n", out);
}

}  // namespace ks
