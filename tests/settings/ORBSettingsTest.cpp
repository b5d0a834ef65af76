/*
 * Checks the application settings built on the line store. It covers the defaults a first run
 * writes and the format version. It also covers the window and log decimal separators and the log
 * time format they change, and the 24 nominal frequencies packed four to a key. The remaining
 * cases cover the test option bits, the snapshot of log options, and the file mode when a mail
 * password is saved. Each case writes its ini file into a temporary folder whose path is also
 * given as the program folder.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>

#include "settings/EMailServerLogin.h"
#include "settings/ORB_Settings.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

// True only when the line appears exactly once, so a default written twice fails.
bool HasLine(const TAppSettings& settings, const std::string& line) {
  const auto& lines = settings.Lines();
  return std::count(lines.begin(), lines.end(), line) == 1;
}

class ORBSettingsTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& content) {
    test::WriteFile(FPath, content);
    return FPath;
  }

  test::TTempFolder FFolder;
  // FPath and FExe read FFolder, so FFolder must stay declared first.
  std::string FPath = FFolder / "ORB_App.ini";
  std::string FExe = FFolder.Path().string();
};

TEST_F(ORBSettingsTest, AFreshFileEndsItsFirstRunWithVersionSixAndEveryDefault) {
  {
    // Construction fills in the defaults, and DebugRootFolder and LogRootFolder derive from the
    // program folder.
    TORBSettings settings(FPath, FExe);
    EXPECT_EQ(settings.DebugRootFolder(), FExe + "/Debug/");
    EXPECT_EQ(settings.LogRootFolder(), FExe + "/Logs/");
    EXPECT_FALSE(settings.AppDebugLog(false));
    settings.SaveSettings();
  }
  TAppSettings file;
  file.LoadFromFile(FPath);
  const std::vector<std::string> expected = {"INI_Version=6",
                                             "DecSepWin=.",
                                             "DecSepLog=.",
                                             "TempUnit=0",
                                             "eMail_isDefault=True",
                                             "GlobalNomFrequ=False",
                                             "NomFreq1_4=",
                                             "NomFreq21_24=",
                                             "TestOptions=00000000",
                                             "LogTimeFormat=YYMMDD HHNNSS.ZZZ",
                                             "LogTimeSourceORC=False",
                                             "LogTimeZoneSystem=False",
                                             "DebugRootFolder=" + FExe + "/Debug/",
                                             "LogRootFolder=" + FExe + "/Logs/",
                                             "Debug_LogMain=False"};
  for (const std::string& line : expected) {
    EXPECT_TRUE(HasLine(file, line)) << line;
  }
  // AutoSaveSettings is not among the saved keys.
  EXPECT_FALSE(file.TestKeys("AutoSaveSettings"));

  // An older file keeps its version until a writer raises it.
  Write("INI_Version=3\n");
  // When the file is opened, an existing version is kept rather than raised to 6.
  TORBSettings older(FPath, FExe);
  EXPECT_EQ(older.VersionFormat(), 3);
}

// Readers ask the file for its layout; a new file must not pass for an old
// one (which they would convert, and whose version the save would keep).
TEST_F(ORBSettingsTest, AFreshFileSaysItIsVersionSixToItsReaders) {
  TORBSettings settings(FPath, FExe);
  EXPECT_EQ(settings.GetVersionFormat(), 6);
  // The lower version is ignored, so the save keeps 6.
  settings.SetVersionFormat(4);
  settings.SaveSettings();
  EXPECT_NE(test::ReadFile(FPath).find("INI_Version=6\n"), std::string::npos);
}

TEST_F(ORBSettingsTest, DecimalSeparatorsComeFromTheFileAndSwapTheThousandsSeparator) {
  Write("DecSepWin=,\nDecSepLog=,\nLogTimeFormat=HHNNSS,ZZZ\nTempUnit=1\n");
  TORBSettings settings(FPath, FExe);
  // A comma decimal separator brings '.' as the thousands separator, and '.' brings ','.
  EXPECT_EQ(settings.FormatSettingsWin(), (NumberFormat{',', '.'}));
  EXPECT_EQ(settings.FormatSettingsLog(), (NumberFormat{',', '.'}));
  EXPECT_EQ(settings.TempUnitString(), std::string("\xC2\xB0"
                                                   "F"));
  // Floating-point values of the file follow the log separator.
  settings.SetValue("Value", 1.5);
  EXPECT_EQ(settings.GetValue("Value", ""), "1,5");

  // ';' is not accepted, so the comma stays.
  settings.SetDecSepWin(';');
  EXPECT_EQ(settings.FormatSettingsWin().DecimalSeparator, ',');
  settings.SetDecSepWin('.');
  EXPECT_EQ(settings.FormatSettingsWin(), (NumberFormat{'.', ','}));
  // An accepted separator is stored in the DecSepWin line.
  EXPECT_EQ(settings.GetValue("DecSepWin", ' '), '.');

  Write("DecSepWin=x\n");
  // A file value that is not a separator leaves the default format, but its line is kept as
  // written.
  TORBSettings invalid(FPath, FExe);
  EXPECT_EQ(invalid.FormatSettingsWin(), (NumberFormat{'.', ','}));
  EXPECT_EQ(invalid.GetValue("DecSepWin", ""), "x");
}

TEST_F(ORBSettingsTest, TheLogSeparatorMovesTheLogTimeFormat) {
  struct Case {
    const char* before;
    char separator;
    bool changed;
    const char* after;
  };
  // Setting the log separator to ',' turns only the first '.' of the time format into ','. The
  // format stays and the call returns false when the separator is '.', when the format has no '.',
  // or when the separator is the unaccepted ';'.
  const Case cases[] = {
      {"YYMMDD HHNNSS.ZZZ", ',', true, "YYMMDD HHNNSS,ZZZ"},
      {"YY.MM.DD HH:NN:SS", ',', true, "YY,MM.DD HH:NN:SS"},
      {"YYMMDD HHNNSS.ZZZ", '.', false, "YYMMDD HHNNSS.ZZZ"},
      {"YYMMDD HHNNSS", ',', false, "YYMMDD HHNNSS"},
      {"YYMMDD HHNNSS.ZZZ", ';', false, "YYMMDD HHNNSS.ZZZ"},
  };
  for (const Case& c : cases) {
    Write(std::string("LogTimeFormat=") + c.before + "\n");
    TORBSettings settings(FPath, FExe);
    EXPECT_EQ(settings.SetDecSepLog(c.separator), c.changed) << c.before << c.separator;
    EXPECT_EQ(settings.LogTimeFormat(), c.after);
    // The log options snapshot follows the new time format.
    EXPECT_EQ(settings.LogOptions().Current()->LogTimeFormat, c.after);
  }
  TORBSettings settings(FPath, FExe);
  settings.SetDecSepLog(',');
  EXPECT_EQ(settings.FormatSettingsLog(), (NumberFormat{',', '.'}));
  EXPECT_EQ(settings.GetValue("DecSepLog", ""), ",");
}

TEST_F(ORBSettingsTest, NominalFrequenciesRoundTripThroughTheSixKeys) {
  {
    TORBSettings settings(Write("DecSepWin=,\n"), FExe);
    // Frequencies are numbered 1 to 24, four to a key, and unset ones in a key are written as
    // zero.
    settings.SetNomFreq(1, 10e6);
    settings.SetNomFreq(4, 5000000.125);
    settings.SetNomFreq(24, 100e6);
    // Each item is 22 characters wide with eleven decimals and the window separator, followed by
    // "; ".
    EXPECT_EQ(settings.GetValue("NomFreq1_4", ""),
              "  10000000,00000000000; "
              "         0,00000000000; "
              "         0,00000000000; "
              "   5000000,12500000000; ");
    settings.SaveSettings();
  }
  TORBSettings settings(FPath, FExe);  // log separator ".", window separator ","
  EXPECT_EQ(settings.GetNomFreq(1), 10e6);
  EXPECT_EQ(settings.GetNomFreq(4), 5000000.125);
  EXPECT_EQ(settings.GetNomFreq(24), 100e6);
  // Unset slots and numbers outside 1 to 24 read as 0.
  EXPECT_EQ(settings.GetNomFreq(2), 0);
  EXPECT_EQ(settings.GetNomFreq(0), 0);
  EXPECT_EQ(settings.GetNomFreq(25), 0);

  // Out of range stores nothing but still writes all six keys.
  settings.RemoveKeys("NomFreq");
  // Out-of-range indexes store nothing, yet all six keys are written again from the held values,
  // so frequency 24 keeps 100e6.
  settings.SetNomFreq(25, 7.0);
  settings.SetNomFreq(0, 7.0);
  EXPECT_TRUE(settings.TestKeys("NomFreq21_24"));
  EXPECT_EQ(settings.GetNomFreq(24), 100e6);
}

TEST_F(ORBSettingsTest, UnreadableNominalFrequencyItemsReadAsZero) {
  Write("NomFreq1_4=1,5; abc; NAN\nNomFreq5_8=  5.5;  6; INF; 8; 9; \n");
  TORBSettings settings(FPath, FExe);
  // Items that do not parse, NAN and INF included, read as 0, as does a missing fourth item. The
  // "9" is a fifth item on the 5_8 key and is ignored, so frequency 9 reads 0.
  const double expected[] = {1.5, 0, 0, 0, 5.5, 6, 0, 8, 0};
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(settings.GetNomFreq(k), expected[k - 1]) << k;
}

TEST_F(ORBSettingsTest, TestOptionsAreTheFirstEightCharacters) {
  struct Case {
    const char* stored;
    uint8_t bits;
  };
  // Character i set to '1' sets bit i, and only the first eight characters count. So "10100000"
  // gives bits 0 and 2 (0x05), and "x1y1" gives bits 1 and 3 (0x0A); other characters count as 0.
  const Case cases[] = {{"00000000", 0x00},   {"10100000", 0x05}, {"01", 0x02},
                        {"1111111111", 0xFF}, {"x1y1", 0x0A},     {"", 0x00}};
  for (const Case& c : cases) {
    Write(std::string("TestOptions=") + c.stored + "\n");
    TORBSettings settings(FPath, FExe);
    // Indexes below 0 or above 7 read as false.
    for (int i = -1; i <= 8; ++i) {
      const bool expected = i >= 0 && i < 8 && (c.bits & (1 << i)) != 0;
      EXPECT_EQ(settings.GetTestOption(i), expected) << c.stored << " bit " << i;
    }
  }
}

TEST_F(ORBSettingsTest, TheSnapshotFollowsTheOptionsAndStaysUnchangedOnceTaken) {
  TORBSettings settings(FPath, FExe);
  // Current() returns a snapshot that later setters leave unchanged; a new call reflects the
  // changes.
  const auto first = settings.LogOptions().Current();
  settings.SetLogTimeFormat("HHNNSS");
  settings.SetLogTimeSourceORC(true);
  settings.SetLogTimeZoneSystem(true);
  settings.SetTempUnit(1);
  settings.SetDecSepWin(',');
  const auto second = settings.LogOptions().Current();

  EXPECT_EQ(first->LogTimeFormat, "YYMMDD HHNNSS.ZZZ");
  EXPECT_FALSE(first->LogTimeSourceORC);
  EXPECT_EQ(second->LogTimeFormat, "HHNNSS");
  EXPECT_TRUE(second->LogTimeSourceORC);
  EXPECT_TRUE(second->LogTimeZoneSystem);
  EXPECT_EQ(second->TempUnit, 1);
  EXPECT_EQ(second->FormatSettingsWin.DecimalSeparator, ',');
  // Changing the window separator leaves the log separator as it was.
  EXPECT_EQ(second->FormatSettingsLog.DecimalSeparator, '.');
}

TEST_F(ORBSettingsTest, AFileWithAMailPasswordIsSavedForItsOwnerOnly) {
  struct TCase {
    const char* name;
    std::string password;
    mode_t before;  // 0: no file yet
    mode_t after;
  };
  // A save with a password clears the group and other bits and keeps the owner's, so 0644 becomes
  // 0600 and 0440 becomes 0400. Without a password the mode stays.
  const TCase cases[] = {
      {"a new file with a password", "secret", 0, 0600},
      {"a shared file that gets a password", "secret", 0644, 0600},
      {"a file the user made read-only", "secret", 0440, 0400},
      {"no password", "", 0644, 0644},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FPath);
    if (c.before != 0) {
      Write("TempUnit=0\n");
      std::filesystem::permissions(FPath, static_cast<std::filesystem::perms>(c.before));
    }
    {
      TORBSettings settings(FPath, FExe);
      // Saving the login writes the enciphered password into the settings before the file itself
      // is saved.
      TEMailServerLogin("user", true, "", c.password, "127.0.0.1").SaveSettings(settings, kConfigLoginPrefix);
      settings.SaveSettings();
    }
    struct stat status {};
    ASSERT_EQ(stat(FPath.c_str(), &status), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(status.st_mode & 0777, c.after);
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
}

}  // namespace
}  // namespace orb
