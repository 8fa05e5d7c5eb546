// Sections: state - projection - textures by name - sky - sun - flaggers - bikes -
// statues - billboards - labels - lens flares - the frame.
#include "gfx/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/math.h"
#include "gfx/bike_appearance.h"
#include "gfx/bike_draw.h"
#include "gfx/models.h"
#include "gfx/shader_programs.h"
#include "gfx/terrain_render.h"
#include "gfx/text.h"
#include "gfx/textures.h"
#include "physics/bike_state.h"
#include "platform/vant.h"
#include "race/race_state.h"
#include "race/timing.h"
#include "tic/race.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {

namespace {

// ---- state -------------------------------------------------------------------------------

struct WorldLabel {
  std::array<float, 3> position{};
  std::string text;
};

// All of the scene's state lives in one function-local static, so it is built on first use and
// shared by every function in this file; none of the functions here take a lock.
struct SceneState {
  SceneSettings settings;
  Extents extents;
  int width = 0, height = 0;
  // Defaults used when no track is loaded; set_projection replaces them with the track's lighting
  // planes.
  double near_plane = 0.25, far_plane = 5000;
  // The last view passed to render_scene; project_to_window and camera_path_view read it between
  // frames.
  View view;
  // Textures by name, for the texture generation they were loaded in.
  std::unordered_map<std::string, unsigned> textures;
  uint32_t generation = 0;
  std::vector<WorldLabel> labels;
  // Flagger textures being animated (so that a state change pauses the old one).
  std::vector<unsigned> flagger_playing;
  // Cleared and refilled by draw_billboards each frame, so its storage is reused rather than
  // reallocated.
  std::vector<std::pair<float, int>> order;  // billboards in front: depth, index
  std::vector<PosedModel> statues;           // in view this frame
  // Remembers which model names failed to load, so each missing model is logged once rather than
  // every frame.
  std::set<std::string> missing_models;      // logged already
};

SceneState& state() {
  static SceneState s;
  return s;
}

}  // namespace

SceneSettings& scene_settings() { return state().settings; }

// ---- projection -----------------------------------------------------------------------------

void set_projection(int width, int height, double fov_degrees) {
  SceneState& s = state();
  s.width = width;
  s.height = height;
  // Extents are the half-width and half-height of the view at unit depth, which makes them the
  // slopes of the frustum's side planes.
  s.extents = projection_extents(width, height, fov_degrees);
  const Track* t = current_track();
  // Near and far come from the current track's lighting, so the projection, the culling and the
  // lens-flare depth test all use the same planes.
  s.near_plane = t != nullptr ? t->lighting.near_plane : 0.25;
  s.far_plane = t != nullptr ? t->lighting.far_plane : 5000;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double n = s.near_plane;
  // Scaling the unit-depth extents by the near distance gives the frustum edges at the near plane:
  // a horizontal extent of 0.5 and a near plane of 0.25 give left and right at -0.125 and 0.125.
  glFrustum(-s.extents.horizontal * n, s.extents.horizontal * n, -s.extents.vertical * n,
            s.extents.vertical * n, n, s.far_plane);
  glMatrixMode(GL_MODELVIEW);
}

Extents current_extents() { return state().extents; }

namespace {

// The camera's coordinates of a world point: x right, y up, depth ahead.
std::array<double, 3> to_view(const View& v, const std::array<double, 3>& p) {
  const Vec3d d = sub({p[0], p[1], p[2]}, {v.eye[0], v.eye[1], v.eye[2]});
  const auto& m = v.orientation;
  // The rows of the orientation are the camera's right, up and backward axes in world space. The
  // third dot product is negated so that points ahead get a positive depth.
  return {m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[3] * d[0] + m[4] * d[1] + m[5] * d[2],
          -(m[6] * d[0] + m[7] * d[1] + m[8] * d[2])};
}

// Whether a sphere can show in the last projection's frustum.
bool sphere_in_view(const View& v, const std::array<double, 3>& centre, double radius) {
  const SceneState& s = state();
  const std::array<double, 3> c = to_view(v, centre);
  // The sphere is rejected when it lies entirely behind the eye or entirely past the far plane. No
  // near-plane test is made.
  if (c[2] < -radius || c[2] - radius > s.far_plane) return false;
  // Each side plane through the eye: distance of the centre from it.
  const double h = s.extents.horizontal, w = s.extents.vertical;
  // Side plane x = h·z: the signed distance of the centre from it is (|x| − h·z)/sqrt(1 + h²). The
  // test multiplies both sides by that root instead of dividing.
  if (std::abs(c[0]) - h * c[2] > radius * std::sqrt(1 + h * h)) return false;
  if (std::abs(c[1]) - w * c[2] > radius * std::sqrt(1 + w * w)) return false;
  return true;
}

}  // namespace

