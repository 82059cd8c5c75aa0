// Fuzzes the port-file loader with arbitrary bytes as Qel.ini. The first byte
// picks what happens between the loader's two readings (nothing, other bytes, a
// failed opening, no memory for the table); the table must then agree with the
// INIT lines, and both with the file as a reader that shares no code reads it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/log_stream.h"
#include "config/port_table.h"
#include "os/os_calls.h"
#include "support/log_capture.h"
#include "support/module_state_access.h"
#include "support/os_override.h"

namespace {

// kModes is the number of modes rather than a mode itself: the first input byte taken modulo it
// picks one of the four.
enum Mode { kSame, kChanged, kSecondFails, kNoMemory, kModes };

// State shared by the entry point and OpenBytes. g_opens counts the loader's openings of the file
// and is reset for each input. The first opening serves g_first and every later one g_second.
Mode g_mode = kSame;
std::string g_first, g_second;
int g_opens = 0;

// Stands in for fopen through the override, whatever path and mode the loader passes. Only in
// kSecondFails does an opening fail, and only the second.
std::FILE* OpenBytes(const char*, const char*) {
  ++g_opens;
  if (g_opens == 2 && g_mode == kSecondFails) return nullptr;
  const std::string& bytes = g_opens == 1 ? g_first : g_second;
  // Empty bytes are served as /dev/null, an open file with nothing in it, rather than as a
  // zero-length memory buffer.
  if (bytes.empty()) return std::fopen("/dev/null", "rb");
  return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

// Stands in for calloc in kNoMemory, so the loader cannot get memory for the table.
void* NoMemory(std::size_t, std::size_t) {
  return nullptr;
}

// Aborts so that the fuzzer records the input as a crash, with the rule that broke and the text it
// saw.
[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "port table fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The port lines of a file: Windows text mode, lines up to their first NUL, and
// a port line has at least three semicolons.
std::vector<std::string> PortLines(const std::string& bytes) {
  // A 0x1A byte ends a file read in Windows text mode. With none, find gives npos and substr keeps
  // every byte.
  const std::string before_eof = bytes.substr(0, bytes.find('\x1A'));
  std::string text;
  for (std::size_t i = 0; i < before_eof.size(); ++i) {
    // Only CR followed by LF is dropped; a lone CR stays in the line.
    if (before_eof[i] == '\r' && i + 1 < before_eof.size() && before_eof[i + 1] == '\n') continue;
    text += before_eof[i];
  }
  std::vector<std::string> ports;
  std::size_t begin = 0;
  // A last line with no LF still counts, and a trailing LF adds no empty line, because the loop
  // stops once begin reaches the end.
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    line = line.substr(0, line.find('\0'));
    std::size_t semicolons = 0;
    for (char c : line) semicolons += c == ';';
    if (semicolons >= 3) ports.push_back(line);
    begin = end + 1;
  }
  return ports;
}

// f holds latitude, longitude, threshold and range in that order, as the checks below read them.
struct Fields {
  std::string f[4];
  std::string label;  // cut to four characters
};

// For "1;2;3;4;EGLLX" the fields are "1", "2", "3", "4" and the label is "EGLL". For "1;2;3;4" the
// fourth find fails, f[3] is "4" and the label is empty. Any fifth semicolon becomes part of the
// label.
Fields Split(const std::string& line) {
  Fields fields;
  std::size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t at = line.find(';', from);
    if (at == std::string::npos) {  // only three semicolons: field 4 runs to the end
      fields.f[i] = line.substr(from);
      from = line.size();
      break;
    }
    fields.f[i] = line.substr(from, at - from);
    from = at + 1;
  }
  fields.label = line.substr(std::min(from, line.size()), 4);
  return fields;
}

// strtod's reading, where it means the same as the port file's: no hexadecimal,
// infinity or not-a-number words, and D or d as exponent letters.
bool Reference(const std::string& field, double* value) {
  // A field holding any of these letters goes unchecked (false). This covers hexadecimal, inf and
  // nan, and also any other text with those letters.
  if (field.find_first_of("xXiInN") != std::string::npos) return false;
  std::string copy = field;
  for (char& c : copy) {
    // So "1d3" reads as 1000. strtod reads the longest number it can, and 0 when there is none.
    if (c == 'd' || c == 'D') c = 'e';
  }
  *value = std::strtod(copy.c_str(), nullptr);
  return true;
}

// Two NaNs count as the same reading.
bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// The largest finite double has 309 integer digits, so with a sign, ".000000" and the NUL it fits
// in 400 bytes.
std::string Fixed(double value) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel;
  // An empty input has no byte to pick a mode.
  if (size == 0) return 0;
  g_mode = static_cast<Mode>(data[0] % kModes);
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (g_mode == kChanged && !rest.empty()) {
    // The byte rest[0] is spent on the cut and is not part of either reading. With 11 bytes in
    // rest, 255 gives cut 10, so the first reading has all ten remaining bytes and the second
    // none; 0 gives the reverse.
    const std::size_t cut = static_cast<std::uint8_t>(rest[0]) * (rest.size() - 1) / 255;
    g_first = rest.substr(1, cut);
    g_second = rest.substr(1 + cut);
  } else {
    g_first = g_second = rest;
  }
  g_opens = 0;
  // Each input starts from the default calls, whatever a previous input left installed.
  os::Os() = os::DefaultOsCalls();
  std::string log_text;
  {
    test::OsOverride bytes(&os::OsCalls::fopen, OpenBytes);
    std::optional<test::OsOverride<decltype(os::OsCalls::calloc)>> no_memory;
    if (g_mode == kNoMemory) no_memory.emplace(&os::OsCalls::calloc, NoMemory);
    test::LogCapture log;
    LoadPortTable(log.stream());
    log_text = log.Text();
  }

