// The stand-in fixture of support/ on Windows, where the seam holds the real calls: no
// stand-in to reset or to count leaks in, so the check after each test is that
// the client's link holds nothing any more.
#include "ipc/ipc_client.h"
#include "support/module_state_access.h"
#include "support/standin_fixture.h"

namespace qel::test {

void StandinFixture::SetUp() {
  os::Os() = os::DefaultOsCalls();
  ResetModuleState();
}

void StandinFixture::TearDown() {
  os::Os() = os::DefaultOsCalls();
  const IpcLink& link = IpcLinkState();
  EXPECT_EQ(link.atom, 0u) << "atom left alive";
  EXPECT_EQ(link.mapping, nullptr) << "mapping left open";
  EXPECT_EQ(link.view, nullptr) << "view left mapped";
}

}  // namespace qel::test
