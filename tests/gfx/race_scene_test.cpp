// A robot race on rabbithill drawn as the window draws it: drawing every few tics leaves the
// race exactly as the headless race (roost and all), the bikes stand in the picture where
// the race has them, and every camera sees sky above and ground below.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/hash.h"
#include "gfx/cameras.h"
#include "gfx/gl_fixture.h"
#include "gfx/graphics_setup.h"
#include "gfx/scene.h"
#include "physics/bike_state.h"
#include "race/race_state.h"
#include "seams/seams.h"
#include "settings/sim_options.h"
#include "tic/race.h"
#include "tic/tic_fixture.h"
#include "track/cameras.h"
#include "track/heightfield.h"
#include "track/track.h"

namespace ks {
namespace {

// Number of lineup slots filled with robots by the race tests that call reset(kRobots).
constexpr int kRobots = 12;
// Put into current_tic before every reset. Each reset therefore starts from the same tic value,
// which lets the first test compare a drawn run with a headless one.
constexpr int kSeed = 777;

class RaceScene : public test::TicFixture {
 protected:
  static constexpr int kWidth = 256, kHeight = 256;  // the shared window's size

  // Every test here depends on the shared GL window existing. If it is missing, the test stops
  // with the platform's last error message.
  void SetUp() override {
    test::TicFixture::SetUp();
    ASSERT_NE(shared_gl_window(), nullptr) << vant_last_error();
  }
  // Graphics are stopped and the scene released before the tic fixture tears down. The fixture's
  // own teardown therefore runs with no drawing state left behind.
  void TearDown() override {
    stop_graphics();
    release_scene();
    test::TicFixture::TearDown();
  }

  // Sets the same erosion rate, starting tic, reload flag and lineup on every call. Two resets
  // with the same robot count therefore begin from identical inputs.
  static void reset(int robots) {
    RaceState& race = race_state();
    sim_options().erosion_rate = 1024;
    race.current_tic = kSeed;
    race.force_reload = true;
    Lineup lineup{};
    lineup.fill(kLineupEmpty);
    // Slots 0 to robots-1 become robots; every later slot stays kLineupEmpty.
    for (int s = 0; s < robots; ++s) lineup[static_cast<size_t>(s)] = kLineupRobot;
    RaceResetRequest request;
    request.lineup = &lineup;
    request.laps = 3;
    request.track = "rabbithill";
    ASSERT_TRUE(reset_race(request));
  }

  // Every body's position and velocity of every bike.
  static std::string bodies_hash() {
    // Hashes three dReals of position and three of linear velocity for each body, in slot order,
    // skipping empty slots. A difference in any bit of any body gives a different hex string.
    Ripemd160 h;
    const RaceState& race = race_state();
    for (int slot = 0; slot < kMaxBikes; ++slot) {
      const BikeState* b = slot_bike(race, slot);
      if (b == nullptr) continue;
      for (dBodyID body : b->bodies) {
        h.update(dBodyGetPosition(body), 3 * sizeof(dReal));
        h.update(dBodyGetLinearVel(body), 3 * sizeof(dReal));
      }
    }
    return to_hex(h.finish());
  }

  // A chase view of the slot's bike over the track terrain, as with live controls, with a 90
  // degree field of view. The slot must hold a bike, because it is dereferenced without a check.
  static View chase(int slot) {
    ChaseSettings c;
    c.controls_active = true;
    c.fov = 90;
    return chase_view(*slot_bike(race_state(), slot), current_track()->terrain.get(), c);
  }

