// The multi-sampler when its files fail: a file that cannot be created, a
// disk that fills up. Every failure is reported once, no line is ever cut
// or joined, lines that could not be written are counted, the file is tried
// again at a bounded rate, and the gap is marked when writing resumes.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logging/ORB_MultiSampler.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

class TOneChannelSession final : public ISamplerSession {
 public:
  int Index() const override { return 0; }
  bool IsCopy() const override { return false; }
  bool IsSensor() const override { return false; }
  int IntervalMs() const override { return 100; }
  int64_t SerialNumber() const override { return 4711; }
  TLogSourceInfo LogSourceInfo() const override {
    TLogSourceInfo info;
    info.Letter = "A";
    info.ChannelCount = 1;
    return info;
  }
  void SetSamplerLogTypes(uint32_t) override {}
};

// Line n: time column "T<n>", then its phase "<n>.5".
TReportStrings Report(int n) {
  TReportStrings strings;
  const std::string value = std::to_string(n) + ".5";
  strings[0] = "1" + std::string(26 - value.size(), ' ') + value;
  strings[9] = "T" + std::to_string(n);
  return strings;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  if (at != text.size()) lines.push_back("CUT:" + text.substr(at));
  return lines;
}

// The time columns of the data lines and the comments, in file order.
std::vector<std::string> Marks(const fs::path& file) {
  std::vector<std::string> marks;
  for (const std::string& line : Lines(test::ReadFile(file))) {
    if (line.starts_with("#Message:")) marks.push_back(line);
    const bool comment = line.find("# # ") != std::string::npos;
    if (!line.starts_with("#")) marks.push_back(comment ? line : line.substr(0, line.find(' ')));
  }
  return marks;
}

class MultiSamplerFailureTest : public ::testing::Test {
 protected:
  MultiSamplerFailureTest() {
    TLogOptions logOptions;
    logOptions.LogTimeSourceORC = true;
    options.Publish(logOptions);
    sampler = std::make_unique<TORB_MultiSampler>(-1, clock, options, folder.Path(), 1000);
    sampler->SetOnMsg([this](int code, const std::string& text, int type) {
      messages.push_back(std::to_string(type) + " " + std::to_string(code) + " " + text);
    });
    sampler->UpdateSessionList({&session});
  }

  int Define(const fs::path& file, bool header) {
    auto definition = std::make_unique<TLogDefinition>();
    auto part = std::make_unique<TSimpleLogDefinition>(0, TLogEnabledArray{}, sscStandard, false,
                                                       0x1);
    part->SetLogEnabledString(1, "1");
    definition->AddDefinition(std::move(part));
    definition->SetFileName(file.string());
    definition->SetAddHeader(header);
    return sampler->AddDefinition(std::move(definition));
  }

  // Lines first..last in one pass of the report thread, held.
  void Hold(int first, int last) {
    for (int n = first; n <= last; ++n) sampler->AddStrings(0, false, Report(n));
  }
  // The same, written as the thread does before it waits.
  void Add(int first, int last) {
    Hold(first, last);
    sampler->WriteHeldLines();
  }

  // What a child process that ran `work` on the sampler saw: the lines
  // lost and written, the file of definition `d` and the errors reported. The file size
  // limits that stand in for a full disk apply to the child only, so the
  // test runner itself is not limited.
  struct TChildReport {
    uint64_t Lost = 0;
    uint64_t Written = 0;
    std::string File;
    std::vector<std::string> Errors;
  };
  TChildReport InChild(int d, const std::function<void()>& work) {
    const std::string report = test::ReportOfChild([&] {
      work();
      std::string text = std::to_string(sampler->LinesLost()) + "\n" + std::to_string(sampler->LinesWritten()) +
                         "\n" + sampler->ActualFileName(d).string() + "\n";
      for (const std::string& message : Errors()) text += message + "\n";
      sampler.reset();
      return text;
    });
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(report.substr(at, end - at));
    }
    TChildReport result;
    if (lines.size() < 3) {
      ADD_FAILURE() << "child report: " << report;
      return result;
    }
    result.Lost = std::stoull(lines[0]);
    result.Written = std::stoull(lines[1]);
    result.File = lines[2];
    result.Errors.assign(lines.begin() + 3, lines.end());
    return result;
  }

  static void LimitFileSize(rlim_t bytes) {
    const rlimit limit{bytes, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string& message : messages) {
      if (message.starts_with("0 ")) errors.push_back(message);
    }
    return errors;
  }

  test::TTempFolder folder;
  TFakeClock clock;
  TLogOptionsSnapshot options;
  TOneChannelSession session;
  std::vector<std::string> messages;
  std::unique_ptr<TORB_MultiSampler> sampler;
};

