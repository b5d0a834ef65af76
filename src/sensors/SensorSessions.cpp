/*
 * Maps an open string to a session type and builds the session of that type; a caller passes
 * SessionTypeOf's result to Create, and type 0 or any other unknown type makes Create return null.
 */
#include "sensors/SensorSessions.h"

#include "sensors/SensorSession.h"

namespace orb {

// The demo string must match exactly, while the other two are prefixes, trailing ": " included;
// anything else gives 0.
int TSensorSessionFactory::SessionTypeOf(const std::string& openString) const {
  if (openString == "DemoSensor" || openString.starts_with("TCW122B-CM: ")) {
    return TSensorSessionItem::kSessionType;
  }
  if (openString.starts_with("LabJack-T4: ")) return TLabJackSessionItem::kLabJackType;
  return 0;
}

std::unique_ptr<TSensorSessionBase> TSensorSessionFactory::Create(
    int sessionType, const TSensorSessionServices& services, int logId, TOnSessionMsg onMsg,
    TOnSessionUpdate onUpdate, int index) {
  if (sessionType == TSensorSessionItem::kSessionType) {
    return std::make_unique<TSensorSessionItem>(services, logId, std::move(onMsg),
                                                std::move(onUpdate), index);
  }
  if (sessionType == TLabJackSessionItem::kLabJackType) {
    return std::make_unique<TLabJackSessionItem>(services, logId, std::move(onMsg),
                                                 std::move(onUpdate), index);
  }
  return nullptr;
}

}  // namespace orb
