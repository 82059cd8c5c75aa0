// Start and stop: load the ports and register the handlers, then undo both in
// reverse order. Nothing here ever fails towards the host.
#include <cstring>

#include "common/log_lines.h"
#include "common/log_stream.h"
#include "config/port_table.h"
#include "light/cycle.h"
#include "module/fpu_guard.h"
#include "module/linkage.h"

extern "C" {

// Filled by the host, between loading the module and calling its start entry.
QEL_EXPORT qel::ImportPair ImportTable[qel::kImportPairs] = {
    {qel::kHostCallbackTable, nullptr},
    {qel::kHostEventTable, nullptr},
    {qel::kHostInitTable, nullptr},
    {0, nullptr},
};
}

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

// Registering and unregistering take the same arguments; only the entry differs.
void CallEventEntry(std::size_t entry, HostWord event, HostEventHandler handler) {
  if (auto call = HostEntry<HostRegisterEvent>(kHostEventTable, entry)) call(event, handler, 0, 0);
}

void CallCallbackEntry(std::size_t entry, HostCallback handler) {
  if (auto call = HostEntry<HostRegisterCallback>(kHostCallbackTable, entry)) call(handler, 0);
}

void RegisterEvent(HostWord event, HostEventHandler handler) {
  CallEventEntry(kRegisterEventEntry, event, handler);
}

void UnregisterEvent(HostWord event, HostEventHandler handler) {
  CallEventEntry(kUnregisterEventEntry, event, handler);
}

void RegisterCallback(HostCallback handler) {
  CallCallbackEntry(kRegisterCallbackEntry, handler);
}

void UnregisterCallback(HostCallback handler) {
  CallCallbackEntry(kUnregisterCallbackEntry, handler);
}

// Out of line, so that none of their arithmetic can move across the guard.
[[gnu::noinline]] void Start() {
  LogStream log = LogOpen(true);
  if (auto init = HostEntry<HostInit>(kHostInitTable, kHostInitEntry)) init();
  LogPrintf(&log, log_line::kModuleInit);
  LoadPortTable(&log);
  LogClose(&log);
  RegisterEvent(kEventIgnored1, IgnoreEvent);
  RegisterEvent(kEventTick, TickHandler);
  RegisterEvent(kEventIgnored2, IgnoreEvent);
  RegisterCallback(IgnoreCallback);
}

[[gnu::noinline]] void Stop() {
  UnregisterCallback(IgnoreCallback);
  UnregisterEvent(kEventIgnored2, IgnoreEvent);
  UnregisterEvent(kEventTick, TickHandler);
  UnregisterEvent(kEventIgnored1, IgnoreEvent);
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

// The host expects the module to register for events 2 and 36 and to register a
// callback, as well as for the tick; the module has nothing to do on them.
void QEL_ENTRYAPI IgnoreEvent(HostWord, HostWord, HostWord, HostWord) {}

void QEL_ENTRYAPI IgnoreCallback(HostWord, HostWord, HostWord) {}

}  // namespace qel
