// The ground's art: one tile texture per material with its normal map (and a specular map
// where the ground shines), the roost sprites the materials throw, and the dust puff.
//
// write_ground_textures stages, at the top of the data tree:
//   "loam.png", "hardpack.png", "sand.png", "mud.png", "grass.png", "dunegrass.png"
//       256 x 256 RGB, seamlessly periodic (the terrain lays copies side by side, a few feet
//       across each), averaging to the material's colour (all that far ground shows); each
//       with "<name>_norm.png", and "mud" and "sand" also with "<name>_spec.png"
//   "roost_loam.png", "roost_hardpack.png", "roost_sand.png", "roost_mud.png",
//   "roost_grass.png", "dust.png"
//       64 x 64 RGBA sprites, light grey so that the roost colour of the material tints
//       them, fully transparent along the border
//
// Axes of a tile: picture column u runs along world +x, picture row v (top row first) along
// world +z. The normal map is written for the terrain normal composition, which reads a
// texel as n = (-(R*2-1), B*2-1, G*2-1) in world (x, y, z): B is up, R grows where the
// ground rises towards +u and G grows where it falls towards +v. Flat is (128, 128, 255).
// The specular map holds the strength in R and the exponent / 128 in G.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mkdata.h"

namespace ks::mkdata {

bool write_ground_textures(const Output& out);

// Every file name write_ground_textures stages (without "@").
std::vector<std::string> ground_texture_files();

// RGB bytes of the tile normal map of `heights` (size x size, rows top first, periodic,
// in texels of height per texel of distance times `strength`), in the axes above.
std::vector<uint8_t> ground_normal_map(const std::vector<float>& heights, int size, float strength);

}  // namespace ks::mkdata
