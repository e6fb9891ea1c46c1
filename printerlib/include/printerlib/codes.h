// The result codes of the printer library, one table: what its functions and
// the QVR_ C functions of qvlib.so answer. The model interfaces take them as a
// lower r into their own blocks (modelapi/codes.h, the *Shift rows).
#pragma once

#include <cstdint>

namespace qv::prn::code {

// The transport (send sessions, transport.h).
inline constexpr int32_t kSendOk = 0;
inline constexpr int32_t kSendNoPrinter = -2;  // open failed / no echo answer
inline constexpr int32_t kSendNoDocument = -3;
inline constexpr int32_t kSendNoPage = -4;  // also: no TCP connection
inline constexpr int32_t kSendFailed = -6;
inline constexpr int32_t kSendShort = -7;
inline constexpr int32_t kSendPageEnd = -8;
inline constexpr int32_t kSendDocumentEnd = -9;
inline constexpr int32_t kReceiveNothing = -10;
inline constexpr int32_t kReceiveWrongCount = -11;
inline constexpr int32_t kInputNotOpened = -1;  // OpenInputFile: no regular file by that name

// Print-file sending (send_file.h).
inline constexpr int32_t kFileNotOpened = -1;
inline constexpr int32_t kResourceMissing = -1;
inline constexpr int32_t kResourceNotLoaded = -2;
inline constexpr int32_t kResourceEmpty = -3;

// Printer enumeration (discovery.h).
inline constexpr int32_t kEnumDone = 0;
inline constexpr int32_t kEnumListFailed = -1;
inline constexpr int32_t kEnumCallbackFailed = -3;
inline constexpr int32_t kEnumStopped = -4;

}  // namespace qv::prn::code
