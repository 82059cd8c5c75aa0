// Port list checking: the module's own line cursor, split and record making for
// what the ports become, and a look at the raw bytes for what the text-mode rules hide.
#include "qelsim/ports/check.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>

#include "common/log_lines.h"
#include "common/text_file.h"
#include "config/number.h"
#include "light/evaluation.h"
#include "os/os_calls.h"
#include "qelsim/base/files.h"
#include "qelsim/base/geo.h"
#include "qelsim/base/text.h"

namespace qel::sim {

namespace {

// ExamineBytes warns when the part the module reads starts with these three bytes.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Everything from the first such byte onward is treated as unread by the module.
constexpr char kEndOfFile = '\x1A';
// Indexed by field number 0 to 3; the label, field 4, has no entry because it is never parsed as a
// number.
const char* const kFieldNames[4] = {"latitude", "longitude", "threshold", "range"};

// The white space the number reading skips; around a number it changes nothing.
bool IsSpace(char c) {
  // The range '\t' through '\r' covers tab, LF, VT, FF and CR, the C locale's isspace set.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Empty text counts as blank.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsSpace);
}

// Six decimals, as the module's log prints the ports; huge values would run to
// hundreds of digits that way.
std::string Number(double value) {
  // "%f" prints six decimals; infinities, NaN and magnitudes of 1e9 or more fall back to "%g",
  // e.g. 1e12 prints as "1e+12".
  if (std::isfinite(value) && std::fabs(value) < 1e9) return Printf("%f", value);
  return Printf("%g", value);
}

// Short numbers for sentences: 30 km, not 30.000000 km.
std::string Short(double value) {
  return Printf("%g", value);
}

std::string Miles(int miles) {
  return Count(static_cast<std::size_t>(miles), "mile", "miles");
}

// The module's visibility at `miles` whole miles, in km, as it computes it.
double StepKm(int miles) {
  // The product is taken in unsigned 32-bit whole metres before dividing, so each step is a whole
  // number of metres in km.
  return static_cast<double>(static_cast<std::uint32_t>(miles) * kMetresPerMile) / 1000.0;
}

// A field holds a number when ParseNumber consumed at least one character; a stop left at the
// start means nothing numeric was read.
bool HoldsNumber(std::string_view field) {
  const char* stop = nullptr;
  ParseNumber(field.data(), field.data() + field.size(), &stop);
  return stop != field.data();
}

// Only ASCII letters count.
bool HoldsLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// A line the pilot meant as a comment or a header: its latitude holds no number,
// and it starts as comments do in the usual file formats, or holds words where all
// four numbers go.
bool LooksLikeCommentOrHeader(std::string_view line, const PortFields& fields) {
  // A readable latitude rules the line out at once, whatever it starts with.
  if (HoldsNumber(fields.field[0])) return false;
  std::size_t first = line.find_first_not_of(" \t");
  // Leading spaces and tabs are skipped; an all-blank line leaves empty text, which matches no
  // mark.
  std::string_view text = line.substr(first == std::string_view::npos ? line.size() : first);
  for (std::string_view mark : {"#", "//", "/*", "--", "!", "'"}) {
    if (text.starts_with(mark)) return true;
  }
  // Only "REM" or "rem" followed by white space counts, so "REMARK;..." stays a port line.
  if (text.size() > 3 && (text.substr(0, 3) == "REM" || text.substr(0, 3) == "rem") &&
      IsSpace(text[3]))
    return true;
  // An INI file's comment: the latitude is empty, and words follow where the longitude goes.
  if (text.starts_with(';') && !HoldsNumber(fields.field[1]) && HoldsLetter(line)) return true;
  // The header case: no field holds a number and at least one holds a letter, e.g.
  // "lat;lon;thr;rng;name" is a header, while "; ; ; ;" is not.
  bool words = false;
  for (int f = 0; f < 4; ++f) {
    if (HoldsNumber(fields.field[f])) return false;
    words = words || HoldsLetter(fields.field[f]);
  }
  return words;
}

// Collects findings and checked ports into the PortListCheck it is given and keeps a reference to
// it, so that check must outlive the examiner. ExamineLines must run before ExamineAcrossPorts,
// which reads the ports it pushed.
class Examiner {
 public:
  explicit Examiner(PortListCheck* check) : check_(*check) {}

