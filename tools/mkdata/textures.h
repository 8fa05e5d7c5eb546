// The painted textures of the data tree and the font images.
//
// write_textures stages, in the layouts of art_layout.h:
//   "<family>.png", "<family>-alt1.png", "<family>-alt2.png"   every bike family, 512 x 512,
//       with the number-plate colours as text ("[numberbackground:r,g,b]",
//       "[numberforeground:r,g,b]"), and "_norm" / "_spec" maps under every one of the names
//   "wheels.png" (+ -alt1, -alt2)                                256 x 256, with their maps
//   "rider_body.png", "rider_head.png" (+ -alt1, -alt2)          with their maps
//   "haybale.png", "tuffblock.png", "startgate.png"              256 x 256
//   "colors/<name>.png"                                          small plain colours
// write_fonts stages "font.png", "numbers.png" and "numbers-condensed.png".
#pragma once

#include <string>
#include <vector>

#include "mkdata.h"

namespace ks::mkdata {

bool write_textures(const Output& out);
bool write_fonts(const Output& out);

// The bike families that get a livery, in catalog order.
const std::vector<std::string>& bike_texture_families();

}  // namespace ks::mkdata
