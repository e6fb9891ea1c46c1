// USB ports: the job goes to the port's device endpoint, and what the device
// answers is kept in the port's inbox for the reader of the device.
#include <vector>

#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "delivery.h"
#include "store.h"

namespace fs = std::filesystem;

namespace qv::platform::spool {

std::string DeliverToDevice(InputFile& in, const PortInfo& port, Millis timeout) {
  const fs::path endpoint = port.endpoint.empty() ? Spooler::DeviceEndpoint(port.name) : fs::path(port.endpoint);
  Socket s;
  if (int rc = Socket::ConnectLocal(endpoint, timeout, &s); rc != 0) return "device not present";
  std::string err = SendStream(in, s, timeout);
  if (!err.empty()) return err;
  s.ShutdownSend();
  std::vector<uint8_t> answer;
  uint8_t buf[4096];
  while (s.WaitReadable(timeout) > 0) {
    int e = 0;
    long n = s.ReceiveOnce(buf, sizeof buf, &e);
    if (n <= 0) break;
    answer.insert(answer.end(), buf, buf + n);
  }
  if (!answer.empty()) {
    StoreLock lock;  // the inbox is shared with SpoolerBench::TakeDeviceAnswer
    if (!lock.held()) return "the device's answer cannot be kept: the spooler's store cannot be locked";
    const fs::path inbox = DeviceInboxPath(port.name);
    std::error_code ec;
    fs::create_directories(inbox.parent_path(), ec);
    CheckedFile::Options append;
    append.append = true;
    CheckedFile file;
    if (!file.Open(inbox, append) || !file.Write(answer.data(), answer.size()) || !file.Close())
      return file.ErrorMessage();
  }
  return "";
}

}  // namespace qv::platform::spool

namespace qv::platform {

std::vector<uint8_t> Spooler::TakeDeviceAnswer(std::string_view port) {
  spool::StoreLock lock;
  if (!lock.held()) return {};  // the answer stays for the next read
  const fs::path inbox = spool::DeviceInboxPath(port);
  const std::string bytes = ReadInput(inbox, InputKind::kPrintData).value_or("");
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  std::error_code ec;
  fs::remove(inbox, ec);
  return out;
}

}  // namespace qv::platform
