#pragma once
// The data stores' log lines to their source's data server while it runs.
// The link shares the server, so a store that still holds the link never
// reaches a freed server.

#include <memory>
#include <string_view>

#include "data/DataSinks.h"
#include "sources/DataServer.h"

namespace orb {

class TServerLink final : public IDataServerOutput {
 public:
  explicit TServerLink(std::shared_ptr<ISourceDataServer> server) : FServer(std::move(server)) {}
  void AddServerLine(int /*MultiId*/, int LineType, std::string_view Line) override {
    FServer->TakeLogData(Line, LineType);
  }

 private:
  const std::shared_ptr<ISourceDataServer> FServer;
};

}  // namespace orb
