// The airport table: strict reading, so that a damaged copy is named with its line
// instead of putting ports in the wrong place, and a one-degree grid for the nearest
// airport, searched outward until no unvisited cell can hold a nearer one.
#include "qelsim/airports/airports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

#include "light/evaluation.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"

namespace qel::sim {

namespace {

// One-degree cells: 180 bands of latitude from the south pole and 360 columns of longitude from
// -180, 64,800 cells in all, each addressed as band * kColumns + column.
constexpr int kBands = 180;
constexpr int kColumns = 360;

// Only ASCII letters change, whatever the locale, so identifiers and codes compare the same
// wherever qelsim runs.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

// Only bytes 0x20 to 0x7E pass, so a tab, a control byte or any byte of a multibyte character
// fails, whether char is signed or not.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Half the versine: the haversine of an angle in radians.
double Hav(double angle) {
  double s = std::sin(angle / 2);
  return s * s;
}

// The haversine of the central angle between two places; monotonic in their distance.
double CentralHav(double lat1, double lon1, double lat2, double lon2) {
  // The haversine formula without its arcsine: candidates can be compared on this value alone, 0
  // for the same place and 1 for the antipode.
  double phi1 = lat1 * kRadiansPerDegree, phi2 = lat2 * kRadiansPerDegree;
  return Hav(phi2 - phi1) +
         std::cos(phi1) * std::cos(phi2) * Hav((lon2 - lon1) * kRadiansPerDegree);
}

// Example: latitude 51.47 gives floor(141.47), band 141; latitude 90 would give 180, so the clamp
// puts the north pole into the top band, 179.
int BandOf(double latitude) {
  return std::clamp(static_cast<int>(std::floor(latitude + 90)), 0, kBands - 1);
}

// Example: 190 wraps to -170, column 10, and -0.46 gives column 179. For 180 the remainder is
// exactly 180, and the modulo folds its 360 onto column 0 beside -180.
int ColumnOf(double longitude) {
  double east = std::remainder(longitude, 360.0);  // -180..180
  return std::clamp(static_cast<int>(std::floor(east + 180)), 0, kColumns) % kColumns;
}

// Edit distance with adjacent transpositions, the commonest slip in typing a code.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b: EGLL to EGLX
  // is 1.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of two adjacent characters costs one edit instead of two, so EGLL to GELL is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Counts equal characters from the start: EGLX and EGLL share 3.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

std::string Describe(const Airport& airport) {
  std::string text = airport.ident;
  text += ' ';
  text += airport.name;
  text += " (";
  text += airport.country;
  text += ')';
  return text;
}

bool AirportTable::Parse(std::string_view bytes, const std::string& name, std::string* error) {
  // The list and the IATA index are emptied here and again on any refusal, so after a failure the
  // list is empty and Nearest returns nothing.
  airports_.clear();
  by_iata_.clear();
  // Each identifier's first line, so that a repeat is refused naming both lines.
  std::map<std::string, int, std::less<>> seen;  // identifier -> line
  int line_number = 0;
  // The refusal quotes fields as written: escaped, so that no byte of them reaches
  // the terminal as a control.
  auto fail = [&](const std::string& what) {
    *error = name + ":" + std::to_string(line_number) + ": " + EscapeText(what);
    airports_.clear();
    by_iata_.clear();
    return false;
  };
  for (const TextLine& each : SplitLines(bytes)) {
    line_number = each.number;
    std::string_view line = each.text;
    if (line.empty() || line.front() == '#') continue;
    std::array<std::string_view, 6> field;
    std::size_t count = 0;
    // count counts tabs. Fields past the sixth are not stored but still counted, so the message
    // gives the real number. At the last field tab is npos, so substr takes the rest of the line.
    for (std::size_t from = 0;; ++count) {
      std::size_t tab = line.find('\t', from);
      if (count < field.size()) field[count] = line.substr(from, tab - from);
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    // ++count turns tabs into fields: five tabs make six.
    if (++count != field.size())
      return fail(
          "expected 6 fields separated by tabs (identifier, IATA code, name, country, latitude, "
          "longitude), found " +
          std::to_string(count));
    // Upper-cased before both the check and the duplicate test, so egll and EGLL are one
    // identifier; the refusal quotes the field as written.
    std::string ident = UpperCase(field[0]);
    if (ident.size() != 4 || !std::all_of(ident.begin(), ident.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }))
      return fail("identifier '" + std::string(field[0]) + "' is not four letters or digits");
    std::string iata = UpperCase(field[1]);
    // An empty IATA field is allowed and means none; such airports never enter by_iata_.
    if (!iata.empty() && (iata.size() != 3 || !std::all_of(iata.begin(), iata.end(), [](char c) {
                            return c >= 'A' && c <= 'Z';
                          })))
      return fail("IATA code '" + std::string(field[1]) + "' is not three letters or empty");
    if (field[2].empty() || !Printable(field[2]))
      return fail("the name is empty or not ASCII text");
    if (field[3].empty() || !Printable(field[3]))
      return fail("the country is empty or not ASCII text");
    // Latitude and longitude stay zero until ParseDecimal sets them below.
    Airport airport{ident, std::string(field[2]), std::string(field[3]), 0, 0, iata};
    if (!ParseDecimal(field[4], -90, 90, &airport.latitude))
      return fail("latitude '" + std::string(field[4]) + "' is not a number from -90 to 90");
    if (!ParseDecimal(field[5], -180, 180, &airport.longitude))
      return fail("longitude '" + std::string(field[5]) + "' is not a number from -180 to 180");
    // Tested after every field, so a line with a bad field and a repeated identifier is refused
    // for the field.
    if (auto [at, added] = seen.emplace(ident, line_number); !added)
      return fail("identifier " + ident + " again (first on line " + std::to_string(at->second) +
                  ")");
    airports_.push_back(std::move(airport));
  }
  // With no line to blame, the message names only the file.
  if (airports_.empty()) {
    *error = name + ": holds no airport";
    return false;
  }
  // Find's binary search needs this order; identifiers are unique by now, so the order is total.
  std::sort(airports_.begin(), airports_.end(),
            [](const Airport& a, const Airport& b) { return a.ident < b.ident; });
  // by_iata_ holds indexes into the sorted list, so it is built only after the sort.
  by_iata_.clear();
  for (std::size_t i = 0; i < airports_.size(); ++i) {
    if (!airports_[i].iata.empty()) by_iata_.push_back(static_cast<std::uint32_t>(i));
  }
  // Stable: airports sharing a code stay in identifier order.
  std::stable_sort(by_iata_.begin(), by_iata_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return airports_[a].iata < airports_[b].iata;
  });
  // The grid also stores indexes into the sorted list and must follow the sort.
  BuildGrid();
  return true;
}

bool AirportTable::Load(const std::string& path, std::string* error) {
  std::string bytes;
  return ReadWholeFile(path, &bytes, error) && Parse(bytes, path, error);
}

// A counting sort. Each cell's count goes into the slot after it, a running sum turns the counts
// into start offsets, then each airport goes to its cell's cursor. Example: counts 2, 0 and 1 for
// cells 0 to 2 give offsets 0, 2, 2, 3. Airports land in index order, so by identifier within a
// cell.
void AirportTable::BuildGrid() {
  std::vector<std::uint32_t> cell_of(airports_.size());
  cell_start_.assign(kBands * kColumns + 1, 0);
  for (std::size_t i = 0; i < airports_.size(); ++i) {
    cell_of[i] = static_cast<std::uint32_t>(BandOf(airports_[i].latitude) * kColumns +
                                            ColumnOf(airports_[i].longitude));
    ++cell_start_[cell_of[i] + 1];
  }
  for (std::size_t c = 1; c < cell_start_.size(); ++c) cell_start_[c] += cell_start_[c - 1];
  cell_airports_.assign(airports_.size(), 0);
  std::vector<std::uint32_t> next(cell_start_.begin(), cell_start_.end() - 1);
  for (std::size_t i = 0; i < airports_.size(); ++i)
    cell_airports_[next[cell_of[i]]++] = static_cast<std::uint32_t>(i);
}

// A binary search of the sorted list; a key that is not four characters finds nothing. The pointer
// lasts until the next Parse or Load empties the list.
const Airport* AirportTable::Find(std::string_view ident) const {
  std::string key = UpperCase(ident);
  auto at = std::lower_bound(airports_.begin(), airports_.end(), key,
                             [](const Airport& a, const std::string& k) { return a.ident < k; });
  return at != airports_.end() && at->ident == key ? &*at : nullptr;
}

std::vector<const Airport*> AirportTable::WithIata(std::string_view code) const {
  std::string key = UpperCase(code);
  std::vector<const Airport*> found;
  // An empty code names no airport.
  if (key.empty()) return found;
  // lower_bound finds the first index with the code, and the loop takes the run of equal codes
  // after it.
  auto at = std::lower_bound(
      by_iata_.begin(), by_iata_.end(), key,
      [this](std::uint32_t i, const std::string& k) { return airports_[i].iata < k; });
  for (; at != by_iata_.end() && airports_[*at].iata == key; ++at) found.push_back(&airports_[*at]);
  return found;
}

std::vector<const Airport*> AirportTable::Closest(std::string_view code, std::size_t count) const {
  std::string key = UpperCase(code);
  // Three characters rank IATA codes and skip airports without one; any other length ranks
  // identifiers.
  const bool by_iata = key.size() == 3;
  std::vector<std::tuple<std::size_t, std::size_t, const Airport*>> ranked;
  ranked.reserve(airports_.size());
  for (const Airport& a : airports_) {
    const std::string& known = by_iata ? a.iata : a.ident;
    if (known.empty()) continue;
    // Equally close by edits, the one sharing more of the start wins: identifiers are
    // regional from the left, so EGLX is more likely EGLL than AGLX.
    ranked.emplace_back(EditDistance(key, known), known.size() - CommonPrefix(key, known), &a);
  }
  // A count beyond the candidates gives them all; zero gives none.
  count = std::min(count, ranked.size());
  // Ties on both distances fall to the code, then the identifier, so equal candidates always come
  // in the same order.
  std::partial_sort(
      ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count), ranked.end(),
      [by_iata](const auto& a, const auto& b) {
        const Airport& x = *std::get<2>(a);
        const Airport& y = *std::get<2>(b);
        return std::tie(std::get<0>(a), std::get<1>(a), by_iata ? x.iata : x.ident, x.ident) <
               std::tie(std::get<0>(b), std::get<1>(b), by_iata ? y.iata : y.ident, y.ident);
      });
  std::vector<const Airport*> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(std::get<2>(ranked[i]));
  return out;
}