  // Warn and Note differ only in the warning flag, which is what Status and the tallies count.
  void Warn(int line, std::string text, FindingKind kind = FindingKind::kRead) {
    check_.findings.push_back({line, true, std::move(text), kind});
  }
  void Note(int line, std::string text, FindingKind kind = FindingKind::kRead) {
    check_.findings.push_back({line, false, std::move(text), kind});
  }

  // What the text-mode rules and the C-string view of a line do to the bytes.
  void ExamineBytes(std::string_view bytes) {
    // With no end byte, find gives npos and substr keeps the whole text.
    std::size_t end = bytes.find(kEndOfFile);
    std::string_view read = bytes.substr(0, end);
    if (read.starts_with(kUtf8Mark)) {
      Warn(1,
           "the file starts with a UTF-8 byte order mark: the module reads its three bytes as "
           "part of the first field; save the file as ANSI or plain ASCII");
    }
    // Split as the line cursor cuts them, so that line k here is the cursor's line k;
    // a CR off the end of a last line without LF is a lone CR, kept.
    int lf_alone_first = 0;
    // lf_alone_first is set only when the post-increment reads zero, so it holds the first such
    // line.
    std::size_t lf_alone = 0;
    for (const TextLine& raw : SplitLines(read)) {
      const int number = raw.number;
      std::string_view line = raw.text;
      // When that flag is set on an unended last line, widening the view by one byte puts the
      // trailing CR back in, so the search below sees it.
      if (!raw.ended && raw.crlf) line = std::string_view(line.data(), line.size() + 1);
      // A line ended without CR LF ended in LF alone.
      if (raw.ended && !raw.crlf && lf_alone++ == 0) lf_alone_first = number;
      std::size_t cr = line.find('\r');
      if (cr != std::string_view::npos) {
        // One warning per line, placed at the first CR's 1-based column, with the count in the
        // text.
        std::size_t crs = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\r'));
        Warn(number, (crs == 1 ? std::string("holds a carriage return without a line feed")
                               : "holds " + std::to_string(crs) +
                                     " carriage returns without a line feed, the first") +
                         " at column " + std::to_string(cr + 1) +
                         ": the module keeps each as a character of the line, so lines ended "
                         "by CR alone run together into one");
      }
      // Only the first NUL is reported; the quoted rest is everything after it on that line.
      std::size_t nul = line.find('\0');
      if (nul != std::string_view::npos) {
        Warn(number, "holds a NUL byte at column " + std::to_string(nul + 1) +
                         ": the module reads the line only as far as that and never sees " +
                         Quoted(line.substr(nul + 1)));
      }
    }
    // One warning for the whole file, at the first such line, e.g. three such lines give "(3 lines
    // in all)".
    if (lf_alone > 0) {
      Warn(lf_alone_first,
           "ends in LF alone, not CR LF" +
               (lf_alone > 1 ? " (" + Count(lf_alone, "line", "lines") + " in all)"
                             : std::string()) +
               ": the module reads both alike, but this is not a Windows text file and "
               "older Windows editors show such lines run together");
    }
    // Nothing is said when only white space follows the end byte.
    if (end != std::string_view::npos && !IsBlank(bytes.substr(end + 1))) {
      std::size_t line_start = read.rfind('\n');
      line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
      std::string_view after = bytes.substr(end + 1);
      Warn(1 + static_cast<int>(std::count(read.begin(), read.end(), '\n')),
           "a 0x1A byte at column " + std::to_string(end - line_start + 1) +
               " ends the file for the module: the " + Count(after.size(), "byte", "bytes") +
               " after it (" +
               Count(static_cast<std::size_t>(std::count(after.begin(), after.end(), '\n')),
                     "line end", "line ends") +
               ") are never read");
    }
  }

