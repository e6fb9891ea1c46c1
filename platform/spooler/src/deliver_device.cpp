// USB ports: the job goes to the port's device endpoint, and what the device
// answers (bounded in time and in bytes) is kept in the port's inbox for the
// reader of the device.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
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
  // The device's answer is collected until it closes its side, for at most
  // one delivery time-out from the job's end and at most the answer budget:
  // this runs inside EndDocPrinter, and a device that keeps writing must not
  // hold the caller (and the port behind it) past the limit the caller
  // counts only once the job has left the queue, nor grow without end.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const uint64_t budget = DeviceAnswerBudget();
  std::vector<uint8_t> answer;
  bool cut = false;
  std::vector<uint8_t> buf(64 << 10);
  for (;;) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= Millis(0) || s.WaitReadable(left) <= 0) break;
    int e = 0;
    const long n = s.ReceiveOnce(buf.data(), buf.size(), &e);
    if (n <= 0) break;
    const uint64_t take = std::min<uint64_t>(uint64_t(n), budget - answer.size());
    answer.insert(answer.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(take));
    if (take < uint64_t(n)) {
      cut = true;
      break;
    }
  }
  s.Close();
  if (cut)
    std::fprintf(stderr, "spooler: the device on %s answered more than %llu bytes; the rest was dropped\n",
                 port.name.c_str(), static_cast<unsigned long long>(budget));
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
  // An answer that cannot be read now, or whose file cannot be removed once
  // read, stays whole for the next read: it is neither dropped nor taken
  // twice. One that no read can take (past the bound, no regular file) goes.
  int error = 0;
  const std::optional<std::string> bytes = ReadInput(inbox, InputKind::kPrintData, &error);
  std::error_code ec;
  if (!bytes) {
    if (error == EFBIG || error == EISDIR || error == EINVAL) fs::remove(inbox, ec);
    return {};
  }
  if (!fs::remove(inbox, ec) && ec) return {};
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace qv::platform