bool project_to_window(const std::array<double, 3>& p, double& x, double& y) {
  const SceneState& s = state();
  const std::array<double, 3> c = to_view(s.view, p);
  // Points at or behind the eye have no window position, and the caller's x and y are left
  // untouched.
  if (c[2] <= 0) return false;
  x = (1 + c[0] / (c[2] * s.extents.horizontal)) * 0.5 * s.width;
  // Window coordinates put y = 0 at the top. Example: width 800, horizontal extent 0.5 and a view
  // point (1, 0, 4) give x = (1 + 1/2)·0.5·800 = 600.
  y = (1 - c[1] / (c[2] * s.extents.vertical)) * 0.5 * s.height;
  return true;
}

// ---- textures by name ------------------------------------------------------------------------

namespace {

// Loaded once per texture generation: a race load purges the older ones.
unsigned named_texture(const std::string& name) {
  SceneState& s = state();
  // An empty name means no texture; it returns 0 at once and is never stored in the cache.
  if (name.empty()) return 0;
  // When the global texture generation has moved on, every cached id may be stale, so the whole
  // map is dropped and names are reloaded on demand.
  if (s.generation != texture_generation()) {
    s.textures.clear();
    s.generation = texture_generation();
  }
  auto it = s.textures.find(name);
  if (it != s.textures.end()) return it->second;
  const unsigned t = load_texture(name.c_str());
  // Logged once: the frame draws without it.
  if (t == 0) vant_log("The scene has no texture \"%.900s\"\n", name.c_str());
  // Failed loads are cached as 0 too, so a missing texture is neither retried nor logged again in
  // this generation.
  s.textures.emplace(name, t);
  return t;
}

void bind_counted(unsigned texture, unsigned& bound) {
  // Skips redundant binds and counts only the real ones in the draw counters. Callers start
  // `bound` at ~0u so their first bind always happens, even for texture 0.
  if (texture == bound) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  ++draw_counters().texture_binds;
  bound = texture;
}

// ---- sky ----------------------------------------------------------------------------------

void draw_sky(const Lighting& l) {
  // Four side faces and a top face (y = 1) of a unit cube, drawn around the eye; there is no
  // bottom face. render_scene draws this before the eye translation, so the cube stays centred on
  // the camera.
  static const float corners[kSkyFaces][4][3] = {
      {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
      {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
      {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
      {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
      {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}};
  // Texture coordinates stay 1/128 inside each edge of the face texture instead of reaching 0 and
  // 1.
  constexpr float lo = 1.0f / 128, hi = 127.0f / 128;
  static const float uv[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
  // With depth writes off, the sky leaves the depth buffer as cleared, so everything drawn later
  // shows in front of it.
  glDepthMask(GL_FALSE);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glColor4f(1, 1, 1, 1);
  // REPLACE makes the sky texture ignore the current colour; it is switched back to MODULATE
  // before returning, which the billboards rely on.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  unsigned bound = ~0u;
  for (int f = 0; f < kSkyFaces; ++f) {
    const unsigned t = named_texture(l.sky[static_cast<size_t>(f)]);
    if (t != 0) glEnable(GL_TEXTURE_2D);
    else glDisable(GL_TEXTURE_2D);  // a missing face draws untextured
    bind_counted(t, bound);
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
      glTexCoord2fv(uv[k]);
      glVertex3fv(corners[f][k]);
    }
    glEnd();
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDepthMask(GL_TRUE);
}

// ---- sun ----------------------------------------------------------------------------------

void set_up_sun(const Lighting& l) {
  // Two-sided lighting lights back faces with their own normals flipped, so thin geometry seen
  // from behind is not dark.
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  // A w of 0 makes light 0 a directional light along sun_vector rather than a point light.
  const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
  const float sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
  glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
  // The same ambient values are copied into scene_lighting, so other drawing code can read the
  // values the fixed pipeline was given.
  SceneLighting& sl = scene_lighting();
  std::copy(global, global + 4, sl.model_ambient);
  std::copy(ambient, ambient + 4, sl.light_ambient);
}

}  // namespace

// ---- flaggers ------------------------------------------------------------------------------

namespace {

// The checkpoint a rider is riding towards.
int next_checkpoint(const Track& t, const RaceState& race, int slot) {
  const TimingGates& g = t.gates;
  const int f = static_cast<int>(g.first_lap.size());
  const int n = static_cast<int>(g.normal_lap.size());
  // A track with no normal-lap gates has no next checkpoint, and the function returns -1.
  if (n < 1) return -1;
  const int c = race.slots[static_cast<size_t>(slot)].timing.gate_count;
  // Gate counts past the first lap wrap around the normal lap. With 2 first-lap gates, 3 normal
  // gates and gate_count 7: k = 2 + (5 % 3) = 4, which selects normal_lap[2].
  const int k = c < f ? c : f + (c - f) % n;
  int checkpoint = k < f ? g.first_lap[static_cast<size_t>(k)]
                         : g.normal_lap[static_cast<size_t>(k - f)];
  // Gate numbers at or above kMarkedGate carry a mark; removing the offset gives the checkpoint's
  // own index.
  if (checkpoint >= kMarkedGate) checkpoint -= kMarkedGate;
  return checkpoint;
}

void show_flagger(Track& t, int billboard, const std::string& name, int tic,
                  std::vector<unsigned>& playing) {
  if (billboard < 0 || billboard >= static_cast<int>(t.billboards.size())) return;
  Billboard& b = t.billboards[static_cast<size_t>(billboard)];
  // The texture is looked up before the comparison so that b.texture is refreshed even when the
  // name is unchanged, for example after a texture-generation purge.
  const unsigned tex = named_texture(name);
  // The animation is restarted only when the flagger changes picture, so a flagger holding the
  // same state keeps its animation phase.
  if (b.texture_name != name) {
    if (b.texture != 0) pause_animation(b.texture);
    b.texture_name = name;
    if (tex != 0) start_animation(tex, tic);
  }
  b.texture = tex;
  // Records every texture a flagger shows this frame, including 0 when the load failed.
  playing.push_back(tex);
}

}  // namespace

void update_flaggers(Track& t, int tic) {
  SceneState& s = state();
  // Rebuilt from scratch each frame from the current race state.
  s.flagger_playing.clear();
  const RaceState& race = race_state();
  const Flaggers& fl = t.flaggers;
  const double seconds = tics_to_seconds(tic);
  if (fl.start.present && fl.start.billboard >= 0 &&
      fl.start.billboard < static_cast<int>(t.billboards.size())) {
    // The start flagger's picture and position are both functions of the race time in seconds, so
    // the flagger can move as well as change state.
    const int k = start_flagger_texture(fl.start, seconds);
    show_flagger(t, fl.start.billboard, fl.start.textures[static_cast<size_t>(k)], tic,
                 s.flagger_playing);
    Billboard& b = t.billboards[static_cast<size_t>(fl.start.billboard)];
    const std::array<float, 3> at = start_flagger_position(fl.start, seconds);
    // at[1] is a height above the terrain: the flagger stands on the ground at (x, z), raised by
    // that offset.
    b.position = {at[0], ground_at(t.ground, at[0], at[2]) + at[1], at[2]};
  }
  if (fl.finish.present) {
    int leader_laps = 0;
    // The finish flagger follows the leader, the first entry of the running order; with no running
    // order it treats the leader as having completed 0 laps.
    if (!race.running_order.empty())
      leader_laps = laps_completed(race, race.running_order.front().slot);
    const int k = finish_flagger_texture(leader_laps, race.race_laps, race.halfway_lap);
    show_flagger(t, fl.finish.billboard, fl.finish.textures[static_cast<size_t>(k)], tic,
                 s.flagger_playing);
  }
  // Checkpoints with a rider down.
  std::vector<TimingGate>& gates = t.gates.checkpoints;
  // Flags are cleared first so that a checkpoint shows a rider down only while some rider is still
  // crashed on the way to it.
  for (TimingGate& g : gates) g.rider_down = false;
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const BikeState* bike = slot_bike(race, slot);
    // A positive crash counter is what this code takes as a rider being down.
    if (bike == nullptr || bike->crash.counter <= 0) continue;
    const int c = next_checkpoint(t, race, slot);
    if (c >= 0 && c < static_cast<int>(gates.size())) gates[static_cast<size_t>(c)].rider_down = true;
  }
  for (const TrackFlagger& f : fl.track_side) {
    bool warn = false;
    for (int c : f.checkpoints)
      if (c >= 0 && c < static_cast<int>(gates.size()) && gates[static_cast<size_t>(c)].rider_down)
        warn = true;
    // Each track-side flagger shows its second texture when any checkpoint it watches has a rider
    // down, and its first texture otherwise.
    show_flagger(t, f.billboard, f.textures[warn ? 1 : 0], tic, s.flagger_playing);
  }
}

// ---- bikes ---------------------------------------------------------------------------------

namespace {

// The time-trial ghost's alpha from its distance to the rider: 0 within half the fade
// distance, rising to 1 at the fade distance.
double ghost_alpha(const RaceState& race, int slot) {
  // Only the ghost in slot 1 of a time trial fades, based on its frame body's distance from the
  // rider in slot 0.
  if (!race.time_trial || slot != 1) return 1;
  const BikeState* ghost = slot_bike(race, 1);
  const BikeState* rider = slot_bike(race, 0);
  if (ghost == nullptr || rider == nullptr) return 1;
  const dReal* a = dBodyGetPosition(ghost->bodies[kFrameBody]);
  const dReal* b = dBodyGetPosition(rider->bodies[kFrameBody]);
  const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                             (a[2] - b[2]) * (a[2] - b[2]));
  return ghost_fade(d, state().settings.ghost_fade_distance);
}

// The bike is not consulted; only the hide_rider setting chooses between the hidden and body
// first-person views.
int first_person_mode(const BikeState& bike) {
  (void)bike;
  return state().settings.hide_rider ? kFirstPersonHidden : kFirstPersonBody;
}

// Bike and rider lie within this of the frame body.
constexpr double kBikeRadius = 6;  // ft

void draw_bikes(const RaceState& race, const HeightField* hf, const View& view,
                const float eye[3], int selected,
                std::vector<std::pair<int, double>>& faded) {
  for (int slot = 0; slot < kMaxBikes; ++slot) {
    const BikeState* bike = slot_bike(race, slot);
    if (bike == nullptr || slot_hidden(slot)) continue;
    const dReal* p = dBodyGetPosition(bike->bodies[kFrameBody]);
    // The selected bike skips the frustum test, because the camera may be on or inside it.
    if (slot != selected && !sphere_in_view(view, {p[0], p[1], p[2]}, kBikeRadius)) continue;
    const double alpha = ghost_alpha(race, slot);
    // Fully faded ghosts are not drawn at all. Partly faded ones are held back for
    // draw_faded_bikes, which blends them after the opaque scene and the billboards.
    if (alpha <= 0) continue;
    if (alpha < 1) {
      faded.emplace_back(slot, alpha);
      continue;
    }
    draw_bike(*bike, hf, eye, slot == selected ? first_person_mode(*bike) : kThirdPerson);
  }
}

void draw_faded_bikes(const RaceState& race, const HeightField* hf, const float eye[3],
                      const std::vector<std::pair<int, double>>& faded) {
  if (faded.empty()) return;
  glEnable(GL_BLEND);
  for (const auto& [slot, alpha] : faded) {
    // The blend factor is a constant alpha per bike, so the whole bike fades evenly whatever its
    // textures' own alpha.
    glBlendColor(0, 0, 0, static_cast<float>(alpha));
    glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    draw_bike(*slot_bike(race, slot), hf, eye, kThirdPerson);
  }
  // Restores the usual blend function that other code in this file expects.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
}

// ---- statues --------------------------------------------------------------------------------

void draw_statues(Track& t, const View& view, const float eye[3]) {
  glEnable(GL_LIGHTING);
  const float white[4] = {1, 1, 1, 1};
  // White ambient and diffuse material lets the statues' textures and the sun set their colour.
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
  std::vector<PosedModel>& list = state().statues;
  list.clear();
  for (TrackObject& o : t.objects) {
    if (o.model.empty()) continue;
    Model* m = load_model(o.model.c_str());
    if (m == nullptr) {  // a missing model is skipped, and logged once
      if (state().missing_models.insert(o.model).second)
        vant_log("The scene has no model \"%.900s\"\n", o.model.c_str());
      continue;
    }
    // model_radius is used as the bounding radius around the object's position.
    if (!sphere_in_view(view, {o.position[0], o.position[1], o.position[2]}, model_radius(m)))
      continue;
    PosedModel p;
    p.model = m;
    p.textures.colour = named_texture(o.texture);
    // Normal and specular maps are loaded only when shaders are in use; otherwise they stay at
    // PosedModel's defaults.
    if (shaders_in_use()) {
      p.textures.normal = named_texture(o.normal_map);
      p.textures.specular = named_texture(o.specular_map);
    }
    p.position = o.position;
    p.rotation = o.orientation;
    list.push_back(p);
  }
  // Alike statues one after another, so that their textures are bound once.
  std::stable_sort(list.begin(), list.end(), [](const PosedModel& a, const PosedModel& b) {
    // Sorting by colour texture id groups statues that share a texture. A stable sort keeps the
    // track's order inside each group.
    return a.textures.colour < b.textures.colour;
  });
  draw_posed_models(list.data(), list.size(), eye);
  // Leaves the fixed-function pipeline active for the billboards and labels that follow.
  use_program(kFixedFunction);
}

// ---- billboards -----------------------------------------------------------------------------

void draw_billboards(Track& t, const View& v) {
  SceneState& s = state();
  s.order.clear();
  for (size_t i = 0; i < t.billboards.size(); ++i) {
    Billboard& b = t.billboards[i];
    // Only billboards from first_track_billboard on load their texture here, once, while it is
    // still 0; lower indices are not loaded in this function.
    if (i >= t.first_track_billboard && !b.texture_name.empty() && b.texture == 0)
      b.texture = named_texture(b.texture_name);
    if (b.texture == 0 || b.size <= 0) continue;
    const std::array<double, 3> c =
        to_view(v, {b.position[0], b.position[1] + 0.5 * b.size, b.position[2]});
    // Depth is measured at the billboard's middle height. A billboard is dropped only when that
    // point is more than one size behind the eye, so large ones beside the camera still draw.
    if (c[2] <= -b.size) continue;
    s.order.emplace_back(static_cast<float>(c[2]), static_cast<int>(i));
  }
  // Sorted far to near, so translucent edges blend over what is behind them.
  std::sort(s.order.begin(), s.order.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  // The camera's horizontal right vector.
  Vec3d right{v.orientation[0], 0, v.orientation[2]};
  const double rl = length(right);
  // Using only the horizontal part of the camera's right axis keeps billboards upright, turning
  // them about the vertical only. A camera looking straight up or down falls back to world x.
  right = rl > 0 ? scale(right, 1 / rl) : Vec3d{1, 0, 0};
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Culling is off because the quad's winding is not set by which side the camera is on.
  glDisable(GL_CULL_FACE);
  // Depth writes are off so that a nearer billboard's transparent corners do not hide ones drawn
  // after it; depth testing still hides billboards behind terrain.
  glDepthMask(GL_FALSE);
  unsigned bound = ~0u;
  bool open = false;
  for (const auto& [depth, i] : s.order) {
    const Billboard& b = t.billboards[static_cast<size_t>(i)];
    if (b.texture != bound) {
      // A texture cannot be bound between glBegin and glEnd, so the open quad batch is closed
      // before each texture change. Runs of the same texture share one batch.
      if (open) glEnd();
      open = false;
      bind_counted(b.texture, bound);
    }
    if (!open) glBegin(GL_QUADS);
    open = true;
    const double w = b.size * b.aspect / 2;
    const Vec3d p{b.position[0], b.position[1], b.position[2]};
    const Vec3d r = scale(right, w);
    const Vec3d a = sub(p, r), c = add(p, r);
    // The billboard's own colour and alpha tint its texture through the MODULATE mode.
    glColor4ub(b.r, b.g, b.b, b.a);
    // The texture's v = 1 row goes at the bottom of the quad.
    glTexCoord2f(0, 1);
    glVertex3d(a[0], a[1], a[2]);
    glTexCoord2f(1, 1);
    glVertex3d(c[0], c[1], c[2]);
    glTexCoord2f(1, 0);
    glVertex3d(c[0], c[1] + b.size, c[2]);
    glTexCoord2f(0, 0);
    glVertex3d(a[0], a[1] + b.size, a[2]);
    ++draw_counters().billboards;
  }
  if (open) glEnd();
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
}

// ---- labels -------------------------------------------------------------------------------

void draw_world_labels(const View& v) {
  SceneState& s = state();
  if (s.labels.empty()) return;
  std::vector<std::pair<uint32_t, size_t>> keyed;
  for (size_t i = 0; i < s.labels.size(); ++i) {
    const auto& p = s.labels[i].position;
    const std::array<double, 3> c = to_view(v, {p[0], p[1], p[2]});
    // Labels nearer than 2 units, or behind the eye, are not drawn.
    if (c[2] < 2) continue;
    // The depth becomes a fixed-point key: 1/1024-unit steps, offset by 2^24 and capped at the
    // largest uint32. Depth 10 gives 10·1024 + 16777216 = 16787456.
    const double key = c[2] * 1024 + 16777216.0;
    keyed.emplace_back(static_cast<uint32_t>(std::min(key, 4294967295.0)), i);
  }
  // Sorted far to near. Depth testing is off below, so nearer labels are painted over farther
  // ones.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  for (const auto& [key, i] : keyed) {
    const WorldLabel& label = s.labels[i];
    // The label's plane faces the camera: its axes are the view's, at half scale.
    const auto& m = v.orientation;
    const auto& p = label.position;
    // Column-major: the columns are the camera's right, up and back axes, then the label's
    // position, so the label's plane faces the camera at the anchor point.
    const double basis[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0,
                              m[6], m[7], m[8], 0, p[0], p[1], p[2], 1};
    glPushMatrix();
    glMultMatrixd(basis);
    glScaled(0.5, 0.5, 0.5);
    const float lines =
        1 + static_cast<float>(std::count(label.text.begin(), label.text.end(), '\n'));
    const float w = text_width(label.text.c_str());
    const float x0 = -w / 2 - 0.25f, x1 = w / 2 + 0.25f, y0 = 1, y1 = 1.25f + lines;
    // A white speech bubble with its tail down to the point.
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLES);
    // The tail's tip is at the origin, on the labelled point; the bubble's box starts 1 unit above
    // it.
    glVertex2f(0, 0);
    glVertex2f(0.3f, y0);
    glVertex2f(-0.3f, y0);
    glEnd();
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    // The 0.01 offset towards the camera keeps the text over the bubble it was drawn after.
    glTranslatef(-w / 2, y1 - 1.125f, 0.01f);
    draw_text(0, 0, 0, 1, label.text.c_str(), kTextDefaultColour);
    glPopMatrix();
  }
  glEnable(GL_DEPTH_TEST);
}

// ---- lens flares --------------------------------------------------------------------------

void draw_lens_flares(const Lighting& l, const View& v) {
  SceneState& s = state();
  // Off entirely when the setting is off or the track lists no flares.
  if (!s.settings.lens_flare || l.flares.empty()) return;
  for (const LensFlare& f : l.flares) {
    std::array<double, 3> c;
    // A direction flare is at infinity: only the rotation is applied, with no eye offset, so it
    // stays fixed as the camera moves.
    if (f.kind == FlareKind::direction) {
      const auto& m = v.orientation;
      const Vec3d d{f.where[0], f.where[1], f.where[2]};
      c = {m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[3] * d[0] + m[4] * d[1] + m[5] * d[2],
           -(m[6] * d[0] + m[7] * d[1] + m[8] * d[2])};
    } else {
      c = to_view(v, {f.where[0], f.where[1], f.where[2]});
    }
    if (c[2] <= 0) continue;
    const double sx = c[0] / (c[2] * s.extents.horizontal);
    const double sy = c[1] / (c[2] * s.extents.vertical);
    // A source on or outside the window edge makes no flare.
    if (std::abs(sx) >= 1 || std::abs(sy) >= 1) continue;
    const int px = static_cast<int>((sx + 1) * 0.5 * s.width);
    // Unlike project_to_window, y grows upward here to match glReadPixels, whose origin is the
    // bottom-left.
    const int py = static_cast<int>((sy + 1) * 0.5 * s.height);
    GLubyte rgb[3] = {0, 0, 0};
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The flare is drawn only when the source's pixel in the rendered frame is near white in every
    // channel, so a source covered by anything darker makes no flare.
    if (rgb[0] < 224 || rgb[1] < 224 || rgb[2] < 224) continue;
    GLfloat z = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    const double n = s.near_plane, fa = s.far_plane;
    // This maps window depth back to a 0-to-1 fraction of the range from near to far: z = 0 gives
    // 0 and z = 1 gives 1.
    const double linear = (n * fa / (fa - z * (fa - n)) - n) / (fa - n);
    if (f.kind == FlareKind::direction) {
      // A direction flare needs nothing nearer than 40% of the depth range at that pixel. A point
      // flare needs the stored depth to be no nearer than the source itself.
      if (linear < 0.4) continue;
    } else if (linear < (c[2] - n) / (fa - n)) {
      continue;
    }
    // Intensity is 1 at the window's centre and falls linearly to 0 at the nearer edge.
    const double intensity = std::min(1 - std::abs(sx), 1 - std::abs(sy));
    // Elements lie on the line from the source through the centre, in window units.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const double aspect = s.height > 0 ? static_cast<double>(s.width) / s.height : 1;
    // The orthographic box spans ±aspect horizontally, so flare elements keep a square shape on a
    // non-square window.
    glOrtho(-aspect, aspect, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    // Additive blending: elements only brighten what is underneath.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    const double x0 = sx * aspect, y0 = sy;
    for (const FlareElement& e : f.elements) {
      const unsigned t = named_texture(e.texture);
      if (t == 0) continue;
      glBindTexture(GL_TEXTURE_2D, t);
      ++draw_counters().texture_binds;
      const double along = e.placement[0];
      // placement[0] moves an element along the line from the source through the centre: 0 at the
      // source, 1 at the centre, 2 mirrored opposite the source.
      const double cx = x0 * (1 - along), cy = y0 * (1 - along);
      const double h = e.size * 0.5;
      glColor4d(e.color[0], e.color[1], e.color[2], intensity);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 0);
      glVertex2d(cx - h, cy - h);
      glTexCoord2f(1, 0);
      glVertex2d(cx + h, cy - h);
      glTexCoord2f(1, 1);
      glVertex2d(cx + h, cy + h);
      glTexCoord2f(0, 1);
      glVertex2d(cx - h, cy + h);
      glEnd();
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  glColor4f(1, 1, 1, 1);
}

void load_view_rotation(const View& v) {
  const auto& m = v.orientation;
  // This is the transpose of the column-major layout, so GL gets the orientation's rows as its
  // rows, the same rotation to_view applies. GL's camera looks down −z, which is why to_view
  // negates depth.
  const double gl[16] = {m[0], m[3], m[6], 0, m[1], m[4], m[7], 0,
                         m[2], m[5], m[8], 0, 0,    0,    0,    1};
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(gl);
}

}  // namespace

double ghost_fade(double distance, double fade_distance) {
  const double g = fade_distance;
  if (g <= 0) return 1;
  // With a fade distance of 10: distance 5 or less gives 0, distance 7.5 gives 0.5, and 10 or more
  // gives 1. A non-positive fade distance turns fading off.
  return std::clamp((distance - g / 2) / (g / 2), 0.0, 1.0);
}

bool camera_path_view(int width, int height) {
  View v;
  // Returns false without drawing when the camera path gives no view for the current tic.
  if (!camera_path_at(camera_path(), race_state().current_tic, v)) return false;
  // Keeps the field of view of the last rendered view, or 90° if there was none. A selected bike
  // of -1 means no bike is drawn first-person.
  v.fov = state().view.fov > 0 ? state().view.fov : 90;
  render_scene(v, width, height, -1);
  return true;
}

// ---- labels ---------------------------------------------------------------------------------

void add_world_label(const std::array<float, 3>& position, const std::string& text) {
  // Labels stay until clear_world_labels; every frame draws all of them.
  state().labels.push_back({position, text});
}

void clear_world_labels() { state().labels.clear(); }

int world_label_count() { return static_cast<int>(state().labels.size()); }

void release_scene() {
  SceneState& s = state();
  // Forgets the cached ids and the flagger list; the next named_texture call reloads by name.
  s.textures.clear();
  s.flagger_playing.clear();
}

// ---- the frame -------------------------------------------------------------------------------

void render_scene(const View& view, int width, int height, int selected_bike) {
  SceneState& s = state();
  // Counters and program switches are reset so they count this frame alone.
  draw_counters() = DrawCounters{};
  reset_program_switches();
  const RaceState& race = race_state();
  Track* t = current_track();
  // Flaggers are updated before animate_textures so that animations started this frame are
  // advanced with the others.
  if (t != nullptr) update_flaggers(*t, race.current_tic);
  animate_textures(race.current_tic);
  s.view = view;
  const float eye[3] = {static_cast<float>(view.eye[0]), static_cast<float>(view.eye[1]),
                        static_cast<float>(view.eye[2])};
  HeightField* hf = t != nullptr ? t->terrain.get() : nullptr;
  MeshCamera camera;
  camera.x = view.eye[0];
  camera.y = view.eye[1];
  camera.z = view.eye[2];
  // The camera's forward direction is the negated third row of the orientation.
  for (size_t k = 0; k < 3; ++k) camera.dir[k] = static_cast<float>(-view.orientation[6 + k]);
  if (hf != nullptr) update_ground_textures(*hf, camera);

  set_projection(width, height, view.fov);
  load_view_rotation(view);
  float env[9];
  for (size_t k = 0; k < 9; ++k) env[k] = static_cast<float>(view.orientation[k]);
  // The camera orientation is also the environment matrix handed to the shaders and, below, to the
  // bike reflections.
  if (shaders_in_use()) set_env_matrix(env);
  glEnable(GL_DEPTH_TEST);
  // ALWAYS while the sky is drawn, so the sky shows wherever it lies after the depth buffer is
  // cleared.
  glDepthFunc(GL_ALWAYS);
  const Lighting* l = t != nullptr ? &t->lighting : nullptr;
  // The flat-colour clear is used in fugly mode or when no track lighting exists; otherwise the
  // sky covers the colour buffer, so only depth is cleared.
  if (s.settings.fugly || l == nullptr) {
    glClearColor(0.5f, 0.6f, 0.7f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_sky(*l);
  }
  // Without a track there is nothing more to draw, beyond the cleared frame.
  if (l == nullptr) return;
  if (l->fog_density > 0) {
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l->fog_density);
    glFogfv(GL_FOG_COLOR, l->fog_color.data());
  } else {
    glDisable(GL_FOG);
  }
  // The eye translation comes after the sky, so the sky stays centred on the camera while
  // everything else is placed in world space.
  glTranslated(-view.eye[0], -view.eye[1], -view.eye[2]);
  set_up_sun(*l);
  glDepthFunc(GL_LEQUAL);
  if (hf != nullptr) draw_terrain(*hf, camera);
  glEnable(GL_ALPHA_TEST);
  // Alpha test at 0.75 makes textured cutouts on terrain-free geometry (bikes and statues)
  // hard-edged while depth is written.
  glAlphaFunc(GL_GREATER, 0.75f);
  set_bike_environment(named_texture(l->sky_env), env);
  std::vector<std::pair<int, double>> faded;
  draw_bikes(race, hf, view, eye, selected_bike, faded);
  draw_statues(*t, view, eye);
  // Billboards blend instead of using the alpha test, and partly faded bikes come after them.
  glDisable(GL_ALPHA_TEST);
  draw_billboards(*t, view);
  draw_faded_bikes(race, hf, eye, faded);
  use_program(kFixedFunction);
  // Labels and flares are drawn without fog.
  glDisable(GL_FOG);
  draw_world_labels(view);
  glDepthFunc(GL_ALWAYS);
  // Flares come last because they read this frame's colour and depth buffers at each source's
  // pixel.
  draw_lens_flares(*l, view);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_LIGHTING);
}

}  // namespace ks
