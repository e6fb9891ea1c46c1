// Standard TCP/IP ports: the job goes to the port's host on its raw port.
#include "delivery.h"
#include "platform/resolver.h"

namespace qv::platform::spool {

std::string DeliverToNetwork(InputFile& in, const PortInfo& port, Millis timeout) {
  const uint32_t ip = ResolveFirstIpv4(port.host);
  if (!ip) return "host does not resolve";
  Socket s;
  if (int rc = Socket::ConnectTcp(ip, port.rawPort, timeout, &s); rc != 0)
    return "connect failed (" + std::to_string(rc) + ")";
  std::string err = SendStream(in, s, timeout);
  if (!err.empty()) return err;
  // The job is delivered only once the printer has taken all of it.
  if (int rc = s.FinishSend(timeout); rc != 0)
    return "the printer did not take the whole job (" + std::to_string(rc) + ")";
  return "";
}

}  // namespace qv::platform::spool
