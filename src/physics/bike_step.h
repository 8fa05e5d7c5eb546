// The per-bike work after every world step: airtime, crash detection by rider motion, the
// crash phase and recovery, backing up, automatic dab, the rider springs, suspension,
// steering and balance, drivetrain, steering damping, joint reaction correction, dabbing,
// and the drawn foot points.
#pragma once

namespace ks {

struct BikeState;
struct HeightField;

// One tic of the bike on `hf` at simulation tic `tic`, after the world step, in a race that
// starts at `race_start_tic` (backing up doesn't rock the bike before the start). The
// one-step joints it makes act in the next world step.
void bike_step(BikeState& bike, const HeightField& hf, int tic, int race_start_tic = 0);

}  // namespace ks
