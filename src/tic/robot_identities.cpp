// The 80 robot identities, the identity order drawn at every reset, and how the lineup
// codes take identities from it.
#include <cstdio>
#include <cstring>
#include <utility>

#include "tic/race_internal.h"
#include "base/random.h"
#include "physics/bike_catalog.h"

namespace ks {

namespace {

// number, personality, model, rider body, rider head, bike, wheel ("" = model default)
const std::array<RobotIdentity, kRobotIdentities> kIdentities{{
    {"20", "rellin", "kx125", "", "", "", ""},
    {"21", "rellin", "kx125", "", "", "", ""},
    {"22", "rellin", "kx125", "", "", "", ""},
    {"23", "rellin", "kx125", "", "", "", ""},
    {"24", "rellin", "kx125", "", "", "", ""},
    {"25", "rellin", "yz125", "", "", "", ""},
    {"26", "rellin", "yz125", "", "", "", ""},
    {"27", "rellin", "yz125", "", "", "", ""},
    {"28", "rellin", "yz125", "", "", "", ""},
    {"29", "rellin", "yz125", "", "", "", ""},
    {"30", "rellin", "cr125", "", "", "", ""},
    {"31", "rellin", "cr125", "", "", "", ""},
    {"32", "rellin", "cr125", "", "", "", ""},
    {"33", "rellin", "cr125", "", "", "", ""},
    {"34", "rellin", "cr125", "", "", "", ""},
    {"35", "rellin", "rm125", "", "", "", ""},
    {"36", "rellin", "rm125", "", "", "", ""},
    {"37", "rellin", "rm125", "", "", "", ""},
    {"38", "rellin", "rm125", "", "", "", ""},
    {"39", "rellin", "rm125", "", "", "", ""},
    {"40", "vosk", "crf250", "", "", "", ""},
    {"41", "vosk", "crf250", "", "", "", ""},
    {"42", "vosk", "crf250", "", "", "", ""},
    {"43", "vosk", "crf250", "", "", "", ""},
    {"44", "vosk", "crf250", "", "", "", ""},
    {"45", "vosk", "kx250f", "", "", "", ""},
    {"46", "vosk", "kx250f", "", "", "", ""},
    {"47", "vosk", "kx250f", "", "", "", ""},
    {"48", "vosk", "kx250f", "", "", "", ""},
    {"49", "vosk", "kx250f", "", "", "", ""},
    {"50", "vosk", "rmz250", "", "", "", ""},
    {"51", "vosk", "rmz250", "", "", "", ""},
    {"52", "vosk", "rmz250", "", "", "", ""},
    {"53", "vosk", "rmz250", "", "", "", ""},
    {"54", "vosk", "yz250f", "", "", "", ""},
    {"55", "vosk", "yz250f", "", "", "", ""},
    {"56", "vosk", "yz250f", "", "", "", ""},
    {"57", "vosk", "yz250f", "", "", "", ""},
    {"58", "vosk", "yz250f", "", "", "", ""},
    {"59", "vosk", "yz250f_se(2006)", "", "", "", ""},
    {"60", "rellin", "crf250", "", "", "", ""},
    {"61", "rellin", "crf250", "", "", "", ""},
    {"62", "rellin", "crf250", "", "", "", ""},
    {"63", "rellin", "crf250", "", "", "", ""},
    {"64", "rellin", "crf250", "", "", "", ""},
    {"65", "rellin", "kx250f", "", "", "", ""},
    {"66", "rellin", "kx250f", "", "", "", ""},
    {"67", "rellin", "kx250f", "", "", "", ""},
    {"68", "rellin", "kx250f", "", "", "", ""},
    {"69", "rellin", "kx250f", "", "", "", ""},
    {"70", "rellin", "rmz250", "", "", "", ""},
    {"71", "rellin", "rmz250", "", "", "", ""},
    {"72", "rellin", "rmz250", "", "", "", ""},
    {"73", "rellin", "rmz250", "", "", "", ""},
    {"74", "rellin", "yz250f", "", "", "", ""},
    {"75", "rellin", "yz250f", "", "", "", ""},
    {"76", "rellin", "yz250f", "", "", "", ""},
    {"77", "rellin", "yz250f", "", "", "", ""},
    {"78", "rellin", "yz250f", "", "", "", ""},
    {"79", "rellin", "yz250f_se(2006)", "", "", "", ""},
    {"80", "tamo", "crf250", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"81", "tamo", "crf250", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"82", "tamo", "crf250", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"83", "tamo", "crf250", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"84", "tamo", "crf250", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"85", "tamo", "kx250f", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"86", "tamo", "kx250f", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"87", "tamo", "kx250f", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"88", "tamo", "kx250f", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"89", "tamo", "kx250f", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"90", "tamo", "yz250f", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"91", "tamo", "yz250f", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"92", "tamo", "yz250f", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"93", "tamo", "yz250f", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"94", "tamo", "yz250f", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"95", "tamo", "rmz250", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"96", "tamo", "rmz250", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"97", "tamo", "rmz250", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"98", "tamo", "rmz250", "@rider_body-alt1.png",
     "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"99", "tamo", "rmz250", "@rider_body-alt2.png",
     "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
}};

// Only the two size codes filter: a 125 code takes models whose name contains "125", a 250 code
// those containing "250", and every other code accepts all 80 identities. For example,
// "yz250f_se(2006)" fits a 250 code.
bool identity_fits(int index, int code) {
  const char* model = kIdentities[static_cast<size_t>(index)].model;
  if (code == kLineupRobot125) return std::strstr(model, "125") != nullptr;
  if (code == kLineupRobot250) return std::strstr(model, "250") != nullptr;
  return true;
}

// The first unused identity of the order that passes `fits`, or -1.
template <typename Fits>
int first_unused(const IdentityPicker& p, Fits fits) {
  // Walks the shuffled order rather than the table order, so each reset yields a different first
  // pick. Ids outside the table are skipped instead of indexed.
  for (int id : p.order)
    if (id >= 0 && id < kRobotIdentities && !p.used[static_cast<size_t>(id)] && fits(id))
      return id;
  return -1;
}

// Marks the identity as taken and counts the take. The count and flags are cleared only by
// start_identity_picker or by the restart inside pick_identity.
void take(IdentityPicker& p, int id) {
  p.used[static_cast<size_t>(id)] = true;
  ++p.used_count;
}

}  // namespace

// Returns the static table, so the reference stays valid for the whole run and the same index
// always names the same identity.
const std::array<RobotIdentity, kRobotIdentities>& robot_identities() { return kIdentities; }

// Reseeding the shared game random makes the order a pure function of the seed, but it also resets
// that generator's state for every later user of game_random.
void draw_robot_order(std::array<int, kRobotIdentities>& order, uint32_t seed) {
  for (int i = 0; i < kRobotIdentities; ++i) order[static_cast<size_t>(i)] = i;
  seed_game_random(seed);
  std::mt19937& g = game_random();
  // Each step swaps slot j with a k taken from the generator's upper 16 bits modulo j, so k runs
  // from 0 to j-1. For example, at j = 79 a draw whose upper half is 163 gives k = 163 % 79 = 5,
  // swapping order[79] with order[5].
  for (int j = kRobotIdentities - 1; j >= 1; --j) {
    const uint32_t r = static_cast<uint32_t>(g());
    const auto k = static_cast<size_t>((r / 65536u) % static_cast<uint32_t>(j));
    std::swap(order[static_cast<size_t>(j)], order[k]);
  }
}

// Must run before pick_identity. It copies the drawn order and clears every used flag, so a picker
// never carries takes over from a previous reset.
void start_identity_picker(IdentityPicker& p, const std::array<int, kRobotIdentities>& order) {
  p.order = order;
  p.used.fill(false);
  p.used_count = 0;
}

// A numbered code asks for one racing number, code minus kLineupNumbered. The identity carrying
// that number is taken if it is still unused; otherwise the pick falls back to the first unused
// identity that passes the kLineupRobot fit.
int pick_identity(IdentityPicker& p, int code, std::string& number) {
  const bool numbered = code >= kLineupNumbered;
  char wanted[16] = "";
  // The buffer holds the decimal number, compared as text against the table's number strings. A
  // code of kLineupNumbered plus 42 yields "42", which matches the identity at index 22.
  if (numbered) std::snprintf(wanted, sizeof wanted, "%d", code - kLineupNumbered);
  int id = -1;
  if (numbered) {
    id = first_unused(p, [&](int i) {
      return std::strcmp(kIdentities[static_cast<size_t>(i)].number, wanted) == 0;
    });
  }
  // A numbered code carries no size class of its own, so its fallback search uses the plain robot
  // kind's fit.
  const int kind = numbered ? kLineupRobot : code;
  if (id < 0) id = first_unused(p, [&](int i) { return identity_fits(i, kind); });
  if (id < 0) {
    // More robots than identities: the order starts over, so identities repeat.
    p.used.fill(false);
    p.used_count = 0;
    id = first_unused(p, [&](int i) { return identity_fits(i, kind); });
  }
  // Identity 0 is the last resort when not even a cleared picker holds an identity that fits the
  // kind.
  if (id < 0) id = 0;
  take(p, id);
  // A numbered code keeps the number it asked for even when the fallback took another identity.
  // That identity's model and looks are then shown under the requested number.
  number = numbered ? wanted : kIdentities[static_cast<size_t>(id)].number;
  return id;
}

// Robot models go through the same alias lookup that create_rider_bike applies to rider looks.
const char* robot_model_name(const char* model) { return bike_model_aliases(model); }

}  // namespace ks
