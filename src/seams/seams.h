// Where the simulation core reaches outside itself: one record of callables for each layer
// that fills it, installed at start-up. Every member may be empty; headless nothing is
// drawn, heard, sent or scripted and the core runs on. Callers test a member before calling.
//
//   DrawingSeam  the renderer: bike and terrain appearance, textures, cameras, HUD
//   SoundSeam    the audio layer: engine sounds
//   NetworkSeam  the multiplayer client
//   ScriptSeam   the track script host
//   GameSeam     the game program: loading screen, points series, test tracing
//   TicSeam      the race tic, for the core's lower modules (timing, rider, erosion, setup)
#pragma once

#include <cstdint>
#include <functional>

#include "base/math.h"

namespace ks {

struct BikeModelInfo;
struct BikeSetup;
struct BikeState;
struct BikeTextures;
struct HeightField;
struct RaceState;

struct DrawingSeam {
  // A bike's drawn appearance: made when the bike is created, freed with it.
  std::function<void*(const BikeState&, const BikeModelInfo&, const BikeTextures&)>
      create_bike_appearance;
  std::function<void(void* appearance)> destroy_bike_appearance;
  // Terrain renderer set-up after heights, lighting, materials and tile map are in place;
  // false fails the track load.
  std::function<bool(HeightField& hf, int texture_method)> setup_terrain;
  // A height sample changed: normals, shading and level of detail around it are stale.
  std::function<void(HeightField& hf, int column, int row)> height_changed;
  // The inclusive square of samples a dig or deposit wrote.
  std::function<void(HeightField& hf, int column0, int column1, int row0, int row1)>
      mark_ground_changed;
  // Brings pending shading and normal-map updates up to date before a save.
  std::function<void(HeightField& hf)> flush_terrain;
  // Frees hf.render_state.
  std::function<void(HeightField& hf)> release_terrain;
  // Loads a texture by name; 0 when it can't be read.
  std::function<unsigned(const char* name)> load_texture;
  // Bytes of texture memory, for the verbose log.
  std::function<unsigned long()> texture_memory;
  // Around a race load: a new texture generation before the track loads, and the textures
  // and models that no bike uses purged after it.
  std::function<void()> new_texture_generation;
  std::function<void()> purge_unused_resources;
  std::function<void(double x, double y, double z)> place_free_camera;
  // The viewed bike after each tic, for the HUD.
  std::function<void(const BikeState& bike)> telemetry;
};

struct SoundSeam {
  std::function<void(BikeState& bike)> setup_engine;
  std::function<void(BikeState& bike)> release_engine;
  std::function<void()> free_cached_sounds;
};

struct NetworkSeam {
  // A remote slot with data less than 1 s old (race-over test). Empty: remote bikes count
  // as active.
  std::function<bool(const RaceState& race, int slot)> remote_active;
  // Sends an erosion record to the server; true skips the local decode, as the server's
  // echo will come back.
  std::function<bool(const uint8_t* bytes, int length)> send_erosion;
  // Forgets the client's per-slot state at a race reset.
  std::function<void()> clear_client_race;
};

struct ScriptSeam {
  std::function<void(int tic)> tic;                // the script's tic handler
  std::function<void(const char* path)> run_file;  // "@track/frills.js" at a reset
};

struct GameSeam {
  // Loading-screen text: the race reset's and the track load's stages.
  std::function<void(const char* text)> progress;
  // The terrain load's stages; entering is true before a stage, false after it.
  std::function<void(const char* label, bool entering)> terrain_stage;
  // Keeps the window alive while files are read.
  std::function<void()> pump;
  // Points series: scores the event being left at a reset; takes final results.
  std::function<void()> score_series_event;
  std::function<void(RaceState& race)> results_final;
  // A setup file was read: rebuild the chosen bike's texture lists.
  std::function<void(BikeSetup& setup)> texture_lists_changed;
  // Each step of the tic (tests).
  std::function<void(const char* step)> trace;
};

struct TicSeam {
  // Right after a crossing at index k was stored for the slot (racing lines).
  std::function<void(RaceState& race, int slot, int k)> crossing;
  // A replayed slot whose history reaches the last 10 s (race-over test). Empty: nothing is
  // replayed, so replayed bikes don't hold the race open.
  std::function<bool(const RaceState& race, int slot)> replay_active;
  // Offline, every submitted erosion record after its decode (the demo recorder keeps it).
  std::function<void(const uint8_t* bytes, int length)> erosion_recorded;
  // Where a crashed rider is pointed on remounting; false when there is no target.
  std::function<bool(const BikeState& bike, Vec3d& target)> realign_target;
  // The has-finished test, which may set the bike's finished state.
  std::function<bool(BikeState& bike)> has_finished;
  // The local rider's bike, or null.
  std::function<BikeState*()> local_bike;
};

DrawingSeam& drawing_seam();
SoundSeam& sound_seam();
NetworkSeam& network_seam();
ScriptSeam& script_seam();
GameSeam& game_seam();
TicSeam& tic_seam();
// Empties every seam.
void reset_seams();

}  // namespace ks
