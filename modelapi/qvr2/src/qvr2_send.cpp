// QVR2 print-data sending and enumeration.
#include "qvr2/qvr2_send.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "modelapi/codes.h"
#include "platform/code_page.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "printerlib/discovery.h"
#include "printerlib/send_file.h"
#include "printerlib/transport.h"

namespace qv::modelapi::qvr2 {

namespace qp = qv::platform;

namespace {

struct FileHandle {
  std::FILE* file = nullptr;
  ~FileHandle() { prn::CloseFileHandle(&file); }
};

// The session of a print file: a spooler printer first, else a host; -2 for
// neither. Only a name the spooler does not know is taken as a host, so a
// job meant for a queue never goes to a machine that answers to its name.
int32_t OpenSession(prn::SendSessionHandle* handle, const std::string& printer, const std::string& document) {
  int32_t rc = prn::OpenSendSession(handle, printer, document.c_str());
  const prn::SendSession* s = handle->session;
  if (rc == 0 && s && !s->printer && s->address == 0) rc = prn::kSendNoPrinter;
  return rc;
}

// next()'s answer when the input could not be read.
constexpr int64_t kNextUnreadable = -1;

// Sends the blocks that next() gives (0 at the end; kNextUnreadable a read
// failure), then final, then closes. A failure abandons the session: nothing
// is delivered.
template <typename Next>
int32_t SendBlocks(prn::SendSessionHandle* handle, Next next, const std::vector<uint8_t>* (*finalPiece)(void*),
                   void* user) {
  std::vector<uint8_t> block(kSendBlock);
  int32_t result = 0;
  for (;;) {
    const int64_t n = next(block.data(), block.size());
    if (n < 0) {
      result = code::kQvr2SendReadFailed;
      break;
    }
    if (n == 0) break;
    if (const int32_t rc = prn::WriteSendSession(handle->session, block.data(), uint64_t(n)); rc < 0) {
      result = rc - code::kQvr2SendWriteShift;
      break;
    }
  }
  if (result == 0 && finalPiece) {
    const std::vector<uint8_t>* last = finalPiece(user);
    if (last && !last->empty())
      if (const int32_t rc = prn::WriteSendSession(handle->session, last->data(), last->size()); rc < 0)
        result = rc - code::kQvr2SendWriteShift;
  }
  if (result < 0) {
    prn::AbandonSendSession(handle);
    return result;
  }
  if (const int32_t rc = prn::CloseSendSession(handle); rc < 0) return rc - code::kQvr2SendCloseShift;
  return 0;
}

bool ContainsNoCase(const std::string& text, const std::string& what) {
  auto it = std::search(text.begin(), text.end(), what.begin(), what.end(),
                        [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
  return it != text.end();
}
bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && ContainsNoCase(a, b); }

// "VlKovCheck" of a listed printer read as a 32-bit value and equal to 0.
bool KovCheckZero(const qp::PrinterInfo& printer) {
  const std::vector<uint8_t>* value = prn::ListedKovCheck(printer);
  return value && value->size() == 4 && std::all_of(value->begin(), value->end(), [](uint8_t b) { return b == 0; });
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The standard TCP/IP monitor's ports of one listing by name (without regard
// to case; the first of a name), each with its host when it has one: looked
// up per printer, and asked of the spooler per printer, the enumeration grew
// with the square of the printers.
class MonitorPorts {
 public:
  explicit MonitorPorts(const std::vector<qp::PortInfo>& ports) {
    for (const qp::PortInfo& p : ports) {
      if (!EqualNoCase(p.monitor, "TCPMON.DLL")) continue;
      std::string host;
      if (!prn::ListedPortAddress(p, &host)) host.clear();
      byName_.emplace(LowerAscii(p.name), std::move(host));
    }
  }
  // Null for a port of no such monitor; else its host ("" for none).
  const std::string* Find(const std::string& port) const {
    const auto it = byName_.find(LowerAscii(port));
    return it == byName_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::string> byName_;
};

bool IsReachable(const qp::PrinterInfo& printer, const MonitorPorts& ports) {
  const std::string* host = ports.Find(printer.port);
  if (!host) return KovCheckZero(printer);
  const uint32_t ipv4 = host->empty() ? 0 : prn::ResolveIPv4(*host);
  return ipv4 != 0 && prn::PingAddress(ipv4);
}

}  // namespace

int32_t SendPrintDataFile(const char16_t* printer, const char16_t* path, const char16_t* document) {
  if (!printer || !path) return code::kSendFileNotOpened;
  FileHandle file;
  if (prn::OpenInputFile(&file.file, path) != 0) return code::kSendFileNotOpened;
  prn::SendSessionHandle handle;
  if (const int32_t rc = OpenSession(&handle, qp::Utf16ToUtf8(printer), qp::Utf16ToUtf8(document ? document : path));
      rc < 0) {
    prn::AbandonSendSession(&handle);
    return rc - code::kQvr2SendSessionShift;
  }
  return SendBlocks(
      &handle,
      [&](uint8_t* buffer, size_t size) -> int64_t {
        const uint64_t n = prn::ReadInputBytes(file.file, buffer, size);
        return std::ferror(file.file) ? kNextUnreadable : int64_t(n);
      },
      nullptr, nullptr);
}

int32_t SendPrintDataFileWithRecords(const char16_t* printer, const char16_t* path, uint8_t mode) {
  if (!printer || !path) return code::kSendFileNotOpened;
  FileHandle file;
  if (prn::OpenInputFile(&file.file, path) != 0) return code::kSendFileNotOpened;
  const std::u16string wide(path);
  prn::SendSessionHandle handle;
  if (const int32_t rc = OpenSession(&handle, qp::Utf16ToUtf8(printer), qp::Utf16ToUtf8(wide)); rc < 0) {
    prn::AbandonSendSession(&handle);
    return rc - code::kQvr2SendSessionShift;
  }
  prn::InsertState state;
  state.file = file.file;
  // The name is looked for from the path's third character on.
  prn::AddFileNameRecord(&state.records, wide, 2);
  if (mode == 1 || mode == 2) prn::AddParameterRecord(&state.records, mode);
  std::fseek(file.file, 0, SEEK_END);
  const long size = std::ftell(file.file);
  if (size < 0) {
    prn::AbandonSendSession(&handle);
    return code::kQvr2SendReadFailed;
  }
  state.fileSize = uint64_t(size);
  state.insertAt = prn::FindInsertOffset(file.file);
  struct Final {
    prn::InsertState* state;
    std::vector<uint8_t> piece;
  } final{&state, {}};
  return SendBlocks(
      &handle,
      [&](uint8_t* buffer, size_t length) -> int64_t {
        const uint64_t n = prn::ReadWithInsert(&state, buffer, length);
        return std::ferror(file.file) ? kNextUnreadable : int64_t(n);
      },
      [](void* user) -> const std::vector<uint8_t>* {
        auto* f = static_cast<Final*>(user);
        f->piece = prn::MakeFinalBlock(f->state, kSendBlock, prn::FinalBlockRule::kHeldOrPadding);
        return &f->piece;
      },
      &final);
}

int32_t EnumModelPrinters(EnumPrintersCallback callback) {
  if (!callback) return code::kEnumCallbackFailed;
  std::vector<qp::PrinterInfo> printers;
  if (!qp::Spooler::EnumPrinters(&printers)) return code::kEnumListFailed;
  std::vector<qp::PortInfo> ports;
  if (!qp::Spooler::EnumPorts(&ports)) return code::kQvr2EnumPortsFailed;
  const MonitorPorts monitorPorts(ports);
  qp::SocketsStartup();
  int32_t result = 0;
  for (const qp::PrinterInfo& p : printers) {
    if (p.name.empty() || p.driver.find("Velmora QVR-2") == std::string::npos) continue;
    const bool fileOutput = p.name.find("FileOutput") != std::string::npos || p.port == "FILE:";
    if (!fileOutput && !IsReachable(p, monitorPorts)) continue;
    const std::u16string name = qp::Utf8ToUtf16(p.name);
    if (callback(name.c_str()) == 0) result = code::kEnumStopped;
  }
  qp::SocketsCleanup();
  return result;
}

}  // namespace qv::modelapi::qvr2