  // The lines as the module reads them: the same text-mode rules, the same line
  // cursor, the same split and the same record making as the loader.
  void ExamineLines(std::string_view bytes) {
    LineCursor cursor(bytes);
    std::string_view line;
    PortFields fields;
    while (cursor.Next(&line)) {
      int number = cursor.line_number();
      // A line that does not split is skipped and takes no port number, so later ports keep their
      // numbering.
      if (!SplitPortLine(line, &fields)) {
        if (IsBlank(line)) {
          Note(number, "blank line: skipped; it takes no port number", FindingKind::kSkipped);
        } else {
          std::size_t semicolons =
              static_cast<std::size_t>(std::count(line.begin(), line.end(), ';'));
          Warn(number,
               "not a port line: " + Count(semicolons, "semicolon", "semicolons") +
                   " where a port line needs at least three; skipped, it takes no port number",
               FindingKind::kSkipped);
        }
        continue;
      }
      // The port is pushed before the field and value checks, because those read
      // check_.ports.back() and number().
      CheckedPort port;
      port.record = MakePortRecord(fields);
      port.line = number;
      std::string_view written = fields.uncut_label;
      // Trailing white space is trimmed before the length test; an all-blank label makes
      // find_last_not_of return npos, and npos + 1 wraps to 0, giving an empty view.
      written = written.substr(0, written.find_last_not_of(" \t\v\f\r\n") + 1);
      port.label_cut = written.size() > kLabelLength;
      port.comment = LooksLikeCommentOrHeader(line, fields);
      check_.ports.push_back(port);
      if (port.comment) {
        // One finding says it all: the fields' own would only restate it.
        check_.comments.push_back(check_.ports.size());
        continue;
      }
      // The flag is per port; ExamineFields and ExamineValues set it for a latitude or longitude
      // that is not where it seems.
      misplaced_ = false;
      ExamineFields(fields);
      ExamineValues();
      if (misplaced_) check_.misplaced.push_back(check_.ports.size());
    }
    // Comment lines are told only after all lines are read, so the text can say whether later
    // ports exist; the sort in ExaminePortList puts these findings back in line order.
    for (std::size_t number : check_.comments) {
      const PortRecord& record = check_.ports[number - 1].record;
      std::string text =
          "looks like a comment or a header, but the module knows neither: it reads the line "
          "as port ";
      text +=
          std::to_string(number) + " at " + Short(record.latitude) + "," + Short(record.longitude);
      // A NaN or non-positive range is worded as never in range.
      const bool reached = record.range > 0;
      text += reached ? " with a range of " + Short(record.range) + " km" : ", never in range";
      // Only a comment that is not the last port shifts others, e.g. port 1 of 3 adds "numbers
      // every later port one higher".
      if (number < check_.ports.size()) {
        text += reached ? " and" : ", and";
        text += " numbers every later port one higher";
      }
      Warn(check_.ports[number - 1].line, text);
    }
  }

  // Findings that need the whole table: names and ranges shared between ports.
  void ExamineAcrossPorts() {
    const std::vector<CheckedPort>& ports = check_.ports;
    // The keys view the label arrays inside ports, which stays unchanged during this loop, so the
    // views stay valid.
    std::map<std::string_view, std::size_t> first_with_label;
    OverlapCandidates candidates(ports);
    std::vector<std::size_t> earlier_ones;
    for (std::size_t j = 0; j < ports.size(); ++j) {
      const PortRecord& later = ports[j].record;
      std::string_view label = LabelOf(later);
      // emplace keeps the first index for a label, so every later duplicate is reported against
      // the first port; empty labels are never reported here.
      if (auto [first, added] = first_with_label.emplace(label, j); !added && !label.empty()) {
        std::size_t i = first->second;
        Warn(ports[j].line, PortName(j + 1, later) + " has the same label as port " +
                                std::to_string(i + 1) + " (line " + std::to_string(ports[i].line) +
                                "): the log cannot tell them apart");
      }
      // A port that is never in range cannot overlap, and OverlapCandidates leaves such ports out
      // as earlier candidates too.
      if (!Placed(later)) continue;
      candidates.Before(j, &earlier_ones);
      for (std::size_t i : earlier_ones) {
        const PortRecord& earlier = ports[i].record;
        double apart =
            DistanceKm(earlier.latitude, earlier.longitude, later.latitude, later.longitude);
        double reach = static_cast<double>(earlier.range) + static_cast<double>(later.range);
        // Ports overlap only when strictly closer than their ranges added; touching circles pass.
        if (apart >= reach) continue;
        std::string distance = Printf("%.3f km apart", apart);
        std::string text = PortName(j + 1, later) + " overlaps " + PortName(i + 1, earlier) +
                           " (line " + std::to_string(ports[i].line) + "): " + distance +
                           ", ranges " + Short(earlier.range) + " + " + Short(later.range) +
                           " km; ";
        // At every visibility the module sees, both decide alike: their order is moot.
        int miles = MilesWithLightOn(earlier.threshold);
        if (miles == MilesWithLightOn(later.threshold)) {
          text += "both thresholds ";
          text += miles == 0           ? "keep the light off"
                  : miles > kMostMiles ? "put the light on at any visibility"
                                       : "put the light on below " + Miles(miles);
          text += ", so where both are in range they agree";
          Note(ports[j].line, text, FindingKind::kAdvice);
        } else {
          text += "where both are in range, port " + std::to_string(j + 1) +
                  " is tested later and decides";
          Warn(ports[j].line, text);
        }
      }
    }
  }

