// Flight CSV reading: strict, so that a typo is reported with its line instead
// of flying a different scenario.
#include "qelsim/flights/flight.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "light/cycle.h"
#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"
#include "qelsim/ports/check.h"

namespace qel::sim {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a cell from a CR LF file loses its
// trailing CR; " 12\r" gives "12", and text that is all blanks gives an empty string.
std::string Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// Splits on every comma, with no quoting, and trims each cell. On the last cell `comma` is npos,
// so the substr takes the rest of the line. "a,,b" gives three cells with an empty middle one, and
// a trailing comma adds an empty last cell.
std::vector<std::string> SplitCsv(std::string_view line) {
  std::vector<std::string> cells;
  std::size_t from = 0;
  for (;;) {
    std::size_t comma = line.find(',', from);
    cells.push_back(Trim(line.substr(from, comma - from)));
    if (comma == std::string_view::npos) return cells;
    from = comma + 1;
  }
}

// Skips one leading '+', which from_chars would refuse. The cell must then be wholly consumed and
// hold at least one character: "+5" gives 5, while "5x", "+" and "" fail. A value beyond int64
// fails through ec.
bool ParseInt(const std::string& text, std::int64_t* value) {
  const char* begin = text.data();
  if (!text.empty() && text[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && begin != end;
}

// Works like ParseInt but reads fixed or scientific notation. A value out of double's range fails
// through ec, and isfinite also refuses "inf" and "nan", which from_chars would accept.
bool ParseReal(const std::string& text, double* value) {
  const char* begin = text.data();
  if (!text.empty() && text[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), *value,
                                   std::chars_format::fixed | std::chars_format::scientific);
  return ec == std::errc() && end == text.data() + text.size() && begin != end &&
         std::isfinite(*value);
}

// A time of day, as a simulator's clock shows it.
bool ParseClock(const std::string& text, std::uint8_t clock[3]) {
  // Exactly three colon-separated parts, so "12:30" is refused; single digits are allowed, so
  // "7:5:3" reads as 07:05:03.
  std::vector<std::string_view> parts = SplitAt(text, ':');
  if (parts.size() != 3) return false;
  // Upper bounds for hours, minutes and seconds, in that order; "24:00:00" and "12:60:00" fail.
  constexpr std::int64_t kMost[3] = {23, 59, 59};
  for (std::size_t i = 0; i < 3; ++i) {
    std::int64_t value;
    if (!ParseInt(std::string(parts[i]), &value) || value < 0 || value > kMost[i]) return false;
    clock[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The column list joined with ", ", quoted in the unknown-column refusal.
std::string KnownColumns() {
  std::string known;
  for (std::string_view name : kFlightColumns) {
    if (!known.empty()) known += ", ";
    known += name;
  }
  return known;
}

// The row's raw position turned back into degrees, for the great-circle checks and for
// interpolation.
GeoPlace PlaceOf(const FlightRow& row) {
  return {LatitudeDeg(row.latitude_raw), LongitudeDeg(row.longitude_raw)};
}

}  // namespace

// Scales so that 90 degrees gives kLatitudeScale and -90 gives its negation, rounding to the
// nearest unit. The long double keeps precision for a scale near int64's range.
std::int64_t LatitudeRaw(double degrees) {
  return static_cast<std::int64_t>(std::llround(static_cast<long double>(degrees) *
                                                static_cast<long double>(kLatitudeScale) / 90.0L));
}

std::int64_t LongitudeRaw(double degrees) {
  // A full turn is 2^64 units; +180 and -180 are the same meridian, the most negative value.
  long double units = std::round(static_cast<long double>(degrees) / 360.0L * 0x1p64L);
  // 180 degrees gives exactly 2^63, which int64 cannot hold, so it folds to -2^63, the value -180
  // gives directly; 90 degrees gives 2^62.
  if (units >= 0x1p63L) units -= 0x1p64L;
  return static_cast<std::int64_t>(units);
}

// Hundredths of a statute mile, rounded: 2.5 gives 250, and 655.35 gives 65535, the largest
// uint16, which is why vis_sm is capped at 655.35.
std::uint16_t VisibilityRaw(double statute_miles) {
  return static_cast<std::uint16_t>(std::lround(statute_miles * 100.0));
}

// The first non-blank line is the header; every later non-blank line becomes one row. `flight` is
// reset first, so a failure leaves it partly filled.
bool ParseFlight(const std::string& text, const std::string& name, Flight* flight,
                 std::string* error) {
  flight->name = name;
  flight->rows.clear();
  flight->notes.clear();
  int line_number = 1;
  // The refusal quotes cells as written: escaped, so that no byte of them reaches
  // the terminal as a control.
  auto fail = [&](const std::string& what) {
    *error = name + ":" + std::to_string(line_number) + ": " + EscapeText(what);
    return false;
  };
  // Said once: every line of it would otherwise be a refusal of its own NUL bytes.
  if (DetectUtf16(text)) return fail(kSavedAsUtf16);
  std::string_view body = text;
  if (body.starts_with(kUtf8ByteOrderMark)) {
    body.remove_prefix(kUtf8ByteOrderMark.size());
    flight->notes.push_back(name +
                            ":1: note: a UTF-8 byte order mark (as Excel's \"CSV UTF-8\" "
                            "writes) before the column names: skipped");
  }
  // Maps each header name to its cell index. It stays empty until the header has been read, so its
  // emptiness means "no header yet".
  std::map<std::string, std::size_t> column;
  for (const TextLine& each : SplitLines(body)) {
    line_number = each.number;
    std::string_view line = each.text;
    // Blank or whitespace-only lines are skipped anywhere, including before the header.
    if (Trim(line).empty()) continue;
    std::vector<std::string> cells = SplitCsv(line);
    if (column.empty()) {
      // Excel writes semicolons where the decimal mark is a comma; its numbers would
      // then hold commas too, so the file is not guessed at.
      if (cells.size() == 1 && line.find(';') != std::string_view::npos)
        return fail("the columns are separated by semicolons: save the file with commas");
      for (std::size_t i = 0; i < cells.size(); ++i) {
        // Names must match a known column exactly, case included, after trimming.
        if (std::find(std::begin(kFlightColumns), std::end(kFlightColumns), cells[i]) ==
            std::end(kFlightColumns))
          return fail("unknown column '" + cells[i] + "' (known: " + KnownColumns() + ")");
        // emplace leaves an existing key alone and reports false, which catches a name given
        // twice.
        if (!column.emplace(cells[i], i).second) return fail("column '" + cells[i] + "' twice");
      }
      if (!column.count("time")) return fail("no 'time' column");
      // Each quantity needs exactly one of its two forms: "lat,lat_raw" counts 2 and no latitude
      // counts 0, and both are refused. The clock is the only optional column.
      if (column.count("lat") + column.count("lat_raw") != 1)
        return fail("give the latitude once, as 'lat' or 'lat_raw'");
      if (column.count("lon") + column.count("lon_raw") != 1)
        return fail("give the longitude once, as 'lon' or 'lon_raw'");
      if (column.count("vis_sm") + column.count("vis_raw") != 1)
        return fail("give the visibility once, as 'vis_sm' or 'vis_raw'");
      continue;
    }
    // A row must have exactly as many cells as the header, so a stray trailing comma is refused
    // here.
    if (cells.size() != column.size())
      return fail("expected " + std::to_string(column.size()) + " fields, found " +
                  std::to_string(cells.size()));
    FlightRow row;
    row.line = line_number;
    // column.at cannot throw for the keys asked below: each is either required or looked up only
    // after count() found it.
    auto cell = [&](const char* key) { return cells[column.at(key)]; };
    if (!ParseInt(cell("time"), &row.time) || row.time < 0)
      return fail("time '" + cell("time") + "' is not a whole number of seconds from 0");
    if (row.time > kMaxFlightSeconds)
      return fail("time " + cell("time") + " is beyond " + std::to_string(kMaxFlightSeconds) +
                  " seconds (three years): the time counts seconds from the flight's start, "
                  "not a date");
    // Times must strictly increase. StateAt relies on this for its binary search and for a nonzero
    // divisor between two rows.
    if (!flight->rows.empty() && row.time <= flight->rows.back().time)
      return fail("time " + std::to_string(row.time) + " does not increase");
    double value;
    if (column.count("lat")) {
      if (!ParseReal(cell("lat"), &value) || value < -90 || value > 90)
        return fail("lat '" + cell("lat") + "' is not a latitude from -90 to 90");
      row.latitude_raw = LatitudeRaw(value);
    } else if (!ParseInt(cell("lat_raw"), &row.latitude_raw)) {
      return fail("lat_raw '" + cell("lat_raw") + "' is not a signed 64-bit number");
    }
    if (column.count("lon")) {
      if (!ParseReal(cell("lon"), &value) || value < -180 || value > 180)
        return fail("lon '" + cell("lon") + "' is not a longitude from -180 to 180");
      row.longitude_raw = LongitudeRaw(value);
    } else if (!ParseInt(cell("lon_raw"), &row.longitude_raw)) {
      return fail("lon_raw '" + cell("lon_raw") + "' is not a signed 64-bit number");
    }
    if (column.count("vis_sm")) {
      if (!ParseReal(cell("vis_sm"), &value) || value < 0 || value > 655.35)
        return fail("vis_sm '" + cell("vis_sm") + "' is not a visibility from 0 to 655.35");
      row.visibility_raw = VisibilityRaw(value);
    } else {
      std::int64_t raw;
      // Parsed as int64 so that negatives and values over 65535 can be refused before the
      // narrowing cast.
      if (!ParseInt(cell("vis_raw"), &raw) || raw < 0 || raw > 65535)
        return fail("vis_raw '" + cell("vis_raw") + "' is not a number from 0 to 65535");
      row.visibility_raw = static_cast<std::uint16_t>(raw);
    }
    if (column.count("clock")) {
      // Without a clock column has_clock stays false, and StateAt derives the clock from the
      // second.
      if (!ParseClock(cell("clock"), row.clock))
        return fail("clock '" + cell("clock") +
                    "' is not a time of day H:M:S, hours from 0 to 23, minutes and seconds from "
                    "0 to 59");
      row.has_clock = true;
    }
    // Each row is checked against the previously accepted row only; two antipodal rows cannot be
    // interpolated.
    if (!flight->rows.empty() &&
        !GreatCircleArc(PlaceOf(flight->rows.back()), PlaceOf(row)).joined())
      return fail("this row and the one at line " + std::to_string(flight->rows.back().line) +
                  " lie at opposite ends of the earth: no single great circle joins them; add "
                  "a row between them");
    flight->rows.push_back(row);
  }
  // No header means the file had no non-blank line. line_number is reset because it would
  // otherwise name the last blank line.
  if (column.empty()) {
    line_number = 1;
    return fail("empty file: the first line must name the columns");
  }
  // A header followed by no rows is refused, so every loaded flight has at least one row.
  if (flight->rows.empty()) return fail("no rows after the column names");
  return true;
}

// The path is also the flight's name in messages; parsing runs only if the read succeeded.
bool LoadFlight(const std::string& path, Flight* flight, std::string* error) {
  std::string text;
  return ReadWholeFile(path, &text, error) && ParseFlight(text, path, flight, error);
}

// upper_bound finds the first row later than `second`, and the row before it holds. Before the
// first row the first holds; after the last row `after` is end and the last holds unchanged. rows
// must be nonempty, which ParseFlight ensures. With rows at 0 and 10, second 4 takes row 0 and a
// fraction of 0.4.
FlightState StateAt(const Flight& flight, std::int64_t second) {
  auto after = std::upper_bound(flight.rows.begin(), flight.rows.end(), second,
                                [](std::int64_t t, const FlightRow& row) { return t < row.time; });
  const FlightRow& row = after == flight.rows.begin() ? flight.rows.front() : *(after - 1);
  FlightState state{};
  state.visibility_raw = row.visibility_raw;
  state.latitude_raw = row.latitude_raw;
  state.longitude_raw = row.longitude_raw;
  // Between two rows that are not at one place: a row's raw values stand as given,
  // and a standstill does not wander by the last bit of a conversion.
  if (after != flight.rows.begin() && after != flight.rows.end() && second > row.time &&
      (after->latitude_raw != row.latitude_raw || after->longitude_raw != row.longitude_raw)) {
    const double fraction =
        static_cast<double>(second - row.time) / static_cast<double>(after->time - row.time);
    const GeoPlace at = GreatCircleArc(PlaceOf(row), PlaceOf(*after)).At(fraction);
    state.latitude_raw = LatitudeRaw(at.latitude);
    state.longitude_raw = LongitudeRaw(at.longitude);
  }
  if (row.has_clock) {
    std::copy(row.clock, row.clock + 3, state.clock);
  } else {
    // The day's second first: a second near the end of int64 has no room for noon.
    std::int64_t day_second = (12 * 3600 + second % 86400) % 86400;
    state.clock[0] = static_cast<std::uint8_t>(day_second / 3600);
    state.clock[1] = static_cast<std::uint8_t>(day_second / 60 % 60);
    state.clock[2] = static_cast<std::uint8_t>(day_second % 60);
  }
  return state;
}

// Starts from the reader's notes and adds one warning for each run of consecutive too-fast legs,
// measured against the single port with the smallest usable range.
std::vector<std::string> FlightFindings(const Flight& flight,
                                        const std::vector<PortRecord>& ports) {
  std::vector<std::string> findings = flight.notes;
  // The smallest range the aircraft can be inside of, and whose it is.
  const PortRecord* smallest = nullptr;
  std::size_t number = 0;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PortRecord& port = ports[i];
    // Ports whose range is not positive are skipped; !(range > 0) also skips a NaN range. Ports
    // with non-finite coordinates are skipped too.
    if (!(port.range > 0) || !std::isfinite(port.latitude) || !std::isfinite(port.longitude))
      continue;
    // Strictly smaller, so of ports with equal ranges the first is kept. `number` is its 1-based
    // position, as PortName takes it.
    if (smallest == nullptr || port.range < smallest->range) {
      smallest = &port;
      number = i + 1;
    }
  }
  // With no usable port there is nothing to compare, and only the notes are returned.
  if (smallest == nullptr) return findings;
  // Each stretch of legs too fast for it is said once, with its fastest leg.
  const double range = smallest->range;
  // most == 0 means no stretch is open; `first` is the index of the open stretch's first row.
  std::size_t first = 0;
  double most = 0;
  // Cites lines from the stretch's first row to `last`, and prefixes "up to" when the stretch
  // covers more than one leg, since `most` is then the fastest of several.
  auto say = [&](std::size_t last) {
    findings.push_back(
        flight.name +
        Printf(":%d-%d: warning: the aircraft moves %s%.1f km in %d s here, farther than the "
               "smallest range, %g km of ",
               flight.rows[first].line, flight.rows[last].line, last - first > 1 ? "up to " : "",
               most, kTicksPerCycle, range) +
        PortName(number, *smallest) + ": the module may never see it in range");
  };
  for (std::size_t i = 1; i < flight.rows.size(); ++i) {
    const FlightRow& from = flight.rows[i - 1];
    const FlightRow& to = flight.rows[i];
    const GeoPlace a = PlaceOf(from), b = PlaceOf(to);
    // The distance covered in kTicksPerCycle seconds at the leg's average speed: 5 km over 10 s
    // gives 0.5 × kTicksPerCycle km.
    const double per_look = GreatCircleKm(a.latitude, a.longitude, b.latitude, b.longitude) *
                            kTicksPerCycle / static_cast<double>(to.time - from.time);
    if (per_look > range) {
      if (most == 0) first = i - 1;
      most = std::max(most, per_look);
    } else if (most > 0) {
      say(i - 1);
      most = 0;
    }
  }
  // A stretch still open at the last leg is reported up to the last row.
  if (most > 0) say(flight.rows.size() - 1);
  return findings;
}

}  // namespace qel::sim
