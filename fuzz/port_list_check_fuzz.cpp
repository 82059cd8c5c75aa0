// Fuzzes `qelsim --check` with arbitrary bytes as Qel.ini: what the pilot reads (the
// port table, the findings, the airport section, the verdict) must follow from the
// findings printed; the ports must be the ones the module's own loader makes of the
// same bytes; and the log of that load, explained, must show each of them again.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_lines.h"
#include "common/log_stream.h"
#include "config/port_table.h"
#include "os/os_calls.h"
#include "qelsim/airports/airport_tools.h"
#include "qelsim/airports/airports.h"
#include "qelsim/base/text.h"
#include "qelsim/logs/explain.h"
#include "qelsim/ports/check.h"
#include "support/log_capture.h"
#include "support/module_state_access.h"
#include "support/os_override.h"
#include "tool_fuzz.h"

namespace {

using namespace qel;
using namespace qel::sim;

constexpr const char* kTarget = "port list check fuzz";

[[noreturn]] void Fail(const std::string& what, std::string_view detail = {}) {
  fuzz::Fail(kTarget, what, detail);
}

std::string g_bytes;

std::FILE* OpenBytes(const char*, const char*) {
  if (g_bytes.empty()) return std::fopen("/dev/null", "rb");
  return fmemopen(g_bytes.data(), g_bytes.size(), "rb");
}

std::string g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

// --check reads a file: one in a folder of this process's own, gone at exit.
const std::string& PortFilePath() {
  static const std::string path = [] {
    std::string folder =
        (std::filesystem::temp_directory_path() / "qel-check-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) Fail("cannot make a folder for the port file", folder);
    g_folder = folder;
    std::atexit(RemoveFolder);
    return folder + "/Qel.ini";
  }();
  return path;
}

// The table qelsim ships, as --check reads it beside itself.
const AirportTable& ShippedAirports() {
  static const AirportTable table = [] {
    AirportTable loaded;
    std::string error;
    if (!loaded.Load(QEL_AIRPORT_TABLE, &error)) Fail("cannot load the airport table", error);
    return loaded;
  }();
  return table;
}

void WritePortFile(std::string_view bytes) {
  std::ofstream file(PortFilePath(), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) Fail("cannot write the port file", PortFilePath());
}

// The status the module's findings call for, read from them alone.
int StatusOf(const PortListCheck& check) {
  if (check.ports.empty()) return kCheckUnusable;
  for (const CheckFinding& finding : check.findings) {
    if (finding.warning) return kCheckWarnings;
  }
  return kCheckClean;
}

void CheckTheValue(const PortListCheck& check) {
  int line = 0;
  for (const CheckedPort& port : check.ports) {
    if (port.line <= line) Fail("port lines do not increase: " + std::to_string(port.line));
    line = port.line;
  }
  line = 0;  // 0 for the file as a whole
  for (const CheckFinding& finding : check.findings) {
    if (finding.line < line) {
      Fail("findings out of line order at line " + std::to_string(finding.line), finding.text);
    }
    line = finding.line;
    if (finding.text.empty()) Fail("a finding without text");
  }
  for (const std::vector<std::size_t>* numbers : {&check.misplaced, &check.comments}) {
    std::size_t previous = 0;
    for (std::size_t number : *numbers) {
      if (number <= previous || number > check.ports.size()) {
        Fail("port " + std::to_string(number) + " named is no port, or named twice");
      }
      previous = number;
    }
  }
}

// Exactly what --check must have printed around its tables, line by line, and a
// verdict that counts the warnings and notes printed, with the status they call for.
void CheckTheText(const PortListCheck& check, int status, const std::string& text) {
  fuzz::RequirePrintable(kTarget, text, "--check");
  const std::vector<std::string_view> lines = fuzz::OutputLines(kTarget, text);
  const std::string& path = PortFilePath();
  const std::size_t ports = check.ports.size();
  std::size_t at = 0;
  auto expect = [&](const std::string& line) {
    if (at >= lines.size() || lines[at] != line) {
      Fail("line " + std::to_string(at + 1) + " is not\n" + line, text);
    }
    ++at;
  };
  auto expect_rows = [&](std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i, ++at) {
      if (at >= lines.size() || !lines[at].starts_with("   ")) {
        Fail("table row " + std::to_string(i + 1) + " missing", text);
      }
    }
  };
  if (ports == 0) {
    expect(path + ": no port line: the module would hold no port and never touch the light");
  } else {
    expect(path + ": " + Count(ports, "port", "ports") + " as the module will hold them");
    expect_rows(ports + 1);
  }
  std::size_t warnings = 0, notes = 0;
  for (const CheckFinding& f : check.findings) {
    expect(path + ":" + (f.line > 0 ? std::to_string(f.line) + ":" : "") + " " +
           (f.warning ? "warning: " : "note: ") + f.text);
    ++(f.warning ? warnings : notes);
  }
  if (ports > 0) {
    expect(path + ": the known airport nearest each port");
    expect_rows(ports + 1);
    // Its findings, each on a port's line (the airport target checks what they say).
    for (; at + 1 < lines.size(); ++at) {
      bool of_a_port = false;
      for (const CheckedPort& port : check.ports) {
        const std::string lead = path + ":" + std::to_string(port.line) + ": ";
        if (!lines[at].starts_with(lead)) continue;
        const std::string_view kind = lines[at].substr(lead.size());
        if (kind.starts_with("warning: ")) of_a_port = true, ++warnings;
        if (kind.starts_with("note: ")) of_a_port = true, ++notes;
        if (of_a_port) break;
      }
      if (!of_a_port) Fail("line " + std::to_string(at + 1) + " is no airport finding", text);
    }
  }
  const int called_for = ports == 0 ? kCheckUnusable : warnings > 0 ? kCheckWarnings : kCheckClean;
  if (status != called_for) {
    Fail("status " + std::to_string(status) + " where the findings printed call for " +
             std::to_string(called_for),
         text);
  }
  std::string verdict = path + ": " + Count(ports, "port", "ports") + ", " +
                        Count(warnings, "warning", "warnings") +
                        (notes > 0 ? ", " + Count(notes, "note", "notes") : "") + ": ";
  const std::string status_text = " (exit status " + std::to_string(status) + ")";
  if (at + 1 != lines.size() || !lines[at].starts_with(verdict) ||
      !lines[at].ends_with(status_text)) {
    Fail("the verdict is not the last line, or not\n" + verdict + "..." + status_text, text);
  }
}

// The module loads the same bytes: the table it holds must be the ports --check
// showed, and its log must read back through --explain with every one of them.
void CheckAgainstTheModule(const PortListCheck& check, int status) {
  os::Os() = os::DefaultOsCalls();
  std::string log_text;
  {
    test::OsOverride bytes(&os::OsCalls::fopen, OpenBytes);
    test::LogCapture log;
    LogPrintf(log.stream(), log_line::kModuleInit);
    LoadPortTable(log.stream());
    LogPrintf(log.stream(), log_line::kModuleDeinit);
    log_text = log.Text();
  }
  const PortTable& table = ThePortTable();
  if (table.count < 0 || static_cast<std::size_t>(table.count) != check.ports.size()) {
    Fail("the module holds " + std::to_string(table.count) + " ports, --check shows " +
         std::to_string(check.ports.size()));
  }
  for (std::size_t i = 0; i < check.ports.size(); ++i) {
    if (std::memcmp(&table.records[i], &check.ports[i].record, sizeof(PortRecord)) != 0) {
      Fail("port " + std::to_string(i + 1) + " differs between the module and --check");
    }
  }
  ReleasePortTable();

  std::ostringstream out;
  const int explained = ExplainLogText(log_text, "Qel.log", out);
  const std::string text = out.str();
  fuzz::RequirePrintable(kTarget, text, "--explain of the module's log");
  if (explained != kExplainClean && explained != kExplainProblems) {
    Fail("--explain does not take the module's own log for one", text);
  }
  const std::string ports = check.ports.empty()
                                ? std::string("\nports: none: modules\\Qel.ini holds no port line")
                                : "\nports: " + std::to_string(check.ports.size()) + " loaded";
  if (text.find(ports) == std::string::npos) Fail("--explain does not say" + ports, text);
  if (status == kCheckClean && explained != kExplainClean) {
    Fail("--explain finds problems in loading a port list --check calls clean",
         log_text + "\n---\n" + text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_bytes.assign(reinterpret_cast<const char*>(data), size);
  WritePortFile(g_bytes);
  const PortListCheck check = ExaminePortList(g_bytes);
  CheckTheValue(check);
  if (check.Status() != StatusOf(check)) {
    Fail("Status() " + std::to_string(check.Status()) + " where the findings call for " +
         std::to_string(StatusOf(check)));
  }

  std::ostringstream out;
  const int status = CheckPortListBesideAirports(PortFilePath(), &ShippedAirports(), "", out);
  // The airport section's warnings add to the module's, never take from them.
  if (status != StatusOf(check) && !(status == kCheckWarnings && StatusOf(check) == kCheckClean)) {
    Fail("status " + std::to_string(status) + " where the module's findings call for " +
             std::to_string(StatusOf(check)),
         out.str());
  }
  CheckTheText(check, status, out.str());
  CheckAgainstTheModule(check, StatusOf(check));
  return 0;
}