 private:
  // The earlier ports that may overlap a port, in port order, without measuring
  // every pair: two ports overlap only when their latitudes lie closer than their
  // ranges added up, so a port of ordinary range need only be measured against the
  // ports in a band of latitude around it, and against the few whose range is wide
  // or whose latitude lies off the earth (where that bound does not hold).
  class OverlapCandidates {
   public:
    // Splits the placed ports into banded ones, sorted by latitude for range searches, and wide
    // ones that are always candidates; widest_banded_ records the largest range among the banded.
    explicit OverlapCandidates(const std::vector<CheckedPort>& ports) : ports_(ports) {
      for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortRecord& port = ports[i].record;
        if (!Placed(port)) continue;
        if (Banded(port)) {
          by_latitude_.push_back({port.latitude, i});
          widest_banded_ = std::max(widest_banded_, static_cast<double>(port.range));
        } else {
          wide_.push_back(i);
        }
      }
      std::sort(by_latitude_.begin(), by_latitude_.end());
    }

    void Before(std::size_t j, std::vector<std::size_t>* out) const {
      // The output is cleared on each call, so one vector can serve every port.
      out->clear();
      const PortRecord& port = ports_[j].record;
      if (!Banded(port)) {
        // For a port outside the bands, every earlier placed port is a candidate.
        for (std::size_t i = 0; i < j; ++i) {
          if (Placed(ports_[i].record)) out->push_back(i);
        }
        return;
      }
      // A kilometre of slack keeps rounding in the distance from mattering.
      double band = (static_cast<double>(port.range) + widest_banded_ + 1) / kKmPerDegree;
      // Pairing with index 0 makes lower_bound land on the first entry at or above the band's
      // southern edge.
      auto from = std::lower_bound(by_latitude_.begin(), by_latitude_.end(),
                                   std::pair{port.latitude - band, std::size_t{0}});
      for (auto at = from; at != by_latitude_.end() && at->first <= port.latitude + band; ++at) {
        // Only earlier ports are kept, so each pair is measured once, from its later port.
        if (at->second < j) out->push_back(at->second);
      }
      // Banded and wide are disjoint, so no index is added twice.
      for (std::size_t i : wide_) {
        if (i < j) out->push_back(i);
      }
      // Sorted so the overlap findings come out in port order.
      std::sort(out->begin(), out->end());
    }

   private:
    static constexpr double kWideRangeKm = 1000;
    static bool Banded(const PortRecord& port) {
      // Placed already requires finite values, so this test only has to exclude latitudes off the
      // earth and ranges over 1000 km.
      return std::fabs(port.latitude) <= 90 && port.range <= kWideRangeKm;
    }

    const std::vector<CheckedPort>& ports_;
    std::vector<std::pair<double, std::size_t>> by_latitude_;
    std::vector<std::size_t> wide_;
    double widest_banded_ = 0;
  };

  // A port the aircraft can ever be in range of, at a place on the earth.
  static bool Placed(const PortRecord& port) {
    // Non-finite coordinates or range, or a range of 0 or less, mean the aircraft is never in
    // range of the port.
    return std::isfinite(port.latitude) && std::isfinite(port.longitude) &&
           std::isfinite(port.range) && port.range > 0;
  }

  // These read the last port pushed and are valid only while ExamineLines works on that port.
  int port_line() const { return check_.ports.back().line; }
  std::size_t number() const { return check_.ports.size(); }
  std::string port() const { return "port " + std::to_string(number()); }

