// The module's log lines, each listed here once: the module formats them through
// LogPrintf by the names below, and every tool that reads a log (qelsim, the
// tests, the benchmarks) walks the same list as a table (common/log_line_table.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace qel::log_line {

// What a line tells.
enum class Kind {
  kInit,         // the start entry ran
  kNoPortFile,   // there is no port list: the module stays idle
  kPortFields,   // a port's fields as split; each %s a field's text (a short label keeps
                 // its line's newline, and an empty line follows)
  kPortPlace,    // the same port's numbers as read
  kClick,        // a cycle began; a line placed after the click completes it
  kClock,        // the simulator's clock, read
  kNotOpened,    // the cycle found no IPC server
  kValueFailed,  // a value's exchange failed; %s the text of the result code it stored
  kLights,       // a port in range set or cleared the light bit; %s kLightsOn or kLightsOff
  kDeinit,       // the stop entry ran
};

// Where in the log a line stands.
enum class Place {
  kFirst,       // the log's first line
  kAfterInit,   // after the first line, before any cycle: the port list as loaded
  kCycleStart,  // begins a cycle's first line, which a line placed after the click completes
  kAfterClick,  // the rest of a cycle's first line
  kInCycle,     // a line of its own within a cycle, after its first
  kLast,        // the log's last line
};

// What the module does after the line.
enum class After {
  kGoesOn,     // goes on with its work
  kCycleEnds,  // ends the cycle: nothing more is written until the next click
};

// Every line the module writes, as X(name, format, kind, place, after). A format
// ends in a newline unless the next format written continues its line. A new
// line is a row here and the LogPrintf that writes it.
#define QEL_LOG_LINES(X)                                                                          \
  X(kModuleInit, "Module init OK!\n", kInit, kFirst, kGoesOn)                                     \
  X(kNoPortFile, "Unable open QEL.INI!\n", kNoPortFile, kAfterInit, kGoesOn)                      \
  X(kPortFields, "INIT: %d  - s1-%s s2-%s s3-%s s4-%s s5-%s\n", kPortFields, kAfterInit, kGoesOn) \
  X(kPortPlace, "INIT: Lat - %f; Lon - %f; Qelmarin - %f; Range - %f\n", kPortPlace, kAfterInit,  \
    kGoesOn)                                                                                      \
  X(kClick, "Sys_1Hz: Click! ", kClick, kCycleStart, kGoesOn)                                     \
  X(kClock, "Time: FS clock = %02d:%02d:%02d \n", kClock, kAfterClick, kGoesOn)                   \
  X(kNotOpened, "QEL module IPC server not opened !\n", kNotOpened, kAfterClick, kCycleEnds)      \
  /* Only the clock's failure lets the cycle go on. */                                            \
  X(kTimeFailed, "Request for time failed: %s\n", kValueFailed, kAfterClick, kGoesOn)             \
  X(kVisibilityFailed, "Request for visibility failed: %s\n", kValueFailed, kInCycle, kCycleEnds) \
  X(kPositionFailed, "Request for position failed: %s\n", kValueFailed, kInCycle, kCycleEnds)     \
  X(kLightsFailed, "Request for lights failed: %s\n", kValueFailed, kInCycle, kCycleEnds)         \
  X(kLights,                                                                                      \
    "LIGHTS %s: Port %d, Visibility - %f km: lat: %f, lon: %f, Aircraft lat: %f, lon: %f, "       \
    "Range:  %f km\n",                                                                            \
    kLights, kInCycle, kGoesOn)                                                                   \
  X(kModuleDeinit, "Module deinit OK!\n", kDeinit, kLast, kGoesOn)

// Each format by its name, for LogPrintf to check while compiling.
#define QEL_LOG_LINE_FORMAT(name, format, kind, place, after) inline constexpr char name[] = format;
QEL_LOG_LINES(QEL_LOG_LINE_FORMAT)
#undef QEL_LOG_LINE_FORMAT

// The words kLights writes for its %s.
inline constexpr char kLightsOn[] = "ON";
inline constexpr char kLightsOff[] = "OFF";

// A format as it reads in the log: without its closing newline.
constexpr std::string_view Text(std::string_view format) {
  return format.ends_with('\n') ? format.substr(0, format.size() - 1) : format;
}

// The fixed text before a format's first conversion.
constexpr std::string_view Lead(std::string_view format) {
  return Text(format.substr(0, format.find('%')));
}

}  // namespace qel::log_line
