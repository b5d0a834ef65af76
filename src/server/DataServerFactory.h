/*
 * Builds one TQM_TcpServer per source log id and applies the stored storage root, storage switch,
 * other-address permission and limits to it. It keeps weak references to the servers it made, so a
 * later change of the other-address permission reaches every server still alive. A change of the
 * per-address caps only alters the settings handed to servers made afterwards.
 */
#pragma once
// Makes the data servers of the sources with the program's server
// settings: archive root and switch, other data addresses, limits.
// Used on the main thread.

#include <memory>
#include <string>
#include <vector>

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
  // The clock is held by reference, so it must outlive the factory.
  explicit TDataServerFactory(TDataServerSettings settings, const IClock& clock = SystemClock())
      : FSettings(std::move(settings)), FClock(clock) {}

  std::shared_ptr<ISourceDataServer> CreateDataServer(int logId) override {
    auto server = std::make_shared<TQM_TcpServer>(logId, FClock, FSettings.Limits);
    server->SetStorageRoot(FSettings.StorageRoot);
    server->SetStorageEnabled(FSettings.StorageEnabled);
    server->SetAllowOtherDataAddresses(FSettings.AllowOtherDataAddresses);
    // Expired entries are pruned on every creation, so the list holds only the live servers plus
    // those released since the last call.
    std::erase_if(FServers, [](const std::weak_ptr<TQM_TcpServer>& made) { return made.expired(); });
    FServers.push_back(server);
    return server;
  }

  void SetAllowOtherDataAddresses(bool value) override {
    FSettings.AllowOtherDataAddresses = value;
    for (const auto& made : FServers) {
      if (const auto server = made.lock()) server->SetAllowOtherDataAddresses(value);
    }
  }
  bool AllowOtherDataAddresses() const override { return FSettings.AllowOtherDataAddresses; }

  // Only the stored limits change; servers made earlier keep the limits they were given in
  // CreateDataServer.
  void SetPerAddressCaps(size_t controlConnections, size_t dataClients) override {
    FSettings.Limits.MaxControlPerPeer = controlConnections;
    FSettings.Limits.MaxClientsPerPeer = dataClients;
  }

 private:
  TDataServerSettings FSettings;
  const IClock& FClock;
  std::vector<std::weak_ptr<TQM_TcpServer>> FServers;
};

}  // namespace orb
