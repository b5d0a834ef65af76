#pragma once
// The settings store: an ordered list of "name=value" lines that mirrors one
// text file. Lines keep their order and duplicates survive; a name is looked
// up without regard to case and the first line with that name wins. Typed
// reads append the default when the name is missing, so the first save of a
// new file writes every key the program asked for. Writes change the list
// only when the text differs.
//
// One thread only: the main thread owns the store. Values that worker
// threads need are handed to them as immutable snapshots (LogOptions.h).

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ConvertError.h"
#include "platform/NumberFormat.h"
#include "settings/SettingsLines.h"

namespace orb {

// The settings file could not be created, read or written.
class ESettingsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored value its key cannot hold. what() is the conversion error's own
// text; Describe() names the file and the key as well.
class ESettingsValueError : public EConvertError {
 public:
  ESettingsValueError(std::string file, std::string_view key, const std::string& reason)
      : EConvertError(reason), FFile(std::move(file)), FKey(key) {}
  const std::string& Key() const { return FKey; }
  std::string Describe() const { return FFile + ": " + FKey + ": " + what(); }

 private:
  std::string FFile;
  std::string FKey;
};

// The text of an error met while the settings are read: a bad value names
// its file and key as well.
std::string DescribeSettingsError(const std::exception& error);

class TAppSettings {
 public:
  TAppSettings();
  virtual ~TAppSettings() = default;
  TAppSettings(const TAppSettings&) = delete;
  TAppSettings& operator=(const TAppSettings&) = delete;
  TAppSettings(TAppSettings&&) = default;
  TAppSettings& operator=(TAppSettings&&) = default;

  // Binds the store to `FileName` and replaces the list by the file's lines
  // (CR LF, LF and CR all end a line; a UTF-8 byte-order mark is kept for the
  // next save). A missing file is created empty; anything but a regular file
  // of at most kMaxFileBytes is refused with ESettingsFileError.
  static constexpr uint64_t kMaxFileBytes = 16 * 1024 * 1024;
  void LoadFromFile(const std::string& fileName);

  // Writes "INI_Version", then replaces the bound file atomically: a crash
  // during the save leaves the old file or the new one, never a broken one.
  // Lines end with LF.
  void SaveSettings();
  void SaveSettings(const std::string& fileName);

  // The list as file content, and the list replaced by file content.
  std::string Text() const;
  void SetText(std::string_view content);

  bool GetValue(std::string_view name, bool defaultValue);
  char GetValue(std::string_view name, char defaultValue);
  double GetValue(std::string_view name, double defaultValue);
  int32_t GetValue(std::string_view name, int32_t defaultValue);
  std::string GetValue(std::string_view name, const std::string& defaultValue);
  std::string GetValue(std::string_view name, const char* defaultValue);
  uint32_t GetUValue(std::string_view name, uint32_t defaultValue);
  // A count or index the program can hold: a value outside Min..Max raises
  // ESettingsValueError naming the key, before anything is built from it.
  int32_t GetBoundedValue(std::string_view name, int32_t defaultValue, int32_t lowest,
                          int32_t highest);
  // A stored value that its reader cannot take: the error names this file and the key.
  [[noreturn]] void ThrowBadValue(std::string_view name, const std::string& reason) const;
  bool IsEnabled(std::string_view name, bool defaultValue) { return GetValue(name, defaultValue); }
  // Any other argument type would silently pick one of the forms above.
  template <typename T>
  T GetValue(std::string_view name, T defaultValue) = delete;

  void SetValue(std::string_view name, bool value);
  void SetValue(std::string_view name, double value);  // NaN deletes the line
  void SetValue(std::string_view name, int32_t value);
  void SetValue(std::string_view name, std::string_view value);  // "" deletes the line
  void SetValue(std::string_view name, const std::string& value) {
    SetValue(name, std::string_view(value));
  }
  void SetValue(std::string_view name, const char* value) {
    SetValue(name, std::string_view(value));
  }
  void SetUValue(std::string_view name, uint32_t value);
  template <typename T>
  void SetValue(std::string_view name, T value) = delete;

  // Prefixes compare with case, unlike name lookups.
  void RemoveKeys(std::string_view prefix);
  bool TestKeys(std::string_view prefix) const;

  // Reads "INI_Version" (appending 0 when missing) into VersionFormat.
  int32_t GetVersionFormat();
  // Raises VersionFormat to `Version`; never lowers it.
  void SetVersionFormat(int32_t version);
  int32_t VersionFormat() const { return FVersionFormat; }

  bool AutoSaveSettings() const { return FAutoSaveSettings; }
  void SetAutoSaveSettings(bool value);
  const std::string& Filename() const { return FFilename; }
  const NumberFormat& FormatSettings() const { return FFormatSettings; }
  void SetFormatSettings(const NumberFormat& format) { FFormatSettings = format; }
  bool ValuesLoaded() const { return FValuesLoaded; }
  // A copy of the lines, for callers that go through all of them.
  std::vector<std::string> Lines() const;

 protected:
  void Clear();
  // A store that holds secrets is saved readable by its owner only.
  virtual bool HoldsSecrets() const { return false; }

 private:
  // The stored value, or false when the name is missing (after appending
  // Name "=" DefaultText).
  bool ReadOrAppend(std::string_view name, std::string_view defaultText, std::string_view& value);
  // The change-only write; `AutoSave` is false for the write that saving does.
  void StoreText(std::string_view name, std::string_view text, bool autoSave);

  bool FAutoSaveSettings = false;
  std::string FFilename;
  bool FValuesLoaded = false;
  int32_t FVersionFormat = 0;
  NumberFormat FFormatSettings;
  TSettingsLines FLines;
  bool FHasByteOrderMark = false;
};

}  // namespace orb