// A regular file where the log folder should be: reported at once with the
// reason, tried again only after a second, the lost lines counted and
// marked in the file that opens when the folder is there.
TEST_F(MultiSamplerFailureTest, AFileThatCannotBeCreatedIsReportedOnceAndTriedAgainLater) {
  test::WriteFile(folder / "plain", "");
  const int d = Define(folder / "plain" / "Phase.txt", true);
  Add(1, 50);
  EXPECT_TRUE(sampler->ActualFileName(d).empty());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "0 92 Log not written: cannot create " +
                             (folder / "plain" / "Phase_260101_1.txt").string() +
                             ": Not a directory");
  EXPECT_EQ(sampler->LinesLost(), 50u);
  EXPECT_EQ(sampler->LinesWritten(), 0u);

  fs::remove(folder / "plain");
  fs::create_directory(folder / "plain");
  clock.Advance(TORB_MultiSampler::kRetryMs - 1);
  Add(51, 51);
  EXPECT_TRUE(sampler->ActualFileName(d).empty()) << "tried again before the second was over";
  clock.Advance(1);
  Add(52, 53);
  EXPECT_EQ(Marks(sampler->ActualFileName(d)),
            (std::vector<std::string>{"#Message:   Loss of data", "T52", "T53"}));
  EXPECT_EQ(sampler->LinesLost(), 51u);
  EXPECT_EQ(Errors().size(), 1u);
}

struct TFullDiskCase {
  const char* Name;
  bool Header;
  // What the files hold: the time columns, comments and header messages.
  std::vector<std::string> First;
  std::vector<std::string> Second;  // empty: no second file
};

class MultiSamplerFullDiskTest : public MultiSamplerFailureTest,
                                 public ::testing::WithParamInterface<TFullDiskCase> {};

// The disk fills up in the middle of line 4 (lines 4 and 5 are one pass):
// lines 4 to 6 are lost (6 when the file is tried again), the file ends with
// line 3 whole, and when space comes back the gap is marked before line 7.
TEST_P(MultiSamplerFullDiskTest, AFullDiskNeverCutsOrJoinsLinesAndMarksTheGap) {
  const TFullDiskCase& c = GetParam();
  const int d = Define(folder / "Phase.txt", c.Header);
  Add(1, 3);
  const fs::path first = sampler->ActualFileName(d);
  ASSERT_FALSE(first.empty());
  const TChildReport report = InChild(d, [&] {
    LimitFileSize(fs::file_size(first) + 10);
    Add(4, 5);
    // Tried again a second later: still full (the limit is a file size, so
    // a new file must not get far either).
    LimitFileSize(10);
    clock.Advance(TORB_MultiSampler::kRetryMs);
    Add(6, 6);
    LimitFileSize(RLIM_INFINITY);
    clock.Advance(TORB_MultiSampler::kRetryMs);
    Add(7, 8);
  });
  EXPECT_EQ(report.Lost, 3u) << "lines lost";
  EXPECT_EQ(report.Errors, std::vector<std::string>{"0 92 Log not written: cannot write " +
                                                    first.string() + ": File too large"});
  EXPECT_EQ(Marks(first), c.First);
  if (c.Second.empty()) {
    EXPECT_EQ(report.File, first.string());
  } else {
    ASSERT_NE(report.File, first.string());
    EXPECT_EQ(Marks(report.File), c.Second);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, MultiSamplerFullDiskTest,
    ::testing::Values(
        TFullDiskCase{"WithHeader",
                      true,
                      {"#Message:   First create", "T1", "T2", "T3"},
                      {"#Message:   Loss of data", "T7", "T8"}},
        TFullDiskCase{"WithoutHeader",
                      false,
                      {"T1", "T2", "T3", "T6# # Loss of data #", "T7", "T8"},
                      {}}),
    [](const auto& param) { return std::string(param.param.Name); });

// Lines 4 to 10 held for one write, and the disk fills up in the middle of
// line 7: the write is cut back to the end of line 6, lines 7 to 10 are
// lost, counted and reported once, and the gap is marked when writing
// resumes.
TEST_F(MultiSamplerFailureTest, ABatchCutByAFullDiskKeepsItsWholeLines) {
  const int d = Define(folder / "Phase.txt", false);
  Add(1, 3);
  const fs::path file = sampler->ActualFileName(d);
  const uintmax_t lineBytes = fs::file_size(file) / 3;  // lines 1 to 9 are alike
  const TChildReport report = InChild(d, [&] {
    LimitFileSize(fs::file_size(file) + 3 * lineBytes + lineBytes / 2);
    Hold(4, 10);
    sampler->WriteHeldLines();
    LimitFileSize(RLIM_INFINITY);
    clock.Advance(TORB_MultiSampler::kRetryMs);
    Add(11, 11);
  });
  EXPECT_EQ(report.Lost, 4u) << "lines lost";
  EXPECT_EQ(report.Written, 7u) << "lines written";
  EXPECT_EQ(report.Errors, std::vector<std::string>{"0 92 Log not written: cannot write " +
                                                    file.string() + ": File too large"});
  EXPECT_EQ(Marks(file), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5", "T6",
                                                   "T10# # Loss of data #", "T11"}));
}

}  // namespace
}  // namespace orb
