/*
 * Reads and writes print data one record at a time, each held as a head buffer and a body buffer.
 * ReadRecord fills the pair from an input, callers inspect or patch it through big-endian
 * accessors, and WriteRecordOf sends it to an output. A run of zero bytes is kept as a count
 * instead of buffer content. A write failure stays in failed_ until Close, which then drops the
 * output. The file sets open inputs before outputs, so that an output naming an input is refused
 * while that input is still intact.
 */
#include "modelapi/record_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/text_file.h"

namespace qv::modelapi {

namespace {

// The sum is made in 64 bits, so a large offset cannot wrap round. With 8 bytes used, offset 4 and
// width 4 fit, while offset 5 and width 4 reach 9 and fail.
bool Inside(uint64_t used, int32_t offset, int32_t width) {
  return offset >= 0 && uint64_t(offset) + uint64_t(width) <= used;
}

std::string NativePath(const char16_t* path) { return path ? platform::Utf16ToUtf8(path) : std::string(); }

}  // namespace

// An offset outside the used bytes yields the start of the buffer, so the pointer itself does not
// tell the caller that the offset was wrong.
uint8_t* CByteBuffer::At(int32_t offset) { return data_.data() + (Inside(used_, offset, 1) ? offset : 0); }
uint8_t CByteBuffer::GetByte(int32_t offset) const { return Inside(used_, offset, 1) ? data_[offset] : 0; }
uint32_t CByteBuffer::GetBE16(int32_t offset) const {
  if (!Inside(used_, offset, 2)) return 0;
  return (uint32_t{data_[offset]} << 8) | data_[offset + 1];
}
uint32_t CByteBuffer::GetBE32(int32_t offset) const {
  if (!Inside(used_, offset, 4)) return 0;
  const uint8_t* p = data_.data() + offset;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// Setters drop a write beyond the used size and do not grow the buffer. The size must therefore be
// set before the fields, as MakeSharp does.
void CByteBuffer::SetByte(int32_t offset, uint32_t value) {
  if (Inside(used_, offset, 1)) data_[offset] = static_cast<uint8_t>(value);
}
void CByteBuffer::SetBE16(int32_t offset, uint32_t value) {
  if (!Inside(used_, offset, 2)) return;
  data_[offset] = static_cast<uint8_t>(value >> 8);
  data_[offset + 1] = static_cast<uint8_t>(value);
}
void CByteBuffer::SetBE32(int32_t offset, uint32_t value) {
  if (!Inside(used_, offset, 4)) return;
  for (int i = 0; i < 4; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void CByteBuffer::CopyFrom(const CByteBuffer& other) {
  Reserve(other.used_);
  std::memcpy(data_.data(), other.data_.data(), other.used_);
  used_ = other.used_;
}
void CByteBuffer::Allocate() {
  data_.assign(kCapacity, 0);
  used_ = 0;
}
void CByteBuffer::Free() {
  data_.clear();
  data_.shrink_to_fit();
  used_ = 0;
}
// Grows the storage but leaves used_ alone. Growing can move the bytes, so a pointer taken from
// data() earlier must not be used afterwards.
void CByteBuffer::Reserve(uint64_t n) {
  if (n > data_.size()) data_.resize(n);
}

// The minimum is added before rounding up, so it is kept even when the file already ends on a
// multiple. For length 1000, minimum 10 and multiple 512, r is 498 and the result is 10 + 14 = 24,
// giving 1024. The multiple must not be zero.
uint64_t PaddingBytes(uint64_t fileLength, const PaddingRule& rule) {
  const uint64_t r = (fileLength + rule.minimum) % rule.multiple;
  return rule.minimum + (r ? rule.multiple - r : 0);
}

// Reports kOpenFirst for a failure in either direction; the file sets replace it with the code for
// the file's position. The buffers are allocated on the first open and reused by later ones.
int32_t CRecordFile::Open(const char16_t* path, bool forWriting, const std::vector<platform::FileIdentity>& inputs) {
  Close();
  if (head_.capacity() == 0) head_.Allocate();
  if (body_.capacity() == 0) body_.Allocate();
  const std::string native = NativePath(path);
  if (native.empty()) return rf::kOpenFirst;
  writing_ = forWriting;
  failed_ = false;
  length_ = 0;
  identity_ = {};
  if (forWriting) {
    platform::CheckedFile::Options options;
    options.replace = true;
    options.inputs = inputs;
    if (!out_.Open(native, options)) return rf::kOpenFirst;
    target_ = native;
  } else {
    file_ = platform::OpenRegularFile(native);
    struct stat st {};
    if (!file_ || fstat(fileno(file_), &st) != 0) {
      if (file_) std::fclose(file_);
      file_ = nullptr;
      return rf::kOpenFirst;
    }
    // Length and identity come from the open handle, not from the name, so both describe the file
    // being read even if the name is changed later. Fill relies on this length.
    length_ = uint64_t(st.st_size);
    identity_ = {st.st_dev, st.st_ino};
  }
  Clear();
  return 0;
}

bool CRecordFile::IsSameFile(const char16_t* path) const {
  const std::string native = NativePath(path);
  if (native.empty()) return false;
  struct stat named {};
  const bool exists = stat(native.c_str(), &named) == 0;
  if (out_.is_open()) {
    // An output is still beside its name: the same name, or the same file.
    struct stat target {};
    std::error_code ec1, ec2;
    if (exists && stat(target_.c_str(), &target) == 0)
      return target.st_dev == named.st_dev && target.st_ino == named.st_ino;
    // Reached when at least one of the two names does not exist yet, so there is no inode to
    // compare. The resolved paths are compared instead, and a path that cannot be resolved counts
    // as different.
    const auto a = std::filesystem::weakly_canonical(target_, ec1), b = std::filesystem::weakly_canonical(native, ec2);
    return !ec1 && !ec2 && a == b;
  }
  struct stat open {};
  return file_ && exists && fstat(fileno(file_), &open) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Brings b up to n bytes in total, counting those it already holds, which lets ReadRecord extend a
// head or body in stages. On false, b keeps the bytes that could be read.
bool CRecordFile::Fill(CByteBuffer& b, uint64_t n) {
  const uint64_t have = b.GetSize();
  if (have >= n) {
    // Hand the surplus back to the file.
    if (have > n) Seek(-int64_t(have - n), SEEK_CUR);
    b.SetSize(n);
    return true;
  }
  // Grow only for bytes the file really holds, and never past the longest
  // unit: a sparse file may really hold the gigabytes its header claims.
  if (n > kMaxUnitBytes) return false;
  const int64_t pos = Tell();
  // With length 105, position 100, one byte held and eight wanted, 107 exceeds 105. The remaining
  // bytes are then read into the existing storage without growing it.
  if (pos < 0 || uint64_t(pos) + (n - have) > length_) {
    const uint64_t got = std::fread(b.data() + have, 1, std::min<uint64_t>(n - have, b.capacity() - have), file_);
    b.SetSize(have + got);
    return false;
  }
  b.Reserve(n);
  const uint64_t got = std::fread(b.data() + have, 1, n - have, file_);
  b.SetSize(have + got);
  return have + got == n;
}

// Returns the size of the unit read, 0 at end of file or without an input, or a negative code. The
// previous record is cleared first, so anything needed from it must be copied before the next
// call.
int64_t CRecordFile::ReadRecord() {
  Clear();
  if (!file_) return 0;
  const int c = std::getc(file_);
  if (c == EOF) return 0;
  if (c == 0x00) {
    uint64_t n = 1;
    int d;
    while ((d = std::getc(file_)) == 0) ++n;
    // The first byte after the zeros belongs to the next record and goes back to the stream.
    if (d != EOF) std::ungetc(d, file_);
    zeroRun_ = n;
    return int64_t(n);
  }
  head_.data()[0] = static_cast<uint8_t>(c);
  head_.SetSize(1);
  if (c == 0x1B) {
    if (!Fill(head_, 5)) return rf::kEscapeHead;
    const bool start = head_.GetByte(4) == 0x40;
    if (!Fill(body_, 11)) return start ? rf::kStartBody : rf::kEscapeBody;
    // The first body byte decides the length of a start record: 11 or 12 extends the body from 11
    // to 27 bytes, so the unit counts 5 + 27 = 32.
    if (start && (body_.GetByte(0) == 11 || body_.GetByte(0) == 12)) {
      if (!Fill(body_, 27)) return rf::kLongStartBody;
    }
    return int64_t(5 + body_.GetSize());
  }
  if (c == 0x23) {
    if (!Fill(head_, 8)) return rf::kSharpHead;
    uint64_t bodyBytes;
    if (head_.GetBE16(2) == 0x31 && head_.GetBE16(4) == 8) {
      // The checksum record's 16-bit length form: 6-byte head, 8 bytes, 2 zero bytes.
      bodyBytes = 8;
    } else {
      // The body is stored in whole groups of four bytes: a declared length of 10 occupies 12. The
      // 64-bit sum keeps a length near the 32-bit limit from wrapping to a small one before the
      // size check.
      bodyBytes = (uint64_t{head_.GetBE32(4)} + 3) / 4 * 4;
    }
    if (bodyBytes > kMaxUnitBytes) return rf::kUnitTooLong;
    if (!Fill(body_, bodyBytes)) return rf::kSharpBody;
    return int64_t(8 + bodyBytes);
  }
  head_.SetSize(0);
  return rf::kBadUnit;
}

// Once failed_ is set, later calls report failure too, even if their own write succeeds. A caller
// may thus ignore single results and rely on Close.
int32_t CRecordFile::WriteBytes(const void* data, uint64_t n) {
  if (!out_.is_open() || (n && !out_.Write(data, size_t(n)))) failed_ = true;
  return failed_ ? rf::kWriteFailed : 0;
}
int32_t CRecordFile::WriteAt(int64_t offset, const void* data, uint64_t n) {
  if (!out_.is_open() || offset < 0 || !out_.WriteAt(uint64_t(offset), data, size_t(n))) failed_ = true;
  return failed_ ? rf::kWriteFailed : 0;
}

// The source is usually an input whose record was just read or patched. A zero run has no buffer
// content and is produced in blocks: 10000 zeros go out as 4096, 4096 and 1808.
int32_t CRecordFile::WriteRecordOf(const CRecordFile& other) {
  if (other.zeroRun_) {
    static const uint8_t kZeros[4096] = {};
    for (uint64_t left = other.zeroRun_; left;) {
      const uint64_t n = std::min<uint64_t>(left, sizeof kZeros);
      if (WriteBytes(kZeros, n) < 0) return rf::kWriteFailed;
      left -= n;
    }
    return 0;
  }
  if (WriteBytes(other.head_.data(), other.head_.GetSize()) < 0) return rf::kWriteFailed;
  return WriteBytes(other.body_.data(), other.body_.GetSize());
}
int32_t CRecordFile::WriteRecord() { return WriteRecordOf(*this); }
int32_t CRecordFile::WriteBuffer(const CByteBuffer& buffer) { return WriteBytes(buffer.data(), buffer.GetSize()); }

// Builds an empty record in this object's own buffers, replacing the record held there. The head
// keeps the exact length while the body is rounded up to four bytes.
void CRecordFile::MakeSharp(uint16_t id, uint32_t length) {
  Clear();
  const uint64_t bodyBytes = (uint64_t{length} + 3) / 4 * 4;
  head_.SetSize(8);
  body_.Reserve(bodyBytes);
  body_.SetSize(bodyBytes);
  // The body storage still holds bytes of earlier records, so fields a caller leaves unset would
  // otherwise carry them into the output.
  std::memset(body_.data(), 0, bodyBytes);
  uint8_t* h = head_.data();
  h[0] = h[1] = 0x23;
  head_.SetBE16(2, id);
  head_.SetBE32(4, length);
}

int32_t CRecordFile::WriteCompressRecord(uint8_t mode) {
  MakeSharp(0x0B, 8);
  body_.SetByte(0, mode);
  return WriteRecord();
}
int32_t CRecordFile::WriteLfRecord(uint32_t line) {
  MakeSharp(0x56, 8);
  body_.SetBE16(0, line);
  return WriteRecord();
}
int32_t CRecordFile::WritePadding(const PaddingRule& rule) {
  if (!out_.is_open()) return rf::kWriteFailed;
  static const uint8_t kZeros[4096] = {};
  // The amount is taken once from the current offset, so padding has to be the last thing written.
  for (uint64_t left = PaddingBytes(out_.Offset(), rule); left;) {
    const uint64_t n = std::min<uint64_t>(left, sizeof kZeros);
    if (WriteBytes(kZeros, n) < 0) return rf::kWriteFailed;
    left -= n;
  }
  return 0;
}

void CRecordFile::CopyRecordFrom(const CRecordFile& other) {
  head_.CopyFrom(other.head_);
  body_.CopyFrom(other.body_);
  zeroRun_ = other.zeroRun_;
}

int64_t CRecordFile::Tell() const {
  if (out_.is_open()) return int64_t(out_.Offset());
  return file_ ? int64_t(std::ftell(file_)) : rf::kNoPosition;
}
int64_t CRecordFile::Seek(int64_t offset, int origin) {
  if (!file_ || std::fseek(file_, long(offset), origin) != 0) return rf::kNoPosition;
  return Tell();
}
void CRecordFile::Rewind() {
  if (file_) std::rewind(file_);
  Clear();
}
bool CRecordFile::IsSharp(uint16_t id) const { return IsSharpRecord() && head_.GetBE16(2) == id; }

// An output with a failed write is discarded rather than completed, and the failure is reported
// here. Resetting failed_ lets the object be opened again.
int32_t CRecordFile::Close() {
  Clear();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  bool failed = false;
  if (out_.is_open()) {
    if (failed_)
      out_.Discard();
    else
      failed = !out_.Close();
    failed = failed || failed_;
  }
  failed_ = false;
  return failed ? rf::kWriteFailed : 0;
}
void CRecordFile::Discard() {
  Clear();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  out_.Discard();
  failed_ = false;
}
void CRecordFile::Release() {
  Discard();  // an output never closed is not put in place of its name
  head_.Free();
  body_.Free();
}

// An output that names an input (or the other output) cannot be opened: the
// open for writing would empty it before it is read.
int32_t CRecordFileSet3::Open(const char16_t* in1, const char16_t* in2, const char16_t* out) {
  if (file[0].Open(in1, false)) return rf::kOpenFirst;
  if (file[1].Open(in2, false)) return rf::kOpenSecond;
  // Both inputs are already open here, so their identities can be compared with the output name
  // and also handed to the output's Open.
  if (file[0].IsSameFile(out) || file[1].IsSameFile(out) ||
      file[2].Open(out, true, {file[0].identity(), file[1].identity()}))
    return rf::kOpenThird;
  return 0;
}
int32_t CRecordFileSet3::OpenForSeparate(const char16_t* in, const char16_t* out1, const char16_t* out2) {
  if (file[0].Open(in, false)) return rf::kOpenFirst;
  if (file[0].IsSameFile(out1) || file[1].Open(out1, true, {file[0].identity()})) return rf::kOpenSecond;
  // The second output is also compared with the first one; otherwise both could end up under one
  // name.
  if (file[0].IsSameFile(out2) || file[1].IsSameFile(out2) || file[2].Open(out2, true, {file[0].identity()}))
    return rf::kOpenThird;
  return 0;
}
int32_t CRecordFileSet3::CloseAll() {
  int32_t rc = 0;
  // The loop goes on after a failure so that the remaining files are closed as well.
  for (auto& f : file)
    if (f.Close() < 0) rc = rf::kWriteFailed;
  return rc;
}
void CRecordFileSet3::DiscardAll() {
  for (auto& f : file) f.Discard();
}
int32_t CRecordFileSet2::Open(const char16_t* in, const char16_t* out) {
  if (file[0].Open(in, false)) return rf::kOpenFirst;
  if (file[0].IsSameFile(out) || file[1].Open(out, true, {file[0].identity()})) return rf::kOpenSecond;
  return 0;
}
int32_t CRecordFileSet2::CloseAll() {
  int32_t rc = 0;
  for (auto& f : file)
    if (f.Close() < 0) rc = rf::kWriteFailed;
  return rc;
}
void CRecordFileSet2::DiscardAll() {
  for (auto& f : file) f.Discard();
}

}  // namespace qv::modelapi
