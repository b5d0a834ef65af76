// Log definitions: their settings keys, old layouts, and the file names.

#include <gtest/gtest.h>

#include "logging/App_LogDefinition.h"
#include "logging/LogDefinitionRules.h"
#include "settings/App_Settings.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

TEST(LogDefinitionTest, SettingsRoundTripAndOldSingleTypes) {
  TLogEnabledArray flags{};
  TLogDefinitions definitions;
  // The last argument is the type mask, so 0x3 sets types 0 and 1.
  auto main = std::make_unique<TSimpleLogDefinition>(0, flags, sscStandard, false, 0x3);
  main->SetLogEnabledString(1, "1010");  // channels 1 and 3
  main->SetLogEnabledString(3, "01");
  auto definition = std::make_unique<TLogDefinition>(std::move(main));
  definition->AddDefinition(
      std::make_unique<TSimpleLogDefinition>(1, flags, sscVirtual, true, 1u << 16));
  definition->SetFileName("/data/log/PhaseFreq_AB_1.txt");
  // 2^31 lies just above the int32 range, so the round trip shows the size is not truncated.
  definition->SetFileSize(2'147'483'648);
  definition->SetPrependDate(true);
  definition->SetOption(true);
  definitions.push_back(std::move(definition));

  TAppSettings settings;
  // Saving removes the keys of definitions that are no longer in the list.
  settings.SetValue("Log_9_FileName", "gone");  // an old definition
  SaveLogDefinitions(settings, definitions);
  EXPECT_EQ(settings.GetValue("Log_9_FileName", "missing"), "missing");
  // The enabled string is stored padded with zeros to 24 characters.
  EXPECT_EQ(settings.GetValue("Log_1_Simple1_Enabled1", ""), "101000000000000000000000");

  const TLogDefinitions read = ReadLogDefinitions(settings);
  ASSERT_EQ(read.size(), 1u);
  const TLogDefinition& back = *read[0];
  EXPECT_EQ(back.FileName(), "/data/log/PhaseFreq_AB_1.txt");
  EXPECT_EQ(back.FileSize(), 2'147'483'648);
  EXPECT_TRUE(back.PrependDate());
  EXPECT_TRUE(back.Option());
  EXPECT_TRUE(back.AddHeader());
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetDefinition(0)->ToString(), read[0]->GetDefinition(0)->ToString());
  EXPECT_TRUE(back.GetDefinition(0)->IsEnabled(1, 3));
  EXPECT_FALSE(back.GetDefinition(0)->IsEnabled(1, 2));
  EXPECT_TRUE(back.HasDefinition(0, false, 3, 1));    // frequency, a card selected
  EXPECT_FALSE(back.HasDefinition(0, false, 2, -1));  // no linear combination
  EXPECT_TRUE(back.HasDefinitionMask(1, true, kLogTypesVirtual));
  EXPECT_TRUE(back.HasStringClass(1, true, sscVirtual));
  // An index past the two parts gives nullptr.
  EXPECT_EQ(back.GetDefinition(2), nullptr);

  // Version format 3 and older kept one type number.
  TAppSettings old;
  // The old layout stores a single type number, 6, which becomes mask bit 1 << 6 once converted.
  old.SetText("INI_Version=3\nLog_DefsCount=1\nLog_1_Count=1\nLog_1_Simple1_LogType=6\n");
  old.GetVersionFormat();
  const TLogDefinitions converted = ReadLogDefinitions(old);
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0]->GetDefinition(0)->LogTypes(), 1u << 6);
}

// Counts beyond what any configuration holds mark damaged settings: an
// error naming the key, before anything is built from them.
TEST(LogDefinitionTest, ImplausibleCountsAreErrorsNamingTheKey) {
  // A count of a million, negative counts and 129 parts are all rejected, each under the key that
  // holds the bad value.
  const std::pair<std::string, std::string> cases[] = {
      {"Log_DefsCount=1000000\n", "Log_DefsCount"},
      {"Log_DefsCount=-1\n", "Log_DefsCount"},
      {"Log_DefsCount=1\nLog_1_Count=-3\n", "Log_1_Count"},
      {"Log_DefsCount=1\nLog_1_Count=129\n", "Log_1_Count"},
  };
  for (const auto& [text, key] : cases) {
    TAppSettings settings;
    settings.SetText(text);
    // Only ESettingsValueError is caught, so any other exception escapes and fails the test.
    try {
      ReadLogDefinitions(settings);
      ADD_FAILURE() << "no error for " << text;
    } catch (const ESettingsValueError& error) {
      EXPECT_EQ(error.Key(), key);
    }
  }
}

TEST(LogDefinitionTest, FileNamesCarryTheDateAndTheFirstFreeNumber) {
  test::TTempFolder folder;
  TDateTime day;
  // In the file names the day appears as "261209", and the trailing _1 is the first free number.
  ASSERT_TRUE(TryEncodeDateTime({2026, 12, 9, 10, 0, 0, 0}, day));
  const std::string configured = (folder / "PhaseFreq_A_1.txt").string();
  // The date and number go after the stem, or before it when the prepend flag is true.
  EXPECT_EQ(ActualLogFileName(configured, false, day, "/unused"),
            folder / "PhaseFreq_A_1_261209_1.txt");
  EXPECT_EQ(ActualLogFileName(configured, true, day, "/unused"),
            folder / "261209_1_PhaseFreq_A_1.txt");
  // Once _1 exists on disk, the next name takes _2.
  test::WriteFile(folder / "PhaseFreq_A_1_261209_1.txt", "x");
  EXPECT_EQ(ActualLogFileName(configured, false, day, "/unused"),
            folder / "PhaseFreq_A_1_261209_2.txt");
  // No folder: the program's; no extension: ".txt".
  EXPECT_EQ(ActualLogFileName("Plain", false, day, folder.Path()), folder / "Plain_261209_1.txt");
}

}  // namespace
}  // namespace orb

