// Port lines from identifiers, and the ports set beside the known airports.
#include "qelsim/airports/airport_tools.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <set>

#include "config/number.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"

namespace qel::sim {

namespace {

// How many near-miss airports are offered for an identifier that names none.
constexpr std::size_t kSuggestions = 5;

// One decimal: 12.345 gives "12.3 km".
std::string Km(double km) {
  return Printf("%.1f km", km);
}

// Sentences built by appending, never `"text" + std::string&&`, which GCC 12 at -O3
// for i686 takes for an overlapping copy (-Wrestrict, a false alarm).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  // The fold appends each part in turn, left to right, to one growing string.
  std::string out;
  (out += ... += parts);
  return out;
}

// Lengths the pilot wrote, as short as they go: 25 km, 5.5 km.
std::string Short(double km) {
  // %g keeps six significant digits, so a very large length prints in exponent form.
  return Printf("%g km", km);
}

// NaN and infinities fail isfinite, so they are off the earth too.
bool OnEarth(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
         std::fabs(longitude) <= 180;
}

// The nearest airport to a place on the earth; none (a null airport) off it.
// A plain struct rather than std::optional, which GCC 12 at -O2 takes for read
// uninitialised here (-Wmaybe-uninitialized, a false alarm).
NearAirport NearestOnEarth(const AirportTable& table, double latitude, double longitude) {
  if (!OnEarth(latitude, longitude)) return {};
  // Nearest can give none; that becomes the same null airport as a position off the earth.
  std::optional<NearAirport> near = table.Nearest(latitude, longitude);
  return near.value_or(NearAirport{});
}

// A swap of latitude and longitude, sign changes, or both, as the pilot would
// write the corrected fields.
struct Fix {
  // near is left empty by Fixes and filled by BestFix.
  double latitude, longitude;
  std::string how;
  NearAirport near;
};

// Within a degree of a pole a sign means little: every longitude meets there, and
// the other pole is no likelier a place than any.
bool Polar(double latitude) {
  return std::fabs(latitude) > 89;
}

// The simplest mistakes first, so that of two equally good fixes the likelier is named.
std::vector<Fix> Fixes(double latitude, double longitude) {
  struct Change {
    bool swap;
    double lat_sign, lon_sign;
    const char* how;
  };
  // Order matters: BestFix replaces its choice only on a strictly shorter distance, so of equal
  // candidates the one listed earlier wins.
  static const Change kChanges[] = {
      {true, 1, 1, "with latitude and longitude swapped"},
      {false, -1, 1, "with the latitude's sign changed"},
      {false, 1, -1, "with the longitude's sign changed"},
      {false, -1, -1, "with both signs changed"},
      {true, -1, 1, "with latitude and longitude swapped and the latitude's sign changed"},
      {true, 1, -1, "with latitude and longitude swapped and the longitude's sign changed"},
      {true, -1, -1, "with latitude and longitude swapped and both signs changed"},
  };
  std::vector<Fix> fixes;
  for (const Change& c : kChanges) {
    // The swap uses the values as written, then the signs apply. Latitude 51.47 and longitude
    // -0.45, swapped with the latitude's sign changed, give 0.45;51.47.
    double lat = (c.swap ? longitude : latitude) * c.lat_sign;
    double lon = (c.swap ? latitude : longitude) * c.lon_sign;
    // A swap with |longitude| over 90 puts the latitude off the earth. Changing a zero's sign, or
    // swapping equal values, moves nothing, so that candidate is left out.
    if (!OnEarth(lat, lon) || (lat == latitude && lon == longitude)) continue;
    const bool signed_change = c.lat_sign < 0 || c.lon_sign < 0;
    // Sign changes are dropped when either the written or the changed latitude is polar; a plain
    // swap still counts.
    if (signed_change && (Polar(latitude) || Polar(lat))) continue;
    fixes.push_back({lat, lon, c.how, {}});
  }
  return fixes;
}

// The fix that puts the port nearest to `target` (any airport when null), if it
// comes within `within_km`.
std::optional<Fix> BestFix(const AirportTable& table, double latitude, double longitude,
                           const Airport* target, double within_km) {
  // The limit within_km is inclusive. Without a target, a candidate with no nearest airport is
  // passed over.
  std::optional<Fix> best;
  for (Fix& fix : Fixes(latitude, longitude)) {
    if (target != nullptr) {
      fix.near = {target,
                  GreatCircleKm(fix.latitude, fix.longitude, target->latitude, target->longitude)};
    } else {
      fix.near = NearestOnEarth(table, fix.latitude, fix.longitude);
      if (fix.near.airport == nullptr) continue;
    }
    if (fix.near.km <= within_km && (!best || fix.near.km < best->near.km)) best = fix;
  }
  return best;
}

// Six decimals joined by ';', the form the position takes on a port line.
std::string Position(double latitude, double longitude) {
  return Printf("%.6f;%.6f", latitude, longitude);
}

// same_airport gives "it" where the sentence has already named the airport.
std::string FixText(const Fix& fix, bool same_airport) {
  return Cat(fix.how, " (", Position(fix.latitude, fix.longitude), ") it would lie ",
             Km(fix.near.km), " from ", same_airport ? "it" : Describe(*fix.near.airport));
}

}  // namespace

