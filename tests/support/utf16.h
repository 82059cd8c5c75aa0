// ASCII text as an editor saves it as "Unicode": two bytes a character.
#pragma once

#include <string>
#include <string_view>

namespace qel::test {

// Little-endian with the byte order mark is Notepad's "Unicode"; big-endian and
// no mark are the other forms a file may come in.
inline std::string Utf16(std::string_view ascii, bool big_endian = false, bool mark = true) {
  std::string bytes = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

}  // namespace qel::test
