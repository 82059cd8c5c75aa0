// What every fuzz target of the pilot's tools asserts of the text a tool prints,
// and how a target stops on a broken rule: with what broke, and the text it saw.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qel::fuzz {

[[noreturn]] inline void Fail(const char* target, const std::string& what,
                              std::string_view detail = {}) {
  std::fprintf(stderr, "%s: %s\n%.*s\n", target, what.c_str(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The tools escape whatever a terminal could take for a control sequence: every
// byte outside printable ASCII, C1 controls of 8-bit terminals included, is
// written as \xNN. Only the line feeds that end the lines are raw.
inline void RequirePrintable(const char* target, std::string_view text, std::string_view what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) continue;
    char where[96];
    std::snprintf(where, sizeof where, " prints raw byte 0x%02X at offset %zu", byte, i);
    Fail(target, std::string(what) + where, text);
  }
}

// The lines of a tool's output, each ended by a line feed, as a terminal shows them.
inline std::vector<std::string_view> OutputLines(const char* target, std::string_view text) {
  if (!text.empty() && !text.ends_with('\n')) Fail(target, "output does not end a line", text);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace qel::fuzz
