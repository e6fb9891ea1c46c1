// QVR2 print-data sending and enumeration.
#include "qvr2/qvr2_send.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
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

// "VlKovCheck" read as a 32-bit value and equal to 0; the printer is opened
// with use rights only.
bool KovCheckZero(const std::string& printer) {
  qp::ScopedPrinter h;
  if (!h.Open(printer, qp::kPrinterAccessUse)) return false;
  uint8_t value[4] = {0xff, 0xff, 0xff, 0xff};
  uint32_t type = 0, needed = 0;
  if (qp::Spooler::GetPrinterData(h.get(), "VlKovCheck", &type, value, sizeof value, &needed) != 0) return false;
  return needed == 4 && value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0;
}

bool IsReachable(const qp::PrinterInfo& printer, const std::vector<qp::PortInfo>& ports) {
  const auto port = std::find_if(ports.begin(), ports.end(), [&](const qp::PortInfo& p) {
    return EqualNoCase(p.name, printer.port) && EqualNoCase(p.monitor, "TCPMON.DLL");
  });
  if (port == ports.end()) return KovCheckZero(printer.name);
  std::u16string host;
  if (!prn::GetPortAddress(&host, port->name)) return false;
  const uint32_t ipv4 = prn::ResolveIPv4(qp::Utf16ToUtf8(host));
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
  qp::SocketsStartup();
  int32_t result = 0;
  for (const qp::PrinterInfo& p : printers) {
    if (p.name.empty() || p.driver.find("Velmora QVR-2") == std::string::npos) continue;
    const bool fileOutput = p.name.find("FileOutput") != std::string::npos || p.port == "FILE:";
    if (!fileOutput && !IsReachable(p, ports)) continue;
    const std::u16string name = qp::Utf8ToUtf16(p.name);
    if (callback(name.c_str()) == 0) result = code::kEnumStopped;
  }
  qp::SocketsCleanup();
  return result;
}

}  // namespace qv::modelapi::qvr2
