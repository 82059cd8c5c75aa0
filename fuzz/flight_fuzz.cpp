// Fuzzes the flight reader with arbitrary bytes as flight.csv: a refusal is one
// printable line naming the file and a line of it; a flight it takes has times
// that strictly increase, is flown (StateAt) as its rows say and along the great
// circle between them, and written back in the server's raw units reads back as
// the same rows. What the reader says of it beside a port is printable lines
// naming the file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "light/evaluation.h"
#include "qelsim/base/geo.h"
#include "qelsim/flights/flight.h"
#include "tool_fuzz.h"

namespace {

using namespace qel::sim;
using qel::LatitudeDeg;
using qel::LongitudeDeg;
using qel::PortRecord;

constexpr const char* kTarget = "flight fuzz";
const std::string kName = "flight.csv";

[[noreturn]] void Fail(const std::string& what, std::string_view detail = {}) {
  qel::fuzz::Fail(kTarget, what, detail);
}

void CheckRefusal(const std::string& text, const std::string& error) {
  qel::fuzz::RequirePrintable(kTarget, error, "the refusal");
  if (error.find('\n') != std::string::npos) Fail("a refusal of more than one line", error);
  std::string_view rest = error;
  if (!rest.starts_with(kName + ":")) Fail("a refusal that does not name the file", error);
  rest.remove_prefix(kName.size() + 1);
  int line = -1;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
  const auto lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (ec != std::errc() || std::string_view(end, 2) != ": " || line < 0 || line > lines) {
    Fail("a refusal that names no line of the file", error);
  }
}

void CheckState(const Flight& flight, std::int64_t second, const FlightRow& row) {
  const FlightState state = StateAt(flight, second);
  if (state.latitude_raw != row.latitude_raw || state.longitude_raw != row.longitude_raw ||
      state.visibility_raw != row.visibility_raw) {
    Fail("second " + std::to_string(second) + " is not flown as the row of time " +
         std::to_string(row.time) + " says");
  }
  if (row.has_clock ? std::memcmp(state.clock, row.clock, 3) != 0
                    : state.clock[0] > 23 || state.clock[1] > 59 || state.clock[2] > 59) {
    Fail("the clock at second " + std::to_string(second) + " is not the row's or a time of day");
  }
}

// A second between two rows: the earlier row's visibility and clock, and a place on
// the great circle between the rows, as far along it as the time is (a steady speed).
void CheckBetween(const Flight& flight, std::int64_t second, const FlightRow& from,
                  const FlightRow& to) {
  const FlightState state = StateAt(flight, second);
  if (state.visibility_raw != from.visibility_raw ||
      (from.has_clock && std::memcmp(state.clock, from.clock, 3) != 0)) {
    Fail("second " + std::to_string(second) +
         " does not hold the visibility and clock of the "
         "row of time " +
         std::to_string(from.time));
  }
  const double lat1 = LatitudeDeg(from.latitude_raw), lon1 = LongitudeDeg(from.longitude_raw);
  const double lat2 = LatitudeDeg(to.latitude_raw), lon2 = LongitudeDeg(to.longitude_raw);
  const double lat = LatitudeDeg(state.latitude_raw), lon = LongitudeDeg(state.longitude_raw);
  const double leg = GreatCircleKm(lat1, lon1, lat2, lon2);
  // Near the antipode an arc is only as good as the last bits of its ends.
  if (leg > 15000) return;
  const double flown = GreatCircleKm(lat1, lon1, lat, lon);
  const double left = GreatCircleKm(lat, lon, lat2, lon2);
  const double fraction =
      static_cast<double>(second - from.time) / static_cast<double>(to.time - from.time);
  if (std::fabs(flown + left - leg) > 1e-3 || std::fabs(flown - fraction * leg) > 1e-3) {
    Fail("second " + std::to_string(second) + " is not on the great circle from the row of time " +
         std::to_string(from.time) + " to the next, as far as its time");
  }
}

std::string RawCsv(const Flight& flight) {
  const bool clock = flight.rows.front().has_clock;
  std::string csv =
      clock ? "time,lat_raw,lon_raw,vis_raw,clock\r\n" : "time,lat_raw,lon_raw,vis_raw\r\n";
  for (const FlightRow& row : flight.rows) {
    csv += std::to_string(row.time) + "," + std::to_string(row.latitude_raw) + "," +
           std::to_string(row.longitude_raw) + "," + std::to_string(row.visibility_raw);
    if (clock) {
      csv += "," + std::to_string(row.clock[0]) + ":" + std::to_string(row.clock[1]) + ":" +
             std::to_string(row.clock[2]);
    }
    csv += "\r\n";
  }
  return csv;
}

bool SameRow(const FlightRow& a, const FlightRow& b) {
  return a.time == b.time && a.latitude_raw == b.latitude_raw &&
         a.longitude_raw == b.longitude_raw && a.visibility_raw == b.visibility_raw &&
         a.has_clock == b.has_clock && std::memcmp(a.clock, b.clock, 3) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Flight flight;
  std::string error;
  if (!ParseFlight(text, kName, &flight, &error)) {
    CheckRefusal(text, error);
    return 0;
  }
  if (!error.empty()) Fail("a flight taken with an error", error);
  if (flight.rows.empty()) Fail("a flight without rows");
  const FlightRow* previous = nullptr;
  for (const FlightRow& row : flight.rows) {
    if (row.time < 0 || (previous != nullptr && row.time <= previous->time)) {
      Fail("time " + std::to_string(row.time) + " does not increase from 0");
    }
    if (row.has_clock != flight.rows.front().has_clock) Fail("a clock in some rows only");
    // Each row at its own second; from it to the next row's, its weather and the way there.
    CheckState(flight, row.time, row);
    if (previous != nullptr && row.time - previous->time > 1) {
      CheckBetween(flight, row.time - 1, *previous, row);
      CheckBetween(flight, previous->time + (row.time - previous->time) / 2, *previous, row);
    }
    previous = &row;
  }
  if (flight.rows.front().time > 0) CheckState(flight, 0, flight.rows.front());
  // What the reader says beside a port of 1 km at the first row: lines naming the file.
  const PortRecord port{LatitudeDeg(flight.rows.front().latitude_raw),
                        LongitudeDeg(flight.rows.front().longitude_raw), 5.5f, 1.0f, "PORT"};
  for (const std::string& finding : FlightFindings(flight, {port})) {
    qel::fuzz::RequirePrintable(kTarget, finding, "a finding");
    if (!finding.starts_with(kName + ":")) Fail("a finding that does not name the file", finding);
  }

  Flight again;
  const std::string raw = RawCsv(flight);
  if (!ParseFlight(raw, kName, &again, &error)) Fail("the flight in raw units is refused", error);
  if (again.rows.size() != flight.rows.size()) Fail("the flight in raw units lost rows", raw);
  for (std::size_t i = 0; i < flight.rows.size(); ++i) {
    if (!SameRow(flight.rows[i], again.rows[i])) {
      Fail("row " + std::to_string(i + 1) + " differs in raw units", raw);
    }
  }
  return 0;
}
