// Fuzzes `qelsim --explain` with arbitrary bytes as Qel.log: whatever the file, the
// pilot gets printable lines that name real lines of it, and a verdict that agrees
// with what it says: not a log exactly when the first line is not the module's.
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_lines.h"
#include "qelsim/base/text.h"
#include "qelsim/logs/explain.h"
#include "tool_fuzz.h"

namespace {

using namespace qel;
using namespace qel::sim;

constexpr const char* kTarget = "log explain fuzz";
const std::string kName = "Qel.log";

[[noreturn]] void Fail(const std::string& what, std::string_view detail = {}) {
  fuzz::Fail(kTarget, what, detail);
}

// "Qel.log:12: ...": the line a finding names, or 0 for a line naming none.
int NamedLine(std::string_view line) {
  if (!line.starts_with(kName + ":")) return 0;
  line.remove_prefix(kName.size() + 1);
  int number = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
  if (ec != std::errc() || end == line.data() || *end != ':') return 0;
  return number == 0 ? -1 : number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  const int status = ExplainLogText(bytes, kName, out);
  const std::string text = out.str();
  fuzz::RequirePrintable(kTarget, text, "--explain");
  const std::vector<std::string_view> lines = fuzz::OutputLines(kTarget, text);
  if (lines.empty()) Fail("--explain printed nothing");

  const std::vector<TextLine> log = SplitLines(bytes);
  const bool a_log = !log.empty() && log.front().text == log_line::Text(log_line::kModuleInit);
  if (a_log ? status != kExplainClean && status != kExplainProblems : status != kExplainNotALog) {
    Fail("status " + std::to_string(status) + (a_log ? " for a log" : " for no log"), text);
  }
  const std::string_view last = lines.back();
  if (!last.ends_with(" (exit status " + std::to_string(status) + ")")) {
    Fail("the last line does not give the exit status", text);
  }
  if (!a_log) {
    if (lines.size() != 1) Fail("more than the one line for a file that is no log", text);
    return 0;
  }

  if (lines.front() !=
      kName + ": a log of the Qelmarin module, " + Count(log.size(), "line", "lines")) {
    Fail("the first line does not count the log's lines", text);
  }
  for (std::string_view line : lines) {
    const int number = NamedLine(line);
    if (number < 0 || static_cast<std::size_t>(number) > log.size()) {
      Fail("names a line the log does not have:\n" + std::string(line), text);
    }
  }
  if (status == kExplainClean) {
    if (last != kName + ": all went well (exit status 0)") Fail("a clean verdict misworded", text);
    // A session that went well was stopped: its last line is the module's last.
    if (log.back().text != log_line::Text(log_line::kModuleDeinit) || !log.back().ended) {
      Fail("all went well in a log that does not end with the module's last line", text);
    }
    if (text.find("\nfailures: none\n") == std::string::npos) {
      Fail("all went well in a log with failures", text);
    }
  } else if (!last.starts_with(kName + ": ") || last.starts_with(kName + ": 0 ") ||
             last.find(" shown above ") == std::string::npos) {
    Fail("a verdict of problems that does not count them", text);
  }
  return 0;
}
