// The rider's and the track objects' models as the data generator writes them: the body
// skinned in the nine-bone T-pose with whole weights blended across the joints, reaching
// the grips and the feet when posed on a bike, a rigid helmet, the number panel on the
// back, and track objects that fill their collision shapes.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/math.h"
#include "fs/vfs.h"
#include "model/jm_model.h"
#include "physics/bike.h"
#include "physics/bike_catalog.h"
#include "physics/rider_pose.h"
#include "physics/world.h"
#include "support/test_support.h"
#include "track/collision_shape.h"
#include "track/heightfield.h"

namespace ks {
namespace {

const char* const kSkinned[] = {"rider_body.jm", "rider_body_lod5.jm", "rider_body_lod7.jm",
                                "rider_body_1st.jm", "rider_plate.jm"};
const char* const kBodies[] = {"rider_body.jm", "rider_body_lod5.jm", "rider_body_lod7.jm",
                               "rider_body_1st.jm"};

// The build's own tree, made by this same program, read through the file system as the
// game reads it (the archived models are gzipped).
class RiderModels : public test::DataTreeTest {
 protected:
  static std::string bytes(const std::string& name) {
    std::string out;
    VfsFile* f = vfs_open(("@" + name).c_str(), "rb");
    if (f == nullptr) return out;
    char buf[65536];
    size_t n = 0;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) out.append(buf, n);
    vfs_close(f);
    return out;
  }

