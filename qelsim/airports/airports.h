// The world's airports as the pilot's tools know them: the table made by
// scripts/make-airport-table, read from beside qelsim, with look-ups by identifier,
// the closest identifiers to a mistyped one and the nearest airport to a place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

// The table's file name; qelsim finds it beside its own executable.
constexpr const char* kAirportTableName = "airports.tsv";

struct Airport {
  std::string ident;  // four characters, upper case
  std::string name;
  std::string country;  // ISO 3166 code
  double latitude = 0;  // degrees, north positive
  double longitude = 0;
};

struct NearAirport {
  const Airport* airport = nullptr;
  double km = 0;
};

class AirportTable {
 public:
  // Parses the table's bytes (LF or CR LF lines, '#' comment lines); on failure
  // returns false with `error` naming `name` and the line.
  bool Parse(std::string_view bytes, const std::string& name, std::string* error);
  bool Load(const std::string& path, std::string* error);

  const std::vector<Airport>& airports() const { return airports_; }

  // The airport with this identifier, whatever its letter case; null when none has it.
  const Airport* Find(std::string_view ident) const;
  // Up to `count` identifiers closest to `ident` by edit distance, closest first.
  std::vector<const Airport*> Closest(std::string_view ident, std::size_t count) const;
  // The airport nearest to a place on the earth (latitude within -90..90, any
  // longitude); nothing for an empty table or a position that is not a number.
  std::optional<NearAirport> Nearest(double latitude, double longitude) const;

 private:
  void BuildGrid();

  std::vector<Airport> airports_;  // sorted by identifier
  // One-degree cells, row by row from the south pole: cell c holds the airports
  // cell_airports_[cell_start_[c]] up to cell_airports_[cell_start_[c + 1]].
  std::vector<std::uint32_t> cell_start_;
  std::vector<std::uint32_t> cell_airports_;
};

// "EGLL London Heathrow Airport (GB)".
std::string Describe(const Airport& airport);

}  // namespace qel::sim
