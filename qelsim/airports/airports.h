// The world's airports as the pilot's tools know them: the table made by
// scripts/make-airport-table, read from beside qelsim, with look-ups by identifier
// and by IATA code, the closest codes to a mistyped one and the nearest airport to a place.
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
  std::string iata;  // three letters, upper case; empty when the airport has none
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
  // The airports with this IATA code, whatever its letter case, by identifier: none,
  // one, or several where airports share a code.
  std::vector<const Airport*> WithIata(std::string_view code) const;
  // Up to `count` airports whose codes are closest to `code` by edit distance, closest
  // first: by IATA code when `code` has three characters, else by identifier.
  std::vector<const Airport*> Closest(std::string_view code, std::size_t count) const;
  // The airport nearest to a place on the earth (latitude within -90..90, any
  // longitude); nothing for an empty table or a position that is not a number.
  std::optional<NearAirport> Nearest(double latitude, double longitude) const;

 private:
  void BuildGrid();

  std::vector<Airport> airports_;       // sorted by identifier
  std::vector<std::uint32_t> by_iata_;  // the airports with an IATA code, sorted by it
  // One-degree cells, row by row from the south pole: cell c holds the airports
  // cell_airports_[cell_start_[c]] up to cell_airports_[cell_start_[c + 1]].
  std::vector<std::uint32_t> cell_start_;
  std::vector<std::uint32_t> cell_airports_;
};

// "EGLL London Heathrow Airport (GB)".
std::string Describe(const Airport& airport);

}  // namespace qel::sim
