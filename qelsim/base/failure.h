// How every qelsim step ends when it cannot go on: a failure value with the exit
// status the pilot sees, carried up to main and printed there once.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qel::sim {

// The exit statuses, each named once.
enum ExitStatus : int {
  kExitDone = 0,          // done; the port list or the log is all right
  kExitProblems = 1,      // warnings, a log showing problems, a module call that broke
  kExitRefused = 2,       // bad input, a refused combination, an unusable file
  kExitInterrupted = 130  // Ctrl-C, as a shell reports a process ended by SIGINT
};

// Printed by main as "qelsim: <message>" on the error stream.
struct Failure {
  ExitStatus status = kExitRefused;
  std::string message;
};

inline Failure Refused(std::string message) {
  return {kExitRefused, std::move(message)};
}

// What a step that only succeeds or fails returns: nothing, or its failure.
using Problem = std::optional<Failure>;

// A value, or the failure that stopped it being made.
template <typename T>
class Outcome {
 public:
  Outcome(T value) : held_(std::move(value)) {}  // NOLINT: made implicitly, as a return value
  Outcome(Failure failure) : held_(std::move(failure)) {}  // NOLINT

  explicit operator bool() const { return held_.index() == 0; }
  T& operator*() { return std::get<0>(held_); }
  const T& operator*() const { return std::get<0>(held_); }
  T* operator->() { return &std::get<0>(held_); }
  const T* operator->() const { return &std::get<0>(held_); }
  const Failure& failure() const { return std::get<1>(held_); }

 private:
  std::variant<T, Failure> held_;
};

}  // namespace qel::sim
