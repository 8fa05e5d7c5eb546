// Models of the track objects, each in the frame of its collision shape (shapes.cpp):
// x along the object, y up from the ground, origin under its middle.
#pragma once

#include "mkdata.h"

namespace ks::mkdata {

// Stages "haybale.jm", "tuffblock.jm" and "startgate.jm".
bool write_object_models(const Output& out);

}  // namespace ks::mkdata
