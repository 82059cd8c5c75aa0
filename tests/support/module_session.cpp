// Starting the module, ticking it and placing the aircraft, as every harness does.
#include "support/module_session.h"

#include "light/cycle.h"
#include "module/linkage.h"
#include "qelsim/flights/flight.h"
#include "qelsim/host/host.h"
#include "qelsim/host/module_call.h"

namespace qel::test {

// A null ini removes any Qel.ini, so the start entry finds no settings file. Otherwise the text
// replaces whatever file was there before the start entry is called.
void WritePortFileAndStart(const TempSimDir& dir, const char* ini) {
  if (ini == nullptr) {
    dir.RemoveModuleFile("Qel.ini");
  } else {
    dir.WriteModuleFile("Qel.ini", ini);
  }
  sim::CallModuleEntry("the module's start entry", Linkage.start);
}

void RaiseTicks(int count) {
  for (int i = 0; i < count; ++i) sim::RaiseHostEvent(kEventTick);
}

// Only the hour, the visibility and the position are set; every other field of SimState keeps its
// default. Latitude and longitude go through LatitudeRaw and LongitudeRaw before the server takes
// the state.
void PutAircraft(server::Server& server, double latitude, double longitude,
                 std::uint16_t visibility_raw) {
  server::SimState state;
  state.hour = 12;
  state.visibility_raw = visibility_raw;
  state.latitude_raw = sim::LatitudeRaw(latitude);
  state.longitude_raw = sim::LongitudeRaw(longitude);
  server.SetState(state);
}

}  // namespace qel::test
