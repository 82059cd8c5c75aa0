// The activity log as a stream the writer hands around: a file, or nothing at
// all when the file could not be opened. Every newline written reaches the
// stream as CR LF, as a Windows text file has it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace qel {

struct LogStream {
  std::FILE* file = nullptr;
  // Text on its way to `file`: one write call per few lines instead of one per
  // piece of a line. LogClose writes what is left.
  char pending[2048];
  std::size_t used = 0;
};

// The log's formats, checked while compiling: a conversion outside %d, %0Nd, %f,
// %s and %%, an argument of another kind than its conversion asks for, or a count
// of arguments that differs from the count of conversions does not compile.
namespace log_format {

enum class Kind { kSigned, kUnsigned, kReal, kText };

// A text argument: its bytes as they stand, NUL bytes included; null data is
// written as "(null)".
struct Text {
  const char* data;
  std::size_t size;
};

// One argument, by kind.
struct Arg {
  Kind kind;
  union {
    long long whole;
    unsigned long long natural;
    double real;
    Text text;
  };
};

template <typename T>
inline constexpr bool kIsWhole =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

template <typename T>
consteval Kind KindOf() {
  if constexpr (kIsWhole<T>) {
    return std::is_signed_v<T> ? Kind::kSigned : Kind::kUnsigned;
  } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
    return Kind::kReal;
  } else {
    static_assert(std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
                      std::is_same_v<T, std::string_view>,
                  "the log writes whole numbers, float or double, C strings and string views");
    return Kind::kText;
  }
}

template <typename T>
Arg MakeArg(T value) {
  Arg arg{};
  arg.kind = KindOf<T>();
  if constexpr (kIsWhole<T>) {
    if constexpr (std::is_signed_v<T>) {
      arg.whole = value;
    } else {
      arg.natural = value;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    arg.real = static_cast<double>(value);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    // An empty view may have no storage; it writes nothing, never "(null)".
    arg.text = {value.data() != nullptr ? value.data() : "", value.size()};
  } else {
    arg.text = {value, value != nullptr ? std::char_traits<char>::length(value) : 0};
  }
  return arg;
}

// Not constexpr: reaching one while checking a format stops the compilation, and the
// compiler's message names it.
void FormatHasAConversionTheLogCannotWrite();
void ArgumentKindDiffersFromItsConversion();
void ArgumentCountDiffersFromTheConversions();

consteval void Check(const char* format, const Kind* kinds, std::size_t count) {
  std::size_t used = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    bool whole_only = false;
    if (*p == '0') {
      ++p;
      if (!(*p >= '0' && *p <= '9')) FormatHasAConversionTheLogCannotWrite();
      while (*p >= '0' && *p <= '9') ++p;
      whole_only = true;
    }
    if (*p != 'd' && (whole_only || (*p != 'f' && *p != 's'))) {
      FormatHasAConversionTheLogCannotWrite();
    }
    if (used == count) ArgumentCountDiffersFromTheConversions();
    const Kind kind = kinds[used++];
    const bool matches = *p == 'd'   ? kind == Kind::kSigned || kind == Kind::kUnsigned
                         : *p == 'f' ? kind == Kind::kReal
                                     : kind == Kind::kText;
    if (!matches) ArgumentKindDiffersFromItsConversion();
  }
  if (used != count) ArgumentCountDiffersFromTheConversions();
}

// A format known while compiling, checked against the arguments' types.
template <typename... Args>
class Format {
 public:
  template <std::size_t N>
  consteval Format(const char (&text)[N]) : text_(text) {  // NOLINT: implicit by design
    constexpr Kind kinds[] = {KindOf<Args>()..., Kind::kText};
    Check(text, kinds, sizeof...(Args));
  }
  const char* text() const { return text_; }

 private:
  const char* text_;
};

}  // namespace log_format

// Writes `format` with its conversions replaced by the arguments, in one formatting
// on every platform: numbers never go through the C runtime's printf.
void LogFormatArgs(LogStream* log, const char* format, const log_format::Arg* args,
                   std::size_t count);

template <typename... Args>
void LogPrintf(LogStream* log, log_format::Format<std::type_identity_t<Args>...> format,
               Args... args) {
  const log_format::Arg values[] = {log_format::MakeArg(args)..., log_format::Arg{}};
  LogFormatArgs(log, format.text(), values, sizeof...(Args));
}

// Writes `text` as it stands (NUL bytes included), newlines as CR LF.
void LogWrite(LogStream* log, std::string_view text);

// Opens the module's log file, emptied (`truncate`) or for appending. A stream
// that could not be opened stays empty and swallows what is written to it.
LogStream LogOpen(bool truncate);
void LogClose(LogStream* log);

// Where the module's files lie, relative to the process's current directory.
extern const char* const kLogPath;
extern const char* const kPortFilePath;

}  // namespace qel
