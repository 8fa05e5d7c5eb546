// Loading and saving a track folder's terrain files, and the seam through which the
// terrain renderer is set up (empty when headless).
#pragma once


namespace ks {

struct HeightField;
struct VfsFile;

// Fills hf from the files of `folder` (joined with "/" and the file name; "@" names are
// data-tree names). On failure hf is left empty and a message says why.
bool load_terrain(HeightField& hf, const char* folder, int texture_method = 0);

// Writes "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap" and (when
// there are decals) "decals" into `folder` (the editor passes "@" + the track's folder
// name). Recomputes min/max_height first. Stops at the first file that can't be created.
bool save_terrain(HeightField& hf, const char* folder);

// The "terrain.hf" reader on its own: header and heights. `folder` locates "terrain.png"
// when the heights aren't inline (nullptr: no image, heights are min_height). Fills
// exponent, size, spacing, tile_size, extent, min/max_height, heights and loaded_heights.
bool read_terrain_hf(VfsFile* f, const char* folder, HeightField& hf);

// Reads a "decals" file into hf.decals and rebuilds the buckets.
void read_decals(VfsFile* f, HeightField& hf);

}  // namespace ks