// Trailing zeros go, but one digit stays after the point: 25.000000 gives "25.0", 5.500000 gives
// "5.5".
std::string Decimal(double value) {
  std::string text = Printf("%.6f", value);
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

// Items split at commas and trimmed of blanks. An item of only blanks fails, naming its 1-based
// number. Otherwise the item is kept as written; "EGLL X" passes, because X is no three- or
// four-character code.
bool SplitIdentifiers(std::string_view list, std::vector<std::string>* idents, std::string* error) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  auto alphanumeric = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // The pieces of `text` between runs of anything but letters and digits.
  auto codes = [&](std::string_view text) {
    std::vector<std::string_view> found;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at;
      while (end < text.size() && alphanumeric(text[end])) ++end;
      if (end > at) found.push_back(text.substr(at, end - at));
      // Moving at least one character each turn keeps a run of separators from stalling the loop.
      at = std::max(end, at + 1);
    }
    return found;
  };
  // On failure, idents keeps the items accepted before the bad one.
  idents->clear();
  for (std::string_view item : SplitAt(list, ',')) {
    std::size_t first = item.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
      *error =
          std::string(list) + ": identifier " + std::to_string(idents->size() + 1) + " is empty";
      return false;
    }
    item = item.substr(first, item.find_last_not_of(kBlanks) + 1 - first);
    // Codes of three or four characters apart, as "EGLL EGKK" or "EGLL;EGKK": a list
    // split otherwise than by commas.
    std::vector<std::string_view> parts = codes(item);
    if (parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), [](std::string_view p) {
          return p.size() == 3 || p.size() == 4;
        })) {
      std::string meant;
      // The suggested list joins the codes of the whole list, not just this item: "EGLL EGKK,LHR"
      // suggests "EGLL,EGKK,LHR".
      for (std::string_view part : codes(list)) {
        if (!meant.empty()) meant += ',';
        meant += part;
      }
      *error = Cat(std::string(list), ": ", Quoted(item), " holds ", std::to_string(parts.size()),
                   " identifiers: separate them with commas (", meant, ")");
      return false;
    }
    idents->emplace_back(item);
  }
  return true;
}

