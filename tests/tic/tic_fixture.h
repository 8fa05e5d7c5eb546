// A clean simulation with a physics world over the generated data tree, for the tests of
// the reset and the tic.
#pragma once

#include <gtest/gtest.h>

#include "fs/vfs.h"
#include "physics/world.h"
#include "support/test_support.h"
#include "tic/race.h"

namespace ks::test {

class TicFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(has_data());
    prepare_home();
    use_roots(home.path(), data_dir());
    build_index();
    reset_simulation();
    ASSERT_TRUE(create_physics_world());
  }
  void TearDown() override {
    reset_simulation();
    destroy_physics_world();
  }
  // Files the home needs before the index is built.
  virtual void prepare_home() {}

  TempDir home;
};

}  // namespace ks::test
