// The one seam between Qelmarin and the operating system: every Windows call the
// module, the stand-in server and qelsim make goes through the table `Os()`.
// On Windows it holds thin wrappers of the real calls; elsewhere the Linux
// stand-in's. Tests replace single entries to make a call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qel::os {

// Our own names for the Windows types, so that no file outside the seam needs <windows.h>.
using Hwnd = void*;
using Handle = void*;
using Atom = std::uint16_t;
using Uint = std::uint32_t;
using Dword = std::uint32_t;
using Bool = int;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using DwordPtr = std::uintptr_t;

// The Windows values the system uses, written once.
inline Handle const kInvalidHandleValue = reinterpret_cast<Handle>(static_cast<std::intptr_t>(-1));
constexpr Dword kPageReadWrite = 0x04;
constexpr Dword kFileMapWrite = 0x0002;
constexpr Uint kSmtoBlock = 0x0001;
constexpr Uint kWmDestroy = 0x0002;
constexpr Uint kWmClose = 0x0010;
constexpr Uint kWmCopyData = 0x004A;
constexpr Uint kWmUser = 0x0400;
constexpr Dword kErrorSuccess = 0;
constexpr Dword kErrorFileNotFound = 2;
constexpr Dword kErrorInvalidHandle = 6;
constexpr Dword kErrorNotEnoughMemory = 8;
constexpr Dword kErrorInvalidParameter = 87;
constexpr Dword kErrorAlreadyExists = 183;
constexpr Dword kErrorInvalidAddress = 487;
constexpr Dword kErrorInvalidWindowHandle = 1400;
constexpr Dword kErrorTimeout = 1460;

// The payload of kWmCopyData, laid out as Windows lays out COPYDATASTRUCT.
struct CopyData {
  std::uintptr_t tag;
  Dword size;
  void* data;
};

// A window procedure as the seam delivers it: `context` is what the creator passed.
using WindowProc = LResult (*)(void* context, Hwnd window, Uint message, WParam wparam,
                               LParam lparam);

// Every call of the seam, listed once as X(return type, name, parameters). The
// table below, each platform's table, the stand-in's declarations and the test
// and benchmark wrappers are all made from this list, so adding a call is one
// line here and its two implementations (Windows, stand-in). Names are the
// Windows names; the last group are the C runtime calls the module's resources
// go through, so that their failure can be injected as well. Types are written
// `os::` so that the list expands in any namespace under `qel`.
#define QEL_OS_CALLS(X)                                                                           \
  X(os::Hwnd, FindWindowExA,                                                                      \
    (os::Hwnd parent, os::Hwnd child_after, const char* class_name, const char* title))           \
  X(os::Uint, RegisterWindowMessageA, (const char* name))                                         \
  /* wsprintfA with the one pattern the client uses: two unsigned numbers. */                     \
  X(int, wsprintfA, (char* buffer, const char* format, os::Dword first, os::Dword second))        \
  X(os::Dword, GetCurrentProcessId, ())                                                           \
  X(os::Atom, GlobalAddAtomA, (const char* name))                                                 \
  X(os::Atom, GlobalDeleteAtom, (os::Atom atom))                                                  \
  X(os::Uint, GlobalGetAtomNameA, (os::Atom atom, char* buffer, int size))                        \
  X(os::Handle, CreateFileMappingA,                                                               \
    (os::Handle file, void* security, os::Dword protect, os::Dword size_high, os::Dword size_low, \
     const char* name))                                                                           \
  X(os::Handle, OpenFileMappingA, (os::Dword access, os::Bool inherit, const char* name))         \
  X(void*, MapViewOfFile,                                                                         \
    (os::Handle mapping, os::Dword access, os::Dword offset_high, os::Dword offset_low,           \
     std::size_t bytes))                                                                          \
  X(os::Bool, UnmapViewOfFile, (const void* view))                                                \
  X(os::Bool, CloseHandle, (os::Handle handle))                                                   \
  X(os::LResult, SendMessageTimeoutA,                                                             \
    (os::Hwnd window, os::Uint message, os::WParam wparam, os::LParam lparam, os::Uint flags,     \
     os::Uint timeout_ms, os::DwordPtr * result))                                                 \
  X(void, Sleep, (os::Dword milliseconds))                                                        \
  X(os::Dword, GetLastError, ())                                                                  \
  X(void, SetLastError, (os::Dword error))                                                        \
  X(os::Dword, GetTickCount, ())                                                                  \
  /* A hidden top-level window of the given class whose messages go to `proc`               */    \
  /* (RegisterClassA and CreateWindowExA on Windows). The proc hears kWmCopyData,           */    \
  /* kWmDestroy, every message from kWmUser up, and kWmClose, on which it alone             */    \
  /* decides whether to destroy the window; Windows keeps the rest.                         */    \
  X(os::Hwnd, CreateWindowA, (const char* class_name, os::WindowProc proc, void* context))        \
  X(os::Bool, DestroyWindow, (os::Hwnd window))                                                   \
  X(std::FILE*, fopen, (const char* path, const char* mode))                                      \
  X(void*, calloc, (std::size_t count, std::size_t size))

// One typed member per call.
struct OsCalls {
#define QEL_OS_MEMBER(result, name, parameters) result(*name) parameters;
  QEL_OS_CALLS(QEL_OS_MEMBER)
#undef QEL_OS_MEMBER
};

// A platform's table is made from functions that carry the calls' own names:
//   #define QEL_OS_ENTRY(result, name, parameters) .name = detail::name,
//   static const OsCalls table = {QEL_OS_CALLS(QEL_OS_ENTRY)};

// The live table. Entries may be replaced; `DefaultOsCalls()` gives the originals back.
OsCalls& Os();
// Defined once per platform: the real calls on Windows, the stand-in's elsewhere.
const OsCalls& DefaultOsCalls();

}  // namespace qel::os
