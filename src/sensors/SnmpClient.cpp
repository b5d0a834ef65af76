/*
 * Runs blocking SNMP v2c GETs on a net-snmp single session. Open builds the session after a
 * one-time library setup. Get parses the numeric OID and sends the request asynchronously, with
 * OnAnswer as the callback and FPending as its data. WaitForAnswer then polls the library's
 * sockets and the cancel event, letting snmp_sess_timeout drive resends until OnAnswer marks the
 * request done. FPending is shared by Get and the callback and is reset for each request, so a
 * client has one request in flight at a time.
 */
#include "sensors/SnmpClient.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <vector>

#include "platform/NumberFormat.h"
#include "session/ORB_ChannelData.h"

namespace orb {
namespace {

// The transports only: no configuration files, no persistent state and no
// MIB files are read (the requests use numeric OIDs).
void InitOnce() {
  // call_once keeps the setup to a single run even when several clients on different threads open
  // at the same moment.
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(__SANITIZE_ADDRESS__)
    // The library keeps the transports' names for the whole process and
    // never frees them.
    __lsan::ScopedDisabler kept;
#endif
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_tdomain_init();
    // The transport list lives until the process ends.
    std::atexit(netsnmp_clear_tdomain_list);
  });
}

// Splits on "." and skips empty parts before the first number, so ".1.3.6" gives {1,3,6}. An empty
// part after a number (as in "1..3"), a negative arc or one above 32 bits, or fewer than 2 or more
// than MAX_OID_LEN arcs makes it fail.
bool ParseOid(const std::string& text, std::vector<oid>& out) {
  out.clear();
  for (const std::string_view part : SplitItemList(text, ".")) {
    if (part.empty()) {
      if (out.empty()) continue;  // a leading "."
      return false;
    }
    int64_t value = 0;
    if (!TryTextToInt64(part, value) || value < 0 || value > 0xFFFFFFFFLL) return false;
    out.push_back(static_cast<oid>(value));
  }
  return out.size() >= 2 && out.size() <= MAX_OID_LEN;
}

// The octet string is not NUL-terminated, so it is copied into a std::string first; an empty
// string fails before any parsing.
bool DigitsToInt(const u_char* data, size_t length, int64_t& value) {
  const std::string text(reinterpret_cast<const char*>(data), length);
  return !text.empty() && TryTextToInt64(text, value);
}

// The value of a GET's answer, or why there is none.
void ParseAnswer(const netsnmp_pdu& response, TSnmpReply& reply) {
  // ReplyId is set before any error check, so a failed reply still shows which request it
  // answered.
  reply.ReplyId = static_cast<int32_t>(response.reqid);
  const netsnmp_variable_list* var = response.variables;
  // A non-zero error status becomes its number as text (status 2 gives "2"), and the variables are
  // not read.
  if (response.errstat != SNMP_ERR_NOERROR) {
    reply.Error = IntToText(response.errstat);
    return;
  }
  if (var == nullptr) {
    reply.Error = "empty reply";
    return;
  }
  // Only the first variable is read, since Get puts a single OID in each request.
  switch (var->type) {
    case ASN_INTEGER:
    case ASN_GAUGE:
    case ASN_COUNTER:
    case ASN_TIMETICKS:
      if (var->val.integer != nullptr && var->val_len >= sizeof(long)) {
        // INTEGER is signed; the other types are cut to 32 unsigned bits first, so a stored long
        // of -1 reads as 4294967295.
        reply.Value = var->type == ASN_INTEGER ? static_cast<int64_t>(*var->val.integer)
                                               : static_cast<int64_t>(static_cast<uint32_t>(*var->val.integer));
        reply.Status = TSnmpStatus::Ok;
      } else {
        reply.Error = "bad value";
      }
      break;
    case ASN_OCTET_STR:
      if (DigitsToInt(var->val.string, var->val_len, reply.Value)) {
        reply.Status = TSnmpStatus::Ok;
      } else {
        reply.Error = "not a number";
      }
      break;
    case SNMP_NOSUCHOBJECT:
      reply.Error = "noSuchObject";
      break;
    case SNMP_NOSUCHINSTANCE:
      reply.Error = "noSuchInstance";
      break;
    case SNMP_ENDOFMIBVIEW:
      reply.Error = "endOfMibView";
      break;
    default:
      reply.Error = "type " + IntToText(var->type);
      break;
  }
}

