/*
 * Keeps all six seam records in one function-local static, so each getter returns the same record
 * every call and reset_seams empties them all at once.
 */
#include "seams/seams.h"

namespace ks {

namespace {
struct AllSeams {
  DrawingSeam drawing;
  SoundSeam sound;
  NetworkSeam network;
  ScriptSeam script;
  GameSeam game;
  TicSeam tic;
};
AllSeams& all() {
  static AllSeams s;
  return s;
}
}  // namespace

DrawingSeam& drawing_seam() { return all().drawing; }
SoundSeam& sound_seam() { return all().sound; }
NetworkSeam& network_seam() { return all().network; }
ScriptSeam& script_seam() { return all().script; }
GameSeam& game_seam() { return all().game; }
TicSeam& tic_seam() { return all().tic; }
void reset_seams() { all() = AllSeams{}; }

}  // namespace ks
