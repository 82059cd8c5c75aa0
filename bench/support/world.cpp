// The benchmarks' simulator: folder, stand-in, server, port layouts and the round-trip clock.
#include "support/world.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "common/log_lines.h"
#include "common/log_stream.h"
#include "ipc/ipc_client.h"
#include "light/cycle.h"
#include "light/evaluation.h"
#include "os/os_calls.h"
#include "os/standin/standin.h"
#include "qelsim/flights/flight.h"
#include "support/module_state_access.h"
#include "support/os_override.h"

namespace qel::bench {

namespace fs = std::filesystem;

// The one temporary simulator folder qelsim and the tests use, entered for the
// benchmark's duration.
SimFolder::SimFolder() {
  // Entering the folder makes it the current directory, so the relative "modules/..." paths used
  // by the benchmarks land inside it.
  folder_.Enter();
}

SimFolder::~SimFolder() = default;

namespace {

// A fixed sequence, so that every run lays the same ports.
class Lcg {
 public:
  double Uniform(double low, double high) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits of the state, scaled by 2^-53, give a fraction in [0, 1), so the result lies
    // in [low, high); for example, a fraction of 0.25 in Uniform(-80, 80) gives -40.
    return low + (high - low) * static_cast<double>(state_ >> 11) * 0x1p-53;
  }

 private:
  // Every Lcg starts from this same state, so MakePorts lays out the same table on every run.
  std::uint64_t state_ = 0x51454C4D4152494Eull;
};

PortRecord Port(double latitude, double longitude) {
  PortRecord port{};
  port.latitude = latitude;
  port.longitude = longitude;
  port.threshold = 5.0f;
  port.range = kRangeKm;
  // Exactly four bytes are copied with no terminator; any further bytes of label stay zero from
  // port{} above.
  std::memcpy(port.label, "PORT", 4);
  return port;
}

}  // namespace

std::vector<PortRecord> MakePorts(int count, int in_range, Layout layout) {
  std::vector<PortRecord> ports;
  ports.reserve(static_cast<std::size_t>(count));
  Lcg random;
  for (int i = 0; i < count; ++i) {
    // The ports in range sit at even intervals through the table.
    bool near = in_range > 0 && i % (count / in_range) == 0 && i / (count / in_range) < in_range;
    if (near) {
      // An offset of 0.05 degrees each way is about 6 km at this latitude, well inside kRangeKm.
      ports.push_back(Port(kAircraft.latitude + 0.05, kAircraft.longitude + 0.05));
    } else if (layout == Layout::kNearby) {
      // 0.32 to 0.54 degrees of latitude and longitude from the aircraft (35 to 60 km).
      for (;;) {
        // Draws are retried until the distance falls strictly between 35 and 60 km.
        PortRecord port = Port(kAircraft.latitude + random.Uniform(-0.54, 0.54),
                               kAircraft.longitude + random.Uniform(-0.97, 0.97));
        double distance =
            DistanceKm(port.latitude, port.longitude, kAircraft.latitude, kAircraft.longitude);
        if (distance > 35.0 && distance < 60.0) {
          ports.push_back(port);
          break;
        }
      }
    } else if (layout == Layout::kSameParallel) {
      // At least 2 degrees of longitude away: over 120 km on this parallel.
      double longitude = kAircraft.longitude + 2.0 + 356.0 * i / count;
      if (longitude >= 180.0) longitude -= 360.0;
      ports.push_back(Port(kAircraft.latitude, longitude));
    } else {
      for (;;) {
        // Scattered ports are redrawn while they lie within 2 * kRangeKm (60 km), so none is in
        // range.
        PortRecord port = Port(random.Uniform(-80.0, 80.0), random.Uniform(-180.0, 180.0));
        if (DistanceKm(port.latitude, port.longitude, kAircraft.latitude, kAircraft.longitude) >
            2 * kRangeKm) {
          ports.push_back(port);
          break;
        }
      }
    }
  }
  return ports;
}

