// Print data to a printer: send sessions (a RAW spooler job, or the network
// job port 48000 with its 8-byte header), plain RAW jobs, and the socket
// functions of the network road.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "printerlib/codes.h"
#include "printerlib/discovery.h"
#include "platform/socket.h"
#include "platform/spooler.h"

namespace qv::prn {

inline constexpr uint32_t kSpoolBlock = 2048;
inline constexpr uint64_t kNetworkStep = 0x1000000;  // 16 MiB
inline constexpr const char* kDefaultDocumentName = "QV DATA";

// Rows of the printer library's table (printerlib/codes.h).
using code::kReceiveNothing;
using code::kReceiveWrongCount;
using code::kSendDocumentEnd;
using code::kSendFailed;
using code::kSendNoDocument;
using code::kSendNoPage;
using code::kSendNoPrinter;
using code::kSendOk;
using code::kSendPageEnd;
using code::kSendShort;

#pragma pack(push, 1)
struct RawDataHeader {
  uint8_t magic[4];   // 40 40 00 00
  uint8_t length[4];  // big-endian length of the data that follows
};
#pragma pack(pop)
static_assert(sizeof(RawDataHeader) == 8);
RawDataHeader MakeRawDataHeader(uint32_t length);

// One transfer. Exactly one road: file when `file` is set, network when
// `address` is set, else spooler (printer may be null after a failed open).
// A caller that makes a file session of its own allocates it with new and
// sets `file` (opened through the file door's output, platform/file_door.h);
// the close closes the file (a replacement takes the name only whole) and
// deletes the session, an abandoned session discards it.
// Network data is kept in 16 MiB chunks, so growing never copies; capacity
// is the chunks' total.
struct SendSession {
  std::unique_ptr<platform::CheckedFile> file;
  platform::PrinterHandle printer = nullptr;
  uint32_t address = 0;
  uint64_t used = 0;
  uint64_t capacity = 0;
  std::vector<uint8_t> buffer;                     // spooler block
  std::vector<std::unique_ptr<uint8_t[]>> chunks;  // network data
  bool jobStarted = false, pageStarted = false;
  // The first failed or short spooler write (0: none): the job is then
  // cancelled at the close, never ended with a part of its data.
  int32_t writeFailure = 0;
};

struct SendSessionHandle {
  SendSession* session = nullptr;
};

// The road is the spooler when a spooler printer of that name exists (opened
// for use); any other name is taken as a network host (its resolved IPv4).
// outputFile (null or empty: the port) is the spooler document's output file.
int32_t OpenSendSession(SendSessionHandle* handle, const std::string& printer, const char* document,
                        const char* outputFile = nullptr);
int32_t WriteSendSession(SendSession* session, const void* data, uint64_t length);
// Delivers the session. A spooler job that lost a write (in a write or in the
// last one here) is cancelled and the close answers that write's code.
int32_t CloseSendSession(SendSessionHandle* handle);
// Drops a session after a failure without delivering anything: a network
// session's data never leave, a spooler job is cancelled rather than printed
// in part. Frees the session and clears the handle; 0.
int32_t AbandonSendSession(SendSessionHandle* handle);
SendSessionHandle* NewSendSessionHandle();
int32_t WriteSendSessionHandle(SendSessionHandle* handle, const void* data, uint64_t length);
int32_t CloseSendSessionHandle(SendSessionHandle* handle);
void FreeSendSessionHandle(SendSessionHandle* handle);

// A plain RAW spooler job without buffering.
int32_t OpenRawJob(platform::PrinterHandle* printer, const std::string& name, const char* document);
int32_t WriteRawJob(platform::PrinterHandle printer, const void* data, uint64_t length);
int32_t EndRawJob(platform::PrinterHandle* printer);

// The network road. ConnectPrinterSocket: 0, -2 no echo answer, -4 no connection.
int32_t ConnectPrinterSocket(platform::Socket* socket, uint32_t ipv4, uint16_t port);
int32_t ConnectPrinterByName(platform::Socket* socket, const std::string& printer, uint16_t port);
// Sends every byte (partial sends are continued): 0, -6 failed, -7 short.
int32_t SendBytes(platform::Socket& socket, const void* data, uint64_t length);
int32_t SendDataHeader(platform::Socket& socket, uint32_t length);
// Ends a job's send (Socket::FinishSend within the send limit) and closes the
// socket: 0 once the printer took every byte, -7 when it stopped taking them,
// -6 when it broke the connection off first.
int32_t FinishSending(platform::Socket& socket);
// Receives *size bytes within the receive time-out (500 ms), over as many
// receives as it takes: 0 all came; -10 nothing came; -11 fewer came (or the
// peer ended), *size then holds the count. An answer that TCP delivers in
// several segments is one answer, not a wrong count.
int32_t ReceiveExact(platform::Socket& socket, void* buffer, uint32_t* size);
int32_t ClosePrinterSocket(platform::Socket* socket);

// Files and text. OpenInputFile takes only a regular file, opened without
// waiting: a named pipe, a device or a folder is refused at once (code::kInputNotOpened).
int32_t OpenInputFile(std::FILE** file, const std::u16string& path);
uint64_t ReadInputBytes(std::FILE* file, void* buffer, uint64_t length);
uint32_t GetInputPosition(std::FILE* file);
int32_t WriteOutputBytes(std::FILE* file, const void* data, uint64_t length);
void CloseFileHandle(std::FILE** file);

}  // namespace qv::prn
