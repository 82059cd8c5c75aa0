// The tools' outputs on disk: written whole beside their targets and renamed into
// place, all of a run's together or none.
#include "qelsim/base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::sim {
namespace {

namespace fs = std::filesystem;

class OutputFolder : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }
  std::string Bytes(const std::string& name) const {
    std::string bytes, error;
    EXPECT_TRUE(ReadWholeFile(Path(name), &bytes, &error)) << error;
    return bytes;
  }
  // Every name in the folder but its modules folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "modules") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TemporarySimDir folder_{"qel-files"};
};

TEST_F(OutputFolder, OutputsWrittenTogetherReplaceTheirTargetsAndLeaveNoTemporaryFile) {
  std::string error;
  ASSERT_TRUE(WriteFileBytes(Path("map.svg"), "old map", &error)) << error;
  ASSERT_TRUE(WriteFilesTogether({{Path("map.svg"), "new map", "--map map.svg"},
                                  {Path("report.html"), "page", "--report report.html"}},
                                 &error))
      << error;
  EXPECT_EQ(Bytes("map.svg"), "new map");
  EXPECT_EQ(Bytes("report.html"), "page");
  EXPECT_EQ(Names(), (std::vector<std::string>{"map.svg", "report.html"}));
}

// The map comes first and could be written; the report cannot: the map stays the
// pilot's old one, and nothing else is left behind.
TEST_F(OutputFolder, OneOutputThatCannotBeWrittenLeavesEveryTargetAsItWas) {
  std::string error;
  ASSERT_TRUE(WriteFileBytes(Path("map.svg"), "old map", &error)) << error;
  EXPECT_FALSE(WriteFilesTogether({{Path("map.svg"), "new map", "--map map.svg"},
                                   {Path("gone/report.html"), "page", "--report gone/report.html"}},
                                  &error));
  EXPECT_EQ(error.rfind("--report gone/report.html: ", 0), 0u) << error;
  EXPECT_EQ(Bytes("map.svg"), "old map");
  EXPECT_EQ(Names(), std::vector<std::string>{"map.svg"});
}

TEST_F(OutputFolder, AFileWrittenAloneSaysWhyNotWithoutItsName) {
  std::string reason;
  EXPECT_FALSE(WriteFileBytes(Path("gone/map.svg"), "map", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(reason.find("gone"), std::string::npos) << reason;
}

}  // namespace
}  // namespace qel::sim
