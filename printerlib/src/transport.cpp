// Send sessions, RAW jobs, the network road's socket functions, files and text.
#include "printerlib/transport.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "printerlib/discovery.h"

namespace qv::prn {

namespace qp = qv::platform;

RawDataHeader MakeRawDataHeader(uint32_t length) {
  return {{0x40, 0x40, 0x00, 0x00},
          {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)}};
}

namespace {

// A spooler write of one block: -6 failed, -7 short.
int32_t SpoolWrite(qp::PrinterHandle printer, const uint8_t* data, uint32_t size) {
  if (!printer) return kSendFailed;
  uint32_t written = 0;
  if (!qp::Spooler::WritePrinter(printer, data, size, &written)) return kSendFailed;
  return written == size ? kSendOk : kSendShort;
}

// Starts document and page on an open printer: 0, -3, -4.
int32_t StartRawDocument(qp::PrinterHandle printer, const char* document, const char* outputFile, bool* docStarted,
                         bool* pageStarted) {
  qp::DocInfo doc;
  doc.document = document ? document : kDefaultDocumentName;
  if (outputFile) doc.outputFile = outputFile;
  doc.datatype = "RAW";
  if (qp::Spooler::StartDocPrinter(printer, doc) == 0) return kSendNoDocument;
  *docStarted = true;
  if (!qp::Spooler::StartPagePrinter(printer)) return kSendNoPage;
  *pageStarted = true;
  return kSendOk;
}

// Ends page and document and closes the printer, whatever fails: -9 before -8.
int32_t EndRawDocument(qp::PrinterHandle* printer, bool docStarted) {
  if (!*printer) return kSendOk;
  bool pageOk = true, docOk = true;
  if (docStarted) {
    pageOk = qp::Spooler::EndPagePrinter(*printer);
    docOk = qp::Spooler::EndDocPrinter(*printer);
  }
  qp::Spooler::ClosePrinter(*printer);
  *printer = nullptr;
  if (!docOk) return kSendDocumentEnd;
  if (!pageOk) return kSendPageEnd;
  return kSendOk;
}

}  // namespace

int32_t OpenSendSession(SendSessionHandle* handle, const std::string& printer, const char* document,
                        const char* outputFile) {
  if (!handle) return kSendNoPrinter;
  auto* s = new SendSession();
  handle->session = s;
  qp::SocketsStartup();
  // A spooler printer of that name gets a spooler job; its port decides
  // where the spooler sends it. Only a name the spooler does not know is
  // taken as a network host.
  qp::PrinterHandle h = nullptr;
  if (qp::Spooler::OpenPrinter(printer, qp::kPrinterAccessUse, &h)) {
    s->printer = h;
    s->capacity = kSpoolBlock;
    s->buffer.resize(kSpoolBlock);
    return StartRawDocument(h, document, outputFile, &s->jobStarted, &s->pageStarted);
  }
  if (qp::SpoolerLastError() != qp::kErrorInvalidPrinterName) {
    // The printer exists but cannot be opened for printing.
    s->capacity = kSpoolBlock;
    s->buffer.resize(kSpoolBlock);
    return kSendNoPrinter;
  }
  s->address = ResolveIPv4(printer);
  if (s->address == 0) {
    s->capacity = kSpoolBlock;
    s->buffer.resize(kSpoolBlock);
    return kSendOk;
  }
  s->chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kNetworkStep));
  s->capacity = kNetworkStep;
  return kSendOk;
}

