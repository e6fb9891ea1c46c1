// Record files: print-data files read and written one unit at a time (a run
// of zero bytes, an escape record, or a "##" record with its zero fill), the
// byte buffer that holds a unit, and the small groups of record files the
// file operations of the model interfaces open. Shared by every model.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "modelapi/codes.h"
#include "platform/checked_file.h"

namespace qv::modelapi {

// Codes of the record files: rows of the model interfaces' table (modelapi/codes.h).
namespace rf {
using namespace code::rf;
}  // namespace rf

// A byte array with a used size. Starts with 64 KiB; a record file grows it
// for a larger unit only after checking that the file holds that many bytes.
// Accessors never touch bytes outside the used size.
class CByteBuffer {
 public:
  static constexpr uint64_t kCapacity = 65536;

  CByteBuffer() { Allocate(); }

  // The byte at the offset; byte 0 when the offset is negative or not below the used size.
  uint8_t* At(int32_t offset);
  uint8_t GetByte(int32_t offset) const;
  uint32_t GetBE16(int32_t offset) const;  // 0 unless offset+1 is below the used size
  uint32_t GetBE32(int32_t offset) const;  // 0 unless offset+3 is below the used size
  void SetByte(int32_t offset, uint32_t value);
  void SetBE16(int32_t offset, uint32_t value);
  void SetBE32(int32_t offset, uint32_t value);
  uint64_t GetSize() const { return used_; }
  void SetSize(uint64_t n) { used_ = n < capacity() ? n : capacity(); }
  uint64_t capacity() const { return data_.size(); }
  // Copies the other's bytes and used size (growing to its capacity).
  void CopyFrom(const CByteBuffer& other);
  void Allocate();
  void Free();
  // Grows the capacity to at least n bytes (contents kept).
  void Reserve(uint64_t n);
  uint8_t* data() { return data_.data(); }
  const uint8_t* data() const { return data_.data(); }

 private:
  std::vector<uint8_t> data_;
  uint64_t used_ = 0;
};

// End padding of the files the operations write: at least `minimum` zero
// bytes up to a multiple of `multiple` of the whole file.
struct PaddingRule {
  uint32_t minimum;
  uint32_t multiple;
};
uint64_t PaddingBytes(uint64_t fileLength, const PaddingRule& rule);

// The longest record a unit may announce: far above the largest record of a
// real print file (a raster line of the family's largest platen), so a
// header that claims more is refused before memory is taken for it.
inline constexpr uint64_t kMaxUnitBytes = uint64_t(8) << 20;

// One open file and its current unit. A zero run is counted, never held: its
// head stays empty and ZeroRun() gives its length. Files go through the file
// door (platform/file_door.h): only a regular file is opened, without waiting
// (a named pipe or a device is refused at once). An output is written beside
// its name and takes the name's place at a good Close(); Discard() drops it
// and leaves whatever the name held. An output that is one of the call's
// inputs (by any spelling) or a read-only file is refused; a link is written
// through. Writes are checked; the first failure is kept (Failed()) and the
// close reports it too.
class CRecordFile {
 public:
  CRecordFile() = default;
  ~CRecordFile() { Release(); }
  CRecordFile(const CRecordFile&) = delete;
  CRecordFile& operator=(const CRecordFile&) = delete;

  // Opens a UTF-16 path for reading, or for writing (refused when it names
  // one of `inputs`, the files the same call reads). 0 or -101.
  int32_t Open(const char16_t* path, bool forWriting, const std::vector<platform::FileIdentity>& inputs = {});
  // The identity of an open input (device and inode).
  const platform::FileIdentity& identity() const { return identity_; }
  bool IsOpen() const { return file_ != nullptr || out_.is_open(); }
  // True when path names the file this one has open (an output named as
  // one of the inputs would be truncated before it is read).
  bool IsSameFile(const char16_t* path) const;

  // The next unit: its size in bytes, 0 at the end of the file, or a code.
  int64_t ReadRecord();

