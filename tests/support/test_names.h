// Names for the cases of parameterised tests. GoogleTest would otherwise name a
// case by its index, or by the bytes of its parameter, which differ from run to
// run; CTest takes these names as they are, so they must stay letters, digits and
// underscores.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace qel::test {

inline bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// "port beyond the north pole" -> "PortBeyondTheNorthPole".
inline std::string CamelCaseName(std::string_view words) {
  std::string name;
  bool word_start = true;
  for (char c : words) {
    if (!IsNameCharacter(c)) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name.empty() ? "Empty" : name;
}

// A text spelled out, every character of it told apart:
// " \t12.5abc" -> "space_tab_12_dot_5abc", "0." + 500 zeros -> "0_dot_500_times_0".
inline std::string SpelledName(std::string_view text) {
  std::string name;
  bool after_word = false;
  auto word = [&](std::string_view spelled) {
    if (!name.empty()) name += '_';
    name += spelled;
    after_word = true;
  };
  auto character = [&](char c) {
    if (after_word) name += '_';
    name += c;
    after_word = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    std::size_t run = 1;
    while (i + run < text.size() && text[i + run] == c) ++run;
    if (run >= 8) {
      word(std::to_string(run) + "_times");  // a long run would make a name no one reads
    } else {
      run = 1;
    }
    switch (c) {
      case ' ':
        word("space");
        break;
      case '\t':
        word("tab");
        break;
      case '\n':
        word("LF");
        break;
      case '\r':
        word("CR");
        break;
      case '\v':
        word("VT");
        break;
      case '\f':
        word("FF");
        break;
      case '.':
        word("dot");
        break;
      case '-':
        word("minus");
        break;
      case '+':
        word("plus");
        break;
      case ',':
        word("comma");
        break;
      case ';':
        word("semicolon");
        break;
      case '(':
        word("open");
        break;
      case ')':
        word("close");
        break;
      default:
        if (IsNameCharacter(c) && run == 1) {
          character(c);
        } else if (IsNameCharacter(c)) {
          word(std::string(1, c));
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
          word(hex);
        }
    }
    i += run;
  }
  return name.empty() ? "empty" : name;
}

}  // namespace qel::test
