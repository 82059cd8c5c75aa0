// The module's log lines, each written here once: the module formats them through
// LogPrintf, and every tool that reads a log (qelsim, the tests, the benchmarks)
// takes them apart by these same texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace qel::log_line {

inline constexpr char kModuleInit[] = "Module init OK!\n";
inline constexpr char kModuleDeinit[] = "Module deinit OK!\n";
inline constexpr char kNoPortFile[] = "Unable open QEL.INI!\n";

// A port as loaded: its number, then each field behind its tag, then a newline;
// a second line with its numbers.
inline constexpr char kPortFields[] = "INIT: %d  - ";
inline constexpr const char* kPortFieldTags[5] = {"s1-", " s2-", " s3-", " s4-", " s5-"};
inline constexpr char kPortPlace[] = "INIT: Lat - %f; Lon - %f; Qelmarin - %f; Range - %f\n";

// A cycle's first line starts with the click, which the clock or the failure completes.
inline constexpr char kClick[] = "Sys_1Hz: Click! ";
inline constexpr char kClock[] = "Time: FS clock = %02d:%02d:%02d \n";
inline constexpr char kNotOpened[] = "QEL module IPC server not opened !\n";
inline constexpr char kTimeFailed[] = "Request for time failed: %s\n";
inline constexpr char kVisibilityFailed[] = "Request for visibility failed: %s\n";
inline constexpr char kPositionFailed[] = "Request for position failed: %s\n";
inline constexpr char kLightsFailed[] = "Request for lights failed: %s\n";

// The %s is kLightsOn or kLightsOff.
inline constexpr char kLights[] =
    "LIGHTS %s: Port %d, Visibility - %f km: lat: %f, lon: %f, Aircraft lat: %f, lon: %f, "
    "Range:  %f km\n";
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