  void ExamineFields(const PortFields& fields) {
    // A missing fourth semicolon also means an empty label, so only one of the two warnings is
    // given.
    if (!fields.has_fourth_semicolon) {
      Warn(port_line(), "only three semicolons: read as " + port() +
                            " with an empty label and the range running to the end of the line");
    } else if (fields.uncut_label.empty()) {
      Warn(port_line(), port() + " has an empty label: the log will show it by number alone");
    }
    // field[4] holds the label as it was cut.
    if (fields.uncut_label.size() > kLabelLength) {
      Warn(port_line(), "label " + Quoted(fields.uncut_label) + " is cut to " +
                            Quoted(fields.field[4]) + ": a label holds four characters");
    }
    // Where the port would lie had every decimal comma been a point.
    double meant[2] = {0, 0};
    // comma_only stays true only while every latitude or longitude problem is a decimal comma;
    // only then can a meant position be worked out.
    bool comma_only = true;
    for (int f = 0; f < 4; ++f) {
      std::string_view field = fields.field[f];
      const char* begin = field.data();
      const char* end = begin + field.size();
      const char* stop = nullptr;
      double value = ParseNumber(begin, end, &stop);
      if (f < 2) meant[f] = value;
      std::string name = std::string("the ") + kFieldNames[f] + " field";
      // rest is the text between the parsed number and the end of the field.
      std::string_view rest(stop, static_cast<std::size_t>(end - stop));
      if (stop == begin) {
        Warn(port_line(), IsBlank(field)
                              ? name + " is empty: read as 0"
                              : name + " " + Quoted(field) + " holds no number: read as 0");
        // An unreadable threshold or range is warned about but does not misplace the port.
        if (f < 2) misplaced_ = true, comma_only = false;
      } else if (!IsBlank(rest)) {
        std::string_view number_text(begin, static_cast<std::size_t>(stop - begin));
        std::string text =
            name + " " + Quoted(field) + " has text after its number: read as " +
            Quoted(number_text.substr(number_text.find_first_not_of(" \t\v\f\r\n"))) +
            ", the rest ignored";
        bool digits_lost =
            std::any_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
        // A comma counts as decimal only when it is followed by a digit and the number before it
        // has no point or exponent letter, e.g. "51,5" is read as 51, with rest ",5"; "5.1,2" is
        // not a comma case.
        bool comma = rest.size() >= 2 && rest[0] == ',' && rest[1] >= '0' && rest[1] <= '9' &&
                     number_text.find_first_of(".eEdD") == std::string_view::npos;
        if (comma) {
          std::string pointed(begin, static_cast<std::size_t>(end - begin));
          // The comma sits exactly at stop, so replacing it gives the number as meant, e.g.
          // "51.5".
          pointed[static_cast<std::size_t>(stop - begin)] = '.';
          const char* p = pointed.c_str();
          double fixed = ParseNumber(p, p + pointed.size());
          if (f < 2) meant[f] = fixed;
          std::size_t first = pointed.find_first_not_of(" \t\v\f\r\n");
          text += "; a decimal comma: write numbers with a decimal point (" +
                  Quoted(std::string_view(pointed).substr(
                      first, pointed.find_last_not_of(" \t\v\f\r\n") + 1 - first)) +
                  ")";
        } else if (f < 2 && digits_lost) {
          comma_only = false;
        }
        // A latitude or longitude that lost digits is misplaced, comma or not; a threshold like
        // "2,5" only gets the warning.
        if (f < 2 && digits_lost) misplaced_ = true;
        Warn(port_line(), text);
      }
    }
    const PortRecord& record = check_.ports.back().record;
    // E.g. latitude "51,5" is held as 51 but meant 51.5, so the port is reported about half a
    // degree of latitude from where it was meant.
    if (misplaced_ && comma_only && std::isfinite(record.latitude) &&
        std::isfinite(record.longitude)) {
      double apart = DistanceKm(record.latitude, record.longitude, meant[0], meant[1]);
      Warn(port_line(), port() + " is misplaced: the module puts it " + Printf("%.1f", apart) +
                            " km from where the numbers with decimal points put it");
      // The meant position is kept on the port for use beyond these findings.
      CheckedPort& checked = check_.ports.back();
      checked.comma_misplaced = true;
      checked.meant_latitude = meant[0];
      checked.meant_longitude = meant[1];
    }
  }