// airports gets one entry per identifier, null where none resolved, so its indexes match idents.
// Messages gather in error, one per line, and the result is true only when there are none.
bool ResolveAirports(const AirportTable& table, const std::vector<std::string>& idents,
                     std::string_view lead, std::vector<const Airport*>* airports,
                     std::string* error) {
  airports->clear();
  error->clear();
  auto say = [&](const std::string& ident, std::string_view what) {
    if (!error->empty()) *error += '\n';
    *error += lead;
    *error += Quoted(ident);
    *error += what;
  };
  for (const std::string& ident : idents) {
    // Exactly three characters are read as an IATA code; anything else as an airport identifier.
    const bool iata = ident.size() == 3;
    const Airport* airport = nullptr;
    if (iata) {
      std::vector<const Airport*> named = table.WithIata(ident);
      if (named.size() == 1) airport = named.front();
      if (named.size() > 1) {
        say(ident, Cat(" is the IATA code of ", std::to_string(named.size()),
                       " airports, so it is not taken: give the identifier of one of them"));
        for (const Airport* each : named) *error += Cat("\n  ", Describe(*each));
        // An ambiguous code still takes its place as null. continue skips the unknown-code
        // message, since its holders are already listed.
        airports->push_back(nullptr);
        continue;
      }
    } else {
      airport = table.Find(ident);
    }
    airports->push_back(airport);
    if (airport != nullptr) continue;
    say(ident, iata ? " is not a known IATA code; the closest known:"
                    : " is not a known airport identifier; the closest known:");
    for (const Airport* close : table.Closest(ident, kSuggestions)) {
      *error += "\n  ";
      // A close match for an IATA code is shown with its own IATA code first.
      if (iata) *error += Cat(close->iata, ": ");
      *error += Describe(*close);
    }
  }
  return error->empty();
}

Outcome<std::vector<const Airport*>> AirportsNamed(const AirportTable& table,
                                                   std::string_view option, std::string_view list,
                                                   bool each_once) {
  std::vector<std::string> idents;
  std::vector<const Airport*> airports;
  std::string error;
  // Three stages, each able to refuse: split, resolve and, when asked, the once-each rule.
  if (!SplitIdentifiers(list, &idents, &error)) return Refused(std::string(option) + " " + error);
  // Every line starts as qelsim starts its lines on the error stream; the first
  // one's start is main's to write.
  const std::string lead = "qelsim: " + std::string(option) + ": ";
  // Each message line starts with lead; only the first line loses "qelsim: ", which main writes,
  // so later lines keep it.
  if (!ResolveAirports(table, idents, lead, &airports, &error))
    return Refused(error.substr(std::string_view("qelsim: ").size()));
  if (each_once && !EachAirportOnce(idents, airports, lead, &error))
    return Refused(error.substr(std::string_view("qelsim: ").size()));
  return airports;
}

// For the first index holding a given airport, every later index with the same pointer is
// gathered. The said set reports each airport once; unresolved nulls are never reported.
bool EachAirportOnce(const std::vector<std::string>& idents,
                     const std::vector<const Airport*>& airports, std::string_view lead,
                     std::string* error) {
  error->clear();
  std::set<const Airport*> said;
  for (std::size_t i = 0; i < airports.size(); ++i) {
    std::vector<std::size_t> at;
    for (std::size_t k = i; k < airports.size(); ++k) {
      if (airports[k] == airports[i]) at.push_back(k);
    }
    // "EGLL", "LHR", "EGLL" resolving alike at 0, 1 and 2 gives "EGLL, LHR and EGLL (identifiers
    // 1, 2 and 3) all name ...". Index 1 finds the airport already said.
    if (airports[i] == nullptr || at.size() < 2 || !said.insert(airports[i]).second) continue;
    std::string names, numbers;
    for (std::size_t n = 0; n < at.size(); ++n) {
      // "" before the first name, " and " before the last, ", " between the others.
      const char* gap = n == 0 ? "" : n + 1 == at.size() ? " and " : ", ";
      names += Cat(gap, idents[at[n]]);
      numbers += Cat(gap, std::to_string(at[n] + 1));
    }
    if (!error->empty()) *error += '\n';
    *error += Cat(lead, names, " (identifiers ", numbers, ")", at.size() == 2 ? " both" : " all",
                  " name ", Describe(*airports[i]), ": a port list holds each airport once");
  }
  return error->empty();
}

