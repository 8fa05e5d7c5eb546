#include "physics/world.h"

namespace ks {

PhysicsWorld g_physics;

namespace {
bool g_ode_initialised = false;

// The step keeps its working memory between steps and grows it only when a step needs
// more; a large first reserve, with room to spare on each growth, means a pack that
// bunches up late in a race doesn't regrow it tic after tic.
constexpr unsigned kStepMemoryReserve = 1u << 20;
constexpr float kStepMemoryGrowth = 1.5f;

StepMemoryCounts g_step_memory;

void* step_alloc(dsizeint size) {
  ++g_step_memory.allocations;
  return dAlloc(size);
}
void* step_shrink(void* block, dsizeint size, dsizeint smaller) {
  ++g_step_memory.shrinks;
  return dRealloc(block, size, smaller);
}
void step_free(void* block, dsizeint size) {
  ++g_step_memory.frees;
  dFree(block, size);
}
}  // namespace

StepMemoryCounts step_memory_counts() { return g_step_memory; }

bool create_physics_world() {
  if (!g_ode_initialised) {
    if (dInitODE2(0) == 0) return false;
    g_ode_initialised = true;
  }
  destroy_physics_world();
  g_physics.world = dWorldCreate();
  if (g_physics.world == nullptr) return false;
  dWorldSetGravity(g_physics.world, 0, -kGravity, 0);
  dWorldStepMemoryFunctionsInfo memory{sizeof(dWorldStepMemoryFunctionsInfo), step_alloc,
                                       step_shrink, step_free};
  dWorldSetStepMemoryManager(g_physics.world, &memory);
  dWorldStepReserveInfo reserve{sizeof(dWorldStepReserveInfo), kStepMemoryGrowth,
                                kStepMemoryReserve};
  dWorldSetStepMemoryReservationPolicy(g_physics.world, &reserve);
  g_physics.contact_group = dJointGroupCreate(0);
  if (g_physics.contact_group == nullptr) {
    dWorldDestroy(g_physics.world);
    g_physics.world = nullptr;
    return false;
  }
  return true;
}

void destroy_physics_world() {
  if (g_physics.contact_group != nullptr) dJointGroupDestroy(g_physics.contact_group);
  if (g_physics.world != nullptr) dWorldDestroy(g_physics.world);
  g_physics = PhysicsWorld{};
}

void destroy_contact_group() {
  if (g_physics.contact_group != nullptr) dJointGroupDestroy(g_physics.contact_group);
  g_physics.contact_group = nullptr;
}

void close_physics_engine() {
  destroy_physics_world();
  if (!g_ode_initialised) return;
  dCloseODE();
  g_ode_initialised = false;
}

void world_step(double h) {
  if (g_physics.world == nullptr) return;
  dWorldStep(g_physics.world, h);
  if (g_physics.contact_group != nullptr) dJointGroupEmpty(g_physics.contact_group);
}

}  // namespace ks
