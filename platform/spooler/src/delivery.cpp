// The choice of delivery road for a finished job, and the stream sender the
// network and device roads share.
#include "delivery.h"

#include <fstream>
#include <vector>

#include "store.h"

namespace qv::platform::spool {

std::string SendStream(std::istream& in, Socket& socket, Millis timeout) {
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.gcount() > 0 && socket.SendAll(buf.data(), size_t(in.gcount()), nullptr, timeout) != 0) return "send failed";
  }
  return "";
}

std::string DeliverJobBytes(const JobInfo& job, const PortInfo& port, const std::filesystem::path& data) {
  const Millis timeout(DeliveryTimeoutMs());
  std::ifstream in(data, std::ios::binary);
  if (!in) return "spool file missing";
  if (!job.outputFile.empty()) return DeliverToFile(data, in, job.outputFile, FileTarget::kOutputFile);
  switch (port.kind) {
    case PortKind::kFile:
    case PortKind::kOther:
      if (port.outputPath.empty()) return "port has no output";
      return DeliverToFile(data, in, port.outputPath, FileTarget::kPortFile);
    case PortKind::kTcp: return DeliverToNetwork(in, port, timeout);
    case PortKind::kUsb: return DeliverToDevice(in, port, timeout);
  }
  return "unknown port";
}

}  // namespace qv::platform::spool
