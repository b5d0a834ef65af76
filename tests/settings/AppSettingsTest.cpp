/*
 * Checks the line-based settings store. It covers loading and saving text with any line ending,
 * lookup by name without case, appending a missing key with its default, and deleting a line by
 * setting empty text or NaN. It also covers typed reads and writes, prefix removal, the format
 * version and file errors. Most cases build the store from text with Loaded, and file cases use a
 * temporary folder. One case compares the store against a plain list of lines over thousands of
 * random edits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "settings/App_Settings.h"
#include "support/TempFolder.h"

namespace orb {
namespace {

using Lines = std::vector<std::string>;

// Fills the store from text only, without loading any file.
TAppSettings Loaded(const std::string& content) {
  TAppSettings settings;
  settings.SetText(content);
  return settings;
}

TEST(AppSettings, LoadsEveryLineEndingAndKeepsAByteOrderMark) {
  struct Case {
    std::string content;
    Lines lines;
    std::string saved;
  };
  // CRLF, LF or CR each end a line, and blank lines stay as empty entries. The text written back
  // always uses LF with a final newline. A leading byte order mark stays out of Lines but is
  // written again. Bytes that are not UTF-8 pass through unchanged, and empty text gives no lines
  // and saves as empty.
  const Case cases[] = {
      {"A=1\r\nB=2\r\n", {"A=1", "B=2"}, "A=1\nB=2\n"},
      {"A=1\nB=2", {"A=1", "B=2"}, "A=1\nB=2\n"},
      {"A=1\rB=2\r", {"A=1", "B=2"}, "A=1\nB=2\n"},
      {"A=1\r\n\r\n[x]\n\nB=\r\n", {"A=1", "", "[x]", "", "B="}, "A=1\n\n[x]\n\nB=\n"},
      {"\xEF\xBB\xBF"
       "A=\xC3\xA4\r\n",
       {"A=\xC3\xA4"},
       "\xEF\xBB\xBF"
       "A=\xC3\xA4\n"},
      {"Latin=\xE4\xF6\n", {"Latin=\xE4\xF6"}, "Latin=\xE4\xF6\n"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    TAppSettings settings = Loaded(c.content);
    EXPECT_EQ(settings.Lines(), c.lines) << c.content;
    EXPECT_EQ(settings.Text(), c.saved) << c.content;
  }
}

TEST(AppSettings, ALineThatBeginsWithTheMarksBytesSurvivesSaveAndLoad) {
  TAppSettings settings = Loaded(
      "A=1\n\xEF\xBB\xBF"
      "B=2\n");
  // After the removal, the line that begins with the mark's bytes is the first line. Reloading the
  // saved text must not take those bytes for a mark and strip them.
  settings.RemoveKeys("A");
  TAppSettings again = Loaded(settings.Text());
  EXPECT_EQ(again.Lines(), (Lines{"\xEF\xBB\xBF"
                                  "B=2"}));
}

TEST(AppSettings, LooksNamesUpWithoutCaseAndTheFirstDuplicateWins) {
  // Lookup ignores case and the first match wins. A value runs from the first '=' to the end of
  // the line, and a line without '=' is kept but never matched.
  TAppSettings settings = Loaded("TempUnit=1\ntempunit=2\nUrl=a=b\nno name line\n");
  EXPECT_EQ(settings.GetValue("TEMPUNIT", 0), 1);
  EXPECT_EQ(settings.GetValue("url", ""), "a=b");

  // Replacing a value also takes the setter's spelling of the name.
  settings.SetValue("tempUnit", 3);
  EXPECT_EQ(settings.Lines(), (Lines{"tempUnit=3", "tempunit=2", "Url=a=b", "no name line"}));

  // Deleting the first line uncovers the duplicate behind it.
  settings.SetValue("TempUnit", "");
  EXPECT_EQ(settings.GetValue("TempUnit", 0), 2);
  EXPECT_EQ(settings.Lines().size(), 3u);
}

TEST(AppSettings, EveryOfManyNamesFindsItsOwnLine) {
  // A session appends hundreds of keys to a new file: the lookup must keep
  // finding each one, whatever its case, as the list grows and shrinks.
  TAppSettings settings;
  constexpr int kCount = 1500;
  const auto name = [](int i) {
    return "Session_0_Key" + std::to_string(i) + (i % 2 ? "_Odd" : "");
  };
  // Each read of a missing key appends it with the default, which the read returns.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(settings.GetValue(name(i), i), i);
  const size_t lines = settings.Lines().size();
  for (int i = 0; i < kCount; ++i) {
    std::string upper = name(i);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-case lookups must find every line already there, so the line count stays unchanged.
    ASSERT_EQ(settings.GetValue(upper, -1), i) << upper;
  }
  EXPECT_EQ(settings.Lines().size(), lines) << "nothing appended twice";

  // Prefixes compare with case, so 1 + 10 + 100 + 500 = 611 names are removed. Reading one of them
  // again with default -1 appends it anew.
  settings.RemoveKeys("Session_0_Key1");  // 1, 10..19, 100..199, 1000..1499
  for (int i = 0; i < kCount; ++i) {
    const bool removed = name(i).starts_with("Session_0_Key1");
    ASSERT_EQ(settings.GetValue(name(i), -1), removed ? -1 : i) << name(i);
  }
}

TEST(AppSettings, LinesStayWholeWhileChangesLeaveOldTextBehind) {
  // Changed and removed lines leave their old bytes in the store until they
  // are dropped; a list kept beside it must match after every step.
  std::mt19937 random(27);
  const auto pick = [&](int count) { return static_cast<int>(random() % count); };
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const auto nameOf = [&](const std::string& line) {
    return lower(line.substr(0, line.find('=')));
  };
  TAppSettings settings = Loaded("Keep=1\r\nKey3=old\r\n\r\nno name\r\n");
  Lines model{"Keep=1", "Key3=old", "", "no name"};
  for (int step = 0; step < 3000; ++step) {
    std::string name = "Key" + std::to_string(pick(40));
    if (pick(2) == 0) name = lower(name);
    // About one step in fifty removes a prefix instead. The model drops only lines that hold '='
    // and begin with the prefix, case included, so a lower-case "key3" survives removal of "Key3".
    if (pick(50) == 0) {
      const std::string prefix = "Key" + std::to_string(pick(4));
      settings.RemoveKeys(prefix);
      std::erase_if(model, [&](const std::string& line) {
        return line.find('=') != std::string::npos && line.starts_with(prefix);
      });
      continue;
    }
    // About a quarter of the values are empty, which deletes the line. A newline inside a value is
    // stored as a space, which the model mirrors.
    const int length = pick(4) == 0 ? 0 : pick(60);
    std::string value(static_cast<size_t>(length), static_cast<char>('a' + pick(26)));
    if (length > 2 && pick(10) == 0) value[1] = '\n';
    settings.SetValue(name, value);
    std::replace(value.begin(), value.end(), '\n', ' ');
    const auto line = std::find_if(model.begin(), model.end(), [&](const std::string& l) {
      return l.find('=') != std::string::npos && nameOf(l) == lower(name);
    });
    // Setting the value a line already holds changes nothing, so the step skips the comparison.
    if (line != model.end() && line->substr(line->find('=') + 1) == value) continue;
    if (value.empty()) {
      if (line != model.end()) model.erase(line);
    } else if (line != model.end()) {
      *line = name + "=" + value;
    } else {
      model.push_back(name + "=" + value);
    }
    ASSERT_EQ(settings.Lines(), model) << "step " << step;
  }
  // Saving and reloading must give the same lines.
  EXPECT_EQ(Loaded(settings.Text()).Lines(), model);
}

TEST(AppSettings, AMissingKeyIsAppendedOnceWithItsDefault) {
  struct Case {
    const char* line;
    std::function<void(TAppSettings&)> read;
  };
  // Each default is written in the store's own form: bools as True or False, a char as itself, and
  // doubles in shortest form such as 1e-09. NaN is written as empty text, and a number past the
  // 32-bit signed range goes through GetUValue.
  const Case cases[] = {
      {"K=True", [](TAppSettings& s) { EXPECT_TRUE(s.GetValue("K", true)); }},
      {"K=False", [](TAppSettings& s) { EXPECT_FALSE(s.IsEnabled("K", false)); }},
      {"K=x", [](TAppSettings& s) { EXPECT_EQ(s.GetValue("K", 'x'), 'x'); }},
      {"K=1.5", [](TAppSettings& s) { EXPECT_EQ(s.GetValue("K", 1.5), 1.5); }},
      {"K=1e-09", [](TAppSettings& s) { EXPECT_EQ(s.GetValue("K", 1e-9), 1e-9); }},
      {"K=", [](TAppSettings& s) { EXPECT_TRUE(std::isnan(s.GetValue("K", std::nan("")))); }},
      {"K=-7", [](TAppSettings& s) { EXPECT_EQ(s.GetValue("K", -7), -7); }},
      {"K=4000000000",
       [](TAppSettings& s) { EXPECT_EQ(s.GetUValue("K", 4000000000u), 4000000000u); }},
      {"K=a=b", [](TAppSettings& s) { EXPECT_EQ(s.GetValue("K", "a=b"), "a=b"); }},
      {"K=", [](TAppSettings& s) { EXPECT_EQ(s.GetValue("K", ""), ""); }},
  };
  for (const Case& c : cases) {
    TAppSettings settings = Loaded("First=1\n");
    // The second read finds the line the first read appended, so exactly one line is added.
    c.read(settings);
    c.read(settings);
    EXPECT_EQ(settings.Lines(), (Lines{"First=1", c.line})) << c.line;
  }
}

TEST(AppSettings, WritingTheStoredTextChangesNeitherListNorFile) {
  test::TTempFolder folder;
  const std::string path = folder / "ORB_App.ini";
  test::WriteFile(path, "B=True\r\nD=2.5\r\nI=-3\r\nS=text\r\nU=7\r\n");
  TAppSettings settings;
  settings.LoadFromFile(path);
  // With autosave on, each change that alters a line writes the whole text to the loaded path.
  settings.SetAutoSaveSettings(true);
  // Changed behind the store's back: a save would overwrite this.
  test::WriteFile(path, "untouched");
  const Lines before = settings.Lines();

  // Each of these calls either matches the value already stored ("b" is found without case) or
  // deletes a key that is missing. So no line changes and nothing is saved, and even the stored
  // name keeps its case.
  settings.SetValue("b", true);
  settings.SetValue("D", 2.5);
  settings.SetValue("I", -3);
  settings.SetValue("S", "text");
  settings.SetUValue("U", 7u);
  settings.SetValue("Missing", "");
  settings.SetValue("Missing", std::nan(""));
  EXPECT_EQ(settings.Lines(), before);
  EXPECT_EQ(test::ReadFile(path), "untouched");

  // The one real change saves and replaces the file's foreign content with the full text. The two
  // trailing lines are written after the loaded keys.
  settings.SetValue("I", 4);
  EXPECT_EQ(test::ReadFile(path),
            "B=True\nD=2.5\nI=4\nS=text\nU=7\nAutoSaveSettings=True\nINI_Version=0\n");
}

TEST(AppSettings, EmptyTextAndNaNDeleteTheLine) {
  TAppSettings settings = Loaded("S=abc\nD=1.5\nE=\nLast=1\n");
  // Both empty text and NaN delete the line. A line stored with empty text, like E, reads as NaN.
  settings.SetValue("S", "");
  settings.SetValue("D", std::nan(""));
  EXPECT_EQ(settings.Lines(), (Lines{"E=", "Last=1"}));
  EXPECT_TRUE(std::isnan(settings.GetValue("E", 2.0)));

  // Reading the deleted D with a NaN default appends it as "D=". Setting 2.0 then replaces that
  // line with the shortest text "D=2".
  EXPECT_TRUE(std::isnan(settings.GetValue("D", std::nan(""))));
  EXPECT_EQ(settings.Lines().back(), "D=");
  settings.SetValue("D", 2.0);
  EXPECT_EQ(settings.Lines().back(), "D=2");
}

TEST(AppSettings, FloatsReadWithEitherSeparator) {
  struct Case {
    const char* stored;
    char separator;
    double expected;  // NaN: a conversion error
  };
  const double error = std::nan("");
  // Either separator is read as the decimal point, with surrounding spaces and an exponent
  // allowed. A number may begin with a separator only when it is the format's own, and any
  // grouping or trailing text is an error.
  const Case cases[] = {
      {"1,5", '.', 1.5},       {"1,5", ',', 1.5},       {"1.5", ',', 1.5},
      {"-1.5E3", ',', -1500},  {" 2,25 ", '.', 2.25},   {"1E-9", '.', 1e-9},
      {",5", ',', 0.5},        {",5", '.', error},      {".5", '.', 0.5},
      {".5", ',', error},      {"1.234,5", '.', error}, {"1.234,5", ',', error},
      {"1,234,5", '.', error}, {"abc", '.', error},     {"1.5x", '.', error},
  };
  for (const Case& c : cases) {
    TAppSettings settings = Loaded(std::string("F=") + c.stored + "\n");
    settings.SetFormatSettings(NumberFormat::WithDecimalSeparator(c.separator));
    if (std::isnan(c.expected)) {
      // A failed conversion raises EConvertError and appends nothing, leaving the single F line.
      EXPECT_THROW(settings.GetValue("F", 0.0), EConvertError) << c.stored << c.separator;
      EXPECT_EQ(settings.Lines().size(), 1u);
    } else {
      EXPECT_EQ(settings.GetValue("F", 0.0), c.expected) << c.stored << c.separator;
    }
  }
}

TEST(AppSettings, FloatsAreWrittenShortestWithTheFormatsSeparator) {
  TAppSettings settings;
  settings.SetFormatSettings(NumberFormat::WithDecimalSeparator(','));
  // Each value is written with the format's separator, in the shortest text that reads back
  // exactly: 10000000.000001 keeps all its digits and -2.0 loses its fraction.
  settings.SetValue("A", 0.1);
  settings.SetValue("B", 10000000.000001);
  settings.SetValue("C", -2.0);
  EXPECT_EQ(settings.GetValue("A", ""), "0,1");
  EXPECT_EQ(settings.GetValue("B", ""), "10000000,000001");
  EXPECT_EQ(settings.GetValue("C", ""), "-2");
  EXPECT_EQ(settings.GetValue("B", 0.0), 10000000.000001);
}

TEST(AppSettings, OnlyTrueIsTrueAndBadIntegersRaise) {
  TAppSettings settings = Loaded(
      "T=True\nt=x\nL=true\nO=1\nU=TRUE\nE=\n"
      "I1=12x\nI2=\nI3=3000000000\nU1=-1\nU2=5000000000\nU3=abc\nC=\n");
  // "T" finds "T=True" first, so the later "t=x" is never read.
  EXPECT_TRUE(settings.GetValue("T", false));
  // Only the exact text True is true. Lower case, upper case, 1 and empty text all read as false.
  for (const char* name : {"L", "O", "U", "E"}) EXPECT_FALSE(settings.GetValue(name, true)) << name;

  // Trailing text, empty text, and 3000000000 (past 2147483647) each raise.
  for (const char* name : {"I1", "I2", "I3"}) {
    EXPECT_THROW(settings.GetValue(name, 0), EConvertError) << name;
  }
  // GetUValue wraps instead of raising: -1 reads as 4294967295, and 5000000000 reads as 5000000000
  // − 4294967296 = 705032704.
  EXPECT_EQ(settings.GetUValue("U1", 0), 0xFFFFFFFFu);
  EXPECT_EQ(settings.GetUValue("U2", 0), 705032704u);  // 5e9 cut to 32 bits
  EXPECT_THROW(settings.GetUValue("U3", 0), EConvertError);
  // An empty char value returns the default.
  EXPECT_EQ(settings.GetValue("C", ','), ',');
  // All thirteen keys were present, so no read appended a line.
  EXPECT_EQ(settings.Lines().size(), 13u);
}

TEST(AppSettings, PrefixOperationsCompareWithCase) {
  TAppSettings settings =
      Loaded("Session_0_A=1\nsession_0_B=2\nSession_1_A=3\nView_1=4\nSession_0_no_equals\n");
  // TestKeys compares the prefix with case, and only against lines that hold '='.
  EXPECT_TRUE(settings.TestKeys("Session_0_"));
  EXPECT_FALSE(settings.TestKeys("SESSION_"));
  // The line without '=' stays, even though it begins with the prefix.
  settings.RemoveKeys("Session_");
  EXPECT_EQ(settings.Lines(), (Lines{"session_0_B=2", "View_1=4", "Session_0_no_equals"}));
  EXPECT_FALSE(settings.TestKeys("Session_"));
  EXPECT_EQ(settings.GetValue("SESSION_0_b", 0), 2);
  EXPECT_EQ(settings.GetValue("view_1", 0), 4);
}

TEST(AppSettings, TheVersionOnlyRises) {
  TAppSettings settings = Loaded("INI_Version=2\n");
  EXPECT_EQ(settings.GetVersionFormat(), 2);
  // A lower version is ignored, so setting 3 after 5 leaves 5.
  settings.SetVersionFormat(5);
  settings.SetVersionFormat(3);
  EXPECT_EQ(settings.VersionFormat(), 5);
  // Saving writes the version into the INI_Version line, replacing the loaded 2.
  settings.SaveSettings();
  EXPECT_EQ(settings.Lines(), (Lines{"INI_Version=5"}));

  TAppSettings fresh;
  // Reading the version of an empty store appends INI_Version=0.
  EXPECT_EQ(fresh.GetVersionFormat(), 0);
  EXPECT_EQ(fresh.Lines().back(), "INI_Version=0");
}

TEST(AppSettings, AMissingFileIsCreatedEmptyAndSavingReplacesIt) {
  test::TTempFolder folder;
  const std::string path = folder / "new.ini";
  TAppSettings settings;
  // A missing file in an existing folder is created empty and counts as not loaded.
  settings.LoadFromFile(path);
  EXPECT_FALSE(settings.ValuesLoaded());
  EXPECT_EQ(test::ReadFile(path), "");
  // Each CR and LF in a value is saved as a space, which gives two spaces here. The value held in
  // memory keeps them.
  EXPECT_EQ(settings.GetValue("Name", "multi\r\nline"), "multi\r\nline");
  settings.SaveSettings();
  EXPECT_EQ(test::ReadFile(path), "Name=multi  line\nINI_Version=0\n");

  TAppSettings again;
  again.LoadFromFile(path);
  EXPECT_TRUE(again.ValuesLoaded());
  // Reading the file back marks it as loaded and gives the same lines.
  EXPECT_EQ(again.Lines(), settings.Lines());
}

TEST(AppSettings, AFailedSaveRaisesAndLeavesTheOldFile) {
  test::TTempFolder folder;
  const std::string path = folder / "ORB_App.ini";
  test::WriteFile(path, "A=1\n");
  TAppSettings settings;
  settings.LoadFromFile(path);
  settings.SetValue("A", 2);
  // Saving into a folder that does not exist raises ESettingsFileError and leaves the loaded file
  // as it was. Loading from such a folder also raises instead of creating a file.
  EXPECT_THROW(settings.SaveSettings((folder / "missing/ORB_App.ini").string()),
               ESettingsFileError);
  EXPECT_EQ(test::ReadFile(path), "A=1\n");
  EXPECT_THROW(settings.LoadFromFile((folder / "missing/x.ini").string()), ESettingsFileError);
}

// A value the program cannot use is reported with its file and key, and a
// long value is cut to a readable length.
TEST(AppSettings, BadValuesNameTheFileAndTheKey) {
  test::TTempFolder folder;
  const std::string path = (folder / "ORB_App.ini").string();
  const std::string huge(10'000'000, '7');
  test::WriteFile(path, "Count=two\nRate=x1\nLimit=300\nBig=" + huge + "\n");
  // Each message names the key as it was asked for, so "count" appears rather than the stored
  // "Count". A bounded read reports its range. The ten-million-digit value is cut to its first 40
  // characters followed by "...".
  const struct {
    std::function<void(TAppSettings&)> read;
    std::string described;
  } cases[] = {
      {[](TAppSettings& s) { s.GetValue("count", int32_t{0}); },
       path + ": count: 'two' is not a valid integer value"},
      {[](TAppSettings& s) { s.GetValue("Rate", 1.0); },
       path + ": Rate: 'x1' is not a valid floating point value"},
      {[](TAppSettings& s) { s.GetBoundedValue("Limit", -1, -1, 26); },
       path + ": Limit: '300' is not between -1 and 26"},
      {[](TAppSettings& s) { s.GetValue("Big", int32_t{0}); },
       path + ": Big: '" + huge.substr(0, 40) + "...' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    // Each case loads the file anew, so no earlier read's appended lines carry over.
    TAppSettings settings;
    settings.LoadFromFile(path);
    try {
      c.read(settings);
      ADD_FAILURE() << "no error for " << c.described;
    } catch (const ESettingsValueError& error) {
      EXPECT_EQ(error.Describe(), c.described);
    }
  }
}

// Anything but a regular file is refused at load, before it could hang the
// program or be taken for a first start.
TEST(AppSettings, OnlyARegularFileIsLoaded) {
  test::TTempFolder folder;
  // A folder takes the settings file's place.
  std::filesystem::create_directory(folder / "ORB_App.ini");
  TAppSettings settings;
  try {
    settings.LoadFromFile((folder / "ORB_App.ini").string());
    ADD_FAILURE() << "a folder was loaded";
  } catch (const ESettingsFileError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot read " + (folder / "ORB_App.ini").string() +
                                             ": it is a folder, not a regular file");
  }
}

}  // namespace
}  // namespace orb
