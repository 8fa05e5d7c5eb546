// kessra-view: renders a catalog bike with its rider in a pose, or a single model, to a PNG
// contact sheet of a few angles, offscreen, for the people who make content. It runs under
// Xvfb like the game's window tests. With --bench it loads the bike and rider art instead
// and prints what it costs: load time, texture memory and triangles per level of detail.
//
// Sections: options - files and GL - posing a bike - bounds - pictures - bench - main.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <ode/ode.h>

#include "framing.h"
#include "fs/vfs.h"
#include "gfx/bike_appearance.h"
#include "gfx/bike_draw.h"
#include "gfx/preview_studio.h"
#include "gfx/gl_caps.h"
#include "gfx/graphics_setup.h"
#include "gfx/models.h"
#include "gfx/placeholder_view.h"
#include "gfx/shader_programs.h"
#include "gfx/textures.h"
#include "image/image_io.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/bike_state.h"
#include "physics/world.h"
#include "platform/vant.h"
#include "platform/vant_window.h"
#include "race/race_state.h"
#include "seams/seams.h"
#include "tic/race.h"
#include "tic/race_internal.h"
#include "track/heightfield.h"

namespace ks::view {
namespace {

// ---- options ---------------------------------------------------------------------------

struct Options {
  std::string data, home, out;
  std::vector<std::string> bikes;
  std::string model, texture;
  std::string bike_texture, rider_texture, head_texture, wheel_texture;
  // Plate text for create_bike, and for the generated plate texture in --model mode.
  std::string number = "999";
  std::string pose = "riding";
  // One panel per name, laid out in this order.
  std::vector<std::string> angle_names{"side", "front34", "rear34", "top"};
  int width = 1024, height = 768;
  // Render scale before averaging down; open_gl and Picture::begin may lower it.
  int supersample = 2;
  double steer = 0, lean = 0;
  // Let parse fill in the lean and dab poses' default lean and steer only where the user gave
  // none.
  bool lean_given = false, steer_given = false;
  bool shaders = true, rider = true, floor = true, quiet = false, list = false;
  // 0, 1 or 2 from --first-person, passed straight to draw_bike.
  int first_person = 0;
  bool bench = false;
  int bench_race = 40;   // robots in the emulated race; 0 for none
  long bench_seed = 0;   // the tic that draws the race's robot order
  // RGB, each 0..1, the colour behind every panel.
  float background[3] = {0.74f, 0.77f, 0.8f};
};

void usage(FILE* to) {
  std::fputs(
      "Usage: kessra-view --data DIR (--bike NAME[,NAME...] | --model NAME) --out FILE.png\n"
      "       kessra-view --data DIR --bench [--bench-race N] [--bench-seed S]\n"
      "Draws a catalog bike with its rider, or one model file, from a few angles into one\n"
      "PNG, offscreen (run it under Xvfb where there is no display).\n"
      "\n"
      "  --data DIR           the data tree (the build's data folder of .saf archives, or a\n"
      "                       loose tree from kessra-mkdata --loose)\n"
      "  --home DIR           the home folder searched before the data (default: the game's)\n"
      "  --bike NAMES         catalog models (\"yz250f(2017)\") or families (\"kx450f\"),\n"
      "                       comma-separated; with several, FILE holds %s for the name\n"
      "  --model NAME         one model file, e.g. @haybale.jm or @rider_body.jm\n"
      "  --texture NAME       the model's texture (default: the catalog's for bike and\n"
      "                       rider parts, the number plate for plates, else the model's\n"
      "                       name as .png)\n"
      "  --bike-texture NAME, --rider-texture NAME, --head-texture NAME, --wheel-texture NAME\n"
      "                       the bike's texture choices (default: the catalog's)\n"
      "  --number TEXT        the plate number (default 999)\n"
      "  --pose NAME          riding (default), standing, dab (left foot down) or lean\n"
      "  --steer DEGREES      turns the bars, positive to the right\n"
      "  --lean DEGREES       leans the bike, positive to the right (lean pose: 35)\n"
      "  --no-rider           the bike alone\n"
      "  --no-floor           no grey floor under it\n"
      "  --first-person MODE  draws the bike as its own rider sees it: 1 rider hidden,\n"
      "                       2 first-person body\n"
      "  --angles LIST        comma-separated panels (default side,front34,rear34,top) of:\n",
      to);
  // The list comes from the angles() table itself, so the help text names exactly the angles
  // find_angle accepts.
  for (const Angle& a : angles())
    std::fprintf(to, "                         %-8s %s\n", a.name, a.what);
  std::fputs(
      "  --width N, --height N  picture size (default 1024 x 768)\n"
      "  --supersample N      render N times larger and average down (default 2, 1..4)\n"
      "  --background R,G,B   panel colour, 0..1 each\n"
      "  --no-shaders         the fixed-function pipeline only\n"
      "  --quiet              no log on standard error\n"
      "  --list-bikes         prints the catalog's models and exits\n"
      "  --bench              draws nothing: at the game's default detail, loads every bike\n"
      "                       family and the robots' other liveries as a race builds bikes,\n"
      "                       and prints the load time, texture memory, distinct textures\n"
      "                       and each family's bike and rider triangles per level of detail\n"
      "  --bench-race N       then, from nothing loaded, the bikes of a race of N robots\n"
      "                       (default 40, 0 for none) and their texture memory\n"
      "  --bench-seed S       the tic that draws that race's robot order (default 0, as the\n"
      "                       game's first race)\n"
      "  --help               this text\n",
      to);
}

// Empty pieces are dropped: "a,,b," gives {"a", "b"} and an empty string gives nothing, which
// makes --angles "" fail its empty check.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.push_back(text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool read_number(const std::string& text, double lo, double hi, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Rejects an empty string, trailing text such as "12x", and anything outside [lo, hi]; the
  // negated range test also rejects NaN, whose comparisons are all false. On failure out keeps its
  // old value.
  if (end == text.c_str() || *end != '\0' || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

// -1 to go on, else the exit status.
int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    }
    // Matches one valueless switch and stores its fixed value; these are tried before any option
    // that takes a value, so they never consume the next argument.
    auto flag = [&](const char* name, bool& field, bool value) {
      if (a != name) return false;
      field = value;
      return true;
    };
    if (flag("--no-shaders", o.shaders, false) || flag("--no-rider", o.rider, false) ||
        flag("--no-floor", o.floor, false) ||
        flag("--quiet", o.quiet, true) || flag("--list-bikes", o.list, true) ||
        flag("--bench", o.bench, true))
      continue;
    // Every remaining option takes a value, so one last on the line, or an unknown switch at the
    // end, stops here.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kessra-view: unknown option or missing value: %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
    // The value is taken even for an unknown option, which is then reported below.
    const std::string v = argv[++i];
    double number = 0;
    bool ok = true;
    if (a == "--data") o.data = v;
    else if (a == "--home") o.home = v;
    else if (a == "--out") o.out = v;
    else if (a == "--bike") o.bikes = split(v);
    else if (a == "--model") o.model = v;
    else if (a == "--texture") o.texture = v;
    else if (a == "--bike-texture") o.bike_texture = v;
    else if (a == "--rider-texture") o.rider_texture = v;
    else if (a == "--head-texture") o.head_texture = v;
    else if (a == "--wheel-texture") o.wheel_texture = v;
    else if (a == "--number") o.number = v;
    else if (a == "--pose") {
      o.pose = v;
      // The pose must be one of the four names that pose_bike and the defaults below know.
      ok = v == "riding" || v == "standing" || v == "dab" || v == "lean";
    } else if (a == "--angles") {
      o.angle_names = split(v);
      // At most nine names, which layout_panels fills as a 3 x 3 grid; each must be in the angles
      // table, which is why draw_panels can use find_angle's result directly.
      ok = !o.angle_names.empty() && o.angle_names.size() <= 9;
      for (const std::string& n : o.angle_names) ok = ok && find_angle(n) != nullptr;
    } else if (a == "--width" || a == "--height") {
      // Fractions are truncated by the cast, so 800.9 gives 800; the field is written even when
      // the value is bad, but parse then exits.
      ok = read_number(v, 16, 4096, number);
      (a == "--width" ? o.width : o.height) = static_cast<int>(number);
    } else if (a == "--supersample") {
      ok = read_number(v, 1, 4, number);
      o.supersample = static_cast<int>(number);
    } else if (a == "--steer") {
      ok = read_number(v, -45, 45, o.steer);
      o.steer_given = true;
    } else if (a == "--lean") {
      ok = read_number(v, -80, 80, o.lean);
      o.lean_given = true;
    } else if (a == "--bench-race") {
      // Whole numbers only, from 0 to kMaxBikes; either bench option turns bench mode on by
      // itself.
      ok = read_number(v, 0, kMaxBikes, number) && number == std::floor(number);
      o.bench_race = static_cast<int>(number);
      o.bench = true;
    } else if (a == "--bench-seed") {
      ok = read_number(v, 0, 0x7fffffff, number) && number == std::floor(number);
      o.bench_seed = static_cast<long>(number);
      o.bench = true;
    } else if (a == "--first-person") {
      ok = read_number(v, 0, 2, number);
      o.first_person = static_cast<int>(number);
    } else if (a == "--background") {
      const std::vector<std::string> parts = split(v);
      ok = parts.size() == 3;
      // Stops at the first bad part; all three must be numbers in 0..1.
      for (size_t k = 0; ok && k < 3; ++k) {
        ok = read_number(parts[k], 0, 1, number);
        o.background[k] = static_cast<float>(number);
      }
    } else {
      std::fprintf(stderr, "kessra-view: unknown option %s\n", a.c_str());
      usage(stderr);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "kessra-view: bad value for %s: '%s'\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  // --list-bikes skips every check below; main prints the catalog and exits.
  if (o.list) return -1;
  if (o.bench) {
    // Bench draws no picture, so options naming a subject or an output file are refused.
    if (!o.bikes.empty() || !o.model.empty() || !o.out.empty()) {
      std::fputs("kessra-view: --bench draws nothing: leave out --bike, --model and --out\n",
                 stderr);
      return 2;
    }
    return -1;
  }
  // Equal only when both or neither are given, so exactly one subject is required.
  if (o.bikes.empty() == o.model.empty()) {
    std::fputs("kessra-view: give one of --bike or --model (--help lists the options)\n", stderr);
    return 2;
  }
  if (o.out.empty()) {
    std::fputs("kessra-view: --out FILE.png is needed\n", stderr);
    return 2;
  }
  // Several bikes would otherwise overwrite one file; output_path puts each name in place of %s.
  if (o.bikes.size() > 1 && o.out.find("%s") == std::string::npos) {
    std::fputs("kessra-view: with several bikes --out must hold %s for the name\n", stderr);
    return 2;
  }
  // The lean pose defaults to 35 degrees of lean and 4 of steer, each only if not given on the
  // command line.
  if (o.pose == "lean" && !o.lean_given) o.lean = 35;
  if (o.pose == "lean" && !o.steer_given) o.steer = 4;
  // Stopped with a foot down: the bike tips towards it.
  if (o.pose == "dab" && !o.lean_given) o.lean = -12;
  return -1;
}

// ---- files and GL ---------------------------------------------------------------------

bool set_up_files(const Options& o) {
  // The home folder is searched before the data; an empty index afterwards means neither held
  // anything.
  vfs_set_roots(o.home, o.data);
  if (build_index().empty()) {
    std::fprintf(stderr, "kessra-view: no game data in %s\n",
                 o.data.empty() ? "the usual places" : o.data.c_str());
    return false;
  }
  return true;
}

// The window whose context draws everything, and the supersample factor its framebuffer setup can
// take.
struct Gl {
  PlatformWindow* window = nullptr;
  int supersample = 1;
};

// Opens a small window whose context draws into an offscreen buffer; without one the
// window itself must be the picture's size.
bool open_gl(const Options& o, Gl& g) {
  // A small window is enough when framebuffer objects exist, since the pictures are then drawn
  // offscreen.
  g.window = vant_open_gl_window("kessra-view", 320, 240, 32, 0, 24, 0, 0);
  if (g.window == nullptr) {
    std::fprintf(stderr, "kessra-view: can't open a GL window: %s\n", vant_last_error());
    return false;
  }
  discover_gl_capabilities();
  const GlCapabilities& caps = gl_capabilities();
  g.supersample = o.supersample;
  // Without framebuffer objects the picture is read from the window itself, so it is reopened at
  // the picture size and supersampling is turned off.
  if (!caps.framebuffer_object) {
    vant_close_gl_window(g.window);
    g.supersample = 1;
    g.window = vant_open_gl_window("kessra-view", o.width, o.height, 32, 0, 24, 0, 0);
    if (g.window == nullptr) {
      std::fprintf(stderr, "kessra-view: can't open a %dx%d GL window: %s\n", o.width,
                   o.height, vant_last_error());
      return false;
    }
    // Capabilities are probed again for the new context before shaders are chosen.
    discover_gl_capabilities();
  }
  // Shaders need both shader stages and at least four texture units; otherwise drawing stays
  // fixed-function.
  if (o.shaders && caps.fragment_shader && caps.vertex_shader && caps.texture_units >= 4)
    build_shader_programs();
  vant_log("kessra-view: %s, shaders %s\n", caps.renderer.c_str(), shaders_in_use() ? "on" : "off");
  // Full-size textures and the base models: this is for looking closely.
  texture_settings().model_reduction = 0;
  model_settings().model_detail = 100;
  return true;
}

// ---- posing a bike --------------------------------------------------------------------

using Mat3 = std::array<double, 9>;  // row-major

// Rotation by angle radians about the normalised axis, right-handed, in the Rodrigues form: axis
// (0,0,1) at 90 degrees has c 0 and s 1, giving rows (0,-1,0), (1,0,0), (0,0,1), which turns +x
// into +y.
Mat3 axis_angle(Vec3d axis, double angle) {
  axis = scale(axis, 1 / length(axis));
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double x = axis[0], y = axis[1], z = axis[2];
  return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
          t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
          t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

Vec3d times(const Mat3& m, const Vec3d& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Turns bodies about a point: positions about it, rotations before their own.
void turn_bodies(BikeState& bike, std::initializer_list<BikeBody> which, const Vec3d& centre,
                 const Mat3& m) {
  for (BikeBody b : which) {
    const dBodyID body = bike.bodies[static_cast<size_t>(b)];
    const Vec3d p = to_vec3(dBodyGetPosition(body));
    const Vec3d q = add(centre, times(m, sub(p, centre)));
    dBodySetPosition(body, q[0], q[1], q[2]);
    const dReal* r = dBodyGetRotation(body);
    dMatrix3 out;
    // ODE's dMatrix3 is three rows of four, so element (k, j) is at k * 4 + j and the fourth
    // column is padding; m is multiplied on the left, so the turn is in world axes.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += m[static_cast<size_t>(i * 3 + k)] * r[k * 4 + j];
        out[i * 4 + j] = sum;
      }
      out[i * 4 + 3] = 0;
    }
    dBodySetRotation(body, out);
  }
}

Vec3d to_vec(const BikeVec3& v) { return {v.x, v.y, v.z}; }

// The lowest point of a wheel's tyre.
double tyre_bottom(dBodyID wheel, const WheelInfo& w) {
  const dReal* r = dBodyGetRotation(wheel);
  const double axle_y = r[4];  // the world y of the wheel's x axis
  // A tilted ring reaches below its centre by the torus radius times the cosine of its tilt:
  // upright, axle_y is 0 and the drop is the whole torus radius; leaned 35 degrees, axle_y is
  // about 0.574 and the drop about 0.82 of it. The section radius is added on top, and max keeps
  // the square root real against rounding.
  return dBodyGetPosition(wheel)[1] -
         w.torus_radius * std::sqrt(std::max(0.0, 1 - axle_y * axle_y)) - w.section_radius;
}

constexpr double kGroundMiddle = 64;  // the bike stands in the middle of a 128 ft field

// From the rest pose at the origin: the rider's stance, the bars, the lean, then onto the
// ground in the middle of the field.
void pose_bike(BikeState& bike, const Options& o) {
  const BikeModelInfo& m = bike_model(bike.model);
  // Steps run in this order so the lean carries the already turned fork, and the ground height is
  // measured last, on the final wheel positions.
  if (o.pose == "standing") {
    // Up off the seat and over the bars.
    const dBodyID rider = bike.bodies[kRiderBody];
    const dReal* p = dBodyGetPosition(rider);
    // The bike faces -z, so -0.4 in z moves the rider forward towards the bars.
    dBodySetPosition(rider, p[0], p[1] + 0.45, p[2] - 0.4);
  }
  // Only a control flag is set here; no body is moved for this pose.
  if (o.pose == "dab") bike.controls.dab_pose = 1;
  if (o.steer != 0) {
    // The steering axis runs from the lower to the upper fork mount; both fork bodies and the
    // front wheel turn about it through the upper mount, by the option's degrees in radians with
    // the sign flipped.
    const Vec3d axis = sub(to_vec(m.fork_upper_pos), to_vec(m.fork_lower_pos));
    turn_bodies(bike, {kForkUpperBody, kForkLowerBody, kFrontWheelBody}, to_vec(m.fork_upper_pos),
                axis_angle(axis, -o.steer * kPi / 180));
  }
  if (o.lean != 0) {
    // Every body, rider included, turns about the z axis through the origin, the bike's long axis
    // while it still stands in the rest pose there.
    turn_bodies(bike,
                {kFrameBody, kFrontWheelBody, kRearWheelBody, kForkUpperBody, kForkLowerBody,
                 kSwingarmBody, kRiderBody},
                {0, 0, 0}, axis_angle({0, 0, 1}, -o.lean * kPi / 180));
  }
  // The lower of the two tyre bottoms becomes height 0, so a leaned or steered bike still touches
  // the floor.
  const double low = std::min(tyre_bottom(bike.bodies[kFrontWheelBody], m.front_wheel),
                              tyre_bottom(bike.bodies[kRearWheelBody], m.rear_wheel));
  // The whole bike moves so that point sits at y 0 and the bike at 64 in both x and z.
  translate_bike(bike, {kGroundMiddle, -low, kGroundMiddle});
}

// "kx450f" is the family's first row; a year-less alias stands for its usual year.
int resolve_bike(const std::string& name) {
  // Tried in order: the exact catalog name, then the alias table's name for it, then the first row
  // whose name starts with name followed by "(", so "kx450f" finds the first "kx450f(...)" row; -1
  // when nothing matches.
  if (const int exact = find_bike_model_exact(name.c_str()); exact >= 0) return exact;
  if (const int alias = find_bike_model_exact(bike_model_aliases(name.c_str())); alias >= 0)
    return alias;
  const std::string prefix = name + "(";
  for (int i = 0; i < kBikeModelCount; ++i)
    if (std::strncmp(bike_model(i).name.data(), prefix.c_str(), prefix.size()) == 0) return i;
  return -1;
}

// ---- bounds ---------------------------------------------------------------------------

void add_part(Box& box, const MeshPart& part, const Mat3& r, const Vec3d& at) {
  // Each vertex goes through rotation r and offset at; positions only, with no margin.
  for (const MeshVertex& v : part.vertices)
    box.add(add(at, times(r, {v.position[0], v.position[1], v.position[2]})));
}

Mat3 body_rotation(dBodyID body) {
  const dReal* r = dBodyGetRotation(body);
  // Takes the 3 x 3 rotation out of ODE's padded rows of four, skipping indices 3, 7 and 11.
  return {r[0], r[1], r[2], r[4], r[5], r[6], r[8], r[9], r[10]};
}

void add_model(Box& box, const Model* model, dBodyID body) {
  // A missing model or body adds nothing, so a part absent from the data just leaves the box
  // smaller.
  if (model == nullptr || body == nullptr) return;
  const Mat3 r = body_rotation(body);
  const Vec3d at = to_vec3(dBodyGetPosition(body));
  for (const MeshPart& part : model->mesh.parts) add_part(box, part, r, at);
}

Box bike_bounds(const BikeState& bike, const HeightField& hf) {
  Box box;
  const auto* look = static_cast<const BikeAppearance*>(bike.appearance);
  auto body = [&](BikeBody b) { return bike.bodies[static_cast<size_t>(b)]; };
  if (look != nullptr) {
    const auto& m = look->models;
    add_model(box, m[kFrameLook], body(kFrameBody));
    add_model(box, m[kForkUpperLook], body(kForkUpperBody));
    add_model(box, m[kForkLowerLook], body(kForkLowerBody));
    add_model(box, m[kSwingarmLook], body(kSwingarmBody));
    add_model(box, m[kFrontWheelLook], body(kFrontWheelBody));
    add_model(box, m[kRearWheelLook], body(kRearWheelBody));
    // The rider's body mesh is skinned to these bones rather than carried by one body, and the
    // head is placed from them too.
    const std::array<SkinBone, 9> bones = rider_skin_bones(bike, hf);
    if (const Model* rider = m[kRiderBodyLook]; rider != nullptr) {
      const std::vector<SkinBone> list(bones.begin(), bones.end());
      // Each part is taken by value, so skinning works on a copy and the loaded model is
      // untouched; the skinned vertices are added with the identity rotation and no offset.
      for (MeshPart part : rider->mesh.parts) {
        skin_part(part, list);
        add_part(box, part, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
      }
    }
    if (const Model* head = m[kRiderHeadLook]; head != nullptr) {
      const std::array<float, 3> neck = helmet_position(bones);
      for (const MeshPart& part : head->mesh.parts)
        add_part(box, part, body_rotation(body(kRiderBody)), {neck[0], neck[1], neck[2]});
    }
  }
  if (box.empty()) {  // nothing drawn: the bodies themselves
    // A 1.5 margin round each body position keeps this fallback box from collapsing to points.
    for (dBodyID b : bike.bodies) box.add(to_vec3(dBodyGetPosition(b)), 1.5);
  }
  return box;
}

// The cockpit: bars, tank, the rider's hands and helmet.
Box closeup_bounds(const BikeState& bike, const HeightField& hf) {
  Box box;
  const dBodyID fork = bike.bodies[kForkUpperBody];
  const BikeModelInfo& m = bike_model(bike.model);
  // Grip points are in the upper fork's frame, so they follow the steer; each adds half a unit of
  // margin.
  for (const BikeVec3& grip : m.limbs.grip) {
    dVector3 w;
    dBodyGetRelPointPos(fork, grip.x, grip.y, grip.z, w);
    box.add({w[0], w[1], w[2]}, 0.5);
  }
  dVector3 tank;
  // A frame point 0.6 up and 0.6 forward (the bike faces -z) stands for the tank.
  dBodyGetRelPointPos(bike.bodies[kFrameBody], 0, 0.6, -0.6, tank);
  box.add({tank[0], tank[1], tank[2]}, 0.5);
  const std::array<float, 3> neck = helmet_position(rider_skin_bones(bike, hf));
  // The helmet box is raised 0.6 above the neck point and padded by 0.7.
  box.add({neck[0], neck[1] + 0.6, neck[2]}, 0.7);
  return box;
}

// ---- pictures -------------------------------------------------------------------------

struct Picture {
  // width and height are the render size, the requested size times factor.
  int width = 0, height = 0, factor = 1;
  bool begin(const Options& o, int supersample) {
    // Starts at the largest factor and steps down until a studio frame of that size can be made:
    // supersample 3 at 1024 x 768 tries 3072 x 2304, then 2048 x 1536, then 1024 x 768.
    for (factor = supersample; factor >= 1; --factor) {
      width = o.width * factor;
      height = o.height * factor;
      if (begin_studio_frame(width, height)) return true;
    }
    std::fprintf(stderr, "kessra-view: no %dx%d frame buffer to draw into\n", o.width, o.height);
    return false;
  }
  bool write(const Options& o, const std::string& path) {
    std::vector<uint8_t> rgb;
    const bool read = read_frame_rgb(width, height, rgb);
    // The frame is ended whether or not the read succeeded.
    end_studio_frame();
    if (!read) return false;
    // Averages factor x factor blocks back to the requested size; at factor 1 shrink returns the
    // pixels as they are.
    const std::vector<uint8_t> small = shrink(rgb, width, height, factor);
    if (!write_png_rgb(path.c_str(), small.data(), o.width, o.height)) {
      std::fprintf(stderr, "kessra-view: can't write %s\n", path.c_str());
      return false;
    }
    if (!o.quiet) std::printf("wrote %s\n", path.c_str());
    return true;
  }
};

template <typename Draw>
void draw_panels(const Options& o, const Picture& pic, const Box& whole, const Box& close,
                 Draw draw) {
  // Panels are laid out in render pixels, one per angle name, in the order given.
  const std::vector<Panel> panels =
      layout_panels(static_cast<int>(o.angle_names.size()), pic.width, pic.height);
  const std::array<double, 3> mid = whole.centre();
  for (size_t i = 0; i < panels.size(); ++i) {
    const Panel& p = panels[i];
    const Angle* angle = find_angle(o.angle_names[i]);
    // The cockpit box is used only for the closeup angle and only when it holds something; the
    // model path passes an empty box, so there a closeup frames the whole model.
    const bool closeup = std::strcmp(angle->name, "closeup") == 0 && !close.empty();
    const StudioCamera cam =
        fit_camera(closeup ? close : whole, angle->direction,
                   static_cast<double>(p.width) / p.height, 30);
    begin_studio_panel(p.x, p.y, p.width, p.height, o.background, cam);
    if (o.floor)
      draw_studio_floor(0, static_cast<float>(mid[0]), static_cast<float>(mid[2]), 2000);
    // The caller's drawing runs once per panel, with that panel's camera.
    draw(cam);
  }
}

std::string output_path(const Options& o, const std::string& name) {
  std::string path = o.out;
  // Only the first %s is replaced: "shots/%s.png" with "kx450f" gives "shots/kx450f.png"; a path
  // without %s is used as is.
  if (const size_t at = path.find("%s"); at != std::string::npos) path.replace(at, 2, name);
  return path;
}

bool render_bike(const Options& o, const Gl& g, const std::string& name) {
  const int row = resolve_bike(name);
  if (row < 0) {
    std::fprintf(stderr, "kessra-view: no bike '%s' (--list-bikes shows them)\n", name.c_str());
    return false;
  }
  // Slot 0 and the option strings go straight to create_bike; per the usage text, an empty texture
  // choice means the catalog's.
  BikeState* bike = create_bike(bike_model(row).name.data(), 0, o.number.c_str(),
                                o.bike_texture.c_str(), o.head_texture.c_str(),
                                o.rider_texture.c_str(), o.wheel_texture.c_str());
  if (bike == nullptr) {
    std::fputs("kessra-view: the physics world can't hold a bike\n", stderr);
    return false;
  }
  auto* look = static_cast<BikeAppearance*>(bike->appearance);
  // A bike whose appearance loaded no model at all would draw nothing, so it is refused and
  // destroyed here.
  if (look == nullptr || std::all_of(look->models.begin(), look->models.end(),
                                     [](const Model* m) { return m == nullptr; })) {
    std::fprintf(stderr, "kessra-view: none of the models of %s is in the data\n",
                 bike_model(row).name.data());
    destroy_bike(bike);
    return false;
  }
  HeightField hf;
  // The height field is passed to the rider's skinning and to draw_bike.
  init_height_field(hf, 4, 4.0f, 0.0f);
  pose_bike(*bike, o);
  // Framed with the rider either way, so that the bike alone sits where it would under him.
  const Box whole = bike_bounds(*bike, hf);
  const Box close = closeup_bounds(*bike, hf);
  if (!o.rider) {
    for (AppearanceModel m : {kRiderBodyLook, kRiderBodyFirstPersonLook, kRiderHeadLook,
                              kRiderPlateLook})
      look->models[static_cast<size_t>(m)] = nullptr;
  }
  Picture pic;
  bool ok = pic.begin(o, g.supersample);
  if (ok) {
    draw_panels(o, pic, whole, close, [&](const StudioCamera& cam) {
      draw_bike(*bike, &hf, cam.eye.data(), o.first_person);
    });
    ok = pic.write(o, output_path(o, name));
  }
  // Once created, the bike is destroyed whether drawing succeeded or not.
  destroy_bike(bike);
  return ok;
}

// The texture the catalog draws a bike part with (its family's, or the wheels'); empty for
// other models.
std::string catalog_texture(const std::string& model) {
  constexpr ModelFile kParts[] = {kFrameModel,      kForkUpperModel,  kForkLowerModel,
                                  kSwingarmModel,   kFrontWheelModel, kRearWheelModel,
                                  kRiderHeadModel,  kRiderBodyModel,  kRiderBodyFirstPersonModel};
  // Scans every catalog row and every listed part file; the first match decides: wheels take the
  // wheel texture, head and rider bodies the rider textures, and frame, forks and swingarm the
  // bike texture.
  for (const BikeModelInfo& m : bike_catalog()) {
    for (ModelFile part : kParts) {
      if (model != m.file(part)) continue;
      switch (part) {
        case kFrontWheelModel:
        case kRearWheelModel: return m.file(kWheelTexture);
        case kRiderHeadModel: return m.file(kRiderHeadTexture);
        case kRiderBodyModel:
        case kRiderBodyFirstPersonModel: return m.file(kRiderBodyTexture);
        default: return m.file(kBikeTexture);
      }
    }
  }
  return "";
}

// A model's texture: the one asked for, else the catalog's for a bike part, else the
// model's own name as ".png" (as the track objects have).
TextureSet model_textures(const Options& o, const std::string& name) {
  TextureSet t;
  std::vector<std::string> tries;
  // An explicit --texture is the only try; otherwise the catalog's texture, then the .jm name with
  // .png, e.g. "@haybale.jm" tries "@haybale.png".
  if (!o.texture.empty()) {
    tries.push_back(o.texture);
  } else {
    if (const std::string own = catalog_texture(name); !own.empty()) tries.push_back(own);
    if (name.ends_with(".jm")) tries.push_back(name.substr(0, name.size() - 3) + ".png");
  }
  for (const std::string& n : tries) {
    std::string used;
    // used receives the name actually loaded, from which the _norm and _spec map names are
    // derived.
    t.colour = choose_texture("", n.c_str(), load_texture, &used);
    // A colour id of 0 means this name failed, and the next one is tried.
    if (t.colour == 0) continue;
    // Normal and specular maps are loaded only when shaders are in use.
    if (shaders_in_use()) {
      if (const std::string norm = texture_map_name(used, "_norm"); !norm.empty())
        t.normal = load_texture(norm.c_str());
      if (const std::string specular = texture_map_name(used, "_spec"); !specular.empty())
        t.specular = load_texture(specular.c_str());
    }
    if (!o.quiet) std::fprintf(stderr, "kessra-view: texture %s\n", n.c_str());
    return t;
  }
  // No name loaded, so the set is returned as default-constructed.
  std::fprintf(stderr, "kessra-view: no texture for %s; drawn white\n", name.c_str());
  return t;
}

bool render_model(const Options& o, const Gl& g) {
  Model* model = load_model(o.model.c_str());
  if (model == nullptr) {
    std::fprintf(stderr, "kessra-view: can't load model %s\n", o.model.c_str());
    return false;
  }
  TextureSet textures;
  // With no explicit texture, a model whose name holds "plate" gets a generated 128 x 128 plate
  // showing the --number text instead of a file.
  if (o.texture.empty() && o.model.find("plate") != std::string::npos) {
    // Plates carry the number: digits in black where the plate is white.
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    textures.colour = number_plate_texture(o.number.c_str(), 128, 128, white, black);
  } else {
    textures = model_textures(o, o.model);
  }
  Box box;
  for (const MeshPart& part : model->mesh.parts)
    add_part(box, part, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
  // A model with no vertices is framed as a unit box around the origin.
  if (box.empty()) box.add({0, 0, 0}, 1);
  // Stand it on the floor in the middle.
  const std::array<double, 3> c = box.centre();
  // The offset centres the model in x and z and lifts its lowest point to y 0: a box from y -0.3
  // to 1.2 centred on x 2 gets at x -2 and y 0.3.
  const float at[3] = {static_cast<float>(-c[0]), static_cast<float>(-box.lo[1]),
                       static_cast<float>(-c[2])};
  Box placed;
  // placed is the model-space box moved by the same offset, so the cameras frame the model where
  // it is drawn.
  placed.add({box.lo[0] + at[0], box.lo[1] + at[1], box.lo[2] + at[2]});
  placed.add({box.hi[0] + at[0], box.hi[1] + at[1], box.hi[2] + at[2]});
  Picture pic;
  bool ok = pic.begin(o, g.supersample);
  if (ok) {
    draw_panels(o, pic, placed, Box{}, [&](const StudioCamera& cam) {
      draw_posed_model(model, textures, at, nullptr, cam.eye.data());
    });
    // With %s in --out, the file name gets "model".
    ok = pic.write(o, output_path(o, "model"));
  }
  return ok;
}


// ---- bench ----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Appearance slots counted in the bike columns; kRiderParts lists those counted in the rider
// columns.
constexpr AppearanceModel kBikeParts[] = {kFrameLook,      kForkUpperLook,  kForkLowerLook,
                                          kSwingarmLook,   kFrontWheelLook, kRearWheelLook,
                                          kSidePlatesLook, kFrontPlateLook};
constexpr AppearanceModel kRiderParts[] = {kRiderBodyLook, kRiderHeadLook, kRiderPlateLook};

int triangles(const Model& level) {
  size_t n = 0;
  for (const MeshPart& part : level.mesh.parts) n += part.triangles.size();
  return static_cast<int>(n);
}

// What is drawn from a level's distance on: a model without that level keeps drawing its
// next finer one.
int triangles_at(const Model* m, double threshold) {
  // Walks the chain from the base and keeps the last level whose threshold is at or below the
  // given one, stopping at the first above it: with levels at 0, 32 and 128, threshold 64 gives
  // the 32 level's count. A null model counts 0.
  int n = 0;
  for (const Model* l = m; l != nullptr && l->threshold <= threshold; l = l->next_level)
    n = triangles(*l);
  return n;
}

template <size_t N>
int triangles_at(const BikeAppearance* look, const AppearanceModel (&parts)[N], double threshold) {
  // Sums over the listed slots; a null appearance, as from a bike that failed to build, counts 0.
  int n = 0;
  if (look == nullptr) return n;
  for (AppearanceModel p : parts)
    n += triangles_at(look->models[static_cast<size_t>(p)], threshold);
  return n;
}

const BikeAppearance* appearance_of(const BikeState* bike) {
  return bike == nullptr ? nullptr : static_cast<const BikeAppearance*>(bike->appearance);
}

struct Family {
  std::string name;  // "cr125", from "@cr125_frame.jm"
  int row = 0;       // its first catalog row
};

std::vector<Family> bike_families() {
  std::vector<Family> out;
  const std::string tail = "_frame.jm";
  // One family per distinct frame file stem, kept at its first catalog row; frame names without
  // the leading @, without the _frame.jm tail, or with nothing between the two are skipped.
  for (int i = 0; i < kBikeModelCount; ++i) {
    const std::string frame = bike_model(i).file(kFrameModel);
    if (frame.size() <= tail.size() + 1 || frame[0] != '@' || !frame.ends_with(tail)) continue;
    const std::string name = frame.substr(1, frame.size() - 1 - tail.size());
    if (std::none_of(out.begin(), out.end(), [&](const Family& f) { return f.name == name; }))
      out.push_back({name, i});
  }
  return out;
}

// The set holds GL texture ids, so a texture shared by several bikes counts once; plates count per
// bike because each carries its own number.
struct TextureCount {
  std::set<unsigned> shared;  // named textures and their maps
  int plates = 0;             // each bike's own
};

void count_textures(const BikeState* bike, TextureCount& c) {
  const BikeAppearance* look = appearance_of(bike);
  if (look == nullptr) return;
  for (const TextureSet* t : {&look->bike, &look->wheels, &look->rider, &look->head})
    for (unsigned id : {t->colour, t->normal, t->specular})
      if (id != 0) c.shared.insert(id);
  if (look->number_plate != 0) ++c.plates;
}

std::string memory_text(uint32_t bytes) {
  char text[64];
  // 3145728 bytes prints as "3.0 MB (3145728 bytes)".
  std::snprintf(text, sizeof text, "%.1f MB (%u bytes)", bytes / (1024.0 * 1024.0), bytes);
  return text;
}

// Nothing loaded and nothing counted: each figure starts cold.
void forget_loaded_art() {
  // Purging and zeroing the counter make each bench's memory figure cover only what that bench
  // loads.
  purge_models(true);
  purge_textures(true);
  texture_memory() = 0;
}

void destroy_bikes(std::vector<BikeState*>& bikes) {
  for (BikeState* b : bikes) destroy_bike(b);
  bikes.clear();
}

BikeState* bench_bike(const char* model, int slot, const char* number, const char* bike_texture,
                      const char* head_texture, const char* rider_texture,
                      const char* wheel_texture) {
  BikeState* bike = create_bike(model, slot, number, bike_texture, head_texture, rider_texture,
                                wheel_texture);
  // A failed bike stays in the caller's list as nullptr; appearance_of and count_textures treat it
  // as nothing loaded, and the bench reports failure at the end.
  if (bike == nullptr) std::fprintf(stderr, "kessra-view: can't create a %s\n", model);
  return bike;
}

// Every family with its own textures, then each robot look that wears other liveries, all
// built as a race builds them and kept until the end, as a race keeps them.
bool bench_all_art(const Options& o) {
  forget_loaded_art();
  const std::vector<Family> families = bike_families();
  std::vector<BikeState*> bikes;
  std::vector<double> family_ms;
  // Each bike takes the next slot, across both loops.
  int slot = 0;
  const Clock::time_point start = Clock::now();
  for (const Family& f : families) {
    const Clock::time_point at = Clock::now();
    // Empty texture strings leave each family on its own default textures; each load is timed
    // separately.
    bikes.push_back(bench_bike(bike_model(f.row).name.data(), slot++, o.number.c_str(), "", "",
                               "", ""));
    family_ms.push_back(ms_since(at));
  }
  using Look = std::tuple<std::string, std::string, std::string, std::string, std::string>;
  std::set<Look> looks;
  const Clock::time_point liveries_start = Clock::now();
  for (const RobotIdentity& r : robot_identities()) {
    // An identity that changes none of the four textures looks like its family's bike, already
    // built above, so it is skipped.
    if (!*r.bike && !*r.rider_head && !*r.rider_body && !*r.wheel) continue;
    // Identities with the same model and the same four textures are built only once.
    if (!looks.insert({r.model, r.bike, r.rider_head, r.rider_body, r.wheel}).second) continue;
    bikes.push_back(bench_bike(bike_model_aliases(r.model), slot++, r.number, r.bike,
                               r.rider_head, r.rider_body, r.wheel));
  }
  const double liveries_ms = ms_since(liveries_start);
  const double total_ms = ms_since(start);
  const uint32_t memory = texture_memory();

  // The columns: every level any bike or rider model has.
  std::set<double> thresholds{0};
  // Threshold 0 is always a column, named base.
  for (BikeState* b : bikes) {
    if (const BikeAppearance* look = appearance_of(b))
      for (const Model* m : look->models)
        for (const Model* l = m; l != nullptr; l = l->next_level) thresholds.insert(l->threshold);
  }
  std::vector<std::string> levels;
  for (double t : thresholds) {
    // Other columns are named from the threshold's base-2 logarithm, rounded: threshold 64 gives
    // lod6.
    levels.push_back(t <= 0 ? std::string("base")
                            : "lod" + std::to_string(std::lround(std::log2(t))));
  }
  std::printf("%-10s %8s", "family", "load_ms");
  for (const char* who : {"bike", "rider"})
    for (const std::string& l : levels) std::printf(" %11s", (who + ("_" + l)).c_str());
  std::printf("\n");
  bool ok = true;
  // The families' bikes are the first entries of bikes, in family order, so index i matches
  // families[i].
  for (size_t i = 0; i < families.size(); ++i) {
    const BikeAppearance* look = appearance_of(bikes[i]);
    ok = ok && look != nullptr;
    std::printf("%-10s %8.1f", families[i].name.c_str(), family_ms[i]);
    for (double t : thresholds) std::printf(" %11d", triangles_at(look, kBikeParts, t));
    for (double t : thresholds) std::printf(" %11d", triangles_at(look, kRiderParts, t));
    std::printf("\n");
  }
  TextureCount count;
  for (const BikeState* b : bikes) count_textures(b, count);
  // Every bike built after the families is a livery bike.
  const size_t liveries = bikes.size() - families.size();
  std::printf("robot liveries: %zu bikes in %.1f ms\n", liveries, liveries_ms);
  std::printf("all art: %zu bikes (%zu families, %zu robot liveries) loaded in %.1f ms, "
              "%.1f ms per bike\n",
              bikes.size(), families.size(), liveries, total_ms,
              bikes.empty() ? 0.0 : total_ms / static_cast<double>(bikes.size()));
  std::printf("all art: %zu distinct textures and %d number plates, texture memory %s\n",
              count.shared.size(), count.plates, memory_text(memory).c_str());
  // Fails if any family lacked an appearance or any bike could not be created.
  ok = ok && std::none_of(bikes.begin(), bikes.end(), [](BikeState* b) { return b == nullptr; });
  destroy_bikes(bikes);
  return ok;
}

// The bikes of a race of robots alone: the lineup's identity draw for the race's seed.
bool bench_race(const Options& o) {
  // Starts cold again, so the figures below cover only this race's bikes.
  forget_loaded_art();
  std::array<int, kRobotIdentities> order{};
  // The seed fixes the identity order, so the same seed gives the same lineup.
  draw_robot_order(order, static_cast<uint32_t>(o.bench_seed));
  IdentityPicker picker;
  start_identity_picker(picker, order);
  std::vector<BikeState*> bikes;
  std::set<std::string> models;
  const Clock::time_point start = Clock::now();
  for (int slot = 0; slot < o.bench_race; ++slot) {
    std::string number;
    const RobotIdentity& r =
        robot_identities()[static_cast<size_t>(pick_identity(picker, kLineupRobot, number))];
    // The set keeps each model and livery once, sorted, for the summary line.
    models.insert(std::string(r.model) + (*r.bike ? " " + std::string(r.bike) : ""));
    bikes.push_back(bench_bike(bike_model_aliases(r.model), slot, number.c_str(), r.bike,
                               r.rider_head, r.rider_body, r.wheel));
  }
  const double total_ms = ms_since(start);
  const uint32_t memory = texture_memory();
  TextureCount count;
  for (const BikeState* b : bikes) count_textures(b, count);
  std::string looks;
  for (const std::string& m : models) looks += (looks.empty() ? "" : ", ") + m;
  std::printf("race of %d robots, seed %ld: %s\n", o.bench_race, o.bench_seed, looks.c_str());
  std::printf("race of %d robots: loaded in %.1f ms, %.1f ms per bike\n", o.bench_race,
              total_ms, o.bench_race > 0 ? total_ms / o.bench_race : 0.0);
  std::printf("race of %d robots: %zu distinct textures and %d number plates, "
              "texture memory %s\n",
              o.bench_race, count.shared.size(), count.plates, memory_text(memory).c_str());
  const bool ok =
      std::none_of(bikes.begin(), bikes.end(), [](BikeState* b) { return b == nullptr; });
  destroy_bikes(bikes);
  return ok;
}

bool run_bench(const Options& o) {
  const TextureSettings& t = texture_settings();
  std::printf("bench: %s, shaders %s, model texture reduction %d, model detail %.0f\n",
              gl_capabilities().renderer.c_str(), shaders_in_use() ? "on" : "off",
              t.model_reduction, model_settings().model_detail);
  bool ok = bench_all_art(o);
  // bench_race runs before ok is tested, so the race figures print even when the all-art pass
  // failed.
  if (o.bench_race > 0) ok = bench_race(o) && ok;
  return ok;
}

}  // namespace
}  // namespace ks::view

// ---- main -----------------------------------------------------------------------------

int main(int argc, char** argv) {
  using namespace ks;
  using namespace ks::view;
  Options o;
  // parse gives an exit status when the run is over, or -1 to go on.
  if (const int status = parse(argc, argv, o); status >= 0) return status;
  if (o.list) {
    for (int i = 0; i < kBikeModelCount; ++i)
      std::printf("%s\t%s\n", bike_model(i).name.data(), bike_model(i).bike_class.data());
    return 0;
  }
  // The game's log (missing files and the like) goes to standard error.
  if (!o.quiet) vant_log("VANT_LOGFILE=/dev/stderr\n");
  if (!set_up_files(o)) return 1;
  Gl g;
  if (!open_gl(o, g)) return 1;
  // The bike appearance hook is installed before any bike is created or drawn.
  install_bike_appearance(drawing_seam());
  // The game's default detail, not the close look of the pictures.
  if (o.bench) apply_graphics_settings(GraphicsSetup{});
  bool ok = true;
  // A single model needs no physics world; bikes, bench ones included, are built in one.
  if (!o.model.empty()) {
    ok = render_model(o, g);
  } else if (!create_physics_world()) {
    std::fputs("kessra-view: the physics engine could not create its world\n", stderr);
    ok = false;
  } else {
    if (o.bench) ok = run_bench(o);
    // render_bike runs before ok is tested, so every named bike is tried even after one fails.
    for (const std::string& name : o.bikes) ok = render_bike(o, g, name) && ok;
    destroy_physics_world();
  }
  // Art and shader programs are released before the window closes, while its GL context still
  // exists.
  purge_models(true);
  purge_textures(true);
  free_shader_programs();
  vant_close_gl_window(g.window);
  return ok ? 0 : 1;
}