std::optional<NearAirport> AirportTable::Nearest(double latitude, double longitude) const {
  // Longitude is not range checked: ColumnOf wraps it and the trigonometry is periodic.
  if (airports_.empty() || !std::isfinite(latitude) || !std::isfinite(longitude) ||
      std::fabs(latitude) > 90)
    return std::nullopt;
  const int band0 = BandOf(latitude), column0 = ColumnOf(longitude);
  const double cos_query = std::cos(latitude * kRadiansPerDegree);
  // Starting at infinity, no bound prunes until the first airport is found, so a table that is not
  // empty always yields one.
  double best_h = std::numeric_limits<double>::infinity();
  std::size_t best = 0;
  auto visit = [&](int band, int column) {
    std::size_t cell = static_cast<std::size_t>(band * kColumns + column);
    for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
      std::uint32_t i = cell_airports_[k];
      double h = CentralHav(latitude, longitude, airports_[i].latitude, airports_[i].longitude);
      // Equal haversines keep the lower index, the earlier identifier, so the answer does not
      // depend on the order the cells are visited in.
      if (h < best_h || (h == best_h && i < best)) best_h = h, best = i;
    }
  };
  // Bands outward from the query's; within a band, columns outward both ways. The
  // bounds below are haversines no airport in the cells not yet visited can undercut.
  for (int offset = 0; offset < kBands; ++offset) {
    bool any_band = false;
    for (int band : {band0 - offset, band0 + offset}) {
      // At offset 0 both candidates are the query's band, visited once.
      if (band < 0 || band >= kBands || (offset == 0 && band != band0)) continue;
      double south = band - 90.0, north = south + 1;
      // Degrees from the query to the band's nearer edge, 0 inside it: 51.47 against band 139 (49
      // to 50) gives 1.47.
      double lat_gap = latitude < south   ? south - latitude
                       : latitude > north ? latitude - north
                                          : 0.0;
      double h_lat = Hav(lat_gap * kRadiansPerDegree);
      // h_lat is a lower bound for every airport in the band.
      if (h_lat > best_h) continue;
      any_band = true;
      // On one band, cos is smallest at the edge farther from the equator, so this factor never
      // overstates how far a place is.
      double cos_band =
          std::min(std::cos(south * kRadiansPerDegree), std::cos(north * kRadiansPerDegree));
      for (int step = 0; step <= kColumns / 2; ++step) {
        // The query may lie anywhere in its own column, so the column `step` away can be as close
        // as step - 1 degrees of longitude.
        double lon_gap = std::max(0, step - 1);
        // The bound grows with step up to 180 degrees, so once it passes the best, no farther
        // column of this band can win.
        if (h_lat + cos_query * cos_band * Hav(lon_gap * kRadiansPerDegree) > best_h) break;
        visit(band, (column0 + step) % kColumns);
        // At step 180 both directions reach the same column, so it is visited once.
        if (step != 0 && step != kColumns / 2) visit(band, (column0 - step + kColumns) % kColumns);
      }
    }
    // When neither band at this offset could hold a nearer airport, bands farther out have wider
    // gaps and cannot either.
    if (!any_band && offset > 0) break;
  }
  // Ranked by haversines, whose bounds prune the search; measured as the module measures.
  const Airport& nearest = airports_[best];
  return NearAirport{&nearest,
                     GreatCircleKm(latitude, longitude, nearest.latitude, nearest.longitude)};
}

}  // namespace qel::sim
