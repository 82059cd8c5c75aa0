// Uses of LogPrintf, one chosen by LOG_CASE: case 0 must compile, every other must not.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/log_stream.h"

void Uses(qel::LogStream* log) {
#if LOG_CASE == 0
  LogPrintf(log, "%d %05d %f %s %% %d %f\n", 1, std::int8_t{-2}, 0.5, "text", 7u, 1.5f);
  LogPrintf(log, "no conversion at all\n");
  LogPrintf(log, "%s and %s\n", std::string_view("a view"), "a C string");
#elif LOG_CASE == 1
  LogPrintf(log, "[%x] [%s]", 255u, "ok");  // a conversion the formatter does not follow
#elif LOG_CASE == 2
  LogPrintf(log, "%5d", 1);  // a width without the zero
#elif LOG_CASE == 3
  LogPrintf(log, "%.2f", 1.0);
#elif LOG_CASE == 4
  LogPrintf(log, "%ld", 1L);
#elif LOG_CASE == 5
  LogPrintf(log, "100%");  // a lone % at the end
#elif LOG_CASE == 6
  LogPrintf(log, "%d", 1.5);  // a double for a whole number
#elif LOG_CASE == 7
  LogPrintf(log, "%f", 2);  // a whole number for a double
#elif LOG_CASE == 8
  LogPrintf(log, "%s", 3);  // a number for a string
#elif LOG_CASE == 9
  LogPrintf(log, "%d", "3");  // a string for a number
#elif LOG_CASE == 10
  LogPrintf(log, "%d %d", 1);  // too few arguments
#elif LOG_CASE == 11
  LogPrintf(log, "%d", 1, 2);  // too many
#elif LOG_CASE == 12
  LogPrintf(log, "%d", true);  // a bool is no number
#elif LOG_CASE == 13
  const char* format = "%d";
  LogPrintf(log, format, 1);  // a format not known while compiling
#elif LOG_CASE == 14
  LogPrintf(log, "%0d", 1);  // a zero without a width
#elif LOG_CASE == 15
  LogPrintf(log, "%d", std::string_view("3"));  // a view for a number
#elif LOG_CASE == 16
  LogPrintf(log, "%s", std::string("text"));  // a string the log does not take: no view of it kept
#endif
}
