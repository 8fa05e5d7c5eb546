// The overlay's pictures and the title image:
//   "tach.png"      1024 x 512: the dial on the left half, the needle (pointing up, turning
//                   about the centre) on the right half
//   "shifter.png"   512 x 256: gears 1..6 in three columns and two rows of cells
//   "pitboard.png"  512 x 512: the board in the rows 96..448, transparent elsewhere
//   "title.png"     1024 x 512: the menu background and loading screen
#pragma once

#include "mkdata.h"

namespace ks::mkdata {

bool write_hud_art(const Output& out);

}  // namespace ks::mkdata
