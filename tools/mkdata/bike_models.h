// The bikes' part models: for every family of the catalog its frame, forks, swingarm,
// wheels and number plates, each in the coordinates of the physics body it is drawn with,
// with distance levels for the parts that have many triangles.
#pragma once

#include <string>
#include <vector>

#include "mkdata.h"

namespace ks::mkdata {

// The catalog's model families ("cr125", "crf250", ...), in catalog order.
std::vector<std::string> bike_families();

// Stages "<family>_frame.jm", "_fork_upper.jm", "_fork_lower.jm", "_swingarm.jm",
// "_front_wheel.jm", "_rear_wheel.jm", "_side_plates.jm" and "_front_plate.jm" for every
// family, plus "_lod5" and "_lod7" levels of the frame, forks, swingarm and wheels.
bool write_bike_models(const Output& out);

}  // namespace ks::mkdata
