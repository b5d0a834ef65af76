// Every recording under tests/captures/<kind>/ decodes to the lines kept
// beside it (NAME.decoded), as `orb-cli decode` prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/FileDecode.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Captures() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(ORB_CAPTURES)) {
    const fs::path& path = entry.path();
    if (path.extension() == ".txt" || path.extension() == ".bin") found.push_back(path);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// "<kind>_<name>" with only letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name =
      info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

class CaptureTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(CaptureTest, DecodesToTheExpectedLines) {
  const fs::path& capture = GetParam();
  fs::path expected = capture;
  expected.replace_extension(".decoded");
  ASSERT_TRUE(fs::exists(expected)) << expected;

  std::ostringstream out;
  std::ostringstream err;
  TDecodeOptions options;
  options.StallCalls = 1000;
  EXPECT_EQ(RunDecode(capture.string(), options, out, err), 0) << err.str();
  if (out.str() == test::ReadFile(expected)) return;
  // Written where a reviewer can diff it, and copy it over when the change is meant.
  const fs::path actual =
      fs::path(ORB_CAPTURES_ACTUAL) / capture.parent_path().filename() / expected.filename();
  fs::create_directories(actual.parent_path());
  std::ofstream(actual, std::ios::binary) << out.str();
  ADD_FAILURE() << capture << " decodes differently from " << expected << "; the lines are in "
                << actual;
}

INSTANTIATE_TEST_SUITE_P(Recorded, CaptureTest, ::testing::ValuesIn(Captures()), CaseName);

}  // namespace
}  // namespace orb