// Fields in the port file's order: latitude;longitude;threshold;range;identifier.
std::string PortLine(const Airport& airport, double threshold_km, double range_km) {
  return Position(airport.latitude, airport.longitude) + ";" + Decimal(threshold_km) + ";" +
         Decimal(range_km) + ";" + airport.ident;
}

std::vector<std::string> PortLineWarnings(double threshold_km, double range_km) {
  // As the module will hold them: read back from the line's text, in single precision.
  auto held = [](double value) {
    std::string text = Decimal(value);
    return static_cast<float>(ParseNumber(text.data(), text.data() + text.size()));
  };
  std::vector<std::string> warnings;
  for (std::string warning :
       {ThresholdOnStepWarning(held(threshold_km)), SmallRangeWarning(held(range_km))}) {
    // Threshold's warning first, then range's; an empty string means no warning.
    if (!warning.empty()) warnings.push_back(std::move(warning));
  }
  return warnings;
}

namespace {

// The known airport nearest each port, as the section's table and findings both use it.
std::vector<NearAirport> NearestToEachPort(const PortListCheck& check, const AirportTable& table) {
  // One entry per port in the ports' order, so index i serves port i+1; a null airport marks a
  // port off the earth.
  std::vector<NearAirport> nearest;
  nearest.reserve(check.ports.size());
  for (const CheckedPort& port : check.ports) {
    nearest.push_back(NearestOnEarth(table, port.record.latitude, port.record.longitude));
  }
  return nearest;
}

std::vector<AirportFinding> ExamineAirports(const PortListCheck& check, const AirportTable& table,
                                            const std::vector<NearAirport>& nearest_to) {
  std::vector<AirportFinding> findings;
  for (std::size_t i = 0; i < check.ports.size(); ++i) {
    const CheckedPort& port = check.ports[i];
    // Comment ports get no airport findings.
    if (port.comment) continue;
    const PortRecord& record = port.record;
    const double lat = record.latitude, lon = record.longitude;
    const std::string name = PortName(i + 1, record);
    auto say = [&](AirportProblem problem, std::string text, const Airport* airport) {
      findings.push_back({port.line, std::move(text), i + 1, problem, airport});
    };
    // A misplaced comma gets only this note, and only when both positions have a nearest airport;
    // then the port is done.
    if (port.comma_misplaced) {
      // The comma warning says the port is misplaced; here, where it lands and
      // where it was meant to be.
      const NearAirport& landed = nearest_to[i];
      const NearAirport meant = NearestOnEarth(table, port.meant_latitude, port.meant_longitude);
      if (landed.airport != nullptr && meant.airport != nullptr) {
        say(AirportProblem::kNone,
            Cat("the decimal commas put ", name, " at ", Position(lat, lon), ", ", Km(landed.km),
                " from the nearest known airport, ", Describe(*landed.airport),
                "; with decimal points it would lie ", Km(meant.km), " from ",
                Describe(*meant.airport)),
            meant.airport);
      }
      continue;
    }
    if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
    const NearAirport& nearest = nearest_to[i];

    // "Heathrow" cut to "Heat" names no airport: only what the pilot wrote does.
    const Airport* named = port.label_cut ? nullptr : table.Find(LabelOf(record));
    double range = record.range;
    // A NaN range fails isfinite, so kLabelSlackKm alone applies.
    double slack = std::isfinite(range) ? std::max(range, kLabelSlackKm) : kLabelSlackKm;
    std::optional<Fix> label_fix;
    if (named != nullptr) {
      double km = GreatCircleKm(lat, lon, named->latitude, named->longitude);
      // A position off the earth is always far from the named airport, whatever km came out.
      if (!OnEarth(lat, lon) || km > slack) {
        std::string text = name;
        if (OnEarth(lat, lon)) {
          text += Cat(" lies ", Km(km), " from ", Describe(*named),
                      ", the airport its label names, farther than ");
          // When the range sets the slack, the text names the range; otherwise the fixed
          // allowance.
          text += range > kLabelSlackKm ? Cat("its range of ", Short(range))
                                        : Cat("the ", Short(kLabelSlackKm), " allowed");
        } else {
          text += Cat(" is off the earth, far from ", Describe(*named),
                      ", the airport its label names");
        }
        // Corrections are sought within the same slack of the named airport, and FixText calls it
        // "it".
        label_fix = BestFix(table, lat, lon, named, slack);
        if (label_fix) {
          text += "; ";
          text += FixText(*label_fix, true);
        } else {
          // Without a correction, a different nearest airport inside the slack is offered as the
          // port's likely place.
          if (nearest.airport != nullptr && nearest.airport != named && nearest.km <= slack) {
            text += Cat("; it lies ", Km(nearest.km), " from ", Describe(*nearest.airport));
          }
          text += ": is the label or the position wrong?";
        }
        say(AirportProblem::kFarFromLabel, text, named);
      }
    }
    // Lonely: no nearest airport, or one farther than kLonelyKm. A correction may then reach any
    // airport within kLabelSlackKm.
    if (nearest.airport == nullptr || nearest.km > kLonelyKm) {
      std::optional<Fix> fix = BestFix(table, lat, lon, nullptr, kLabelSlackKm);
      // Said once: the label's line already gave this very fix.
      if (label_fix && fix && fix->near.airport == named) continue;
      std::string text = Cat("no known airport lies within ", Short(kLonelyKm), " of ", name);
      if (nearest.airport != nullptr) {
        text +=
            Cat(" (the nearest is ", Describe(*nearest.airport), ", ", Km(nearest.km), " away)");
      } else {
        text += Cat(", whose position ", Position(lat, lon), " is off the earth");
      }
      if (fix) {
        text += ": is a sign wrong, or latitude and longitude swapped? ";
        text += FixText(*fix, false);
        // The airport the correction reaches is recorded; without one, the nearest, which may be
        // null.
        say(AirportProblem::kSwapOrSign, text, fix->near.airport);
      } else {
        // A grass strip may lie that far from the table's medium and large airports.
        if (nearest.airport != nullptr) text += ": the table holds only medium and large airports";
        say(AirportProblem::kNone, text, nearest.airport);
      }
    }
  }
  return findings;
}

}  // namespace

