#include "physics/world.h"

#include <ode/threading_impl.h>

#include <algorithm>
#include <atomic>

#include "platform/vant.h"
#include "settings/sim_options.h"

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

thread_local ContactBuffer* t_contact_buffer = nullptr;

void make_contact_joint(const PendingContact& p) {
  dJointID j = dJointCreateContact(g_physics.world, g_physics.contact_group, &p.contact);
  dJointAttach(j, p.body1, p.body2);
  if (p.feedback != nullptr) dJointSetFeedback(j, p.feedback);
}

void release_pool() {
  PhysicsWorld& w = g_physics;
  if (w.threading != nullptr) {
    const dThreadingFunctionsInfo* f = dThreadingImplementationGetFunctions(w.threading);
    if (w.call_wait != nullptr) f->free_call_wait(w.threading, w.call_wait);
    dThreadingImplementationShutdownProcessing(w.threading);
  }
  if (w.pool != nullptr) dThreadingFreeThreadPool(w.pool);
  if (w.threading != nullptr) dThreadingFreeImplementation(w.threading);
  w.threading = nullptr;
  w.pool = nullptr;
  w.call_wait = nullptr;
  w.threads = 1;
}

// The pool's threads (one fewer than asked for: the calling thread works too) serve the
// library's own threading implementation, to which parallel_for posts its calls. The world's step is not given it: the library's threaded
// step (islands and their stages share one thread count) sums each body's constraint
// forces in the order the threads happened to link its joints, so the same race would
// end differently from run to run.
bool make_pool(int threads) {
  PhysicsWorld& w = g_physics;
  w.threading = dThreadingAllocateMultiThreadedImplementation();
  if (w.threading == nullptr) return false;
  w.pool = dThreadingAllocateThreadPool(static_cast<unsigned>(threads - 1), 0,
                                        dAllocateFlagBasicData, nullptr);
  if (w.pool == nullptr) return false;
  dThreadingThreadPoolServeMultiThreadedImplementation(w.pool, w.threading);
  const dThreadingFunctionsInfo* f = dThreadingImplementationGetFunctions(w.threading);
  w.call_wait = f->alloc_call_wait(w.threading);
  if (w.call_wait == nullptr) return false;
  w.threads = threads;
  return true;
}

struct ForCall {
  std::atomic<int> next{0};
  int count = 0;
  const std::function<void(int)>* body = nullptr;
};

// Each posted call takes the next index until none is left, so a slow item holds up one
// thread only.
int run_for_share(void* context, dcallindex_t, dCallReleaseeID) {
  ForCall& c = *static_cast<ForCall*>(context);
  for (int i = c.next.fetch_add(1); i < c.count; i = c.next.fetch_add(1)) (*c.body)(i);
  return 1;
}
int all_shares_done(void*, dcallindex_t, dCallReleaseeID) { return 1; }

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
  const int threads = std::clamp(sim_options().threads, 1, kMaxPhysicsThreads);
  if (threads > 1 && !make_pool(threads)) {
    release_pool();
    vant_log("Physics worker threads unavailable: contacts found on one thread\n");
  }
  return true;
}

void destroy_physics_world() {
  release_pool();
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

void parallel_for(int count, const std::function<void(int)>& body) {
  const PhysicsWorld& w = g_physics;
  if (w.threading == nullptr || count < 2) {
    for (int i = 0; i < count; ++i) body(i);
    return;
  }
  const dThreadingFunctionsInfo* f = dThreadingImplementationGetFunctions(w.threading);
  ForCall call;
  call.count = count;
  call.body = &body;
  // One share here, the others on the pool: when the machine is busy and a pool thread
  // waits for a processor, this thread takes its items instead of waiting with it.
  const int posted = std::min(count, w.threads) - 1;
  f->preallocate_resources_for_calls(w.threading, static_cast<ddependencycount_t>(posted + 1));
  f->reset_call_wait(w.threading, w.call_wait);
  dCallReleaseeID done = nullptr;
  f->post_call(w.threading, nullptr, &done, static_cast<ddependencycount_t>(posted), nullptr,
               w.call_wait, all_shares_done, nullptr, 0, "parallel_for done");
  for (int k = 0; k < posted; ++k)
    f->post_call(w.threading, nullptr, nullptr, 0, done, nullptr, run_for_share, &call,
                 static_cast<dcallindex_t>(k + 1), "parallel_for share");
  run_for_share(&call, 0, nullptr);
  f->wait_call(w.threading, nullptr, w.call_wait, nullptr, "parallel_for");
}

void add_contact_joint(const dContact& contact, dBodyID body1, dBodyID body2,
                       dJointFeedback* feedback) {
  if (g_physics.world == nullptr || g_physics.contact_group == nullptr) return;
  const PendingContact p{contact, body1, body2, feedback};
  if (t_contact_buffer != nullptr) t_contact_buffer->push_back(p);
  else make_contact_joint(p);
}

void set_contact_buffer(ContactBuffer* buffer) { t_contact_buffer = buffer; }

void flush_contact_buffer(ContactBuffer& buffer) {
  if (g_physics.world != nullptr && g_physics.contact_group != nullptr)
    for (const PendingContact& p : buffer) make_contact_joint(p);
  buffer.clear();
}

}  // namespace ks