void InstallPortTable(const std::vector<PortRecord>& ports) {
  // Any table installed earlier is released before this one takes its place.
  ReleasePortTable();
  auto* records = static_cast<PortRecord*>(std::calloc(ports.size(), sizeof(PortRecord)));
  if (records == nullptr) throw std::runtime_error("no memory for the port table");
  std::memcpy(records, ports.data(), ports.size() * sizeof(PortRecord));
  ThePortTable().records = records;
  ThePortTable().count = static_cast<std::int32_t>(ports.size());
  test::ResetTickCount();
}

Simulator::Simulator() {
  os::Os() = os::DefaultOsCalls();
  standin::Reset();
  test::ResetModuleState();
  server_ = std::make_unique<server::Server>();
  server::SimState state;
  state.hour = 12;
  state.visibility_raw = kAircraft.visibility_raw;
  state.latitude_raw = sim::LatitudeRaw(kAircraft.latitude);
  state.longitude_raw = sim::LongitudeRaw(kAircraft.longitude);
  // Starting at 0 means the light bit is set only by a cycle's writes, which is what the
  // benchmarks check against in_range.
  state.light_word = 0;
  server_->SetState(state);
}

Simulator::~Simulator() {
  // The server goes first, then the table, then the OS calls return to their defaults.
  server_.reset();
  ReleasePortTable();
  os::Os() = os::DefaultOsCalls();
}

// steady_clock never goes backwards, so differences of NowNs stay non-negative.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

RoundTrips g_round_trips;
std::optional<test::OsOverride<decltype(os::OsCalls::SendMessageTimeoutA)>> g_timed_send;

// Adds each send's elapsed time and one exchange to the sums that CycleClock subtracts from an
// iteration.
os::LResult TimedSend(os::Hwnd window, os::Uint message, os::WParam wparam, os::LParam lparam,
                      os::Uint flags, os::Uint timeout_ms, os::DwordPtr* result) {
  const std::int64_t start = NowNs();
  const os::LResult sent =
      g_timed_send->saved()(window, message, wparam, lparam, flags, timeout_ms, result);
  g_round_trips.ns += NowNs() - start;
  ++g_round_trips.count;
  return sent;
}

bool Fetch(std::uint32_t offset, std::uint32_t size, void* destination, std::uint32_t* result) {
  // IpcProcess runs only when IpcRead succeeded, and a read counts only if both succeed.
  return IpcRead(offset, size, destination, result) && IpcProcess(result);
}

}  // namespace

void TimeRoundTrips() {
  // Nothing resets g_round_trips, so callers compare two RoundTripsSoFar snapshots rather than
  // reading the sums.
  g_timed_send.emplace(&os::OsCalls::SendMessageTimeoutA, &TimedSend);
}

RoundTrips RoundTripsSoFar() {
  // This returns a copy, so a snapshot taken before a cycle stays fixed while the sums grow.
  return g_round_trips;
}

void ExchangesAlone(int in_range) {
  LogStream log = LogOpen(false);
  LogPrintf(&log, log_line::kClick);
  std::uint32_t result = IpcOk;
  if (IpcOpen(0, &result)) {
    std::uint8_t clock[3] = {};
    std::uint16_t visibility = 0, light_word = 0;
    std::int64_t latitude = 0, longitude = 0;
    // Each Fetch result is ignored. The order is the cycle's: clock, visibility, latitude,
    // longitude, then one light-word read and write per port in range.
    Fetch(offset::kClock, 3, clock, &result);
    LogPrintf(&log, log_line::kClock, clock[0], clock[1], clock[2]);
    Fetch(offset::kVisibility, 2, &visibility, &result);
    Fetch(offset::kLatitude, 8, &latitude, &result);
    Fetch(offset::kLongitude, 8, &longitude, &result);
    for (int i = 0; i < in_range; ++i) {
      Fetch(offset::kLightWord, 2, &light_word, &result);
      // Only kLightBit is added; the word's other bits keep the values just read.
      light_word = static_cast<std::uint16_t>(light_word | kLightBit);
      IpcWrite(offset::kLightWord, 2, &light_word, &result) && IpcProcess(&result);
    }
    IpcClose();
  }
  LogClose(&log);
}

}  // namespace qel::bench
