// An environment variable set for a test's scope and put back as it was, even
// when an assertion ends the test early.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qel::test {

class ScopedEnvironment {
 public:
  // `value` null: the variable is unset for the scope.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) previous_ = was;
    Set(value);
  }
  ~ScopedEnvironment() { Set(previous_ ? previous_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const char* value) const {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value == nullptr ? "" : value);
#else
    if (value == nullptr) {
      ::unsetenv(name_.c_str());
    } else {
      ::setenv(name_.c_str(), value, 1);
    }
#endif
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace qel::test
