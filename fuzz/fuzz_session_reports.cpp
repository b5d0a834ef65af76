// Report lines from a text counter through a counter session: every status
// report, data header and data line the evaluation may meet. The first byte
// picks the session's options (professional records, log time from the
// device), the rest are the bytes the counter sent.
//
// The sessions stay open across inputs: opening a device and resetting the
// stores for every input cost far more than the evaluation itself. Each
// input's bytes go into the open device's receive buffer, and whatever is
// left of them (a line without its end) is dropped afterwards.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/NullDataSampler.h"
#include "devices/decoders/TextLineDecoder.h"
#include "session/ORB_Sessions.h"
#include "session/ORB_Sync.h"
#include "sources/QM_SourceList.h"
#include "sources/ScriptedSource.h"

namespace {

using namespace orb;

// Devices that only receive what the test writes into their buffer, read
// by the text decoder of live counters.
class TTextCounterFactory final : public IDeviceFactory {
 public:
  TQM_Result Create(const TDeviceTarget&, const TConnectionString&, const TDeviceContext& context,
                    TCreatedDevice& created, std::string&) override {
    auto device =
        std::make_unique<test::TScriptedDevice>(context, QM_Remote, ptColdfire, 0, 0xFFFFFFFF);
    Last = device.get();
    created.Device = std::move(device);
    created.Decoder = std::make_unique<TTextLineDecoder>();
    return QM_No_Err;
  }
  test::TScriptedDevice* Last = nullptr;
};

struct TCounter {
  std::unique_ptr<TQMSessionItem> Session;
  test::TScriptedDevice* Device = nullptr;
};

struct TFixture {
  TFixture() : Sources(test::SourceServicesOf(Factory, Machine, Clock)), Queue(nullptr) {
    for (const bool professional : {false, true}) {
      TSessionServices services{&Sources, &Queue, &Sampler, &Options};
      services.Clock = &Clock;
      services.Professional = professional;
      TCounter counter;
      counter.Session = std::make_unique<TQMSessionItem>(services, -1, nullptr, nullptr, 0);
      counter.Session->SetReportStruct(professional);
      counter.Session->SetOpenParams(professional ? "10.0.0.2" : "10.0.0.1", ctNetwork, "",
                                     TSessionItem::kDefaultColor);
      Counters.push_back(std::move(counter));
      Open(Counters.back());
    }
  }

  void Open(TCounter& counter) {
    std::string error;
    Factory.Last = nullptr;
    counter.Device = counter.Session->OpenDevice(error) ? Factory.Last : nullptr;
  }

  TFakeClock Clock;
  test::TFakeConnectionEnvironment Machine;
  TTextCounterFactory Factory;
  TSourceList Sources;
  TMainSyncQueue Queue;
  TNullDataSampler Sampler;
  TLogOptionsSnapshot Options;
  std::vector<TCounter> Counters;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static TFixture fixture;
  TLogOptions options;
  options.LogTimeSourceORC = (data[0] & 2) != 0;
  fixture.Options.Publish(options);
  TCounter& counter = fixture.Counters[data[0] & 1];
  // A session that closed or asked to be reopened during the last input
  // starts again on a new device.
  if (counter.Device == nullptr || counter.Session->PendingDeviceRequest() != TDeviceRequest::None) {
    counter.Session->CloseDevice(true);
    fixture.Open(counter);
    if (counter.Device == nullptr) return 0;
  }
  TCircularBuffer& buffer = counter.Device->ReceiveBuffer();
  const auto bytes = std::span(data + 1, size - 1);
  for (size_t at = 0; at < bytes.size();) {
    const size_t piece = std::min(bytes.size() - at, buffer.AvailableSpace());
    if (piece == 0 || !buffer.Write(bytes.subspan(at, piece))) break;
    at += piece;
    for (int i = 0; i < 10'000 && counter.Session->PendingDeviceRequest() == TDeviceRequest::None;
         ++i) {
      if (!counter.Session->GetReport()) break;
      fixture.Clock.Advance(400);
    }
    if (counter.Session->PendingDeviceRequest() != TDeviceRequest::None) break;
  }
  buffer.Discard();
  while (fixture.Queue.Pop()) {
  }
  return 0;
}