  void ExamineValues() {
    const PortRecord& record = check_.ports.back().record;
    struct Position {
      const char* name;
      double value;
      double limit;
    };
    for (const Position& p : {Position{"latitude", record.latitude, 90.0},
                              Position{"longitude", record.longitude, 180.0}}) {
      if (!std::isfinite(p.value)) {
        misplaced_ = true;
        Warn(port_line(), std::string(p.name) + " is too large for the module: held as " +
                              Short(p.value) + ", so the aircraft is never in range of " + port());
      } else if (std::fabs(p.value) > p.limit) {
        misplaced_ = true;
        Warn(port_line(), std::string(p.name) + " " + Number(p.value) + " lies outside " +
                              Short(-p.limit) + ".." + Short(p.limit) +
                              ": the module takes it as written, so " + port() +
                              " is not where it seems");
      }
    }
    double threshold = record.threshold;
    // A NaN threshold falls through every branch: it is not infinite, not <= 0, and
    // ThresholdOnStepWarning returns nothing for it.
    if (std::isinf(threshold)) {
      Warn(port_line(), "threshold is too large for the module's single precision: held as " +
                            Short(threshold) + ", so in range of " + port() +
                            (threshold > 0 ? " the light is always switched on"
                                           : " the light is always switched off"));
    } else if (threshold <= 0) {
      Warn(port_line(), "threshold " + Short(threshold) + " km is 0 or less: in range of " +
                            port() + " the light is always switched off");
    } else if (std::string step = ThresholdOnStepWarning(record.threshold); !step.empty()) {
      Warn(port_line(), step, FindingKind::kAdvice);
    }
    double range = record.range;
    // As with the threshold, a NaN range draws no warning here.
    if (std::isinf(range)) {
      Warn(port_line(),
           "range is too large for the module's single precision: held as " + Short(range) +
               (range > 0 ? ", so the aircraft is in range of " + port() + " anywhere on earth"
                          : ", so the aircraft is never in range of " + port()));
    } else if (range <= 0) {
      Warn(port_line(), "range " + Short(range) +
                            " km is 0 or less: the aircraft is never in range of " + port());
    } else if (std::string small = SmallRangeWarning(record.range); !small.empty()) {
      Warn(port_line(), small, FindingKind::kAdvice);
    }
  }

  PortListCheck& check_;
  bool misplaced_ = false;
};

// A header row, then one row per port with its 1-based number and source line ahead of the cells
// from PortCells.
void PrintTable(const std::string& path, const std::vector<CheckedPort>& ports, std::ostream& out) {
  out << path << ": " << Count(ports.size(), "port", "ports") << " as the module will hold them\n";
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"port", "line", "label", "latitude", "longitude", "threshold km", "range km"});
  for (std::size_t i = 0; i < ports.size(); ++i) {
    std::vector<std::string> row = {std::to_string(i + 1), std::to_string(ports[i].line)};
    std::vector<std::string> cells = PortCells(ports[i].record);
    row.insert(row.end(), cells.begin(), cells.end());
    rows.push_back(std::move(row));
  }
  PrintPortRows(rows, out);
}

}  // namespace

std::vector<std::string> PortCells(const PortRecord& r) {
  // The order matches the table header after the port and line columns.
  return {Quoted(LabelOf(r)), Number(r.latitude), Number(r.longitude), Number(r.threshold),
          Number(r.range)};
}

std::string PortName(std::size_t number, const PortRecord& port) {
  return "port " + std::to_string(number) + " " + Quoted(LabelOf(port));
}

void PrintPortRows(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
  // Labels read from the left, numbers line up on the right.
  out << AlignedRows(rows, {2});
}

std::string_view LabelOf(const PortRecord& port) {
  // strnlen stops at the array's end when a label fills it with no terminator.
  return std::string_view(port.label, strnlen(port.label, sizeof port.label));
}

// Counts upward from 0 miles while the light is on, so the result is the first whole-mile
// visibility where it is off, or kMostMiles + 1 when it is on at every step; e.g. on at 0, 1 and 2
// but off at 3 gives 3, "below 3 miles".
int MilesWithLightOn(float threshold_km) {
  PortRecord port{};
  port.threshold = threshold_km;
  int miles = 0;
  while (miles <= kMostMiles && LightsOn(port, StepKm(miles))) ++miles;
  return miles;
}

