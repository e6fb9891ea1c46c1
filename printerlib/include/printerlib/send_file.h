// Sending a whole print job through a send session: a print file as it is,
// a print file with job records inserted after its job-name record (file
// name 0x21, PC information 0x75, parameter 0x8D), or print data stored as a
// resource of the running program.
#pragma once

#include "printerlib/codes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace qv::prn {

inline constexpr uint64_t kFileBlock = 40960;
inline constexpr uint64_t kPaddingUnit = 10240;
inline constexpr uint32_t kMaxFileNameBytes = 128;
inline constexpr uint16_t kRecordFileName = 0x21;
inline constexpr uint16_t kRecordJobName = 0x22;
inline constexpr uint16_t kRecordPcInfo = 0x75;
inline constexpr uint16_t kRecordParameter = 0x8D;
// Rows of the printer library's table (printerlib/codes.h).
using code::kFileNotOpened;
using code::kResourceEmpty;
using code::kResourceMissing;
using code::kResourceNotLoaded;

#pragma pack(push, 1)
// Payload of record 0x75. The memory sizes are little-endian MiB counts
// (their low 16 bits).
struct PcInfoRecord {
  uint8_t productType;  // product type AND 2: 0 workstation, 2 server
  uint8_t osMajor;
  uint8_t osMinor;
  uint8_t reserved3;
  char cpuName[48];  // brand string, or the 12-byte vendor id
  uint8_t totalMemoryMB[2];
  uint8_t freeMemoryMB[2];
  uint8_t freeVirtualMB[2];
  uint8_t marker;  // always 1
  uint8_t reserved59[5];
};
#pragma pack(pop)
static_assert(sizeof(PcInfoRecord) == 64);
static_assert(offsetof(PcInfoRecord, cpuName) == 4);
static_assert(offsetof(PcInfoRecord, totalMemoryMB) == 52);
static_assert(offsetof(PcInfoRecord, marker) == 58);

// One "##" record: id, big-endian length, payload, zero bytes to a multiple of 4.
std::vector<uint8_t> MakeRecord(uint16_t id, const uint8_t* payload, uint32_t length);
PcInfoRecord MakePcInfoRecord();

// Appends one record to the list of records to insert.
// The name is the text after the path's last '/' or '\\' at or after searchFrom.
void AddFileNameRecord(std::vector<uint8_t>* records, const std::u16string& path, size_t searchFrom = 0);
void AddPcInfoRecord(std::vector<uint8_t>* records);
void AddParameterRecord(std::vector<uint8_t>* records, uint32_t parameter);  // only when the low byte is not 0

// Where records go in a print stream: just after its first job-name record,
// found by walking the records by their lengths from the start. kNoInsertPoint
// when the stream has none (or is not a print stream).
inline constexpr int64_t kNoInsertPoint = -1;
int64_t FindInsertOffset(std::FILE* file);

// The modified stream of a file: its bytes with `records` inserted at
// `insertAt` (-1: none inserted), cut to the file's size; the bytes past that
// size are held back for the final block.
struct InsertState {
  std::FILE* file = nullptr;
  uint64_t fileSize = 0;
  int64_t insertAt = -1;
  std::vector<uint8_t> records;
  uint64_t emitted = 0;       // bytes of the modified stream given out
  uint64_t fileRead = 0;      // bytes taken from the file
  size_t recordsDone = 0;     // bytes of records given out
  std::vector<uint8_t> held;  // filled once, when the file is exhausted
  bool heldBack = false;      // held is complete
};
// One block of at most `length` bytes of the modified stream; 0 at its end.
uint64_t ReadWithInsert(InsertState* state, uint8_t* buffer, uint64_t length);
// How the final block after the stream is sized, with r = file size mod unit:
// kFamily: none when r is 0, else unit - r + unit bytes; two units when
//   records were inserted and the held-back bytes hold data that the padding
//   (unit - r) cannot take. Without a job-name record the records are never
//   dropped: when r is 0 they go out in one unit of their own.
// kHeldOrPadding: 2 x unit - r bytes when the held-back bytes hold data;
//   else none when r is 0 and 2 x unit - r zero bytes otherwise.
// The held-back bytes start the block, zeros follow.
enum class FinalBlockRule : uint8_t { kFamily, kHeldOrPadding };
// The final block after the stream; empty for none.
std::vector<uint8_t> MakeFinalBlock(InsertState* state, uint64_t unit = kPaddingUnit,
                                    FinalBlockRule rule = FinalBlockRule::kFamily);

int32_t SendFileWithName(const std::string& printer, const std::u16string& path, const char* document);
int32_t SendFileModified(const std::string& printer, const std::u16string& path, uint32_t parameter);
int32_t SendResource(const std::string& printer, const std::string& resource);

// A "TVP" resource of the running program: its typed resources in the
// program's own generated table (platform/resources, module ProgramModuleName()).
struct ResourceReader {
  uint64_t size = 0;
  std::span<const uint8_t> data;
  uint64_t position = 0;
};
ResourceReader* NewResourceReader();
void FreeResourceReader(ResourceReader* reader);
// 0, or -1 (no "TVP" resource of that name), -2 (cannot be loaded), -3 (empty).
int32_t OpenResourceReader(ResourceReader* reader, const std::string& name);
uint64_t GetResourceSize(const ResourceReader* reader);
uint64_t ReadResource(ResourceReader* reader, uint8_t* buffer, uint64_t length);

}  // namespace qv::prn
