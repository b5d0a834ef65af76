// A report recording replayed by a source: the file device's line and byte
// reading (refills, lines across them, over-long lines, the last line without
// its end) and the decoders behind it. The first byte picks a text recording
// or the bytes a counter sent; the rest is the file.
//
// Both sources replay one in-memory file that every input rewrites. Each
// input opens its source and closes it again: a replay that met the end of
// its file has closed its port and takes no reset, and a device left open
// into the next input would make libFuzzer run every input twice and scan
// the heap for leaks.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sources/DeviceFactory.h"
#include "sources/QM_SourceItem.h"

namespace {

using namespace orb;

struct TFixture {
  TFixture() : Memory(memfd_create("orb-fuzz-recording", MFD_CLOEXEC)) {
    services.Factory = &factory;
    services.Environment = &machine;
    services.Clock = &clock;
    const std::string target = "/proc/self/fd/" + std::to_string(Memory);
    const std::string stem = "/tmp/orb-fuzz-" + std::to_string(getpid());
    // The device type comes from the file's name.
    for (const std::string name : {stem + "_QM_ReportData.txt", stem + "_bytes.bin"}) {
      std::filesystem::remove(name);
      std::filesystem::create_symlink(target, name);
      Names.push_back(name);
      auto source = std::make_unique<TSourceItem>(0, true, nullptr, services);
      source->SetReplayPacing(false);
      Sources.push_back(std::move(source));
    }
  }
  ~TFixture() {
    for (const std::string& name : Names) std::filesystem::remove(name);
  }

  // The replay of `source` from the start of the file as it is now.
  bool Open(size_t index) {
    std::string message;
    return Sources[index]->OpenConnectionString(Names[index], false, message) == QM_No_Err;
  }

  const int Memory;
  TFakeClock clock;
  TSystemConnectionEnvironment machine;
  TDeviceFactory factory;
  TSourceServices services;
  std::vector<std::string> Names;
  std::vector<std::unique_ptr<TSourceItem>> Sources;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TFixture fixture;
  if (ftruncate(fixture.Memory, 0) != 0 ||
      pwrite(fixture.Memory, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) {
    return 0;
  }
  const size_t index = data[0] & 1;
  TSourceItem& source = *fixture.Sources[index];
  // An empty recording does not open: it is the end of the file at once.
  if (!fixture.Open(index)) {
    source.CloseConnection();
    return 0;
  }
  TQM_ReportStruct record;
  for (int i = 0; i < 100'000; ++i) {
    record.Clear();
    source.GetReportStruct(record);
    // The replay is unpaced and reads the file as it goes: nothing to take
    // means nothing is left.
    if (record.GetReportType() == rt_None) break;
    if (record.GetReportType() == rt_Error && (record.GetErrorCode() & 0x7F) == QM_Err_EndOfFile) {
      break;
    }
    fixture.clock.Advance(1);
  }
  // A reset command to a replay, open or at its end, is taken or refused
  // without a fault.
  source.ResetDevice();
  source.CloseConnection();
  return 0;
}
