// The module's lifecycle as its host sees it: the exported records, the start
// and stop entries, the registrations and the log they leave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/port_table.h"
#include "ipc/ipc_client.h"
#include "light/cycle.h"
#include "module/linkage.h"
#include "qelsim/host/host.h"
#include "qelsim/host/module_call.h"
#include "support/module_fixture.h"
#include "support/module_state_access.h"

namespace qel {
namespace {

using test::Count;

// Adds nothing to test::ModuleFixture; the tests below drive the module through its Start, Stop,
// Fly, Tick and Log.
class ModuleTest : public test::ModuleFixture {};

// The fourth import pair, with id zero and a null table, ends the list. The size checks hold both
// records to whole pointer-sized words: seven for the linkage record and eight for the four import
// pairs, two words each.
TEST_F(ModuleTest, ExportedRecordsHoldTheirWords) {
  EXPECT_EQ(ImportTable[0].id, 0x0Fu);
  EXPECT_EQ(ImportTable[1].id, 0x01u);
  EXPECT_EQ(ImportTable[2].id, 0x19u);
  EXPECT_EQ(ImportTable[3].id, 0u);
  EXPECT_EQ(ImportTable[3].table, nullptr);
  EXPECT_EQ(Linkage.tag, 0x13u);
  EXPECT_EQ(Linkage.start, &StartModule);
  EXPECT_EQ(Linkage.stop, &StopModule);
  EXPECT_EQ(Linkage.flags, 0x900u);
  EXPECT_EQ(Linkage.reserved1 | Linkage.reserved2 | Linkage.reserved3, 0u);
  EXPECT_EQ(sizeof(LinkageRecord), 7 * sizeof(void*));
  EXPECT_EQ(sizeof(ImportTable), 8 * sizeof(void*));
}

// Registration runs events 2, 3 and 36 and then the callback; unregistration runs the exact
// reverse. A zero count of live registrations afterwards shows that every register call was
// matched.
TEST_F(ModuleTest, StartAndStopRegisterAndUnregisterInReverseOrder) {
  Start("10;20;5.0;30;AAAA\n");
  Stop();
  EXPECT_EQ(sim::HostJournal(),
            (std::vector<std::string>{"init call", "register event 2", "register event 3",
                                      "register event 36", "register callback",
                                      "unregister callback", "unregister event 36",
                                      "unregister event 3", "unregister event 2"}));
  EXPECT_EQ(sim::LiveRegistrations(), 0);
  EXPECT_EQ(sim::UnexpectedHostCalls(), 0);
}

// A host of the test's own, laid out by the documented numbers alone: qelsim's host
// takes its entry numbers from the module's header, so a wrong number there would
// put both sides on the same wrong entry. Every other entry is a trap.
namespace literal_host {

// 300 entries leave room for the highest entry placed below, 274.
constexpr std::size_t kEntries = 300;
void* event_table[kEntries];
void* callback_table[kEntries];
void* init_table[kEntries];
// Every call reaching this host is appended here in order, so a test can compare the whole
// sequence at once.
std::vector<std::string> calls;

// Names the handler by comparing it against the module's own functions. For example, registering
// event 3 with TickHandler and zero arguments gives "register event 3 tick".
std::string Event(const char* what, HostWord event, HostEventHandler handler, HostWord a,
                  HostWord b) {
  return std::string(what) + " event " + std::to_string(event) +
         (handler == &TickHandler   ? " tick"
          : handler == &IgnoreEvent ? " ignore"
                                    : " other") +
         (a == 0 && b == 0 ? "" : " with arguments");
}
std::string Callback(const char* what, HostCallback handler, HostWord a) {
  return std::string(what) + " callback" + (handler == &IgnoreCallback ? " ignore" : " other") +
         (a == 0 ? "" : " with an argument");
}

HostWord QEL_HOSTAPI RegisterEvent(HostWord event, HostEventHandler handler, HostWord a,
                                   HostWord b) {
  calls.push_back(Event("register", event, handler, a, b));
  return 1;
}
HostWord QEL_HOSTAPI UnregisterEvent(HostWord event, HostEventHandler handler, HostWord a,
                                     HostWord b) {
  calls.push_back(Event("unregister", event, handler, a, b));
  return 1;
}
HostWord QEL_HOSTAPI RegisterCallback(HostCallback handler, HostWord a) {
  calls.push_back(Callback("register", handler, a));
  return 1;
}
HostWord QEL_HOSTAPI UnregisterCallback(HostCallback handler, HostWord a) {
  calls.push_back(Callback("unregister", handler, a));
  return 1;
}
HostWord QEL_HOSTAPI Init() {
  calls.push_back("init");
  return 0;
}
// One trap per table, each taking what that table's entries take.
HostWord QEL_HOSTAPI EventTrap(HostWord, HostEventHandler, HostWord, HostWord) {
  calls.push_back("trap in table 0x01");
  return 0;
}
HostWord QEL_HOSTAPI CallbackTrap(HostCallback, HostWord) {
  calls.push_back("trap in table 0x0F");
  return 0;
}
HostWord QEL_HOSTAPI InitTrap() {
  calls.push_back("trap in table 0x19");
  return 0;
}

// memcpy copies the function pointer's bytes into each void* slot, since a function pointer does
// not convert to void* by itself.
template <typename Function>
void Fill(void** table, Function function) {
  for (std::size_t i = 0; i < kEntries; ++i) std::memcpy(&table[i], &function, sizeof function);
}
template <typename Function>
void Put(void** table, std::size_t entry, Function function) {
  std::memcpy(&table[entry], &function, sizeof function);
}

// Every slot first gets its table's trap, and only then are the five real entries put in.
// Reversing that order would overwrite them with traps. Each import pair is then pointed at the
// table for its id, and the zero-id pair is left untouched.
void Attach() {
  calls.clear();
  Fill(event_table, &EventTrap);
  Fill(callback_table, &CallbackTrap);
  Fill(init_table, &InitTrap);
  // The offsets are entry times four bytes, e.g. 273 × 4 = 1092 = 0x444.
  Put(event_table, 273, &RegisterEvent);         // byte offset 0x444 in the 32-bit host
  Put(event_table, 274, &UnregisterEvent);       // 0x448
  Put(callback_table, 80, &RegisterCallback);    // 0x140
  Put(callback_table, 81, &UnregisterCallback);  // 0x144
  Put(init_table, 6, &Init);                     // 0x18
  for (std::size_t i = 0; i < kImportPairs; ++i) {
    switch (ImportTable[i].id) {
      case 0x01:
        ImportTable[i].table = event_table;
        break;
      case 0x0F:
        ImportTable[i].table = callback_table;
        break;
      case 0x19:
        ImportTable[i].table = init_table;
        break;
      default:
        break;
    }
  }
}

}  // namespace literal_host

// If the module used a wrong entry, its call would land on a trap and show as a "trap in table"
// line in the recorded sequence.
TEST_F(ModuleTest, CallsTheHostAtTheDocumentedEntriesWithTheDocumentedEvents) {
  literal_host::Attach();
  Start("10;20;5.0;30;AAAA\n");
  Stop();
  // Without this, the fixture's tear-down would call through literal_host's tables.
  sim::AttachHost(ImportTable);  // qelsim's tables back, for the fixture's tear-down
  EXPECT_EQ(literal_host::calls,
            (std::vector<std::string>{"init", "register event 2 ignore", "register event 3 tick",
                                      "register event 36 ignore", "register callback ignore",
                                      "unregister callback ignore", "unregister event 36 ignore",
                                      "unregister event 3 tick", "unregister event 2 ignore"}));
}

// The stop entry gives the port table back: a host that still raised the tick
// afterwards would find nothing to do, and no link would be opened for it.
TEST_F(ModuleTest, AfterTheStopEntryNoPortIsHeldAndATickDoesNothing) {
  Start("10;20;5.0;30;AAAA\n");
  Fly(10, 20, 250);
  Tick(16);
  // The light must have switched on, so that the stop has something to undo.
  ASSERT_EQ(Count(Log(), "LIGHTS ON"), 1) << Log();
  Stop();
  EXPECT_EQ(ThePortTable().count, 0);
  EXPECT_EQ(ThePortTable().records, nullptr);
  const std::string log = Log();
  // Requests and link openings are snapshotted here; the 48 ticks that follow must change neither
  // of them, nor the log.
  const std::uint32_t requests = server_->requests();
  const std::uint32_t openings = IpcLinkState().open_counter;
  for (int i = 0; i < 48; ++i) {
    sim::CallModuleHandler("a tick after the stop entry", TickHandler, 0, 0, 0, 0);
  }
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(server_->requests(), requests);
  EXPECT_EQ(IpcLinkState().open_counter, openings);
}

TEST_F(ModuleTest, TheLogOfARunInOrder) {
  Start("10;20;5.0;30;AAAA\n30;40;5;30;BBBB\n");
  Fly(10, 20, 250);
  Tick(16);
  Stop();
  std::string log = Log();
  // rfind with position 0 can only match at the start, so this checks that the log begins with the
  // text.
  EXPECT_EQ(log.rfind("Module init OK!\r\n"
                      "INIT: 1  - s1-10 s2-20 s3-5.0 s4-30 s5-AAAA\r\n"
                      "INIT: Lat - 10.000000; Lon - 20.000000; Qelmarin - 5.000000; Range - "
                      "30.000000\r\n"
                      "INIT: 2  - s1-30 s2-40 s3-5 s4-30 s5-BBBB\r\n"
                      "INIT: Lat - 30.000000; Lon - 40.000000; Qelmarin - 5.000000; Range - "
                      "30.000000\r\n"
                      "Sys_1Hz: Click! Time: FS clock = 12:00:00 \r\n"
                      "LIGHTS ON: Port 1",
                      0),
            0u);
  // 19 is the length of "Module deinit OK!\r\n", so the log must end with it.
  EXPECT_EQ(log.substr(log.size() - 19), "Module deinit OK!\r\n");
  // Equal counts mean every newline in the log is preceded by a CR.
  EXPECT_EQ(Count(log, "\n"), Count(log, "\r\n"));
}

TEST_F(ModuleTest, AStopAfterAStartWithoutPortFile) {
  // A null argument starts the module with no port file, which the log reports while the port
  // table stays empty.
  Start(nullptr);
  Tick(40);
  Stop();
  EXPECT_EQ(Log(), "Module init OK!\r\nUnable open QEL.INI!\r\nModule deinit OK!\r\n");
  EXPECT_EQ(ThePortTable().count, 0);
}

// The second Start's log holds none of the first run's lines.
TEST_F(ModuleTest, EveryStartEmptiesTheLog) {
  Start("10;20;5.0;30;AAAA\n");
  Stop();
  Start(nullptr);
  EXPECT_EQ(Log(), "Module init OK!\r\nUnable open QEL.INI!\r\n");
}

TEST_F(ModuleTest, StartsAndStopsWithoutALog) {
  // Only paths containing Qel.log fail to open; every other file opens through std::fopen as
  // usual.
  test::OsOverride no_files(&os::OsCalls::fopen, [](const char* path, const char* mode) {
    return std::string(path).find("Qel.log") != std::string::npos ? nullptr
                                                                  : std::fopen(path, mode);
  });
  Start("10;20;5.0;30;AAAA\n");
  EXPECT_EQ(ThePortTable().count, 1);
  // With no log, the module still loads its port and makes all four registrations, and the light
  // word still reaches the server.
  EXPECT_EQ(sim::LiveRegistrations(), 4);
  Fly(10, 20, 250);
  Tick(16);
  EXPECT_EQ(server_->LightWord(), 0x8000);
  Stop();
  EXPECT_EQ(sim::LiveRegistrations(), 0);
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace qel