  // The model as the game reads it; a missing or unreadable file fails the test.
  static ::testing::AssertionResult load(const std::string& name, JmModel& m,
                                         JmLoadReport* report = nullptr) {
    const std::string b = bytes(name);
    if (b.empty()) return ::testing::AssertionFailure() << "no generated " << name;
    VfsFile* f = vfs_open_memory(b.data(), b.size());
    const bool ok = read_jm(f, name.c_str(), m, report);
    vfs_close(f);
    if (!ok) return ::testing::AssertionFailure() << name << " does not read";
    return ::testing::AssertionSuccess();
  }
};

// The bone weights of every vertex as the file holds them (before the loader keeps four
// and rescales them): the text after "JM2", bone count and word, part by part.
std::vector<std::vector<double>> file_weights(const std::string& text, int& bones) {
  std::vector<std::vector<double>> out;
  const char* p = text.c_str();
  char* end = nullptr;
  auto number = [&]() {
    const double v = std::strtod(p, &end);
    const bool ok = end != p;
    p = end;
    return ok ? v : NAN;
  };
  bones = -1;
  if (text.compare(0, 3, "JM2") != 0) return out;
  p += 3;
  bones = static_cast<int>(number());
  while (*p == ' ' || *p == '\n') ++p;
  while (*p != '\0' && *p != ' ' && *p != '\n') ++p;  // the unused word
  for (;;) {
    double head[7];
    for (double& h : head) h = number();
    if (std::isnan(head[6])) break;
    const int vertices = static_cast<int>(head[5]), triangles = static_cast<int>(head[6]);
    for (int v = 0; v < vertices; ++v) {
      for (int k = 0; k < 8; ++k) number();
      std::vector<double> w(static_cast<size_t>(bones));
      for (double& x : w) x = number();
      out.push_back(std::move(w));
    }
    for (int t = 0; t < 3 * triangles; ++t) number();
  }
  return out;
}

TEST_F(RiderModels, SkinnedFilesHaveNineBonesAndWholeWeightsOnFewBones) {
  for (const char* name : kSkinned) {
    SCOPED_TRACE(name);
    JmModel m;
    JmLoadReport report;
    ASSERT_TRUE(load(name, m, &report));
    EXPECT_EQ(m.version, 2);
    EXPECT_EQ(m.bone_count, 9);
    EXPECT_EQ(report.parts_with_extra_influences, 0);
    EXPECT_EQ(report.degenerate_removed, 0);
    for (const MeshPart& part : m.parts) EXPECT_EQ(part.bone_count, 9);

    int bones = 0;
    const auto weights = file_weights(bytes(name), bones);
    ASSERT_EQ(bones, 9);
    size_t vertices = 0;
    for (const MeshPart& part : m.parts) vertices += part.vertices.size();
    ASSERT_EQ(weights.size(), vertices);
    for (size_t v = 0; v < weights.size(); ++v) {
      double sum = 0;
      int used = 0;
      for (double w : weights[v]) {
        EXPECT_GE(w, 0.0) << "vertex " << v;
        sum += w;
        used += w > 0 ? 1 : 0;
      }
      ASSERT_NEAR(sum, 1.0, 1e-5) << "vertex " << v;
      ASSERT_LE(used, 4) << "vertex " << v;
    }
  }
}

TEST_F(RiderModels, JointsBendBetweenNeighbouringBonesOnly) {
  // Each joint's two bones share vertices in a blend; no vertex mixes bones that don't meet.
  const std::pair<int, int> joints[] = {
      {kLeftForearmBone, kLeftUpperArmBone}, {kRightForearmBone, kRightUpperArmBone},
      {kLeftUpperArmBone, kTorsoBone},       {kRightUpperArmBone, kTorsoBone},
      {kLeftShinBone, kLeftThighBone},       {kRightShinBone, kRightThighBone},
      {kLeftThighBone, kTorsoBone},          {kRightThighBone, kTorsoBone}};
  for (const char* name : kBodies) {
    SCOPED_TRACE(name);
    JmModel m;
    ASSERT_TRUE(load(name, m));
    std::vector<int> blended(std::size(joints), 0);
    for (const MeshPart& part : m.parts) {
      for (size_t v = 0; v < part.weights.size(); ++v) {
        std::vector<int> used;
        for (size_t k = 0; k < 4; ++k)
          if (part.weights[v][k] > 0.01f) used.push_back(part.bones[v][k]);
        std::sort(used.begin(), used.end());
        ASSERT_LE(used.size(), 2u) << "vertex " << v << " on more than one joint";
        if (used.size() < 2) continue;
        bool known = false;
        for (size_t j = 0; j < std::size(joints); ++j) {
          const auto [a, b] = joints[j];
          if (used[0] == std::min(a, b) && used[1] == std::max(a, b)) {
            known = true;
            float wa = 0;
            for (size_t k = 0; k < 4; ++k)
              if (part.bones[v][k] == a) wa += part.weights[v][k];
            if (wa > 0.1f && wa < 0.9f) ++blended[j];
          }
        }
        EXPECT_TRUE(known) << "vertex " << v << " mixes bones " << used[0] << " and " << used[1];
      }
    }
    for (size_t j = 0; j < std::size(joints); ++j)
      EXPECT_GE(blended[j], 6) << "joint of bones " << joints[j].first << " and "
                               << joints[j].second << " is not blended";
  }
}

TEST_F(RiderModels, TPoseFillsTheSkeleton) {
  // Hands out at the arms' ends, boots at the legs' ends, facing -z, left at -x.
  JmModel m;
  ASSERT_TRUE(load("rider_body.jm", m));
  std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const MeshPart& part : m.parts)
    for (const MeshVertex& v : part.rest)
      for (size_t c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], v.position[c]);
        hi[c] = std::max(hi[c], v.position[c]);
      }
  EXPECT_NEAR(lo[0], -2.7, 0.15);  // fists round the hands' ends at x = -+2.606
  EXPECT_NEAR(hi[0], 2.7, 0.15);
  EXPECT_NEAR(lo[1], -3.95, 0.08);  // soles under the feet's ends at y = -3.909
  EXPECT_GT(hi[1], 1.0);            // the neck up into the helmet
  EXPECT_LT(lo[2], -0.45);          // the toes point forward
  EXPECT_GT(hi[2], 0.3);
}

// The skeleton of a bike's rider as skinning bones.
std::vector<SkinBone> skin_bones(const BikeState& bike, const HeightField& hf) {
  const RiderSkeleton sk = rider_skeleton(bike, hf);
  const RiderLimbs& l = bike_model(bike.model).limbs;
  std::vector<SkinBone> out(kRiderBoneCount);
  for (size_t b = 0; b < out.size(); ++b) {
    const BikeVec3& c = l.bone_centre[b];
    out[b].centre = {c.x, c.y, c.z};
    for (size_t k = 0; k < 3; ++k) {
      out[b].translation[k] = static_cast<float>(sk.bones[b].pivot[k]);
      for (size_t r = 0; r < 3; ++r)
        out[b].rotation[k * 3 + r] = static_cast<float>(sk.bones[b].columns[k][r]);
    }
  }
  return out;
}

