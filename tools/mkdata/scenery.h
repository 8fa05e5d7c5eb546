// The scenery of the data tree: the sky and its lens flare, trees, banners, flaggers and the
// replay cameras.
//
//   sky.cpp            the sky cube and environment map of a lighting, the flare elements
//   scenery_art.cpp    tree, banner and flag sprites, the flaggers' frames and sequences
//   scenery.cpp        where a track's billboards, flaggers and cameras stand
#pragma once

#include <string>
#include <vector>

#include "mkdata.h"
#include "track/cameras.h"
#include "track/objects.h"

namespace ks::mkdata {

// ---- sky ----------------------------------------------------------------------------------

// The five faces and the environment map, in file order: north, east, south, west, up, env.
inline constexpr const char* kSkyFileEndings[6] = {"-n.ppm", "-e.ppm", "-s.ppm",
                                                   "-w.ppm", "-u.ppm", "-env.ppm"};

// Stages "<base>-n.ppm" ... "<base>-env.ppm" for the sun and haze of `l` ("sky" gives the
// names the game falls back on, "<track>/sky" a track's own).
bool write_sky(const Output& out, const std::string& base, const Lighting& l);

// `l` with the track's own sky faces and the sun's lens flare named.
Lighting dressed_lighting(const TrackLayout& t, const Lighting& l);
// The track's sky, as dressed_lighting names it.
bool write_track_sky(const Output& out, const TrackLayout& t, const Lighting& l);
// The flare's element textures, "flare_*.png".
bool write_flare_elements(const Output& out);

// ---- art ----------------------------------------------------------------------------------

// The default sky, the flare elements, the tree, banner and flag sprites and the flaggers
// (into "art.saf").
bool write_scenery_art(const Output& out);

// ---- placement ----------------------------------------------------------------------------

// Replay cameras beside the lap, each covering the stretch up to the checkpoint that
// selects it. `lap_s` holds the lap positions of the lap's checkpoints in number order; the
// two checkpoints after them are the start chute's.
Cameras track_cameras(const TrackLayout& t, const TerrainResult& r, const std::vector<double>& lap_s);
// Trees, banners and flags around the track, clear of every riding surface and of the
// cameras' feet.
std::vector<Billboard> track_billboards(const TrackLayout& t, const TerrainResult& r,
                                        const Cameras& cameras);
// The starter at the gate, the finish flagger and one flagger at every jump.
Flaggers track_flaggers(const TrackLayout& t, const TerrainResult& r, const std::vector<double>& lap_s);

}  // namespace ks::mkdata
