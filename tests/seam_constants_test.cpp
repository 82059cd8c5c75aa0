// The seam's Windows values against their documented numbers: the stand-in shares
// or ignores them, so nothing else would notice a wrong one.
#include <gtest/gtest.h>

#include <cstdint>

#include "os/os_calls.h"

namespace qel {
namespace {

TEST(SeamConstants, HoldTheirDocumentedValues) {
  struct Case {
    const char* name;
    std::uint32_t value;
    std::uint32_t documented;
  };
  const Case cases[] = {
      {"PAGE_READWRITE", os::kPageReadWrite, 0x04},
      {"FILE_MAP_WRITE", os::kFileMapWrite, 0x0002},
      {"SMTO_BLOCK", os::kSmtoBlock, 0x0001},
      {"WM_DESTROY", os::kWmDestroy, 0x0002},
      {"WM_CLOSE", os::kWmClose, 0x0010},
      {"WM_COPYDATA", os::kWmCopyData, 0x004A},
      {"WM_USER", os::kWmUser, 0x0400},
      {"ERROR_SUCCESS", os::kErrorSuccess, 0},
      {"ERROR_FILE_NOT_FOUND", os::kErrorFileNotFound, 2},
      {"ERROR_INVALID_HANDLE", os::kErrorInvalidHandle, 6},
      {"ERROR_NOT_ENOUGH_MEMORY", os::kErrorNotEnoughMemory, 8},
      {"ERROR_INVALID_PARAMETER", os::kErrorInvalidParameter, 87},
      {"ERROR_ALREADY_EXISTS", os::kErrorAlreadyExists, 183},
      {"ERROR_INVALID_ADDRESS", os::kErrorInvalidAddress, 487},
      {"ERROR_INVALID_WINDOW_HANDLE", os::kErrorInvalidWindowHandle, 1400},
      {"ERROR_TIMEOUT", os::kErrorTimeout, 1460},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.documented) << c.name;
  // INVALID_HANDLE_VALUE: all bits set, at the width of a pointer.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(os::kInvalidHandleValue), ~std::uintptr_t{0});
}

}  // namespace
}  // namespace qel
