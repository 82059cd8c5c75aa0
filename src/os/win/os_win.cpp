// The seam's table on Windows: thin typed wrappers of the real calls, and the
// hidden top-level windows whose messages go to a seam WindowProc.
#include <windows.h>
// A function-like macro over CreateWindowExA; the seam has its own call of that name.
#undef CreateWindowA

#include <cstdio>
#include <cstdlib>

#include "os/os_calls.h"

namespace qel::os {

// The seam's own names for Windows values, held against the system's definitions.
static_assert(kPageReadWrite == PAGE_READWRITE);
static_assert(kFileMapWrite == FILE_MAP_WRITE);
static_assert(kSmtoBlock == SMTO_BLOCK);
static_assert(kWmDestroy == WM_DESTROY);
static_assert(kWmClose == WM_CLOSE);
static_assert(kWmCopyData == WM_COPYDATA);
static_assert(kWmUser == WM_USER);
static_assert(kErrorSuccess == ERROR_SUCCESS);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(kErrorInvalidAddress == ERROR_INVALID_ADDRESS);
static_assert(kErrorInvalidWindowHandle == ERROR_INVALID_WINDOW_HANDLE);
static_assert(kErrorTimeout == ERROR_TIMEOUT);
static_assert(sizeof(Handle) == sizeof(HANDLE) && sizeof(Hwnd) == sizeof(HWND));
static_assert(sizeof(Atom) == sizeof(ATOM) && sizeof(Dword) == sizeof(DWORD) &&
              sizeof(Uint) == sizeof(UINT) && sizeof(Bool) == sizeof(BOOL));
static_assert(sizeof(WParam) == sizeof(WPARAM) && sizeof(LParam) == sizeof(LPARAM) &&
              sizeof(LResult) == sizeof(LRESULT) && sizeof(DwordPtr) == sizeof(DWORD_PTR));

// The wrappers carry the calls' own names; inside, `::` reaches Windows.
namespace real {

HWND ToHwnd(Hwnd window) {
  return static_cast<HWND>(window);
}

Hwnd FindWindowExA(Hwnd parent, Hwnd child_after, const char* class_name, const char* title) {
  return ::FindWindowExA(ToHwnd(parent), ToHwnd(child_after), class_name, title);
}

Uint RegisterWindowMessageA(const char* name) {
  return ::RegisterWindowMessageA(name);
}

int wsprintfA(char* buffer, const char* format, Dword first, Dword second) {
  return ::wsprintfA(buffer, format, first, second);
}

Dword GetCurrentProcessId() {
  return ::GetCurrentProcessId();
}

Atom GlobalAddAtomA(const char* name) {
  return ::GlobalAddAtomA(name);
}

Atom GlobalDeleteAtom(Atom atom) {
  return ::GlobalDeleteAtom(atom);
}

Uint GlobalGetAtomNameA(Atom atom, char* buffer, int size) {
  return ::GlobalGetAtomNameA(atom, buffer, size);
}

Handle CreateFileMappingA(Handle file, void* security, Dword protect, Dword size_high,
                          Dword size_low, const char* name) {
  // INVALID_HANDLE_VALUE is a pointer cast, which no compile-time check can compare:
  // the paging file is asked for with the system's own value.
  if (file == kInvalidHandleValue) file = INVALID_HANDLE_VALUE;
  return ::CreateFileMappingA(file, static_cast<LPSECURITY_ATTRIBUTES>(security), protect,
                              size_high, size_low, name);
}

Handle OpenFileMappingA(Dword access, Bool inherit, const char* name) {
  return ::OpenFileMappingA(access, inherit, name);
}

void* MapViewOfFile(Handle mapping, Dword access, Dword offset_high, Dword offset_low,
                    std::size_t bytes) {
  return ::MapViewOfFile(mapping, access, offset_high, offset_low, bytes);
}

Bool UnmapViewOfFile(const void* view) {
  return ::UnmapViewOfFile(view);
}

Bool CloseHandle(Handle handle) {
  return ::CloseHandle(handle);
}

LResult SendMessageTimeoutA(Hwnd window, Uint message, WParam wparam, LParam lparam, Uint flags,
                            Uint timeout_ms, DwordPtr* result) {
  DWORD_PTR reply = 0;
  const LRESULT sent =
      ::SendMessageTimeoutA(ToHwnd(window), message, wparam, lparam, flags, timeout_ms, &reply);
  if (sent != 0 && result != nullptr) *result = reply;
  return sent;
}

void Sleep(Dword milliseconds) {
  ::Sleep(milliseconds);
}

Dword GetLastError() {
  return ::GetLastError();
}

void SetLastError(Dword error) {
  ::SetLastError(error);
}

Dword GetTickCount() {
  return ::GetTickCount();
}

// What a seam window carries in GWLP_USERDATA.
struct ProcSlot {
  WindowProc proc;
  void* context;
};

// Hands a window's messages to its seam proc. Creation and housekeeping messages
// stay with Windows; the proc sees kWmCopyData, kWmDestroy, every message from
// kWmUser up (registered ones included), and kWmClose, where it alone decides
// whether the window goes.
LRESULT CALLBACK Trampoline(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcA(window, message, wparam, lparam);
  }
  auto* slot = reinterpret_cast<ProcSlot*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    delete slot;
    return ::DefWindowProcA(window, message, wparam, lparam);
  }
  const bool forwarded =
      message == WM_COPYDATA || message == WM_CLOSE || message == WM_DESTROY || message >= WM_USER;
  if (slot == nullptr || !forwarded) return ::DefWindowProcA(window, message, wparam, lparam);
  return slot->proc(slot->context, window, message, wparam, lparam);
}

// The module these wrappers are linked into: its classes are registered under it.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&Trampoline), &module);
  return module;
}

Hwnd CreateWindowA(const char* class_name, WindowProc proc, void* context) {
  const HINSTANCE instance = ThisModule();
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &Trampoline;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  // A second window of the same class finds the class already there.
  if (::RegisterClassA(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return nullptr;
  }
  auto* slot = new ProcSlot{proc, context};
  // Top-level (no parent, not message-only), so that FindWindowExA without a
  // parent finds it; never shown.
  HWND window =
      ::CreateWindowExA(0, class_name, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, slot);
  if (window == nullptr) delete slot;  // WM_NCDESTROY never came to free it
  return window;
}

Bool DestroyWindow(Hwnd window) {
  return ::DestroyWindow(ToHwnd(window));
}

std::FILE* fopen(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

void* calloc(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}

}  // namespace real

const OsCalls& DefaultOsCalls() {
#define QEL_OS_ENTRY(result, name, parameters) .name = real::name,
  static const OsCalls table = {QEL_OS_CALLS(QEL_OS_ENTRY)};
#undef QEL_OS_ENTRY
  return table;
}

}  // namespace qel::os
