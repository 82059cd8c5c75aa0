// A flight scenario for the dry run: the simulator's state over time, read from
// a CSV file whose first line names its columns, and flown between its rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/port_table.h"

namespace qel::sim {

// The columns a flight's first line may name.
inline constexpr std::string_view kFlightColumns[] = {"time",    "lat",    "lon",     "lat_raw",
                                                      "lon_raw", "vis_sm", "vis_raw", "clock"};

// The longest dry run, in simulated seconds: --seconds and a flight's last time
// alike. Three years: far beyond any flight; a time in epoch seconds (a date, as
// loggers write them) lies beyond it and is refused instead of flown for days.
constexpr std::int64_t kMaxFlightSeconds = 100000000;

struct FlightRow {
  std::int64_t time = 0;  // whole seconds from the start
  std::int64_t latitude_raw = 0;
  std::int64_t longitude_raw = 0;
  std::uint16_t visibility_raw = 0;
  bool has_clock = false;
  std::uint8_t clock[3] = {0, 0, 0};
  int line = 0;  // in the file, for what is said of the row
};

struct Flight {
  std::string name;                // the file, as what is said of it names it
  std::vector<FlightRow> rows;     // time strictly increasing
  std::vector<std::string> notes;  // what the reader let pass, whole lines without their newline
};

// What the server holds at one second.
struct FlightState {
  std::uint8_t clock[3];
  std::uint16_t visibility_raw;
  std::int64_t latitude_raw;
  std::int64_t longitude_raw;
};

// Parses CSV text as a spreadsheet may save it (a UTF-8 byte order mark before the
// column names is skipped with a note); on failure returns false with `error`
// naming `name` and the line.
bool ParseFlight(const std::string& text, const std::string& name, Flight* flight,
                 std::string* error);
bool LoadFlight(const std::string& path, Flight* flight, std::string* error);

// The state at `second`. Between two rows the aircraft moves along the great
// circle from the one's position to the next's at a steady speed; at a row's own
// second it is exactly where the row says, before the first row at the first and
// after the last at the last. Visibility and clock hold from a row until the next,
// as weather reports step. Without a clock column the clock reads 12:00:00 at
// second 0 and runs with time.
FlightState StateAt(const Flight& flight, std::int64_t second);

// What the reader says of the flight beside the ports the module holds, in file
// order, each a whole line: its notes, then each stretch of rows where the aircraft
// moves farther in one of the module's looks than the smallest range among the
// ports, so that it may pass through a port between two looks.
std::vector<std::string> FlightFindings(const Flight& flight, const std::vector<PortRecord>& ports);

// Degrees and statute miles in the server's raw units.
std::int64_t LatitudeRaw(double degrees);
std::int64_t LongitudeRaw(double degrees);
std::uint16_t VisibilityRaw(double statute_miles);

}  // namespace qel::sim