Vec3d world_point(const BikeState& bike, int body, const BikeVec3& p) {
  dVector3 out;
  dBodyGetRelPointPos(bike.bodies[static_cast<size_t>(body)], p.x, p.y, p.z, out);
  return {out[0], out[1], out[2]};
}

double distance(const Vec3d& a, const std::array<double, 3>& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(RiderModels, RidingPosesKeepHandsOnTheGripsAndFeetOnTheirPlaces) {
  JmModel m;
  ASSERT_TRUE(load("rider_body.jm", m));
  ASSERT_TRUE(create_physics_world());
  HeightField hf;
  ASSERT_TRUE(init_height_field(hf, 5, 2.0f, 0.0f));
  BikeState* bike = create_bike("yz250f", 0, "7");
  ASSERT_NE(bike, nullptr);
  struct Case {
    const char* name;
    std::array<double, 3> axis;  // unit
    double angle;
    std::array<double, 3> rider_shift;  // moves the rider body alone
    float throttle;
  };
  const Case cases[] = {
      {"upright", {0, 1, 0}, 0, {0, 0, 0}, 0},
      {"turned and leaned", {0.30943, 0.92829, 0.20629}, 0.8, {0, 0, 0}, 1},
      {"leaned into a corner", {0, 0, 1}, 0.5, {0, 0, 0}, 0.5},
      {"crouched forward", {0, 1, 0}, 0.3, {0, -0.3, -0.4}, 0},
      {"standing back", {1, 0, 0}, -0.2, {0, 0.35, 0.3}, 1},
  };
  const RiderLimbs& limbs = bike_model(bike->model).limbs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_bike(*bike);
    orient_bike(*bike, c.axis, c.angle);
    translate_bike(*bike, {30, 0, 30});
    const dReal* rp = dBodyGetPosition(bike->bodies[kRiderBody]);
    dBodySetPosition(bike->bodies[kRiderBody], rp[0] + c.rider_shift[0],
                     rp[1] + c.rider_shift[1], rp[2] + c.rider_shift[2]);
    bike->controls.throttle = c.throttle;
    const std::vector<SkinBone> bones = skin_bones(*bike, hf);
    const RiderFeet feet = rider_feet(*bike, hf);

    // Rest-pose regions: the fists beyond the wrists, the soles under the feet.
    std::array<std::array<double, 3>, 2> fist{}, sole{};
    std::array<int, 2> fists{}, soles{};
    double worst_stretch = 0;
    for (MeshPart part : m.parts) {
      skin_part(part, bones);
      for (size_t v = 0; v < part.rest.size(); ++v) {
        const auto& r = part.rest[v].position;
        const auto& p = part.vertices[v].position;
        const size_t side = r[0] < 0 ? 0 : 1;
        if (std::fabs(r[0]) > 2.5f) {
          for (size_t k = 0; k < 3; ++k) fist[side][k] += p[k];
          ++fists[side];
        }
        if (r[1] < -3.88f) {
          for (size_t k = 0; k < 3; ++k) sole[side][k] += p[k];
          ++soles[side];
        }
      }
      // No edge is torn across the body by a bone of the wrong limb.
      for (const auto& t : part.triangles) {
        for (size_t e = 0; e < 3; ++e) {
          const auto& a0 = part.rest[t[e]].position;
          const auto& b0 = part.rest[t[(e + 1) % 3]].position;
          const auto& a1 = part.vertices[t[e]].position;
          const auto& b1 = part.vertices[t[(e + 1) % 3]].position;
          double l0 = 0, l1 = 0;
          for (size_t k = 0; k < 3; ++k) {
            l0 += (a0[k] - b0[k]) * (a0[k] - b0[k]);
            l1 += (a1[k] - b1[k]) * (a1[k] - b1[k]);
          }
          worst_stretch = std::max(worst_stretch, std::sqrt(l1) - 2.5 * std::sqrt(l0));
        }
      }
    }
    EXPECT_LT(worst_stretch, 0.1);
    for (size_t k = 0; k < 2; ++k) {
      ASSERT_GT(fists[k], 0);
      ASSERT_GT(soles[k], 0);
      for (size_t i = 0; i < 3; ++i) {
        fist[k][i] /= fists[k];
        sole[k][i] /= soles[k];
      }
      const Vec3d grip = world_point(*bike, kForkUpperBody, limbs.grip[k]);
      EXPECT_LT(distance(grip, fist[k]), 0.2) << (k == 0 ? "left" : "right") << " fist";
      EXPECT_LT(distance(feet.position[k], sole[k]), 0.3) << (k == 0 ? "left" : "right")
                                                          << " sole";
    }
  }
  destroy_bike(bike);
  destroy_physics_world();
  clear_height_field(hf);
}

