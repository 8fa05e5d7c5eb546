// The software composer of ground textures (CPU, no GL): one block of B x B cells into
// R x R RGB texels from the tile map, the ground tiles, the decals and the shading map.
//
// Texel (u, v) of a block with lower corner cell (x, z) covers x + (u + 0.5) B / R along x
// and z + (v + 0.5) B / R along z at its centre; the buffer is row-major by v, so it
// uploads with the block's texture coordinates (column - x) / B, (row - z) / B. Steps:
//   1. tiles: every cell shows its tile's whole image (image row 0 at the cell's low-z
//      side), sampled nearest at the centre from the mip level whose width is the smallest
//      that still gives R / B pixels per cell (level 0 when none does). The tile of cell
//      (i, j) is tile_map[(j / 2) * 2^n + i / 2]. A material without an image is grey 128.
//   2. decals: the decals listed in the 8 x 8 buckets that the block touches, in list
//      order, each over the texels whose centres fall inside its rectangle. A decal turned
//      by angle a has its own z axis along world (sin a, cos a) and its own x axis along
//      (cos a, -sin a); image column 0 lies at its -x side, row 0 at its -z side. Sampled
//      nearest from the level whose width is the smallest not below the decal's width in
//      texels; blended as (src a + dst (255 - a) + 127) / 255 (RGB images: a = 255).
//   3. shading: each channel becomes round(c x S x 2 / 255), clamped to 255, where S is the
//      shading map bilinearly interpolated at 2x + (2u + 1) B / R, 2z + (2v + 1) B / R
//      (shading texel t sits at t), computed exactly in integers. Dirty texels are
//      shaded first; in normal kind the lit colours are computed for the block.
// The mip chain of the result is the caller's (build_mip_chain).
#pragma once

#include <cstdint>
#include <functional>

namespace ks {

struct HeightField;
struct PixelImage;
struct TerrainShading;

struct ComposeSources {
  // The CPU image (load_image: depth 4, or 3, with its mip chain) of a material index.
  std::function<const PixelImage*(int material)> tile;
  // The CPU image of hf.decals[index]; empty or nullptr: the decal is left out.
  std::function<const PixelImage*(int decal)> decal;
  bool decals = true;  // false while the hide-decals switch is on
};

// Composes the block into `rgb` (res * res * 3 bytes). False, with `rgb` untouched, when
// the shading does not belong to the field or the block is not a square of whole cells of
// the field (cells > 0, res > 0, res <= 4096).
bool compose_block(const HeightField& hf, TerrainShading& ts, const ComposeSources& sources, int x,
                   int z, int cells, int res, uint8_t* rgb);

// The mip level of `img` whose width is the smallest that is still >= `pixels` (a
// fraction: num / den), 0 when level 0 is narrower.
int mip_level_for(const PixelImage& img, int64_t num, int64_t den);

}  // namespace ks
