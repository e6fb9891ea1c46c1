// Print-file sending: job records, the insertion walk, final-block rules,
// program resources.
#include "printerlib/send_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "params/system_info.h"
#include "platform/code_page.h"
#include "platform/resources.h"
#include "printerlib/transport.h"
#include "records/record_framing.h"
#include "records/stream_format.h"

namespace qv::prn {

std::vector<uint8_t> MakeRecord(uint16_t id, const uint8_t* payload, uint32_t length) {
  std::vector<uint8_t> r((8 + size_t(length) + 3) / 4 * 4, 0);
  const uint8_t head[8] = {'#',
                           '#',
                           uint8_t(id >> 8),
                           uint8_t(id),
                           uint8_t(length >> 24),
                           uint8_t(length >> 16),
                           uint8_t(length >> 8),
                           uint8_t(length)};
  std::memcpy(r.data(), head, sizeof head);
  if (length) std::memcpy(r.data() + 8, payload, length);
  return r;
}

PcInfoRecord MakePcInfoRecord() {
  img::PcInfoBlock pc;
  img::FillPcInfo(pc);
  PcInfoRecord r{};
  r.productType = pc.osProductType;
  r.osMajor = pc.osMajor;
  r.osMinor = pc.osMinor;
  std::memcpy(r.cpuName, pc.cpuName, sizeof r.cpuName);
  auto le = [](uint8_t(&out)[2], uint16_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
  };
  le(r.totalMemoryMB, pc.totalMemoryMB);
  le(r.freeMemoryMB, pc.freeMemoryMB);
  le(r.freeVirtualMB, pc.freeVirtualMB);
  r.marker = 1;
  return r;
}

void AddFileNameRecord(std::vector<uint8_t>* records, const std::u16string& path, size_t searchFrom) {
  // The name after the last separator of either kind, so a POSIX path gives
  // the file's name and not its folder.
  size_t slash = path.find_last_of(u"\\/");
  if (slash != std::u16string::npos && slash < searchFrom) slash = std::u16string::npos;
  std::string name = platform::Utf16ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
  // Cut on a character boundary so the name stays valid UTF-8.
  name.resize(platform::Utf8BoundedLength(name, kMaxFileNameBytes));
  auto r = MakeRecord(kRecordFileName, reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
  records->insert(records->end(), r.begin(), r.end());
}

void AddPcInfoRecord(std::vector<uint8_t>* records) {
  PcInfoRecord pc = MakePcInfoRecord();
  auto r = MakeRecord(kRecordPcInfo, reinterpret_cast<const uint8_t*>(&pc), sizeof pc);
  records->insert(records->end(), r.begin(), r.end());
}

void AddParameterRecord(std::vector<uint8_t>* records, uint32_t parameter) {
  const uint8_t payload[8] = {uint8_t(parameter), 0, 0, 0, 0, 0, 0, 0};
  if (payload[0] == 0) return;
  auto r = MakeRecord(kRecordParameter, payload, sizeof payload);
  records->insert(records->end(), r.begin(), r.end());
}

namespace {

// The byte search for files the walk cannot follow (zero bytes between
// records, a damaged record): the first "##" 00 22 head at or after `from`
// within a 40960-byte block read from the start of the file, the insert point
// after its header and its payload (the low byte of the length, rounded up to
// a multiple of 4). The search ends at the first end record: records are
// never placed after it. kNoInsertPoint when no job-name head comes first.
int64_t SearchJobNameHead(std::FILE* file, uint64_t from) {
  static constexpr uint8_t kHead[4] = {'#', '#', 0x00, uint8_t(kRecordJobName)};
  std::vector<uint8_t> block(kFileBlock + img::kSharpHeadSize);
  uint64_t blockStart = 0;
  if (std::fseek(file, 0, SEEK_END) != 0) return kNoInsertPoint;
  const long end = std::ftell(file);
  if (end < 0) return kNoInsertPoint;
  const uint64_t fileSize = uint64_t(end);
  std::fseek(file, 0, SEEK_SET);
  for (;;) {
    const size_t got = std::fread(block.data(), 1, kFileBlock, file);
    if (got == 0) return kNoInsertPoint;
    // A head cut by the block's end is looked at with the next bytes, so a
    // block boundary neither hides a record nor lets one slip past an end record.
    const long here = std::ftell(file);
    const size_t extra = std::fread(block.data() + got, 1, img::kSharpHeadSize, file);
    if (here >= 0) std::fseek(file, here, SEEK_SET);
    const size_t size = got + extra;
    for (size_t i = 0; i < got; ++i) {
      if (blockStart + i < from) continue;
      if (i + sizeof img::kEndMagic <= size &&
          std::memcmp(block.data() + i, img::kEndMagic, sizeof img::kEndMagic) == 0)
        return kNoInsertPoint;
      if (i + img::kSharpHeadSize <= size && std::memcmp(block.data() + i, kHead, sizeof kHead) == 0) {
        const uint64_t length = block[i + 7];
        const uint64_t insertAt = blockStart + i + img::kSharpHeadSize + (length + 3) / 4 * 4;
        // A record cut short by the end of the file has no end to insert after: no job name.
        return insertAt <= fileSize ? int64_t(insertAt) : kNoInsertPoint;
      }
    }
    if (got < kFileBlock) return kNoInsertPoint;
    blockStart += got;
  }
}

}  // namespace

int64_t FindInsertOffset(std::FILE* file) {
  // The record stream is walked from its start by the records' lengths until
  // the job-name record, the end record, a framing fault or the end of the
  // file. Whenever the walk reaches the end of what was read (a record or a
  // zero run that goes on, or a record ending exactly there) the prefix read
  // is doubled, up to a bound, and walked again.
  constexpr size_t kLimit = 4 << 20;
  std::vector<uint8_t> prefix;
  size_t want = kFileBlock;
  int64_t found = kNoInsertPoint;
  bool lost = false;      // the walk met bytes it cannot follow
  uint64_t followed = 0;  // how far the walk followed the records
  std::fseek(file, 0, SEEK_SET);
  for (;;) {
    const size_t have = prefix.size();
    prefix.resize(want);
    const size_t got = std::fread(prefix.data() + have, 1, want - have, file);
    prefix.resize(have + got);
    const bool atEnd = prefix.size() < want;
    img::RecordWalker walker(prefix.data(), prefix.size());
    img::RecordView view;
    int32_t rc;
    bool done = false;
    while ((rc = walker.Next(&view)) == 1) {
      if (view.kind == img::RecordKind::Sharp && view.id == kRecordJobName) {
        // The walker takes a record whose padding lies past the bytes it was
        // given as the stream's own end; when the file goes on, the padding
        // is read first, so the records never go in before it.
        const uint64_t padded = (img::kSharpHeadSize + uint64_t{view.payloadLength} + 3) / 4 * 4;
        if (view.size < padded && !atEnd && want < kLimit) {
          rc = img::kFramingTruncated;
          break;
        }
        found = int64_t(view.offset + view.size);
        done = true;
        break;
      }
      if (view.kind == img::RecordKind::End) {
        done = true;
        break;
      }
    }
    const bool needMore = rc == 0 || rc == img::kFramingTruncated;
    followed = walker.offset();
    lost = !done && (!needMore || (rc != 0 && atEnd) || (!atEnd && want >= kLimit));
    if (done || !needMore || atEnd || want >= kLimit) break;
    want = std::min(want * 2, kLimit);
  }
  // Where the walk cannot follow the file, the byte search takes over from
  // the point it reached (the records before it hold no job name).
  if (lost) found = SearchJobNameHead(file, followed);
  std::fseek(file, 0, SEEK_SET);
  return found;
}

namespace {

// Next bytes of the full modified stream (no size cut).
uint64_t NextModified(InsertState* s, uint8_t* out, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const uint64_t pos = s->emitted + done;
    const bool inRecords = s->insertAt >= 0 && pos >= uint64_t(s->insertAt) && s->recordsDone < s->records.size();
    if (inRecords) {
      const uint64_t take = std::min<uint64_t>(length - done, s->records.size() - s->recordsDone);
      std::memcpy(out + done, s->records.data() + s->recordsDone, take);
      s->recordsDone += take;
      done += take;
      continue;
    }
    uint64_t take = length - done;
    if (s->insertAt >= 0 && s->fileRead < uint64_t(s->insertAt))
      take = std::min<uint64_t>(take, uint64_t(s->insertAt) - s->fileRead);
    const uint64_t got = std::fread(out + done, 1, take, s->file);
    s->fileRead += got;
    done += got;
    if (got < take) break;
  }
  return done;
}

}  // namespace

uint64_t ReadWithInsert(InsertState* s, uint8_t* buffer, uint64_t length) {
  const uint64_t left = s->fileSize - std::min(s->emitted, s->fileSize);
  const uint64_t n = NextModified(s, buffer, std::min(length, left));
  s->emitted += n;
  if (!s->heldBack && (s->emitted >= s->fileSize || n == 0)) {
    // Hold back the rest: the tail the records pushed past the file's size,
    // or the records themselves when none were inserted.
    std::vector<uint8_t> rest(s->records.size() + 16);
    for (;;) {
      uint64_t more = NextModified(s, rest.data(), rest.size());
      s->held.insert(s->held.end(), rest.begin(), rest.begin() + more);
      if (more < rest.size()) break;
    }
    if (s->insertAt < 0) s->held.insert(s->held.end(), s->records.begin(), s->records.end());
    s->emitted = s->fileSize;
    s->heldBack = true;
  }
  return n;
}

std::vector<uint8_t> MakeFinalBlock(InsertState* s, uint64_t unit, FinalBlockRule rule) {
  const uint64_t r = s->fileSize % unit;
  const uint64_t pad = r ? unit - r : 0;
  const bool inserted = s->insertAt >= 0;
  const bool heldData = std::any_of(s->held.begin(), s->held.end(), [](uint8_t b) { return b != 0; });
  uint64_t size;
  if (rule == FinalBlockRule::kHeldOrPadding && heldData)
    size = 2 * unit - r;
  else if (rule == FinalBlockRule::kFamily && inserted && heldData && pad < s->records.size())
    size = 2 * unit;
  else if (pad == 0 && (rule != FinalBlockRule::kFamily || inserted || !heldData))
    return {};
  else
    size = pad + unit;
  // Without a job-name record the held-back bytes are the records themselves:
  // they always get a block, a whole unit when the file ends on a unit.
  std::vector<uint8_t> block(size, 0);
  std::copy_n(s->held.begin(), std::min<uint64_t>(s->held.size(), size), block.begin());
  return block;
}

namespace {

// Closes the session on every path. After a failure a network session is
// dropped, so a printer never gets a partial job (nor an empty one); a
// spooler job is cancelled when a write failed or the file failed while
// being read, and ended empty when nothing was written yet.
struct SessionGuard {
  SendSessionHandle handle;
  bool abandon = false;
  ~SessionGuard() {
    if (abandon)
      AbandonSendSession(&handle);
    else
      CloseSendSession(&handle);
  }
  // cancel: the job already took data (a write failed, or the file failed
  // while being read), so it is dropped rather than ended.
  int32_t Fail(int32_t rc, bool cancel = false) {
    abandon = cancel || (handle.session && handle.session->address != 0);
    return rc;
  }
};

struct FileGuard {
  std::FILE* file = nullptr;
  ~FileGuard() { CloseFileHandle(&file); }
};

}  // namespace

int32_t SendFileWithName(const std::string& printer, const std::u16string& path, const char* document) {
  SessionGuard session;
  int32_t rc = OpenSendSession(&session.handle, printer, document);
  if (rc < 0) return rc;
  FileGuard file;
  if (OpenInputFile(&file.file, path) != 0) return session.Fail(kFileNotOpened);
  std::vector<uint8_t> block(kFileBlock);
  for (;;) {
    uint64_t n = ReadInputBytes(file.file, block.data(), block.size());
    if (n == 0) break;
    if ((rc = WriteSendSession(session.handle.session, block.data(), n)) < 0) return session.Fail(rc, /*cancel=*/true);
  }
  if (std::ferror(file.file)) return session.Fail(kFileNotOpened, /*cancel=*/true);
  return CloseSendSession(&session.handle);
}

int32_t SendFileModified(const std::string& printer, const std::u16string& path, uint32_t parameter) {
  const size_t slash = path.rfind(u'/');
  std::u16string doc = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (size_t dot = doc.rfind(u'.'); dot != std::u16string::npos) doc.resize(dot);
  // The document name is held in 264 characters with its terminator.
  if (doc.size() > 263) doc.resize(doc.size() > 263 && doc[262] >= 0xD800 && doc[262] <= 0xDBFF ? 262 : 263);
  const std::string docUtf8 = platform::Utf16ToUtf8(doc);

  SessionGuard session;
  int32_t rc = OpenSendSession(&session.handle, printer, docUtf8.c_str());
  if (rc < 0) return rc;
  FileGuard file;
  if (OpenInputFile(&file.file, path) != 0) return session.Fail(kFileNotOpened);

  InsertState state;
  state.file = file.file;
  AddFileNameRecord(&state.records, path);
  AddPcInfoRecord(&state.records);
  AddParameterRecord(&state.records, parameter);
  std::fseek(file.file, 0, SEEK_END);
  long size = std::ftell(file.file);
  if (size < 0) return session.Fail(kFileNotOpened);
  state.fileSize = uint64_t(size);
  state.insertAt = FindInsertOffset(file.file);

  std::vector<uint8_t> block(kFileBlock);
  for (;;) {
    uint64_t n = ReadWithInsert(&state, block.data(), block.size());
    if (n == 0) break;
    if ((rc = WriteSendSession(session.handle.session, block.data(), n)) < 0) return session.Fail(rc, /*cancel=*/true);
  }
  if (std::ferror(file.file)) return session.Fail(kFileNotOpened, /*cancel=*/true);
  std::vector<uint8_t> last = MakeFinalBlock(&state);
  if (!last.empty() && (rc = WriteSendSession(session.handle.session, last.data(), last.size())) < 0)
    return session.Fail(rc, /*cancel=*/true);
  return CloseSendSession(&session.handle);
}

ResourceReader* NewResourceReader() { return new ResourceReader(); }
void FreeResourceReader(ResourceReader* reader) { delete reader; }

int32_t OpenResourceReader(ResourceReader* reader, const std::string& name) {
  const std::string program = platform::ProgramModuleName();
  if (!platform::FindTypedResource(program, "TVP", name)) return kResourceMissing;
  std::span<const uint8_t> bytes;
  if (!platform::LoadTypedResource(program, "TVP", name, &bytes)) return kResourceNotLoaded;
  if (bytes.empty()) return kResourceEmpty;
  reader->data = bytes;
  reader->size = bytes.size();
  reader->position = 0;
  return 0;
}

uint64_t GetResourceSize(const ResourceReader* reader) { return reader ? reader->size : 0; }

uint64_t ReadResource(ResourceReader* reader, uint8_t* buffer, uint64_t length) {
  const uint64_t take = std::min(length, reader->size - reader->position);
  std::memcpy(buffer, reader->data.data() + reader->position, take);
  reader->position += take;
  return take;
}

int32_t SendResource(const std::string& printer, const std::string& resource) {
  SessionGuard session;
  int32_t rc = OpenSendSession(&session.handle, printer, "resource");
  if (rc < 0) return rc;
  std::unique_ptr<ResourceReader, void (*)(ResourceReader*)> reader(NewResourceReader(), FreeResourceReader);
  if ((rc = OpenResourceReader(reader.get(), resource)) != 0) return session.Fail(rc);
  std::vector<uint8_t> data(GetResourceSize(reader.get()));
  ReadResource(reader.get(), data.data(), data.size());
  if ((rc = WriteSendSession(session.handle.session, data.data(), data.size())) < 0)
    return session.Fail(rc, /*cancel=*/true);
  return CloseSendSession(&session.handle);
}

}  // namespace qv::prn
