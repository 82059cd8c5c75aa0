// The module's arithmetic in every floating-point state a simulator may leave on
// its thread: numbers read, positions converted and distances computed through
// the module's entries must not depend on it, and the host gets its own state back.
#include <gtest/gtest.h>

#include <cfloat>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/port_table.h"
#include "light/cycle.h"
#include "module/fpu_guard.h"
#include "module/linkage.h"
#include "qelsim/host/module_call.h"
#include "server/server.h"
#include "support/module_fixture.h"
#include "support/module_state_access.h"

namespace qel {
namespace {

using sim::FpuMode;

// Hard cases for a reader or a distance done in 24-bit precision.
constexpr const char* kPorts =
    "55.97;37.41;5;30;SVO\n"
    "10;10;5;1;TEN\n"
    "0;83.8337;5;10;EAST\n"
    "51.470020;-0.454295;5;179632712187.904;LHR\n"
    "1.7976931348623157e308;0;5;1;MAX\n";

struct Position {
  const char* name;
  std::int64_t latitude_raw;
  std::int64_t longitude_raw;
  double latitude;  // degrees, used when the raw values are 0
  double longitude;
  const char* line;  // what the cycle's LIGHTS line must hold
};

const Position kPositions[] = {
    {"moscow", 0, 0, 56.2, 37.6,
     "lat: 55.970000, lon: 37.410000, Aircraft lat: 56.200000, lon: 37.600000, Range:  28.168717 "
     "km"},
    {"sixteen_metres", 0, 0, 10.0001, 10.0001,
     "lat: 10.000000, lon: 10.000000, Aircraft lat: 10.000100, lon: 10.000100, Range:  0.015611 "
     "km"},
    {"raw_longitude", 1, 4295718915276800000, 0, 0,
     "Port 3, Visibility - 1.609000 km: lat: 0.000000, lon: 83.833700, Aircraft lat: 0.000000, "
     "lon: 83.833700, Range:  0.00000"},
};

class FpuStates : public test::ModuleFixture, public ::testing::WithParamInterface<FpuMode> {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    sim::SetHostFpuMode(GetParam());
  }
  void TearDown() override {
    ModuleFixture::TearDown();
    sim::SetHostFpuMode(FpuMode::kWindows);
  }
};

TEST_P(FpuStates, NumbersAreReadCorrectlyRounded) {
  Start(kPorts);
  const PortTable& table = ThePortTable();
  ASSERT_EQ(table.count, 5);
  EXPECT_EQ(table.records[0].latitude, 55.97);
  EXPECT_EQ(table.records[0].longitude, 37.41);
  EXPECT_EQ(table.records[2].longitude, 83.8337);
  EXPECT_EQ(table.records[3].latitude, 51.470020);
  EXPECT_EQ(table.records[3].longitude, -0.454295);
  EXPECT_EQ(table.records[3].range, 179632712187.904f);
  EXPECT_EQ(table.records[4].latitude, DBL_MAX);
  std::string log = Log();
  EXPECT_NE(log.find("INIT: Lat - 55.970000; Lon - 37.410000; Qelmarin - 5.000000; Range - "
                     "30.000000\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("INIT: Lat - 51.470020; Lon - -0.454295;"), std::string::npos) << log;
}

TEST_P(FpuStates, PositionsAndDistancesAreTheSame) {
  Start(kPorts);
  for (const Position& position : kPositions) {
    SCOPED_TRACE(position.name);
    if (position.latitude_raw != 0 || position.longitude_raw != 0) {
      server::SimState state;
      state.hour = 12;
      state.visibility_raw = 100;
      state.latitude_raw = position.latitude_raw;
      state.longitude_raw = position.longitude_raw;
      server_->SetState(state);
    } else {
      Fly(position.latitude, position.longitude, 100);
    }
    std::size_t before = Log().size();
    Tick(16);
    std::string cycle = Log().substr(before);
    EXPECT_NE(cycle.find(position.line), std::string::npos) << cycle;
  }
}

std::vector<FpuMode> EveryMode() {
  std::vector<FpuMode> modes;
  for (const sim::FpuModeInfo& info : sim::FpuModes()) modes.push_back(info.mode);
  return modes;
}

INSTANTIATE_TEST_SUITE_P(Hosts, FpuStates, ::testing::ValuesIn(EveryMode()),
                         [](const ::testing::TestParamInfo<FpuMode>& param) {
                           return std::string(sim::FpuModeName(param.param));
                         });

// The states --fpu sets, against the documented control words and MXCSR values, so
// that a slip in the one list is not hidden by the tests that walk it.
TEST(HostFpuModes, AreTheDocumentedStatesByTheirNames) {
  struct Case {
    const char* name;
    std::uint16_t x87_control;
    std::uint32_t mxcsr;
  };
  const Case cases[] = {
      {"windows", 0x027F, 0x1F80},  // 53-bit precision, all masked
      {"d3d", 0x007F, 0x1F80},      // 24-bit
      {"hostile", 0x007A, 0xFFC0},  // 24-bit, IM and ZM clear; FTZ, DAZ, round toward zero
      {"clean", 0x037F, 0x1F80},    // 64-bit
  };
  ASSERT_EQ(sim::FpuModes().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::optional<FpuMode> mode = sim::ParseFpuMode(c.name);
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(sim::FpuModes()[i].mode, *mode) << "in the documented order";
    EXPECT_STREQ(sim::FpuModeName(*mode), c.name);
    EXPECT_EQ(sim::HostFpuState(*mode), (sim::FpuState{c.x87_control, 0, c.mxcsr}));
  }
  EXPECT_EQ(sim::FpuModes().front().mode, FpuMode::kWindows) << "the default comes first";
  for (const char* refused : {"", "Windows", "windows ", "x87", "d3d9"}) {
    EXPECT_EQ(sim::ParseFpuMode(refused), std::nullopt) << refused;
  }
}

TEST(HostFpuModes, NameThemselvesForTheOptionsHelp) {
  EXPECT_EQ(sim::FpuModeNames(), "windows, d3d, hostile, clean");
  EXPECT_EQ(sim::FpuModeHelp(),
            "windows (53-bit x87, the default), d3d (24-bit, as a Direct3D 9 device leaves it), "
            "hostile (24-bit with exceptions unmasked, flush-to-zero, rounding toward zero) or "
            "clean (64-bit)");
}

#if QEL_HAS_X86_FPU
// Sets the x87 exception flags in the status word as they are, without raising anything.
void SetX87Flags(std::uint16_t flags) {
  fpu::X87Environment environment;
  asm volatile("fnstenv %0" : "=m"(environment) : : "memory");
  environment.words[1] = (environment.words[1] & ~std::uint32_t{0x3F}) | flags;
  asm volatile("fldenv %0" : : "m"(environment) : "memory");
}

sim::FpuState ReadState() {
  return {fpu::X87Control(), static_cast<std::uint16_t>(fpu::X87Status() & 0x3F), fpu::Mxcsr()};
}

// A host whose own masked flags are pending keeps them, and never receives the
// module's: called directly, without qelsim's wrapper.
class FpuCaller : public test::ModuleFixture {};

TEST_F(FpuCaller, GetsItsStateBackExactly) {
  constexpr std::uint16_t kPrecisionFlag = 0x20;  // masked in every host state
  for (FpuMode mode : EveryMode()) {
    SCOPED_TRACE(sim::FpuModeName(mode));
    const sim::FpuState host = sim::HostFpuState(mode);
    const sim::FpuState expected{host.x87_control, kPrecisionFlag, host.mxcsr | kPrecisionFlag};
    auto call = [&](auto&& entry) {
      const sim::FpuState own = ReadState();
      fpu::ClearX87Exceptions();
      fpu::SetX87Control(expected.x87_control);
      SetX87Flags(expected.x87_flags);
      fpu::SetMxcsr(expected.mxcsr);
      entry();
      const sim::FpuState after = ReadState();
      fpu::ClearX87Exceptions();
      fpu::SetX87Control(own.x87_control);
      fpu::SetMxcsr(own.mxcsr);
      return after;
    };
    dir_.WriteModuleFile("Qel.ini", kPorts);
    Fly(56.2, 37.6, 100);
    EXPECT_EQ(call([] { StartModule(); }), expected);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(call([] { TickHandler(0, 0, 0, 0); }), expected);
    EXPECT_EQ(call([] { StopModule(); }), expected);
    EXPECT_NE(Log().find("Range:  28.168717 km"), std::string::npos) << Log();
  }
}
#endif

}  // namespace
}  // namespace qel
