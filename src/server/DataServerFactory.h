#pragma once
// Makes the data servers of the sources with the program's server
// settings: archive root and switch, other data addresses, limits.

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "server/QM_TcpServer.h"
#include "sources/DataServer.h"

namespace orb {

struct TDataServerSettings {
  std::string StorageRoot;  // empty: "Q+M" in the program's folder
  bool StorageEnabled = false;
  bool AllowOtherDataAddresses = false;
  TDataServerLimits Limits;
};

class TDataServerFactory final : public IDataServerFactory {
 public:
  explicit TDataServerFactory(TDataServerSettings settings, const IClock& clock = SystemClock())
      : FSettings(std::move(settings)), FClock(clock) {}

  std::shared_ptr<ISourceDataServer> CreateDataServer(int logId) override {
    auto server = std::make_shared<TQM_TcpServer>(logId, FClock, FSettings.Limits);
    server->SetStorageRoot(FSettings.StorageRoot);
    server->SetStorageEnabled(FSettings.StorageEnabled);
    server->SetAllowOtherDataAddresses(FSettings.AllowOtherDataAddresses);
    return server;
  }

 private:
  const TDataServerSettings FSettings;
  const IClock& FClock;
};

}  // namespace orb