  // Counts how many of the first kRoostSprites billboards have a non-zero texture.
  static int live_roost() {
    int n = 0;
    const Track* t = current_track();
    for (int i = 0; i < kRoostSprites; ++i)
      if (t->billboards[static_cast<size_t>(i)].texture != 0) ++n;
    return n;
  }
};

// Runs five seconds headless and hashes the bodies. It then resets with graphics on and runs the
// same tics, drawing on some of them. The hash must match bit for bit, so drawing must not disturb
// the simulation.
TEST_F(RaceScene, DrawingLeavesTheRaceAsHeadless) {
  reset(kRobots);
  RaceState& race = race_state();
  const int end = race.start_tic + 5 * kTicsPerSecond;
  while (race.current_tic < end) step_one_tic();
  const std::string headless = bodies_hash();

  start_graphics(GraphicsSetup{});
  reset(kRobots);
  int most_roost = 0;
  while (race.current_tic < end) {
    step_one_tic();
    // Draws only on tics divisible by 8, so most tics step with no frame in between.
    if (race.current_tic % 8 == 0) {
      render_scene(chase(race.viewed_slot), kWidth, kHeight, -1);
      // The largest roost count seen in any drawn frame.
      most_roost = std::max(most_roost, live_roost());
    }
  }
  EXPECT_EQ(bodies_hash(), headless);
  // The wheels threw dirt, and it had textures to be drawn with.
  EXPECT_GT(most_roost, 50);
}

TEST_F(RaceScene, BikesAreDrawnWhereTheRaceHasThem) {
  start_graphics(GraphicsSetup{});
  reset(kRobots);
  RaceState& race = race_state();
  const int end = race.start_tic + 3 * kTicsPerSecond;
  while (race.current_tic < end) step_one_tic();
  // From behind the pack: the last bike in the running order.
  const int slot = race.running_order.back().slot;
  const View v = chase(slot);
  render_scene(v, kWidth, kHeight, -1);
  glFinish();
  const Lighting& l = current_track()->lighting;
  const double n = l.near_plane, f = l.far_plane;
  int checked = 0, found = 0;
  for (int s = 0; s < kMaxBikes; ++s) {
    const BikeState* b = slot_bike(race, s);
    if (b == nullptr) continue;
    const dReal* p = dBodyGetPosition(b->bodies[kFrameBody]);
    double x = 0, y = 0;
    // Skips bikes that do not project into the window or land within 2 pixels of its edge.
    if (!project_to_window({p[0], p[1], p[2]}, x, y)) continue;
    if (x < 2 || y < 2 || x > kWidth - 3 || y > kHeight - 3) continue;
    // The depth there, as a distance along the view, against the bike's own.
    float z = 1;
    // Window y counts from the top and GL rows from the bottom, so the row read is kHeight-1-y.
    glReadPixels(static_cast<int>(x), kHeight - 1 - static_cast<int>(y), 1, 1,
                 GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    // Turns the stored depth back into a distance along the view: z=0 gives n and z=1 gives f. For
    // example, n=1, f=1000, z=0.5 gives 1000/500.5, about 2.
    const double drawn = n * f / (f - z * (f - n));
    const Vec3d d = sub({p[0], p[1], p[2]}, {v.eye[0], v.eye[1], v.eye[2]});
    // The negative dot product of the eye-to-bike vector with orientation[6..8] is the frame
    // body's distance in front of the eye, in the same units as drawn.
    const double own = -(v.orientation[6] * d[0] + v.orientation[7] * d[1] +
                         v.orientation[8] * d[2]);
    ++checked;
    // Something of the bike, or a bike in front of it, is at that pixel.
    if (drawn < own + 2.5) ++found;
  }
  // Needs at least three bikes in view; otherwise found==checked would prove little.
  ASSERT_GE(checked, 3) << "too few bikes in view to check";
  EXPECT_EQ(found, checked);
}

TEST_F(RaceScene, EveryCameraSeesSkyAboveAndGroundBelow) {
  start_graphics(GraphicsSetup{});
  reset(4);
  RaceState& race = race_state();
  const int end = race.start_tic + 2 * kTicsPerSecond;
  while (race.current_tic < end) step_one_tic();
  const BikeState& bike = *slot_bike(race, race.viewed_slot);
  const Track& t = *current_track();
  ASSERT_FALSE(t.cameras.list.empty());
  // A copy of the first track camera, so that its aim can change without altering the track.
  Camera tower = t.cameras.list.front();
  // Aimed at the bike, as the replay cameras' auto-aim does.
  const dReal* p = dBodyGetPosition(bike.bodies[kFrameBody]);
  const double dx = p[0] - tower.position[0], dy = p[1] - tower.position[1],
               dz = p[2] - tower.position[2];
  // Yaw comes from the horizontal direction and pitch from the rise over horizontal distance. For
  // example, dx=0, dz=10, dy=-10 gives yaw 0 and pitch -π/4, looking down at the bike.
  tower.yaw = static_cast<float>(std::atan2(dx, dz));
  tower.pitch = static_cast<float>(std::atan2(dy, std::hypot(dx, dz)));
  ChaseSettings orbit;
  orbit.controls_active = false;
  orbit.orbit_angle = 1.2;
  orbit.fov = 90;
  struct Case {
    const char* name;
    View view;
    int selected;
  };
  // Only the first-person case passes the viewed slot as selected; the others pass -1.
  const Case cases[] = {
      {"first person", first_person_view(bike, 0, 10, 90), race.viewed_slot},
      {"chase", chase(race.viewed_slot), -1},
      {"orbit", chase_view(bike, t.terrain.get(), orbit), -1},
      {"track camera", aimed_view(tower), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render_scene(c.view, kWidth, kHeight, c.selected);
    glFinish();
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    // Alignment 1 makes every row exactly kWidth*3 bytes, which is what the indexing in mean_row
    // assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // Averages each channel across one row, counted from the top and turned into a GL row.
    auto mean_row = [&](int from_top) {
      const int y = kHeight - 1 - from_top;
      std::array<double, 3> m{};
      for (int x = 0; x < kWidth; ++x)
        for (size_t k = 0; k < 3; ++k) m[k] += rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + k];
      for (double& v : m) v /= kWidth;
      return m;
    };
    // Row 3 from the top, and row 224 from the top (256*7/8).
    const auto top = mean_row(3), low = mean_row(kHeight * 7 / 8);
    // Sky: blue beats red by more than 20. Ground: blue stays under red plus 10.
    EXPECT_GT(top[2], top[0] + 20) << "sky " << top[0] << " " << top[1] << " " << top[2];
    EXPECT_LT(low[2], low[0] + 10) << "ground " << low[0] << " " << low[1] << " " << low[2];
  }
}

}  // namespace
}  // namespace ks