AirportSection ExamineAirportSection(const PortListCheck& check, const AirportTable* table,
                                     const std::string& table_error) {
  AirportSection section;
  // Without a table the section holds only the error: no rows, findings or tally.
  if (table == nullptr) {
    section.table_error = table_error;
    return section;
  }
  section.have_table = true;
  section.nearest = NearestToEachPort(check, *table);
  section.findings = ExamineAirports(check, *table, section.nearest);
  CheckTally& tally = section.tally;
  // A port the module's findings already call misplaced is named there, not again.
  std::set<std::size_t> named(check.misplaced.begin(), check.misplaced.end());
  std::set<std::size_t> far, swapped;
  for (const AirportFinding& f : section.findings) {
    // Every finding is tallied as a warning or note, misplaced ports included; the set below only
    // keeps them out of the problem sentences.
    ++(f.warning() ? tally.warnings : tally.notes);
    if (named.count(f.port) != 0) continue;
    if (f.problem == AirportProblem::kFarFromLabel) far.insert(f.port);
    if (f.problem == AirportProblem::kSwapOrSign) swapped.insert(f.port);
  }
  // A port in both sets counts as far only. Far ports 2 and 5, swapped ports 5 and 7, give "2
  // ports far ..." and "1 port that a swap ...".
  for (std::size_t port : far) swapped.erase(port);
  if (!far.empty()) {
    tally.problems.push_back(
        far.size() == 1
            ? std::string("1 port far from the airport its label names")
            : Cat(std::to_string(far.size()), " ports far from the airports their labels name"));
  }
  if (!swapped.empty()) {
    tally.problems.push_back(
        swapped.size() == 1
            ? std::string("1 port that a swap or sign change would put on an airport")
            : Cat(std::to_string(swapped.size()),
                  " ports that a swap or sign change would put on airports"));
  }
  return section;
}

