// A clean stand-in and IPC client for every test, a check that the test left no
// atom, handle, view or mapping alive; OsOverride comes with it.
#pragma once

#include <gtest/gtest.h>

#include "support/os_override.h"

namespace qel::test {

class StandinFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace qel::test
