// The module's log lines as a table the log readers walk: qelsim's summary and
// --explain and the tests' check of a log find each line's row here, by its kind
// and place, instead of naming the line again.
#pragma once

#include "common/log_lines.h"

namespace qel::log_line {

struct Row {
  const char* name;  // the format's name in log_lines.h
  const char* format;
  Kind kind;
  Place place;
  After after;
};

inline constexpr Row kRows[] = {
#define QEL_LOG_LINE_ROW(name, format, kind, place, after) \
  {#name, name, Kind::kind, Place::place, After::after},
    QEL_LOG_LINES(QEL_LOG_LINE_ROW)
#undef QEL_LOG_LINE_ROW
};

// Whether a line of this kind tells of a failure.
constexpr bool IsFailure(Kind kind) {
  return kind == Kind::kNoPortFile || kind == Kind::kNotOpened || kind == Kind::kValueFailed;
}

// Not constexpr: reaching it while compiling stops the build.
void NoRowOfThisKind();

// The first row of `kind`, known while compiling; the kinds a reader asks for by
// themselves have one row each.
consteval const Row& RowOf(Kind kind) {
  for (const Row& row : kRows) {
    if (row.kind == kind) return row;
  }
  NoRowOfThisKind();
  return kRows[0];
}

}  // namespace qel::log_line
