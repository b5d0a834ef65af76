// The main thread changes definitions while report threads log and write
// their held lines: every line goes to whichever file is open, nothing
// races, nothing deadlocks.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "logging/ORB_MultiSampler.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// A fake session with a fixed letter, two channels and a 100 ms interval. Types is atomic so that
// a store through SetSamplerLogTypes does not race with reads from other threads.
class TThreadSession final : public ISamplerSession {
 public:
  explicit TThreadSession(int index) : FIndex(index) {
    FInfo.Letter = std::string(1, static_cast<char>('A' + index));
    FInfo.ChannelCount = 2;
  }
  int Index() const override { return FIndex; }
  bool IsCopy() const override { return false; }
  bool IsSensor() const override { return false; }
  int IntervalMs() const override { return 100; }
  int64_t SerialNumber() const override { return 10 + FIndex; }
  TLogSourceInfo LogSourceInfo() const override { return FInfo; }
  void SetSamplerLogTypes(uint32_t types) override { Types = types; }
  std::atomic<uint32_t> Types{0};

 private:
  int FIndex;
  TLogSourceInfo FInfo;
};

// Builds one part per listed source, each with type mask 3 and both channels enabled in row 1, and
// writes to Def<n>.txt in the test folder.
std::unique_ptr<TLogDefinition> Definition(const test::TTempFolder& folder, int n,
                                           std::vector<int> sources) {
  auto definition = std::make_unique<TLogDefinition>();
  for (const int source : sources) {
    auto part =
        std::make_unique<TSimpleLogDefinition>(source, TLogEnabledArray{}, sscStandard, false, 3);
    part->SetLogEnabledString(1, "11");
    definition->AddDefinition(std::move(part));
  }
  definition->SetFileName((folder / ("Def" + std::to_string(n) + ".txt")).string());
  return definition;
}

TEST(MultiSamplerConcurrencyTest, DefinitionsChangeWhileSessionsLog) {
  test::TTempFolder folder;
  TFakeClock clock;
  TLogOptionsSnapshot options;
  std::atomic<int> opened{0};
  TORB_MultiSampler sampler(-1, clock, options, folder.Path(), 5000);
  // Code 91 is counted as a file being opened; the main loop waits for at least one.
  sampler.SetOnMsg([&](int code, const std::string&, int) {
    if (code == 91) ++opened;
  });
  TThreadSession a(0);
  TThreadSession b(1);
  // Both sessions are registered before any definition refers to them.
  sampler.UpdateSessionList({&a, &b});
  sampler.AddDefinition(Definition(folder, 0, {0}));
  sampler.AddDefinition(Definition(folder, 1, {0, 1}));

  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (const int session : {0, 1}) {
    reporters.emplace_back([&, session] {
      TReportStrings report;
      // Each reporter sends the same fixed report rows on every tick.
      report[0] = "1" + std::string(22, ' ') + "1.25" + std::string(22, ' ') + "2.25";
      report[1] = std::string(18, ' ') + "1.00" + std::string(18, ' ') + "2.00";
      // Each reporter logs a timestamp and strings on every tick, an event every 50 ticks, due
      // lines every 5 ticks and held lines every 7 ticks, all while the main thread keeps changing
      // definitions.
      for (int64_t tick = 0; !stop; ++tick) {
        sampler.AddTimeStamp(session, false, tick);
        sampler.AddStrings(session, false, report);
        if (tick % 50 == 0) sampler.UpdateSession(session, false, 5, "event");
        // As the report thread after a pass and before it waits.
        if (tick % 5 == 0) sampler.WriteDueLines();
        if (tick % 7 == 0) sampler.WriteHeldLines();
      }
    });
  }
  // At least 500 rounds, and on until a file was opened: on a loaded
  // machine the reporters may not have run yet after 500.
  constexpr int kMaxRounds = 1'000'000;
  // kMaxRounds bounds the loop, so the test ends even if no file ever opens.
  for (int round = 0; round < kMaxRounds && (round < 500 || opened.load() == 0); ++round) {
    sampler.SetEnabled(0, round % 2 == 0);
    sampler.SetAddHeader(1, round % 3 != 0);
    // Every tenth round replaces definition 1 with its sources in reverse order.
    if (round % 10 == 0) sampler.ChangeDefinition(1, Definition(folder, round, {1, 0}));
    if (round % 25 == 0) {
      // The added definition is removed at once, so the count stays at two.
      const int added = sampler.AddDefinition(Definition(folder, 1000 + round, {1}));
      sampler.RemoveDefinition(added);
    }
    if (round % 50 == 0) sampler.UpdateOptions(16);
    // Each round advances the clock by one session interval of 100 ms.
    clock.Advance(100);
  }
  stop = true;
  // The threads hold the sampler by reference, so they must be joined before it goes out of scope.
  for (std::thread& reporter : reporters) reporter.join();
  EXPECT_GT(opened.load(), 0);
  // The changes, additions and removals together leave exactly the two starting definitions.
  EXPECT_EQ(sampler.DefinitionCount(), 2);
}

}  // namespace
}  // namespace orb
