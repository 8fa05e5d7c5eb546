// The texture families that write_textures stages, one source file each.
#pragma once

#include "mkdata.h"

namespace ks::mkdata {

bool write_bike_textures(const Output& out);    // bike_textures.cpp
bool write_wheel_textures(const Output& out);   // bike_textures.cpp
bool write_gear_textures(const Output& out);    // gear_textures.cpp: rider body and helmet
bool write_object_textures(const Output& out);  // textures.cpp: track objects and colours

}  // namespace ks::mkdata