TEST_F(RiderModels, HelmetIsRigidWithAChinBarAndLighterLevels) {
  JmModel head;
  ASSERT_TRUE(load("rider_head.jm", head));
  EXPECT_EQ(head.bone_count, 0);
  std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  float chin_front = 0;  // furthest forward below the eyes
  for (const MeshPart& part : head.parts)
    for (const MeshVertex& v : part.vertices) {
      for (size_t c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], v.position[c]);
        hi[c] = std::max(hi[c], v.position[c]);
      }
      if (v.position[1] < 0.5f) chin_front = std::min(chin_front, v.position[2]);
    }
  // Above the base of the neck, a head's size, the chin bar well out in front.
  EXPECT_GT(lo[1], 0.05f);
  EXPECT_NEAR(hi[1] - lo[1], 1.0, 0.15);
  EXPECT_NEAR(hi[0] - lo[0], 0.95, 0.15);
  EXPECT_NEAR(lo[0] + hi[0], 0.0, 0.01);
  EXPECT_LT(chin_front, -0.65f);

  struct Levels {
    const char* base;
    const char* lod5;
    const char* lod7;
    size_t most;
  };
  for (const Levels& l : {Levels{"rider_head.jm", "rider_head_lod5.jm", "rider_head_lod7.jm", 2000},
                          Levels{"rider_body.jm", "rider_body_lod5.jm", "rider_body_lod7.jm", 5000}}) {
    size_t counts[3] = {};
    const char* names[3] = {l.base, l.lod5, l.lod7};
    for (size_t i = 0; i < 3; ++i) {
      JmModel m;
      ASSERT_TRUE(load(names[i], m));
      for (const MeshPart& part : m.parts) counts[i] += part.triangles.size();
    }
    EXPECT_LE(counts[0], l.most) << l.base;
    EXPECT_LT(counts[1], counts[0] * 2 / 3) << l.lod5;
    EXPECT_LT(counts[2], counts[1]) << l.lod7;
  }
}

TEST_F(RiderModels, BackPlateShowsTheWholeNumberSquareReadingFromBehind) {
  JmModel m;
  ASSERT_TRUE(load("rider_plate.jm", m));
  // The face: vertices facing backwards (+z).
  float left_u = 1, right_u = 0, top_v = 1, bottom_v = 0;
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const MeshPart& part : m.parts)
    for (const MeshVertex& v : part.rest) {
      if (v.normal[2] < 0.7f) continue;
      min_x = std::min(min_x, v.position[0]);
      max_x = std::max(max_x, v.position[0]);
      min_y = std::min(min_y, v.position[1]);
      max_y = std::max(max_y, v.position[1]);
    }
  ASSERT_LT(min_x, max_x);
  for (const MeshPart& part : m.parts)
    for (const MeshVertex& v : part.rest) {
      if (v.normal[2] < 0.7f) continue;
      // Seen from behind, +x is to the right; the picture's top row is uv v = 0.
      if (v.position[0] == min_x) left_u = std::min(left_u, v.uv[0]);
      if (v.position[0] == max_x) right_u = std::max(right_u, v.uv[0]);
      if (v.position[1] == max_y) top_v = std::min(top_v, v.uv[1]);
      if (v.position[1] == min_y) bottom_v = std::max(bottom_v, v.uv[1]);
    }
  EXPECT_NEAR(left_u, 0.0f, 0.01f);
  EXPECT_NEAR(right_u, 1.0f, 0.01f);
  EXPECT_NEAR(top_v, 0.0f, 0.01f);
  EXPECT_NEAR(bottom_v, 1.0f, 0.01f);
  // On the back, between the shoulder blades.
  EXPECT_GT(min_y, -0.2f);
  EXPECT_LT(max_y, 0.9f);
}