namespace orb {
namespace {

TEST(LogDefinitionRulesTest, TheDialogsRulesWithoutAWindow) {
  // The name is built from the type mask, the session letters and the number.
  EXPECT_EQ(AutoLogFileName(0x3, "AB", 1), "PhaseFreq_AB_1.txt");
  EXPECT_EQ(LogPanelName("B", TLogPanelPart::CounterVirtual), "B_ORCV_");
  EXPECT_EQ(LogPanelName("C", TLogPanelPart::Sensor), "C_");
  EXPECT_EQ(LogPanelStringClass(TLogPanelPart::LTVVirtual, 1u << 14), sscVirtual);
  EXPECT_EQ(LogPanelStringClass(TLogPanelPart::Counter, 1u << 3), sscSpecial);
  EXPECT_EQ(LogPanelStringClass(TLogPanelPart::Counter, 1u << kLogTypeAvgLong), sscAvgLong);
  // A size that is not in the offered list maps to index 0.
  EXPECT_EQ(LogFileSizeIndex(536'870'912), 3);
  EXPECT_EQ(LogFileSizeIndex(1000), 0);  // not offered: "unlimited"

  TSimpleLogDefinition withChannel(0, {}, sscStandard, false, 1);
  withChannel.SetLogEnabledString(1, "01");
  TSimpleLogDefinition withCard(1, {}, sscStandard, false, 1);
  withCard.SetLogEnabledString(3, "1");
  TSimpleLogDefinition withoutType(2, {}, sscStandard, false, 0);
  withoutType.SetLogEnabledString(1, "1");
  // Every part needs a type and at least one enabled entry; a part that has only a card row set,
  // like withCard, also passes. An empty list is incomplete.
  EXPECT_TRUE(LogDefinitionComplete({&withChannel, &withCard}));
  EXPECT_FALSE(LogDefinitionComplete({&withChannel, &withoutType}));
  EXPECT_FALSE(LogDefinitionComplete({}));
}

TEST(LogDefinitionRulesTest, PanelsOfASessionAndBackFromStoredSources) {
  TLogSourceOffer counter;
  counter.Index = 2;
  counter.Letter = "C";
  counter.HasORC = counter.HasLTV = true;
  counter.LTVInCopy = true;
  counter.VirtualCount = 2;
  // This counter offer yields Counter, CounterVirtual and LTV, but no LTVVirtual.
  EXPECT_EQ(LogPanelParts(counter),
            (std::vector<TLogPanelPart>{TLogPanelPart::Counter, TLogPanelPart::CounterVirtual, TLogPanelPart::LTV}));
  TLogSourceOffer sensor;
  sensor.Sensor = true;
  EXPECT_EQ(LogPanelParts(sensor), std::vector<TLogPanelPart>{TLogPanelPart::Sensor});

  // Each part's types, stored and read back, name the same part; the LTV
  // parts of a counter with a copy are logged from the copy.
  for (const TLogPanelPart part : {TLogPanelPart::Counter, TLogPanelPart::CounterVirtual, TLogPanelPart::LTV,
                                   TLogPanelPart::LTVVirtual}) {
    uint32_t types = 0;
    // Each part's type list is folded into a mask before the source is built from it.
    for (const int type : LogPanelTypes(part)) types |= 1u << type;
    const auto source = LogPanelSource(counter, part, types, {});
    EXPECT_EQ(LogPanelPartOf(*source, false), part) << static_cast<int>(part);
    // Only the LTV parts read from the copy, and all parts keep source index 2.
    EXPECT_EQ(source->SourceCopy(), part == TLogPanelPart::LTV || part == TLogPanelPart::LTVVirtual);
    EXPECT_EQ(source->Source(), 2);
  }
  EXPECT_EQ(LogPanelPartOf(*LogPanelSource(sensor, TLogPanelPart::Sensor, 1, {}), true), TLogPanelPart::Sensor);
}

TEST(LogDefinitionRulesTest, MenuCaptionIsRelativeBelowTheProgramFolder) {
  const struct {
    const char* File;
    const char* Caption;
  } cases[] = {{"/opt/orb/logs/PhaseFreq_A_1.txt", "&3 Log logs/PhaseFreq_A_1.txt"},
               {"/data/run/PhaseFreq_A_1.txt", "&3 Log PhaseFreq_A_1.txt"},
               {"PhaseFreq_A_1.txt", "&3 Log PhaseFreq_A_1.txt"}};
  // A file below the program folder is shown relative to it. A file elsewhere, or a bare name,
  // shows the file name alone after the "&<index> Log " prefix.
  for (const auto& c : cases) EXPECT_EQ(LogMenuCaption(3, c.File, "/opt/orb/"), c.Caption) << c.File;
}

}  // namespace
}  // namespace orb
