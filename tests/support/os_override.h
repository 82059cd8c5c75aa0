// The one way to replace an entry of the live seam table: for the lifetime of an
// OsOverride, e.g.
//   OsOverride no_atom(&os::OsCalls::GlobalAddAtomA, [](const char*) -> os::Atom { return 0; });
// Tests, benchmarks and fuzzers all go through it, so that every replacement is
// put back.
#pragma once

#include <type_traits>

#include "os/os_calls.h"

namespace qel::test {

template <typename Fn>
class OsOverride {
 public:
  OsOverride(Fn os::OsCalls::*entry, std::type_identity_t<Fn> replacement)
      : entry_(entry), saved_(os::Os().*entry) {
    os::Os().*entry_ = replacement;
  }
  ~OsOverride() { os::Os().*entry_ = saved_; }
  OsOverride(const OsOverride&) = delete;
  OsOverride& operator=(const OsOverride&) = delete;

  // What the entry held before: the call a wrapper passes on to.
  Fn saved() const { return saved_; }

 private:
  Fn os::OsCalls::*entry_;
  Fn saved_;
};

}  // namespace qel::test
