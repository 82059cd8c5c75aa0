// The end of a dry run as a pilot reads it: the cycles run, each time the light
// bit changed (when, where, which port, at what visibility and distance) and the
// failures by kind. Built from what the module wrote to its log each second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/port_table.h"

namespace qel::sim {

class RunSummary {
 public:
  RunSummary(std::vector<PortRecord> ports, std::uint16_t start_word);

  // What the start entry logged: a port list that could not be opened is a failure.
  void Start(std::string_view written);

  // One host event: its second, the simulator clock the server held, the light
  // word after it and what the module appended to its log during it.
  void Record(int second, const std::uint8_t clock[3], std::uint16_t after,
              std::string_view written);

  // The summary's lines, each ending in a newline.
  std::string Text() const;

 private:
  struct Switch {
    int second;
    std::string clock;
    bool on;
    int port;  // 0 when no LIGHTS line of the second explains it
    double visibility_km;
    double distance_km;
  };
  struct Failure {
    std::string text;
    int count;
  };

  std::vector<PortRecord> ports_;
  bool on_;
  int seconds_ = 0;
  int cycles_ = 0;
  int first_cycle_ = 0, last_cycle_ = 0;
  std::vector<Switch> switches_;
  std::vector<Failure> failures_;
};

// One line for one second's log lines: the ports that acted and the failures.
std::string DescribeCycle(std::string_view written);

}  // namespace qel::sim
