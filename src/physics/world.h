// The physics world shared by every bike: one ODE world with its contact group, stepped
// at the fixed tic. Created once at start-up and kept across races.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <ode/ode.h>

#include "base/math.h"

namespace ks {

// One simulation tic, in seconds.
constexpr double kTicSeconds = 1.0 / 128.0;
constexpr double kGravity = 32.0;  // ft/s^2, downwards

struct PhysicsWorld {
  dWorldID world = nullptr;
  // Joints that live for one step (contacts, rider springs, assist motors).
  dJointGroupID contact_group = nullptr;
  // With more than one thread: the process's one pool of worker threads (threads - 1 of
  // them beside the calling thread), for parallel_for. Made and released with the world.
  int threads = 1;
  dThreadingImplementationID threading = nullptr;
  dThreadingThreadPoolID pool = nullptr;
  dCallWaitID call_wait = nullptr;
};


// A vector the physics library returns (position, velocity ...) as a Vec3d.
inline Vec3d to_vec3(const dReal* p) { return {p[0], p[1], p[2]}; }

// The program's one world. Empty until create_physics_world.
extern PhysicsWorld g_physics;

// Creates the world (gravity (0, -32, 0), the library's default ERP and CFM) and the
// contact group, with sim_options().threads worker threads (1: no pool, everything on the
// calling thread). Safe to call again: an existing world is destroyed first. False when
// the library can't give a world; a pool it can't give leaves the world on one thread.
bool create_physics_world();

// Destroys the contact group and the world (every body and joint in it goes with it).
// Bikes must be destroyed first.
void destroy_physics_world();

// Destroys the contact group alone (shutdown destroys it before the bikes); the world and
// world_step go on without one.
void destroy_contact_group();
// Closes the physics library after the last world is gone; create_physics_world opens it
// again.
void close_physics_engine();

// Blocks of step working memory the physics library took, shrank and gave back since
// start-up, over every world.
struct StepMemoryCounts {
  size_t allocations = 0, shrinks = 0, frees = 0;
};
StepMemoryCounts step_memory_counts();

// One exact step of h seconds, then the contact group is emptied. Always on the calling
// thread (see make_pool in world.cpp).
void world_step(double h = kTicSeconds);

// Runs body(0) .. body(count - 1) on the calling thread and the pool, and returns when
// all have run, in no particular order and possibly at once: each call must touch only
// what is its own.
// Without a pool (or for a single call) they run here, in order.
void parallel_for(int count, const std::function<void(int)>& body);

// Contact joints made away from the main thread can't go into the world there: they are
// kept in the order they were made and added later, on the main thread, in an order that
// doesn't depend on the threads.
struct PendingContact {
  dContact contact{};
  dBodyID body1 = nullptr, body2 = nullptr;
  dJointFeedback* feedback = nullptr;
};
using ContactBuffer = std::vector<PendingContact>;

// Makes a one-step contact joint in the contact group between body1 and body2 (either
// may be null for the static world), with an optional feedback record; while the calling
// thread has a contact buffer, the joint is only written into it. Nothing without a world
// or contact group.
void add_contact_joint(const dContact& contact, dBodyID body1, dBodyID body2,
                       dJointFeedback* feedback = nullptr);
// Sets (or with null clears) the calling thread's contact buffer.
void set_contact_buffer(ContactBuffer* buffer);
// Makes the buffered joints, in the buffer's order, and empties it.
void flush_contact_buffer(ContactBuffer& buffer);

}  // namespace ks