  // In kChanged, first 3 port lines and second 5 give 3 ports; second 2 gives 2. If the second
  // opening fails after ports were counted, or calloc fails, the table must be empty.
  const std::vector<std::string> first = PortLines(g_first);
  const std::vector<std::string> second = PortLines(g_second);
  std::size_t expected = first.size();
  if (g_mode == kNoMemory || (g_mode == kSecondFails && !first.empty())) expected = 0;
  if (g_mode == kChanged && second.size() < expected) expected = second.size();

  const PortTable& table = ThePortTable();
  if (table.count < 0 || static_cast<std::size_t>(table.count) != expected) {
    Fail("port count",
         std::to_string(table.count) + " ports, expected " + std::to_string(expected));
  }
  if (table.count > 0 && table.records == nullptr) Fail("ports without records");

  std::string expected_log;
  for (int i = 0; i < table.count; ++i) {
    // Records come from the second reading, which equals the first in every mode but kChanged.
    const Fields fields = Split(second[static_cast<std::size_t>(i)]);
    const PortRecord& record = table.records[i];
    // Eight zeroed bytes with at most four copied in: the eight bytes compared of record.label
    // must be the label and then zeros.
    char label[8] = {};
    std::memcpy(label, fields.label.data(), fields.label.size());
    if (std::memcmp(label, record.label, sizeof label) != 0) Fail("label", fields.label);
    double value;
    if (Reference(fields.f[0], &value) && !Same(record.latitude, value))
      Fail("latitude", fields.f[0]);
    if (Reference(fields.f[1], &value) && !Same(record.longitude, value)) {
      Fail("longitude", fields.f[1]);
    }
    // Threshold and range are held in single precision, so the reference is narrowed to float
    // before comparing.
    if (Reference(fields.f[2], &value) && !Same(record.threshold, static_cast<float>(value))) {
      Fail("threshold", fields.f[2]);
    }
    if (Reference(fields.f[3], &value) && !Same(record.range, static_cast<float>(value))) {
      Fail("range", fields.f[3]);
    }
    // Each port logs two CRLF lines: its raw fields as written, then the values held, with %f.
    // With no port, the log must be empty.
    expected_log += "INIT: " + std::to_string(i + 1) + "  - s1-" + fields.f[0] + " s2-" +
                    fields.f[1] + " s3-" + fields.f[2] + " s4-" + fields.f[3] + " s5-" +
                    fields.label + "\r\n";
    expected_log += "INIT: Lat - " + Fixed(record.latitude) + "; Lon - " + Fixed(record.longitude) +
                    "; Qelmarin - " + Fixed(record.threshold) + "; Range - " + Fixed(record.range) +
                    "\r\n";
  }
  // The loader opens the file a second time only when the first reading found port lines and the
  // table got memory. A second opening that fails still counts.
  const int openings = first.empty() || g_mode == kNoMemory ? 1 : 2;
  if (g_opens != openings) Fail("openings of the file", std::to_string(g_opens));
  if (log_text != expected_log)
    Fail("INIT lines", log_text + "\n--- expected ---\n" + expected_log);
  // The table is released so the next input starts without one.
  ReleasePortTable();
  return 0;
}