// Rounding the sum of the two steps and halving gives their midpoint to the nearest half
// kilometre.
double ThresholdForMiles(int miles) {
  // Half a kilometre is coarse enough to read and, the steps being 1.609 km apart,
  // always fine enough to stay between them.
  return std::round(StepKm(miles - 1) + StepKm(miles)) / 2;
}

std::string ThresholdOnStepWarning(float threshold_km) {
  const double held = threshold_km;
  // The negated test also turns away NaN.
  if (!(held > 0)) return {};
  // Rounds the threshold to the nearest whole mile; steps outside 1..kMostMiles draw no warning.
  const long nearest = std::lround(held * 1000 / kMetresPerMile);
  if (nearest < 1 || nearest > kMostMiles) return {};
  const int miles = static_cast<int>(nearest);
  // 0.001 km is the 1 m the warning speaks of.
  if (std::fabs(held - StepKm(miles)) > 0.001) return {};
  PortRecord port{};
  port.threshold = threshold_km;
  // The light's state exactly at the step is reported, since that is where a hair decides.
  const bool on = LightsOn(port, StepKm(miles));
  return Printf(
      "threshold %g km lies within 1 m of the visibility step of %s (%.3f km), where a hair "
      "decides: the light is %s at %s; write %.1f for the light on below %s, or %.1f for below %s",
      held, Miles(miles).c_str(), StepKm(miles), on ? "on" : "off", Miles(miles).c_str(),
      ThresholdForMiles(miles), Miles(miles).c_str(), ThresholdForMiles(miles + 1),
      Miles(miles + 1).c_str());
}

std::string SmallRangeWarning(float range_km) {
  // NaN and non-positive ranges draw nothing here; ExamineValues has already warned about those at
  // or below 0.
  if (!(range_km > 0) || range_km >= kSmallRangeKm) return {};
  return Printf(
      "range %g km is under %g km: the module looks every 16 seconds, and an aircraft at 250 "
      "knots flies about 2 km between looks, so it may cross this range unseen",
      static_cast<double>(range_km), kSmallRangeKm);
}

int PortListCheck::Status() const {
  // A list without ports is unusable whatever the findings; notes alone leave it clean.
  if (ports.empty()) return kCheckUnusable;
  bool warned = std::any_of(findings.begin(), findings.end(),
                            [](const CheckFinding& f) { return f.warning; });
  return warned ? kCheckWarnings : kCheckClean;
}

PortListCheck ExaminePortList(std::string_view bytes) {
  PortListCheck check;
  Examiner examiner(&check);
  // For UTF-16 the lines are still examined to learn which ports the module makes, then every
  // detailed finding and list is dropped for the single finding below.
  check.utf16 = DetectUtf16(bytes);
  if (check.utf16) {
    // The module reads the bytes as they are; what it makes of them is said once,
    // in place of a finding for every NUL byte and broken line.
    examiner.ExamineLines(bytes);
    check.findings.clear();
    check.misplaced.clear();
    check.comments.clear();
    std::string text = kSavedAsUtf16;
    text += check.ports.empty()
                ? "; the module reads its bytes as they are, so each line ends at its first NUL "
                  "byte, and holds no port"
                : "; the module reads its bytes as they are and holds only the " +
                      Count(check.ports.size(), "port", "ports") + " below, made of them";
    check.findings.push_back({0, true, text});
    return check;
  }
  // Bytes, then lines, then ports together; the stable sort orders by line while keeping each
  // line's findings in the order they were made.
  examiner.ExamineBytes(bytes);
  examiner.ExamineLines(bytes);
  examiner.ExamineAcrossPorts();
  std::stable_sort(check.findings.begin(), check.findings.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.line < b.line; });
  return check;
}