TEST_F(RiderModels, TrackObjectsFillTheirCollisionShapes) {
  struct Case {
    const char* model;
    const char* shape;
    std::array<float, 3> tolerance;  // per axis, on either bound
  };
  // The gate's plate lies flat and thin under the balls that stand for it, which reach past
  // its ends by their radius.
  const Case cases[] = {{"haybale.jm", "haybale.shp", {0.05f, 0.05f, 0.05f}},
                        {"tuffblock.jm", "tuffblock.shp", {0.05f, 0.05f, 0.05f}},
                        {"startgate.jm", "startgate.shp", {0.1f, 0.4f, 0.3f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    JmModel m;
    ASSERT_TRUE(load(c.model, m));
    EXPECT_EQ(m.bone_count, 0);
    const std::string shape_bytes = bytes(c.shape);
    ASSERT_FALSE(shape_bytes.empty());
    VfsFile* f = vfs_open_memory(shape_bytes.data(), shape_bytes.size());
    const std::optional<CollisionShape> shape = read_shape(f, c.shape);
    vfs_close(f);
    ASSERT_TRUE(shape.has_value());
    std::array<float, 3> slo{1e9f, 1e9f, 1e9f}, shi{-1e9f, -1e9f, -1e9f};
    for (const CollisionSphere& s : shape->spheres)
      for (size_t k = 0; k < 3; ++k) {
        slo[k] = std::min(slo[k], s.centre[k] - s.radius);
        shi[k] = std::max(shi[k], s.centre[k] + s.radius);
      }
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const MeshPart& part : m.parts)
      for (const MeshVertex& v : part.vertices) {
        for (size_t k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], v.position[k]);
          hi[k] = std::max(hi[k], v.position[k]);
        }
        EXPECT_GE(v.uv[0], 0.0f);
        EXPECT_LE(v.uv[0], 1.0f);
        EXPECT_GE(v.uv[1], 0.0f);
        EXPECT_LE(v.uv[1], 1.0f);
      }
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo[k], slo[k], c.tolerance[k]) << "axis " << k;
      EXPECT_NEAR(hi[k], shi[k], c.tolerance[k]) << "axis " << k;
    }
  }
}

TEST_F(RiderModels, GatePieceTurnsAboutItsHingeOnTheXAxis) {
  // The game raises a piece by turning it about its own x axis: the hinge bar lies on that
  // line and the plate reaches as far either side of it, flat on the ground.
  JmModel m;
  ASSERT_TRUE(load("startgate.jm", m));
  float lo_z = 1e9f, hi_z = -1e9f, hi_y = -1e9f, hinge_lo_x = 1e9f, hinge_hi_x = -1e9f;
  for (const MeshPart& part : m.parts)
    for (const MeshVertex& v : part.vertices) {
      lo_z = std::min(lo_z, v.position[2]);
      hi_z = std::max(hi_z, v.position[2]);
      hi_y = std::max(hi_y, v.position[1]);
      if (std::hypot(v.position[1], v.position[2]) < 0.15f) {
        hinge_lo_x = std::min(hinge_lo_x, v.position[0]);
        hinge_hi_x = std::max(hinge_hi_x, v.position[0]);
      }
    }
  EXPECT_NEAR(lo_z, -2.0f, 0.1f);
  EXPECT_NEAR(hi_z, 2.0f, 0.1f);
  EXPECT_LT(hi_y, 0.25f);
  EXPECT_LT(hinge_lo_x, -1.4f);
  EXPECT_GT(hinge_hi_x, 1.4f);
}

}  // namespace
}  // namespace ks