std::string AirportSectionText(const std::string& path, const PortListCheck& check,
                               const AirportSection& section) {
  if (!section.have_table) {
    return Cat(path, ": the ports cannot be set beside the known airports: ", section.table_error,
               "\n");
  }
  std::string out = Cat(path, ": the known airport nearest each port\n");
  std::vector<std::vector<std::string>> rows;
  // A header row plus one row per port.
  rows.push_back({"port", "line", "label", "nearest", "km", "airport"});
  for (std::size_t i = 0; i < check.ports.size(); ++i) {
    const PortRecord& r = check.ports[i].record;
    std::vector<std::string> row = {std::to_string(i + 1), std::to_string(check.ports[i].line),
                                    Quoted(LabelOf(r))};
    const NearAirport& near = section.nearest[i];
    if (near.airport != nullptr) {
      row.insert(row.end(), {near.airport->ident, Printf("%.1f", near.km),
                             Cat(near.airport->name, " (", near.airport->country, ")")});
    } else {
      row.insert(row.end(), {"-", "-", "the port is off the earth"});
    }
    rows.push_back(std::move(row));
  }
  // Words read from the left, numbers line up on the right.
  out += AlignedRows(rows, {2, 3, 5});
  for (const AirportFinding& f : section.findings) {
    // Findings follow the table in port order, a port's label finding before its lonely one.
    out += FindingLine(path, f.line, f.warning(), f.text);
    out += "\n";
  }
  return out;
}

std::vector<AirportFinding> ExamineAirports(const PortListCheck& check, const AirportTable& table) {
  // For callers without the nearest list: it is worked out here first.
  return ExamineAirports(check, table, NearestToEachPort(check, table));
}

CheckTally PrintAirports(const std::string& path, const PortListCheck& check,
                         const AirportTable* table, const std::string& table_error,
                         std::ostream& out) {
  AirportSection section = ExamineAirportSection(check, table, table_error);
  out << AirportSectionText(path, check, section);
  // The tally goes back so the caller can weigh this section in its verdict.
  return section.tally;
}

PortListReport CheckPortListFile(const std::string& path, const AirportTable* table,
                                 const std::string& table_error) {
  PortListReport report;
  report.path = path;
  std::string bytes;
  // An unreadable file gets a verdict and its read error, but no check and no section.
  if (!ReadWholeFile(path, &bytes, &report.read_error)) {
    report.verdict = UnreadableVerdict();
    return report;
  }
  report.check = ExaminePortList(bytes);
  std::vector<CheckTally> sections;
  // A file with no port line gets no airport section, and its verdict weighs no section tally.
  if (!report.check.ports.empty()) {
    report.airports = ExamineAirportSection(report.check, table, table_error);
    sections.push_back(report.airports->tally);
  }
  report.verdict = DecideCheck(report.check, sections);
  return report;
}

std::string PortListReportText(const PortListReport& report) {
  // A read error prints first, then the verdict line.
  if (!report.read_error.empty()) {
    return Cat(report.read_error, "\n", report.path, ": ", report.verdict.Sentence(), "\n");
  }
  std::string out = PortListText(report.path, report.check);
  if (report.airports) out += AirportSectionText(report.path, report.check, *report.airports);
  // The verdict is always the last line, after the port list and any airport section.
  return Cat(out, report.path, ": ", report.verdict.Sentence(), "\n");
}

int CheckPortListBesideAirports(const std::string& path, const AirportTable* table,
                                const std::string& table_error, std::ostream& out) {
  PortListReport report = CheckPortListFile(path, table, table_error);
  out << PortListReportText(report);
  // The verdict's status is what the caller returns as its exit status.
  return report.verdict.status;
}

}  // namespace qel::sim
