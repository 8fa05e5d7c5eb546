// The art of the data tree: models, textures and fonts. It goes into its own archive,
// "art.saf", so that what the racing lines are learned from (the tracks and the collision
// shapes in "zzzz.saf") stays the same when only the art changes.
#include "bike_models.h"
#include "ground_textures.h"
#include "hud_art.h"
#include "mkdata.h"
#include "object_models.h"
#include "rider_models.h"
#include "scenery.h"
#include "textures.h"

namespace ks::mkdata {

bool write_art(const Output& out) {
  bool ok = write_bike_models(out);
  ok = write_rider_models(out) && ok;
  ok = write_object_models(out) && ok;
  ok = write_textures(out) && ok;
  ok = write_fonts(out) && ok;
  ok = write_ground_textures(out) && ok;
  ok = write_hud_art(out) && ok;
  ok = write_scenery_art(out) && ok;
  return ok;
}

}  // namespace ks::mkdata
