// Terrain lighting on the CPU (no GL): the shading map with its dirty bits and the
// per-triangle normal cache, the shading pieces that the hardware methods upload, and which
// shading texels, pieces, coarse textures and level blocks a change of the ground reaches.
//
// Sizes, for a field of C = 2^L cells per side (HeightField exponent n gives L = n + 1):
//   vertices      N = C + 1 per side (hf.size); the shadow map is hf.shadows (N x N, already
//                 read and inverted by the terrain loader; empty or short counts as 0)
//   shading map   T = 2C + 1 texels per side, rows by z; texel (2i, 2j) sits on vertex
//                 (i, j), texel (2i+1, 2j) on the edge midpoint towards (i+1, j), (2i, 2j+1)
//                 on the one towards (i, j+1), (2i+1, 2j+1) on the centre of cell (i, j)
//   pieces        squares of `piece_size` texels whose origins are 384 texels apart from
//                 texel -64 on; `pieces` per side (at least one, for small test fields)
//   coarse        one texture per min(64, C) x min(64, C) cells
//   level blocks  level 0..5, blocks of 2^(level+1) cells (levels larger than the field
//                 have none)
//
// Texels between vertices are computed from the finer grid, not interpolated: a texel's
// normal is the normalised sum of the unit normals of the grid triangles that contain its
// point (around a vertex: every triangle with that corner; on an edge: the one or two that
// share it; a cell centre lies on the diagonal: both triangles of the cell), and its shadow
// is the mean of the shadows of the vertices that define the point (the vertex itself, the
// edge's two ends, the diagonal's two ends). A dug rut so shows at twice the vertex
// resolution. Baked shading (per vertex, from the track's files) has no such detail: there
// the in-between texels are the means of the same vertices.
//
// A texel block that composes or uploads shading first calls update_shading for its rect.
// A block of B cells with lower corner (x, z) reads texels [2x, 2x + 2B] on each axis.
//
// Wiring: set-up calls init_terrain_shading (use_baked when the track's files gave
// shading). mark_ground_changed (and height_changed, as a one-sample square) calls
// mark_shading_changed and ground_change_reach: the Software method stamps reach.coarse
// and reach.blocks, the others mark_pieces(reach.pieces) and re-upload them one at a time
// (next_dirty_piece, fill_shading_piece). flush_terrain calls store_vertex_shading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks {

struct HeightField;
struct Lighting;
struct PixelImage;

