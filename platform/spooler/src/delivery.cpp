// The choice of delivery road for a finished job, and the stream sender the
// network and device roads share.
#include "delivery.h"

#include <vector>

#include "store.h"

namespace qv::platform::spool {

// Opens a finished job's spool file, picks where its bytes go, and hands the open file to that
// road, whose error text comes back unchanged. The socket roads pump it through SendStream in
// pieces of at most 64 KiB, which leaves the connection open so that they can finish it their own
// way.
std::string SendStream(InputFile& in, Socket& socket, Millis timeout) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = in.Read(buf.data(), buf.size());
    if (n < 0) return "cannot read the spool file " + in.path().string();
    if (n == 0) return "";
    if (socket.SendAll(buf.data(), size_t(n), nullptr, timeout) != 0) return "send failed";
  }
}

std::string DeliverJobBytes(const JobInfo& job, const PortInfo& port, const std::filesystem::path& data) {
  const Millis timeout(DeliveryTimeoutMs());
  InputFile in;
  if (!in.Open(data, InputKind::kPrintData)) return "spool file missing";
  // Checked before the port's kind, so a job with its own output file needs no usable port.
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