int32_t WriteSendSession(SendSession* s, const void* data, uint64_t length) {
  if (!s) return kSendOk;
  if (length && !data) return kSendFailed;
  const auto* p = static_cast<const uint8_t*>(data);
  if (s->file) return s->file->Write(data, size_t(length)) ? kSendOk : kSendShort;
  if (s->address != 0) {
    // The header carries a 32-bit length: larger totals cannot be sent.
    if (length > UINT32_MAX - s->used) return kSendShort;
    while (s->used + length > s->capacity) {
      s->chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kNetworkStep));
      s->capacity += kNetworkStep;
    }
    uint64_t left = length;
    while (left > 0) {
      const uint64_t offset = s->used % kNetworkStep;
      const uint64_t take = std::min(left, kNetworkStep - offset);
      std::memcpy(s->chunks[s->used / kNetworkStep].get() + offset, p, take);
      p += take;
      left -= take;
      s->used += take;
    }
    return kSendOk;
  }
  // Spooler: full 2048-byte blocks go out as they fill.
  uint64_t left = length;
  while (left > 0) {
    const uint64_t take = std::min<uint64_t>(left, kSpoolBlock - s->used);
    std::memcpy(s->buffer.data() + s->used, p, take);
    s->used += take;
    p += take;
    left -= take;
    if (s->used == kSpoolBlock) {
      s->used = 0;
      if (int32_t rc = SpoolWrite(s->printer, s->buffer.data(), kSpoolBlock); rc != kSendOk) {
        if (s->writeFailure == 0) s->writeFailure = rc;
        return rc;
      }
    }
  }
  return kSendOk;
}

int32_t CloseSendSession(SendSessionHandle* handle) {
  if (!handle || !handle->session) return kSendOk;
  SendSession* s = handle->session;
  int32_t result = kSendOk;
  if (s->file) {
    // The last buffered bytes reach the file only here: a full disk shows at
    // the flush or the close, and the print file then keeps its old bytes.
    if (!s->file->Close()) result = kSendFailed;
    s->file.reset();
  } else {
    if (s->address != 0) {
      qp::Socket socket;
      result = ConnectPrinterSocket(&socket, s->address, kJobPort);
      if (result == kSendOk) result = SendDataHeader(socket, uint32_t(s->used));
      for (uint64_t sent = 0; result == kSendOk && sent < s->used;) {
        const uint64_t take = std::min(s->used - sent, kNetworkStep);
        result = SendBytes(socket, s->chunks[sent / kNetworkStep].get(), take);
        sent += take;
      }
      // The job counts as sent only once the printer has taken all of it.
      if (result == kSendOk) result = FinishSending(socket);
      ClosePrinterSocket(&socket);
    } else {
      if (s->used != 0) result = SpoolWrite(s->printer, s->buffer.data(), uint32_t(s->used));
      if (s->writeFailure == 0) s->writeFailure = result;
      if (s->printer && s->jobStarted && s->writeFailure != 0) {
        // A job with a hole or a cut end is cancelled: the printer gets
        // nothing rather than a part of the page.
        qp::Spooler::AbortPrinter(s->printer);
        qp::Spooler::ClosePrinter(s->printer);
        s->printer = nullptr;
        result = s->writeFailure;
      } else if (s->printer) {
        int32_t end = EndRawDocument(&s->printer, s->jobStarted);
        if (end != kSendOk) result = end;
      }
    }
    qp::SocketsCleanup();
  }
  delete s;
  handle->session = nullptr;
  return result;
}

int32_t AbandonSendSession(SendSessionHandle* handle) {
  if (!handle || !handle->session) return kSendOk;
  SendSession* s = handle->session;
  if (s->file) {
    s->file->Discard();  // an abandoned job leaves whatever the name held
    s->file.reset();
  } else {
    if (s->printer) {
      if (s->jobStarted) qp::Spooler::AbortPrinter(s->printer);
      qp::Spooler::ClosePrinter(s->printer);
    }
    qp::SocketsCleanup();
  }
  delete s;
  handle->session = nullptr;
  return kSendOk;
}

SendSessionHandle* NewSendSessionHandle() { return new SendSessionHandle(); }

int32_t WriteSendSessionHandle(SendSessionHandle* handle, const void* data, uint64_t length) {
  return handle ? WriteSendSession(handle->session, data, length) : kSendOk;
}

int32_t CloseSendSessionHandle(SendSessionHandle* handle) { return CloseSendSession(handle); }

void FreeSendSessionHandle(SendSessionHandle* handle) {
  if (!handle) return;
  CloseSendSession(handle);
  delete handle;
}

int32_t OpenRawJob(qp::PrinterHandle* printer, const std::string& name, const char* document) {
  *printer = nullptr;
  if (!qp::Spooler::OpenPrinter(name, qp::kPrinterAccessUse, printer)) return kSendNoPrinter;
  bool doc = false, page = false;
  int32_t rc = StartRawDocument(*printer, document, nullptr, &doc, &page);
  if (rc == kSendNoDocument) {
    qp::Spooler::ClosePrinter(*printer);
    *printer = nullptr;
  }
  return rc;
}