namespace {

// "2, 3 and 5".
std::string Numbers(const std::vector<std::size_t>& numbers) {
  // An empty list gives "", and one number gives just that number.
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

}  // namespace

CheckTally ModuleTally(const PortListCheck& check) {
  CheckTally tally;
  // Every finding counts once, as a warning or as a note.
  for (const CheckFinding& f : check.findings) ++(f.warning ? tally.warnings : tally.notes);
  // What the verdict names, the module's own first.
  if (!check.comments.empty()) {
    tally.problems.push_back(Count(check.comments.size(), "comment or header line read as a port",
                                   "comment or header lines read as ports"));
  }
  if (!check.misplaced.empty()) {
    tally.problems.push_back(check.misplaced.size() == 1
                                 ? "port " + Numbers(check.misplaced) + " is misplaced"
                                 : "ports " + Numbers(check.misplaced) + " are misplaced");
  }
  // A UTF-16 file without ports is already unusable, so it is not named as a problem.
  if (check.utf16 && !check.ports.empty()) tally.problems.push_back("the file is saved as UTF-16");
  return tally;
}

CheckVerdict DecideCheck(const PortListCheck& check, const std::vector<CheckTally>& sections) {
  CheckVerdict verdict;
  verdict.ports = check.ports.size();
  verdict.tally = ModuleTally(check);
  // A file without ports has no section: nothing can be said of ports it lacks.
  if (!check.ports.empty()) {
    for (const CheckTally& added : sections) {
      verdict.tally.warnings += added.warnings;
      verdict.tally.notes += added.notes;
      verdict.tally.problems.insert(verdict.tally.problems.end(), added.problems.begin(),
                                    added.problems.end());
    }
  }
  // The status is worked out from the combined warnings, so a section's warnings can turn a clean
  // list into one with warnings.
  verdict.status = check.ports.empty()          ? kCheckUnusable
                   : verdict.tally.warnings > 0 ? kCheckWarnings
                                                : kCheckClean;
  return verdict;
}

// Every other field keeps its default; Sentence looks only at unreadable and status.
CheckVerdict UnreadableVerdict() {
  CheckVerdict verdict;
  verdict.unreadable = true;
  return verdict;
}

std::string CheckVerdict::Sentence() const {
  if (unreadable) {
    return "not usable: the module would log \"" +
           std::string(log_line::Text(log_line::kNoPortFile)) +
           "\" and hold no port (exit status " + std::to_string(status) + ")";
  }
  std::string out =
      Count(ports, "port", "ports") + ", " + Count(tally.warnings, "warning", "warnings");
  if (tally.notes > 0) out += ", " + Count(tally.notes, "note", "notes");
  out += ": ";
  // Named problems replace the generic wording; warnings without named problems fall back to
  // "usable, but read the warnings".
  if (status == kCheckWarnings && !tally.problems.empty()) {
    for (std::size_t i = 0; i < tally.problems.size(); ++i) {
      out += (i == 0 ? "" : ", ") + tally.problems[i];
    }
    out += ": the module loads the list, but fix the warnings before flying";
  } else {
    out += status == kCheckClean      ? "usable"
           : status == kCheckWarnings ? "usable, but read the warnings"
                                      : "not usable";
  }
  return out + " (exit status " + std::to_string(status) + ")";
}

std::string FindingLine(const std::string& path, int line, bool warning, const std::string& text) {
  std::string out = path + ":";
  // E.g. "list.ini:12: warning: ..."; a line of 0 gives "list.ini: warning: ...".
  if (line > 0) out += std::to_string(line) + ":";
  return out + " " + (warning ? "warning: " : "note: ") + text;
}

std::string PortListText(const std::string& path, const PortListCheck& check) {
  std::ostringstream out;
  // Either the port table or a single no-port line, then every finding in order.
  if (check.ports.empty()) {
    out << path << ": no port line: the module would hold no port and never touch the light\n";
  } else {
    PrintTable(path, check.ports, out);
  }
  for (const CheckFinding& f : check.findings) {
    out << FindingLine(path, f.line, f.warning, f.text) << "\n";
  }
  return out.str();
}

int CheckPortList(const std::string& path, std::ostream& out) {
  std::string bytes;
  std::string error;
  // A file that cannot be read gets the read error and the unreadable verdict, and the run stops
  // there.
  if (!ReadWholeFile(path, &bytes, &error)) {
    out << error << "\n" << path << ": " << UnreadableVerdict().Sentence() << "\n";
    return kCheckUnusable;
  }
  PortListCheck check = ExaminePortList(bytes);
  out << PortListText(path, check);
  // A check of the list alone adds no sections, so the verdict rests on the module tally only.
  CheckVerdict verdict = DecideCheck(check, {});
  out << path << ": " << verdict.Sentence() << "\n";
  return verdict.status;
}

}  // namespace qel::sim
