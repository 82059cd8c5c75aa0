// The module's test simulator.
#include "support/module_fixture.h"

#include "config/port_table.h"
#include "ipc/ipc_client.h"
#include "light/cycle.h"
#include "module/linkage.h"
#include "qelsim/flights/flight.h"
#include "qelsim/host/host.h"
#include "qelsim/host/module_call.h"

namespace qel::test {

// The server is built with the simulator's version words before the host is attached to the
// module's import table.
void ModuleFixture::SetUp() {
  StandinFixture::SetUp();
  server::ServerOptions options;
  options.server_version = server::kSimulatorServerVersion;
  options.sim_version_word = server::kSimulatorSimVersionWord;
  server_ = std::make_unique<server::Server>(options);
  sim::AttachHost(ImportTable);
}

void ModuleFixture::TearDown() {
  // Undoes Start, then SetUp's server, then the port table, before the base fixture tears down.
  if (started_) Stop();
  server_.reset();
  ReleasePortTable();
  StandinFixture::TearDown();
}

void ModuleFixture::Start(const char* ini) {
  WritePortFileAndStart(dir_, ini);
  started_ = true;
}

void ModuleFixture::Stop() {
  sim::CallModuleEntry("the module's stop entry", Linkage.stop);
  // Cleared so that TearDown does not stop the module a second time.
  started_ = false;
}

void ModuleFixture::Tick(int count) {
  RaiseTicks(count);
}

void ModuleFixture::Fly(double latitude, double longitude, std::uint16_t visibility_raw) {
  PutAircraft(*server_, latitude, longitude, visibility_raw);
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  // The search resumes one character on, so overlaps count: Count("aaa", "aa") is 2. An empty
  // `what` matches at every position, giving the text's size plus 1.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

}  // namespace qel::test