// Every path returns 1. Received, timed-out and send-failed answers set Done; a time-out gives
// NoReply with no error text, and the other two leave Status at Failed unless ParseAnswer sets Ok.
int OnAnswer(int operation, netsnmp_session* /*session*/, int requestId, netsnmp_pdu* pdu, void* data) {
  auto& pending = *static_cast<TSnmpClient::TPending*>(data);
  // Only the request waited for; a cancelled one may still be called back.
  if (requestId != pending.RequestId || pending.Done) return 1;
  switch (operation) {
    case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
      if (pdu != nullptr) {
        ParseAnswer(*pdu, pending.Reply);
      } else {
        pending.Reply.Error = "empty reply";
      }
      break;
    case NETSNMP_CALLBACK_OP_TIMED_OUT:
      pending.Reply.Status = TSnmpStatus::NoReply;
      break;
    case NETSNMP_CALLBACK_OP_SEND_FAILED:
      pending.Reply.Error = "send failed";
      break;
    default:
      return 1;  // a resend, or news of the connection: still waiting
  }
  pending.Done = true;
  return 1;
}

}  // namespace

TSnmpClient::~TSnmpClient() { Close(); }

bool TSnmpClient::Open(const std::string& address, int port, const std::string& community,
                       int timeoutMs, int retries, std::string& error) {
  // Close drops any earlier session, and FCancel.Reset clears an earlier Cancel so that Gets after
  // this Open wait normally again.
  InitOnce();
  Close();
  netsnmp_session session;
  snmp_sess_init(&session);
  std::string peer = "udp:" + address + ":" + IntToText(port);
  // The community goes into a mutable byte buffer because the session struct takes a non-const
  // u_char pointer.
  std::vector<u_char> name(community.begin(), community.end());
  session.peername = peer.data();
  session.version = SNMP_VERSION_2c;
  session.community = name.data();
  session.community_len = name.size();
  // net-snmp counts the timeout in microseconds, so 1500 ms becomes 1500000.
  session.timeout = static_cast<long>(timeoutMs) * 1000;
  session.retries = retries;
  FCancel.Reset();
  FSession = snmp_sess_open(&session);  // copies what it keeps
  if (FSession == nullptr) {
    error = "SNMP session to " + peer + " failed";
    return false;
  }
  return true;
}

void TSnmpClient::Close() {
  if (FSession == nullptr) return;
  snmp_sess_close(FSession);
  FSession = nullptr;
}

TSnmpReply TSnmpClient::Get(const std::string& oidText) {
  TSnmpReply reply;
  std::vector<oid> name;
  if (FSession == nullptr || !ParseOid(oidText, name)) {
    reply.Error = FSession == nullptr ? "not open" : "bad OID " + oidText;
    return reply;
  }
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  if (pdu == nullptr) {
    reply.Error = "out of memory";
    return reply;
  }
  // A GET carries the OID with a null value.
  snmp_add_null_var(pdu, name.data(), name.size());
  reply.RequestId = static_cast<int32_t>(pdu->reqid);
  // FPending is reset before the send, so a late callback for an earlier request fails OnAnswer's
  // request-id check.
  FPending = TPending{};
  FPending.RequestId = static_cast<int>(pdu->reqid);
  FPending.Reply.RequestId = reply.RequestId;
  // When the send fails, the PDU still belongs to the caller and has to be freed here.
  if (snmp_sess_async_send(FSession, pdu, OnAnswer, &FPending) == 0) {
    snmp_free_pdu(pdu);
    reply.Error = "send failed";
    return reply;
  }
  // If the wait ends early but the callback has already finished, the answer is kept rather than
  // reported as cancelled.
  if (!WaitForAnswer() && !FPending.Done) {
    reply.Status = TSnmpStatus::Cancelled;
    reply.Error = "cancelled";
    return reply;
  }
  return FPending.Reply;
}

bool TSnmpClient::WaitForAnswer() {
  while (!FPending.Done) {
    // The library names its sockets and the time to its next resend.
    int count = 0;
    fd_set readable;
    FD_ZERO(&readable);
    timeval timeout{};
    int block = 1;
    snmp_sess_select_info(FSession, &count, &readable, &timeout, &block);
    // The cancel event always sits at index 0, which is what the fds[0] check below depends on.
    std::vector<pollfd> fds{{FCancel.Handle(), POLLIN, 0}};
    // count is one past the highest socket, as with select, so every descriptor below it is
    // tested.
    for (int fd = 0; fd < count; ++fd) {
      if (FD_ISSET(fd, &readable)) fds.push_back({fd, POLLIN, 0});
    }
    // A request is pending, so the library always names a resend time.
    const int waitMs =
        block != 0 ? 1000 : static_cast<int>(timeout.tv_sec * 1000 + (timeout.tv_usec + 999) / 1000);
    const int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Cancel wins even when a socket is ready at the same time.
    if (fds[0].revents != 0) return false;
    if (ready == 0) {
      snmp_sess_timeout(FSession);  // resends, or calls back with the time-out
      continue;
    }
    // The set is rebuilt from poll's results, so snmp_sess_read (which calls OnAnswer) reads only
    // the sockets that are ready.
    FD_ZERO(&readable);
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents != 0) FD_SET(fds[i].fd, &readable);
    }
    snmp_sess_read(FSession, &readable);
  }
  return true;
}

}  // namespace orb
