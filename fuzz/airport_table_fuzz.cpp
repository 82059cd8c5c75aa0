// Fuzzes the airport table reader with arbitrary bytes as airports.tsv, and the
// airport section of --check over them. The input is the table, then, after a
// form feed byte (0x0C), the port list the section sets beside it. A table taken
// holds four-character identifiers, sorted and unique, and IATA codes that its
// look-ups find; its nearest airport to a place is the one a search of every
// airport finds; a table refused is named with one printable line, which the
// section then shows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/base/geo.h"
#include "qelsim/ports/check.h"
#include "tool_fuzz.h"

namespace {

using namespace qel;
using namespace qel::sim;

constexpr const char* kTarget = "airport table fuzz";
const std::string kTableName = "airports.tsv";
const std::string kPortsName = "Qel.ini";
// Nearest ranks by haversine and measures as the module does; both hold a
// distance to well under a metre.
constexpr double kKmSlack = 1e-3;
// Places looked up per input: each one is also measured against every airport.
constexpr std::size_t kPlaces = 24;
// Ports set beside the table. Each port is examined on its own, and in a sparse
// table each lonely one costs eight searches of most of the grid, so a few do.
constexpr std::size_t kSectionPorts = 8;

[[noreturn]] void Fail(const std::string& what, std::string_view detail = {}) {
  fuzz::Fail(kTarget, what, detail);
}

bool Printable(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void CheckAirports(const AirportTable& table) {
  const std::vector<Airport>& airports = table.airports();
  if (airports.empty()) Fail("a table taken without an airport");
  const Airport* previous = nullptr;
  for (const Airport& a : airports) {
    const bool ident_ok =
        a.ident.size() == 4 && std::all_of(a.ident.begin(), a.ident.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    if (!ident_ok) Fail("identifier is not four letters or digits", a.ident);
    if (previous != nullptr && !(previous->ident < a.ident)) {
      Fail("identifiers not sorted and unique", previous->ident + " " + a.ident);
    }
    previous = &a;
    if (!Printable(a.name) || !Printable(a.country)) Fail("name or country not ASCII text", a.name);
    if (!(std::fabs(a.latitude) <= 90) || !(std::fabs(a.longitude) <= 180)) {
      Fail("a position off the earth", a.ident);
    }
    if (table.Find(a.ident) != &a || table.Find(Lower(a.ident)) != &a) {
      Fail("Find misses an airport", a.ident);
    }
    if (table.Find(a.ident + "X") != nullptr || table.Find(a.ident.substr(0, 3)) != nullptr) {
      Fail("Find takes an identifier of another length", a.ident);
    }
    if (a.iata.empty()) continue;
    const bool iata_ok =
        a.iata.size() == 3 &&
        std::all_of(a.iata.begin(), a.iata.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!iata_ok) Fail("IATA code is not three letters", a.ident + " " + a.iata);
    const std::vector<const Airport*> sharing = table.WithIata(a.iata);
    if (std::find(sharing.begin(), sharing.end(), &a) == sharing.end() ||
        table.WithIata(Lower(a.iata)) != sharing) {
      Fail("WithIata misses an airport", a.ident + " " + a.iata);
    }
    for (std::size_t i = 0; i < sharing.size(); ++i) {
      if (sharing[i]->iata != a.iata || (i > 0 && !(sharing[i - 1]->ident < sharing[i]->ident))) {
        Fail("WithIata gives another code, or not by identifier", a.iata);
      }
    }
  }
  if (table.Find("") != nullptr || !table.WithIata("").empty()) {
    Fail("an empty code finds an airport");
  }
}

// `first`: the airport Closest must start with, when one holds the code itself.
void CheckClosest(const AirportTable& table, std::string_view code, const Airport* first) {
  const std::vector<const Airport*> closest = table.Closest(code, 5);
  // A three-character code is an IATA code, ranked among the airports that have one.
  const std::vector<Airport>& airports = table.airports();
  const auto ranked =
      code.size() == 3
          ? static_cast<std::size_t>(std::count_if(
                airports.begin(), airports.end(), [](const Airport& a) { return !a.iata.empty(); }))
          : airports.size();
  if (closest.size() != std::min<std::size_t>(5, ranked)) Fail("Closest gives a wrong count", code);
  for (std::size_t i = 0; i < closest.size(); ++i) {
    const auto before = closest.begin() + static_cast<long>(i);
    if (closest[i] == nullptr || std::find(closest.begin(), before, closest[i]) != before ||
        (code.size() == 3 && closest[i]->iata.empty())) {
      Fail("Closest gives none, one twice, or one without a code", code);
    }
  }
  if (first != nullptr && closest.front() != first) Fail("Closest does not start with it", code);
}

void CheckNearest(const AirportTable& table, double latitude, double longitude) {
  const std::optional<NearAirport> near = table.Nearest(latitude, longitude);
  if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90) {
    if (near) Fail("a nearest airport to a place off the earth");
    return;
  }
  if (!near || near->airport == nullptr) Fail("no nearest airport");
  // Farther than a full turn, the longitude's arithmetic no longer places anything.
  if (std::fabs(longitude) > 540) return;
  double best = INFINITY;
  for (const Airport& a : table.airports()) {
    best = std::min(best, GreatCircleKm(latitude, longitude, a.latitude, a.longitude));
  }
  const double km =
      GreatCircleKm(latitude, longitude, near->airport->latitude, near->airport->longitude);
  if (!(std::fabs(near->km - km) <= kKmSlack) || !(near->km <= best + kKmSlack)) {
    char detail[200];
    std::snprintf(detail, sizeof detail, "at %.9f %.9f: %s at %.6f km, one lies %.6f km away",
                  latitude, longitude, near->airport->ident.c_str(), near->km, best);
    Fail("Nearest is not the nearest", detail);
  }
}

// Places near the table's airports (on them, across a cell's edge, a turn of
// longitude away) and the ports' own.
void CheckPlaces(const AirportTable& table, const PortListCheck& check) {
  const std::vector<Airport>& airports = table.airports();
  std::size_t places = 0;
  for (std::size_t i = 0; i < airports.size() && places < kPlaces; ++i, places += 3) {
    const Airport& a = airports[i];
    const double shift = 0.37 * static_cast<double>(i % 5) - 0.74;
    CheckNearest(table, a.latitude, a.longitude);
    CheckNearest(table, std::clamp(a.latitude + shift, -90.0, 90.0), a.longitude - 2 * shift);
    CheckNearest(table, a.latitude, a.longitude + (i % 2 == 0 ? 360 : -360));
  }
  for (std::size_t i = 0; i < check.ports.size() && i < kPlaces; ++i) {
    CheckNearest(table, check.ports[i].record.latitude, check.ports[i].record.longitude);
  }
  CheckNearest(table, 91, 0);
  CheckNearest(table, NAN, 0);
}

void CheckTheSection(const PortListCheck& check, const AirportTable& table) {
  std::ostringstream out;
  const CheckTally tally = PrintAirports(kPortsName, check, &table, "", out);
  const std::string text = out.str();
  fuzz::RequirePrintable(kTarget, text, "the airport section");
  const std::vector<std::string_view> lines = fuzz::OutputLines(kTarget, text);
  const std::size_t findings_at = 1 + check.ports.size() + 1;
  if (lines.size() < findings_at ||
      lines.front() != kPortsName + ": the known airport nearest each port") {
    Fail("the section is not a heading and a table of the ports", text);
  }
  for (std::size_t at = 1; at < findings_at; ++at) {
    if (!lines[at].starts_with("   ")) Fail("a table row missing", text);
  }
  // Each finding on a port's line, counted in what the section adds to the verdict.
  std::size_t warnings = 0, notes = 0;
  for (std::size_t at = findings_at; at < lines.size(); ++at) {
    bool of_a_port = false;
    for (const CheckedPort& port : check.ports) {
      const std::string lead = kPortsName + ":" + std::to_string(port.line) + ": ";
      if (!lines[at].starts_with(lead)) continue;
      const std::string_view kind = lines[at].substr(lead.size());
      if (kind.starts_with("warning: ")) of_a_port = true, ++warnings;
      if (kind.starts_with("note: ")) of_a_port = true, ++notes;
      if (of_a_port) break;
    }
    if (!of_a_port) Fail("a finding not on a port's line", text);
  }
  if (tally.warnings != warnings || tally.notes != notes) {
    Fail("the tally is not the findings printed", text);
  }
  if (!tally.problems.empty() && warnings == 0) Fail("problems named without a warning", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\f');
  const std::string_view table_bytes = input.substr(0, split);
  const std::string_view port_bytes =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  PortListCheck check = ExaminePortList(port_bytes);
  if (check.ports.size() > kSectionPorts) check.ports.resize(kSectionPorts);

  AirportTable table;
  std::string error;
  if (!table.Parse(table_bytes, kTableName, &error)) {
    fuzz::RequirePrintable(kTarget, error, "the table's refusal");
    if (!error.starts_with(kTableName + ":") || error.find('\n') != std::string::npos) {
      Fail("a refusal that is not one line naming the table", error);
    }
    if (!table.airports().empty()) Fail("a table refused, yet holding airports");
    if (table.Nearest(0, 0) || !table.Closest("EGLL", 5).empty() || table.Find("EGLL") ||
        !table.WithIata("LHR").empty()) {
      Fail("look-ups in a refused table find something");
    }
    std::ostringstream out;
    const CheckTally tally = PrintAirports(kPortsName, check, nullptr, error, out);
    if (out.str() !=
            kPortsName + ": the ports cannot be set beside the known airports: " + error + "\n" ||
        tally.warnings != 0 || tally.notes != 0 || !tally.problems.empty()) {
      Fail("the section without a table says otherwise", out.str());
    }
    return 0;
  }
  if (!error.empty()) Fail("a table taken with an error", error);
  CheckAirports(table);
  for (std::size_t i = 0; i < table.airports().size() && i < kPlaces; ++i) {
    const Airport& airport = table.airports()[i];
    CheckClosest(table, airport.ident, &airport);
    if (!airport.iata.empty())
      CheckClosest(table, airport.iata, table.WithIata(airport.iata).front());
  }
  for (std::size_t i = 0; i < check.ports.size() && i < kPlaces; ++i) {
    CheckClosest(table, LabelOf(check.ports[i].record), nullptr);
  }
  CheckPlaces(table, check);
  CheckTheSection(check, table);
  return 0;
}
