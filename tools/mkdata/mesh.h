// Building triangle meshes for the generated models: primitives with texture coordinates
// in an atlas rectangle, transforms, and the bone weights of skinned parts. A Mesh becomes
// one part of a ".jm" file through the game's own writer (model/jm_model.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "art_layout.h"
#include "model/jm_model.h"

namespace ks::mkdata {

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, double s);
double dot(V3 a, V3 b);
V3 cross(V3 a, V3 b);
double length(V3 a);
V3 normalised(V3 a);

// Model coordinates: feet, y up, the front of a bike towards -z, x to the rider's right.
struct Mesh {
  std::vector<V3> positions, normals;
  std::vector<std::array<float, 2>> uvs;            // texture coordinates, v down (atlas)
  std::vector<std::vector<float>> weights;          // per vertex, empty when not skinned
  std::vector<std::array<uint32_t, 3>> triangles;   // counter-clockwise seen from outside

  uint32_t add_vertex(V3 p, V3 n, float u, float v);
  void add_triangle(uint32_t a, uint32_t b, uint32_t c);
  void append(const Mesh& other);
  // Every vertex weighted wholly to `bone` of `bone_count`.
  void weight_all(int bone, int bone_count);
  size_t triangle_count() const { return triangles.size(); }
};

// Transforms (normals follow).
void translate(Mesh& m, V3 by);
void scale(Mesh& m, V3 by);                    // negative factors mirror and keep faces out
void rotate_x(Mesh& m, double radians);
void rotate_y(Mesh& m, double radians);
void rotate_z(Mesh& m, double radians);
// Turns every face and normal the other way (an inside surface).
void flip_faces(Mesh& m);
// Mirror copy across x = 0 appended (left and right of a bike).
void add_mirror_x(Mesh& m);

// Primitives. `uv` is the atlas rectangle their local coordinates fill.
Mesh box(V3 centre, V3 size, const UvRect& uv);
// A tube along a polyline, `sides` around; u runs around, v along. Closed ends when `caps`.
Mesh tube(const std::vector<V3>& path, double radius, int sides, const UvRect& uv, bool caps);
// The same with a radius per path point.
Mesh tube(const std::vector<V3>& path, const std::vector<double>& radii, int sides,
          const UvRect& uv, bool caps);
// A skin through closed cross-section rings of equal point count (tanks, shrouds, pipes),
// facing away from the line through the ring centres; flat end caps when `caps`. u runs
// around the rings, v from the first ring to the last.
Mesh loft(const std::vector<std::vector<V3>>& rings, const UvRect& uv, bool caps);
// A cylinder along x (wheels, hubs, bale ends), centred, with `sides` around.
Mesh cylinder_x(V3 centre, double radius, double width, int sides, const UvRect& side_uv,
                const UvRect& cap_uv);
// A torus around the x axis: `ring` the centre-line radius, `section` the tube radius.
Mesh torus_x(V3 centre, double ring, double section, int around, int across, const UvRect& uv);
// An ellipsoid with radii r, `slices` around y and `stacks` from top to bottom.
Mesh ellipsoid(V3 centre, V3 r, int slices, int stacks, const UvRect& uv);
// A surface of revolution around y: profile points (radius, y) from top to bottom. It faces
// to the left of the profile's direction drawn with the radius to the right and y up, so a
// top-to-bottom profile faces out and a bottom-to-top one (the inside of a rim) faces in.
Mesh lathe_y(const std::vector<std::array<double, 2>>& profile, int sides, const UvRect& uv);
// A flat polygon in the y-z plane (x = 0), extruded to `thickness` across x; the outline
// counter-clockwise seen from +x. Side faces take `edge_uv`, faces `face_uv` (mapped from
// the outline's bounding box).
Mesh extrude_x(const std::vector<std::array<double, 2>>& outline_zy, double thickness,
               const UvRect& face_uv, const UvRect& edge_uv);
// A curved shell following a centre line in the y-z plane with a width across x at each
// point (fenders, tank tops, seats): `rows` points, width profile, thickness, the top
// raised by `bulge` along the middle; `across` segments from side to side.
Mesh shell_x(const std::vector<std::array<double, 2>>& centre_zy, const std::vector<double>& widths,
             double thickness, double bulge, const UvRect& uv, int across = 8);

// A flat fan from `centre` over a closed ring, each triangle turned to face along `n` (also
// the vertices' normal); `uv_of` places a point in the atlas.
void add_fan(Mesh& m, V3 centre, const std::vector<V3>& ring, V3 n,
             const std::function<std::array<float, 2>(V3)>& uv_of);
// A flat cap over a closed ring (a fan from its centroid) facing along `n`, mapped as a
// disc into `uv`.
void add_cap(Mesh& m, const std::vector<V3>& ring, V3 n, const UvRect& uv);

// The mesh as one writable part.
JmWritePart to_part(const Mesh& m, float shininess = 32, float factor = 1,
                    std::array<float, 3> colour = {1, 1, 1});

}  // namespace ks::mkdata