int32_t WriteRawJob(qp::PrinterHandle printer, const void* data, uint64_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const uint32_t take = uint32_t(std::min<uint64_t>(length, 0x40000000));
    if (int32_t rc = SpoolWrite(printer, p, take); rc != kSendOk) return rc;
    p += take;
    length -= take;
  }
  return kSendOk;
}

int32_t EndRawJob(qp::PrinterHandle* printer) {
  if (!printer || !*printer) return kSendOk;
  return EndRawDocument(printer, true);
}

int32_t ConnectPrinterSocket(qp::Socket* socket, uint32_t ipv4, uint16_t port) {
  socket->Close();
  if (!PingAddress(ipv4, port, socket)) return kSendNoPrinter;
  if (socket->valid()) return kSendOk;  // the reachability probe's own connection
  if (qp::Socket::ConnectTcp(ipv4, port, GetTransportTimeouts().connect, socket) != 0) return kSendNoPage;
  return kSendOk;
}

int32_t ConnectPrinterByName(qp::Socket* socket, const std::string& printer, uint16_t port) {
  return ConnectPrinterSocket(socket, GetPrinterIPv4(printer), port);
}

int32_t SendBytes(qp::Socket& socket, const void* data, uint64_t length) {
  size_t sent = 0;
  int rc = socket.SendAll(data, size_t(length), &sent, GetTransportTimeouts().send);
  if (sent == length) return kSendOk;
  // A peer that stops taking data leaves the send short; a broken connection fails it.
  return rc == qp::kWsaeTimedOut ? kSendShort : kSendFailed;
}

int32_t FinishSending(qp::Socket& socket) {
  const int rc = socket.FinishSend(GetTransportTimeouts().send);
  if (rc == 0) return kSendOk;
  return rc == qp::kWsaeTimedOut ? kSendShort : kSendFailed;
}

int32_t SendDataHeader(qp::Socket& socket, uint32_t length) {
  RawDataHeader header = MakeRawDataHeader(length);
  return SendBytes(socket, &header, sizeof header);
}

int32_t ReceiveExact(qp::Socket& socket, void* buffer, uint32_t* size) {
  size_t got = 0;
  const int rc = socket.ReceiveAll(buffer, *size, GetTransportTimeouts().receive, &got);
  if (got == 0) {
    // Nothing in time (or an orderly end) is "nothing came"; a failed
    // connection is a receive that went wrong.
    *size = 0;
    return rc == qp::kWsaeTimedOut || rc == qp::kWsaeShutdown || rc == 0 ? kReceiveNothing : kReceiveWrongCount;
  }
  const bool all = got == *size;
  *size = uint32_t(got);
  return all ? kSendOk : kReceiveWrongCount;
}

int32_t ClosePrinterSocket(qp::Socket* socket) {
  if (socket) socket->Close();
  return kSendOk;
}

int32_t OpenInputFile(std::FILE** file, const std::u16string& path) {
  // Windows-style separators at the interface name the same file with "/".
  // Only a regular file: a named pipe would hold the caller (and the job it
  // opened) until someone writes into it.
  *file = path.empty() ? nullptr : qp::OpenRegularFile(qp::PathFromWide(path));
  return *file ? kSendOk : code::kInputNotOpened;
}

uint64_t ReadInputBytes(std::FILE* file, void* buffer, uint64_t length) {
  return file ? std::fread(buffer, 1, length, file) : 0;
}

uint32_t GetInputPosition(std::FILE* file) { return file ? uint32_t(std::ftell(file)) : 0; }

int32_t WriteOutputBytes(std::FILE* file, const void* data, uint64_t length) {
  if (!file) return kSendShort;
  return std::fwrite(data, 1, length, file) == length ? kSendOk : kSendShort;
}

void CloseFileHandle(std::FILE** file) {
  if (file && *file) std::fclose(*file);
  if (file) *file = nullptr;
}

}  // namespace qv::prn