// An inclusive rectangle of grid indices (texels, pieces, coarse textures or blocks).
struct GridRect {
  int x0 = 0, z0 = 0, x1 = -1, z1 = -1;
  bool empty() const { return x1 < x0 || z1 < z0; }
  bool contains(int x, int z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
  bool operator==(const GridRect&) const = default;
};

// What a shading texel holds. Colour: the lit ground colour at half scale (the composer
// doubles it back). Normal (terrain shaders): R = 128 + round(127 n.x), G = 255 - shadow,
// B = 128 + round(127 n.z).
enum class ShadingKind { kColour, kNormal };

constexpr int kPieceSpacing = 384;
constexpr int kPieceMargin = 64;
constexpr int kMaxPieceSize = 512;
constexpr int kTextureLevels = 6;
constexpr int kCoarseCells = 64;

struct TerrainShading {
  int levels = 0;  // L
  int cells = 0;   // C = 2^L
  int texels = 0;  // T = 2C + 1
  ShadingKind kind = ShadingKind::kColour;
  std::array<double, 3> sun{0, 1, 0};  // unit vector towards the sun
  std::array<double, 3> sun_colour{1, 1, 1};
  std::array<double, 3> ambient{0, 0, 0};
  std::vector<uint8_t> map;  // T * T * 3
  std::vector<bool> dirty;   // T * T
  size_t dirty_count = 0;
  std::vector<float> slopes;          // per triangle: height change per foot along x, z
  std::vector<bool> stale_triangles;  // per triangle
  int pieces = 0;                     // per side
  int piece_size = 0;
  std::vector<bool> dirty_pieces;  // pieces * pieces, row-major by z
};

// ---- sizes ----------------------------------------------------------------------------

// L of a loaded field (exponent + 1), or -1 when the field is empty.
int terrain_levels(const HeightField& hf);
int shading_texels(int levels);  // T
// (2^(L+1) / 128 + 2) / 3, at least 1.
int shading_piece_count(int levels);
// The smallest power of two that holds the margin and the whole map, at most 512.
int shading_piece_size(int levels);
inline int shading_piece_origin(int k) { return k * kPieceSpacing - kPieceMargin; }
int coarse_cells(int levels);  // cells per coarse texture side
int coarse_per_side(int levels);
inline int block_cells(int level) { return 2 << level; }
int blocks_per_side(int levels, int level);  // 0 when the level's block exceeds the field

// ---- the shading map ------------------------------------------------------------------

// Sizes and allocates `ts` for the field and takes the sun, its colour and the ambient from
// `light`. With `use_baked` (colour kind only, and only when has_baked_shading) the vertex
// texels come from hf.shading; otherwise every texel is computed now. False (ts empty) for
// an empty field or when memory runs short.
bool init_terrain_shading(TerrainShading& ts, const HeightField& hf, const Lighting& light,
                          ShadingKind kind, bool use_baked);
// hf.shading holds N x N x 3 bytes and not all of them are 0 (a field made by
// init_height_field has all-0 shading, which is no lighting at all).
bool has_baked_shading(const HeightField& hf);
// A shading image (depth 3) of the map's size (T x T) is taken as it is, one of the vertex
// grid's size (N x N) as baked vertex shading. Any other size posts
// "Bad shading dimensions (%dx%d)" and returns false, leaving the map as it was. Colour kind
// only (false otherwise).
bool load_shading_image(TerrainShading& ts, const PixelImage& img);

// Computes one texel from the heights and shadows into the map and clears its dirty bit.
void shade_texel(TerrainShading& ts, const HeightField& hf, int tx, int tz);
// The lit colour of a texel whatever the kind (the software composer and saving use it in
// normal kind); stale triangle normals are refreshed.
std::array<uint8_t, 3> lit_texel_colour(TerrainShading& ts, const HeightField& hf, int tx, int tz);
// Computes the dirty texels of `rect` (clamped to the map).
void update_shading(TerrainShading& ts, const HeightField& hf, const GridRect& rect);
// Writes the vertex texels' lit colours back into hf.shading (N x N x 3), for saving.
void store_vertex_shading(TerrainShading& ts, HeightField& hf);

// ---- following changes ----------------------------------------------------------------

// Everything a change of the heights in the inclusive sample square [column0, column1] x
// [row0, row1] reaches: the triangles of the cells around it change, so do the normals of
// the vertices one sample further out, and the texels up to there.
struct GroundChangeReach {
  GridRect texels;
  GridRect pieces;
  GridRect coarse;
  std::array<GridRect, kTextureLevels> blocks;  // block indices per level
};
GridRect shading_reach(int levels, int column0, int column1, int row0, int row1);
GridRect pieces_covering(int levels, const GridRect& texels);
// The blocks of `cells` cells whose texels [2x, 2x + 2B] meet `texels`.
GridRect blocks_covering(int levels, int cells, const GridRect& texels);
GroundChangeReach ground_change_reach(int levels, int column0, int column1, int row0, int row1);

// Marks the triangles and texels of the change stale (not the pieces: only the hardware
// methods keep those, with mark_pieces). Returns the texel rect (empty when the square lies
// outside the field).
GridRect mark_shading_changed(TerrainShading& ts, int column0, int column1, int row0, int row1);
void mark_pieces(TerrainShading& ts, const GridRect& pieces);

// ---- shading pieces -------------------------------------------------------------------

int dirty_piece_count(const TerrainShading& ts);
// The first dirty piece at or after `start` in cyclic row order, or -1.
int next_dirty_piece(const TerrainShading& ts, int start);
// Computes the piece's dirty texels and copies piece_size x piece_size RGB texels (rows by
// z) into `rgb`; texels beyond the map repeat its edge. Clears the piece's dirty bit.
bool fill_shading_piece(TerrainShading& ts, const HeightField& hf, int px, int pz, uint8_t* rgb);

// The piece that holds the texels of a block (of at most 64 cells, aligned to its size)
// whole, and where the block's first texel sits in it.
// A block coordinate u in 0..1 reads shading position 2x + 2B u, which in the piece's
// texture coordinates is (offset_x + 0.5 + 2B u) / piece_size (texel centres at + 0.5).
struct PieceSpot {
  int px = 0, pz = 0;
  int offset_x = 0, offset_z = 0;
};
PieceSpot piece_for_block(int levels, int x, int z);

}  // namespace ks
