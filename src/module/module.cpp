// Start and stop: load the ports and register the handlers, then undo both in
// reverse order. Nothing here ever fails towards the host.
#include <cstring>

#include "common/log_lines.h"
#include "common/log_stream.h"
#include "config/port_table.h"
#include "light/cycle.h"
#include "module/fpu_guard.h"
#include "module/linkage.h"

namespace qel {

namespace {

// The host's table for `id`, or null when the host gave none.
void* const* HostTable(HostWord id) {
  for (std::size_t i = 0; i < kImportPairs && ImportTable[i].id != 0; ++i) {
    if (ImportTable[i].id == id) return static_cast<void* const*>(ImportTable[i].table);
  }
  return nullptr;
}

template <typename Entry>
Entry HostEntry(HostWord id, std::size_t entry) {
  void* const* table = HostTable(id);
  if (table == nullptr) return nullptr;
  Entry function;
  std::memcpy(&function, &table[entry], sizeof function);
  return function;
}

void RegisterEvent(std::size_t entry, HostWord event, HostEventHandler handler) {
  if (auto call = HostEntry<HostRegisterEvent>(kHostEventTable, entry)) call(event, handler, 0, 0);
}

void RegisterCallback(std::size_t entry, HostCallback handler) {
  if (auto call = HostEntry<HostRegisterCallback>(kHostCallbackTable, entry)) call(handler, 0);
}

// Out of line, so that none of their arithmetic can move across the guard.
[[gnu::noinline]] void Start() {
  LogStream log = LogOpen(true);
  if (auto init = HostEntry<HostInit>(kHostInitTable, kHostInitEntry)) init();
  LogPrintf(&log, log_line::kModuleInit);
  LoadPortTable(&log);
  LogClose(&log);
  RegisterEvent(kRegisterEventEntry, kEventIgnored1, IgnoreEvent);
  RegisterEvent(kRegisterEventEntry, kEventTick, TickHandler);
  RegisterEvent(kRegisterEventEntry, kEventIgnored2, IgnoreEvent);
  RegisterCallback(kRegisterCallbackEntry, IgnoreCallback);
}

[[gnu::noinline]] void Stop() {
  RegisterCallback(kUnregisterCallbackEntry, IgnoreCallback);
  RegisterEvent(kUnregisterEventEntry, kEventIgnored2, IgnoreEvent);
  RegisterEvent(kUnregisterEventEntry, kEventTick, TickHandler);
  RegisterEvent(kUnregisterEventEntry, kEventIgnored1, IgnoreEvent);
  LogStream log = LogOpen(false);
  ReleasePortTable();
  LogPrintf(&log, log_line::kModuleDeinit);
  LogClose(&log);
}

}  // namespace

void QEL_ENTRYAPI StartModule() {
  fpu::FpuGuard guard;
  Start();
}

void QEL_ENTRYAPI StopModule() {
  fpu::FpuGuard guard;
  Stop();
}

void QEL_ENTRYAPI IgnoreEvent(HostWord, HostWord, HostWord, HostWord) {}

void QEL_ENTRYAPI IgnoreCallback(HostWord, HostWord, HostWord) {}

}  // namespace qel
