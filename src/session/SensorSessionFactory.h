#pragma once
// Sensor sessions as the core sees them. The sensors library implements
// them; the program hands a factory to the core, so this layer never
// includes the sensors.

#include <memory>
#include <string>

#include "logging/App_MultiSampler.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "session/App_Sessions.h"

namespace orb {

class IDataSampler;
class TMainSyncQueue;
class TLogOptionsSnapshot;

// A session whose transport is a sensor device.
class TSensorSessionBase : public TSessionItem {
 public:
  using TSessionItem::TSessionItem;

  // What the multi-sampler asks of this session.
  virtual ISamplerSession& SamplerSession() = 0;
  // Renews what the sampler is told (names, interval); main thread under
  // the session hold.
  virtual void RefreshSamplerInfo() = 0;
  // The report thread found the device lost; the main thread closes it.
  virtual bool CloseRequested() const = 0;
  virtual void HandleCloseRequest() = 0;
  // The interval command of index 0..13; the device's interval index, -1
  // without a device.
  virtual void SetRateCommand(int rateIndex) = 0;
  virtual int RateIndex() const = 0;
  // Flag 4: the temperature unit changed.
  virtual void UpdateOptions(int flags) = 0;
};

struct TSensorSessionServices {
  IDataSampler* Sampler = nullptr;
  TMainSyncQueue* Queue = nullptr;
  const TLogOptionsSnapshot* Options = nullptr;
  IClock* Clock = &SystemClock();
  std::shared_ptr<TEvent> ReceiveEvent;
  std::string DebugPath;  // the folder of the devices' debug files
};

class ISensorSessionFactory {
 public:
  virtual ~ISensorSessionFactory() = default;
  // The session type (1 sensor, 2 LabJack) an open string needs; 0 when
  // it is not a sensor's.
  virtual int SessionTypeOf(const std::string& openString) const = 0;
  // Null for a type the factory does not know.
  virtual std::unique_ptr<TSensorSessionBase> Create(int sessionType,
                                                     const TSensorSessionServices& services,
                                                     int logId, TOnSessionMsg onMsg,
                                                     TOnSessionUpdate onUpdate, int index) = 0;
};

}  // namespace orb
