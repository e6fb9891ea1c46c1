// QVR2's own print-data sending and printer enumeration on the printer
// library: 2048-byte blocks, its job records and final piece, and its rule
// of which printers are offered.
#pragma once

#include <cstdint>

namespace qv::modelapi::qvr2 {

inline constexpr uint32_t kSendBlock = 2048;

// The file's bytes unchanged to the printer (document: the name given, else
// the file path): 0, -1801 file, x - 1801 session, -1805 read, x - 1805
// write, x - 1807 close. After a read or write failure nothing is delivered.
int32_t SendPrintDataFile(const char16_t* printer, const char16_t* path, const char16_t* document);
// The same with the file-name record and, for mode 1 or 2, the parameter
// record inserted after the job-name record, and the final piece to a
// multiple of 2048 bytes.
int32_t SendPrintDataFileWithRecords(const char16_t* printer, const char16_t* path, uint8_t mode);

using EnumPrintersCallback = int32_t (*)(const char16_t* printer);
// Offers every QVR2 printer that prints to a file or is reachable: 0, -1301,
// -1302 when the printers or ports cannot be listed, -1304 when a callback
// answered 0 (the enumeration goes on).
int32_t EnumModelPrinters(EnumPrintersCallback callback);

}  // namespace qv::modelapi::qvr2
