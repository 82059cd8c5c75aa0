// The repeatable module session, its light-word watch and the log grammar.
#include "support/module_run.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_line_table.h"
#include "config/port_table.h"
#include "ipc/ipc_block.h"
#include "ipc/ipc_client.h"
#include "light/cycle.h"
#include "module/linkage.h"
#include "qelsim/flights/flight.h"
#include "qelsim/host/host.h"
#include "qelsim/host/module_call.h"
#include "support/module_session.h"
#include "support/module_state_access.h"

namespace qel::test {

ModuleRun::ModuleRun(server::ServerOptions options) {
  ResetPlatformForRun();
  ResetModuleState();
  options.tamper = [this](std::uint8_t* block, std::size_t size) {
    Watch(block);
    if (tamper_) tamper_(block, size);
  };
  server_ = std::make_unique<server::Server>(std::move(options));
  sim::AttachHost(ImportTable);
}

ModuleRun::~ModuleRun() {
  if (started_) Stop();
  server_.reset();
  ReleasePortTable();
  IpcClose();
}

void ModuleRun::Start(const char* ini) {
  WritePortFileAndStart(dir_, ini);
  started_ = true;
}

void ModuleRun::Stop() {
  sim::CallModuleEntry("the module's stop entry", Linkage.stop);
  started_ = false;
}

void ModuleRun::Tick(int count) {
  RaiseTicks(count);
}

void ModuleRun::Fly(double latitude, double longitude, std::uint16_t visibility_raw) {
  PutAircraft(*server_, latitude, longitude, visibility_raw);
}

std::string ModuleRun::Log() const {
  const std::filesystem::path path = std::filesystem::path(dir_.path()) / "modules" / "Qel.log";
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? dir_.ReadModuleFile("Qel.log") : "";
}

void ModuleRun::SetLightWord(std::uint16_t word) {
  std::uint8_t bytes[2];
  ipc::PutLe(bytes, word, 2);
  server_->Write(offset::kLightWord, bytes, 2);
  held_ = word;
}

// The block as the server carried it out, before any tampering: each light-word
// write must carry back the 15 bits the server holds, which nobody else changes
// while a cycle runs.
void ModuleRun::Watch(std::uint8_t* block) {
  const std::uint16_t held = held_;  // the request has been carried out: this is the word before
  held_ = server_->LightWord();
  ipc::WalkBlock(block, ipc::kMappingSize, [this, held](const ipc::BlockRecord<std::uint8_t>& r) {
    if (r.type != ipc::kRecordWrite || r.offset != offset::kLightWord || r.size != 2) return;
    ++light_writes_;
    const auto written = static_cast<std::uint16_t>(ipc::GetLe(r.data, 2));
    if ((written & 0x7FFF) != (held & 0x7FFF) && light_violation_.empty()) {
      char text[96];
      std::snprintf(text, sizeof text, "light word written as %04X while the server held %04X",
                    written, held);
      light_violation_ = text;
    }
  });
}

namespace {

// A line the module writes, as the check matches it: the row's text (its click
// before it when it completes a cycle's first line) and what its %s may hold.
struct KnownLine {
  std::string pattern;
  bool any_text;                   // a %s holds any text: a port's field as written
  std::vector<std::string> words;  // else the texts a %s may hold
};

// What a %s of each kind holds. A kind not taught here holds nothing: its line is
// refused until the check learns what the module writes there.
KnownLine Known(const log_line::Row& row, std::string_view click) {
  KnownLine known{std::string(click) + std::string(log_line::Text(row.format)), false, {}};
  switch (row.kind) {
    case log_line::Kind::kPortFields:
      known.any_text = true;
      break;
    case log_line::Kind::kValueFailed:
      // Each of these lines follows a failed exchange of the cycle.
      for (std::uint32_t code = 0; code < kIpcResultCount; ++code) {
        if (IpcFailureOf(code, ipc_op::kExchange)) known.words.push_back(IpcResultText(code));
      }
      break;
    case log_line::Kind::kLights:
      known.words = {log_line::kLightsOn, log_line::kLightsOff};
      break;
    default:
      break;
  }
  return known;
}

// Every whole line the module writes, from its table: a line that stands after the
// click only with the click before it; the click itself never alone.
std::vector<KnownLine> KnownLines() {
  using log_line::Place;
  std::vector<KnownLine> lines;
  for (const log_line::Row& row : log_line::kRows) {
    if (row.place == Place::kCycleStart) continue;
    if (row.place != Place::kAfterClick) {
      lines.push_back(Known(row, ""));
      continue;
    }
    for (const log_line::Row& click : log_line::kRows) {
      if (click.place == Place::kCycleStart) lines.push_back(Known(row, click.format));
    }
  }
  return lines;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Consumes an integer or a %f number at `at`; false when there is none.
bool Number(std::string_view text, std::size_t* at, bool fixed) {
  std::size_t p = *at;
  if (p < text.size() && text[p] == '-') ++p;
  if (fixed && (text.substr(p, 3) == "inf" || text.substr(p, 3) == "nan")) {
    *at = p + 3;
    return true;
  }
  const std::size_t digits = p;
  while (p < text.size() && IsDigit(text[p])) ++p;
  if (p == digits) return false;
  if (fixed) {
    if (p >= text.size() || text[p] != '.') return false;
    for (int i = 0; i < 6; ++i) {
      if (++p >= text.size() || !IsDigit(text[p])) return false;
    }
    ++p;
  }
  *at = p;
  return true;
}

// %d (with or without a width) an integer, %f a number as %f writes it, %s what
// the line's kind holds there.
bool Matches(const KnownLine& line, std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] != '%') {
    return !text.empty() && text[0] == pattern[0] &&
           Matches(line, pattern.substr(1), text.substr(1));
  }
  std::size_t width = 1;
  while (width < pattern.size() && IsDigit(pattern[width])) ++width;
  const char kind = pattern[width];
  pattern.remove_prefix(width + 1);
  if (kind == 's') {
    if (line.any_text) {
      for (std::size_t taken = 0; taken <= text.size(); ++taken) {
        if (Matches(line, pattern, text.substr(taken))) return true;
      }
      return false;
    }
    for (const std::string& word : line.words) {
      if (text.starts_with(word) && Matches(line, pattern, text.substr(word.size()))) return true;
    }
    return false;
  }
  std::size_t at = 0;
  return Number(text, &at, kind == 'f') && Matches(line, pattern, text.substr(at));
}

}  // namespace

std::string LogProblems(const std::string& log) {
  if (!log.empty() && (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0)) {
    return "the log does not end with CR LF: ..." +
           log.substr(log.size() > 80 ? log.size() - 80 : 0);
  }
  static const std::vector<KnownLine> known_lines = KnownLines();
  std::size_t begin = 0;
  while (begin < log.size()) {
    const std::size_t end = log.find('\n', begin);  // there is one: the log ends with CR LF
    if (end == begin || log[end - 1] != '\r') {
      return "a line ends without CR: " + log.substr(begin, end - begin);
    }
    const std::string line = log.substr(begin, end - 1 - begin);
    bool known = false;
    for (const KnownLine& known_line : known_lines) {
      known = known || Matches(known_line, known_line.pattern, line);
    }
    if (!known) return "an incomplete or unknown line: " + line;
    begin = end + 1;
  }
  return "";
}

}  // namespace qel::test