  // Writers: 0, or kWriteFailed (also kept for Close).
  int32_t WriteRecord();
  int32_t WriteRecordOf(const CRecordFile& other);
  int32_t WriteBuffer(const CByteBuffer& buffer);
  int32_t WriteCompressRecord(uint8_t mode);  // these two replace the current unit
  int32_t WriteLfRecord(uint32_t line);
  int32_t WritePadding(const PaddingRule& rule);
  int32_t WriteBytes(const void* data, uint64_t n);
  // Overwrites bytes already written at offset (an output's header).
  int32_t WriteAt(int64_t offset, const void* data, uint64_t n);

  void CopyRecordFrom(const CRecordFile& other);

  // Where the next read (input) or write (output) lands.
  int64_t Tell() const;
  // Inputs only.
  int64_t Seek(int64_t offset, int origin);
  void Rewind();
  // Closes the file: 0, or kWriteFailed when a write or the close failed (an
  // output then leaves its name as it was).
  int32_t Close();
  // Closes an output without putting it in place of its name.
  void Discard();
  void Release();
  bool Failed() const { return failed_; }

  // The current unit.
  CByteBuffer& head() { return head_; }
  CByteBuffer& body() { return body_; }
  const CByteBuffer& head() const { return head_; }
  const CByteBuffer& body() const { return body_; }
  uint64_t ZeroRun() const { return zeroRun_; }
  bool IsSharp(uint16_t id) const;
  bool IsSharpRecord() const { return head_.GetSize() >= 8 && head_.GetByte(0) == 0x23; }
  uint16_t SharpId() const { return IsSharpRecord() ? static_cast<uint16_t>(head_.GetBE16(2)) : 0xFFFF; }
  bool IsStart() const { return IsEscape(0x40); }
  bool IsEnd() const { return IsEscape(0x24); }
  // Replaces the current unit by a "##" record with a zeroed payload of `length` bytes.
  void MakeSharp(uint16_t id, uint32_t length);

 private:
  bool IsEscape(uint8_t command) const {
    return head_.GetSize() == 5 && head_.GetByte(0) == 0x1B && head_.GetByte(4) == command;
  }
  // Reads the missing bytes of a buffer up to n: false when the file ends first.
  bool Fill(CByteBuffer& b, uint64_t n);
  void Clear() {
    head_.SetSize(0);
    body_.SetSize(0);
    zeroRun_ = 0;
  }

  std::FILE* file_ = nullptr;  // an input
  platform::CheckedFile out_;  // an output
  std::filesystem::path target_;
  bool writing_ = false;
  bool failed_ = false;
  uint64_t length_ = 0;  // size of an input file at open
  platform::FileIdentity identity_;
  CByteBuffer head_;
  CByteBuffer body_;
  uint64_t zeroRun_ = 0;
};

// The groups the operations open: members opened in order, stopping at the
// first failure (-101/-102/-103 for the failing member); CloseAll closes them
// (0 or kWriteFailed when an output failed), DiscardAll closes them dropping
// the outputs (a failed operation).
class CRecordFileSet3 {
 public:
  int32_t Open(const char16_t* in1, const char16_t* in2, const char16_t* out);
  int32_t OpenForSeparate(const char16_t* in, const char16_t* out1, const char16_t* out2);
  int32_t CloseAll();
  void DiscardAll();
  CRecordFile file[3];
};

class CRecordFileSet2 {
 public:
  int32_t Open(const char16_t* in, const char16_t* out);
  int32_t CloseAll();
  void DiscardAll();
  CRecordFile file[2];
};

class CPolyEFileSet : public CRecordFileSet2 {
 public:
  uint8_t layers = 0;
};

class CPrintTimeFile {
 public:
  int32_t Open(const char16_t* in) { return input.Open(in, false); }
  int32_t CloseAll() { return input.Close(); }
  CRecordFile input;
};

}  // namespace qv::modelapi
