#pragma once
// The sensor sessions the program offers, as the core's session factory.

#include "session/SensorSessionFactory.h"

namespace orb {

class TSensorSessionFactory final : public ISensorSessionFactory {
 public:
  int SessionTypeOf(const std::string& openString) const override;
  std::unique_ptr<TSensorSessionBase> Create(int sessionType, const TSensorSessionServices& services,
                                             int logId, TOnSessionMsg onMsg,
                                             TOnSessionUpdate onUpdate, int index) override;
};

}  // namespace orb
