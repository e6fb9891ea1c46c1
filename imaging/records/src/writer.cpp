// The stream writer (PrintDataWriter): records of the job header, graphics
// blocks, line feeds and raster records, the layer index, the dot-count
// record, the end record and the job-end padding, with their accounting.
#include "records/internal/writer_records.h"
#include "records/writer.h"

#include <ctime>
#include <cstring>
#include <new>

#include "platform/code_page.h"
#include "records/record_builders.h"
#include "writer_internal.h"

namespace qv::img {
namespace {

uint32_t SystemClock() { return static_cast<uint32_t>(std::time(nullptr)); }
uint32_t Now(const PrintDataWriter* w) { return w->clock ? w->clock() : SystemClock(); }

const uint8_t kZeros[kMaxZeroFill] = {};

int32_t Out(PrintDataWriter* w, const uint8_t* data, uint32_t n, int32_t pad, int32_t streamId) {
  if (!w->output) return kErrWriterNoOutput;
  return w->output(data, n, w->user, pad, streamId, 0);
}

// A fixed-size record in one piece (head and payload, without the padding).
int32_t WriteFixed(PrintDataWriter* w, const uint8_t* record, int32_t failCode) {
  // The length is read back from the record's own 32-bit length field, so the checksum record,
  // with its 16-bit field, cannot go this way. A payload of 2 hands out 10 bytes, which
  // AccountRecord counts as 12.
  const uint32_t n = kSharpHeadSize + GetBE32(record + 4);
  if (Out(w, record, n, 1, w->streamId) < 0) return failCode;
  return AccountRecord(w, record, n);
}

// A record in two pieces: the head (padFlag 0), then the data (padFlag 1),
// accounted as one record. After a failing head nothing more is handed out.
int32_t WriteHeadAndData(PrintDataWriter* w, const uint8_t* head, uint32_t headLength, const uint8_t* data, uint32_t n,
                         int32_t headFail, int32_t dataFail) {
  if (Out(w, head, headLength, 0, w->streamId) < 0) return headFail;
  // The call is made for empty data too, since it is the one that carries pad flag 1; it then
  // passes a pointer just past the head, with length 0.
  if (Out(w, n ? data : head + headLength, n, 1, w->streamId) < 0) return dataFail;
  return AccountRecord(w, head, headLength, data, n);
}

}  // namespace

PrintDataWriter* CreatePrintDataWriter(void* user, WriteDataCallback output, int32_t debugFlag, int32_t optionFlag,
                                       int32_t streamId) {
  // Failure is reported through InvalidHandle, so callers must test the result with IsValidHandle.
  // They own the writer and release it with FreePrintDataWriter.
  auto* w = new (std::nothrow) PrintDataWriter;
  if (!w) return InvalidHandle<PrintDataWriter>();
  w->user = user;
  w->output = output;
  w->debugFlag = debugFlag;
  w->optionFlag = optionFlag;
  w->streamId = streamId;
  return w;
}

int32_t FreePrintDataWriter(PrintDataWriter* w) {
  if (!IsValidHandle(w)) return kErrWriterInvalid;
  delete w;
  return 0;
}

// Serves records outside the graphics-block accounting: the bytes join totalBytes but not
// blockBytes, and no checksum record follows.
int32_t AppendDebugCopy(PrintDataWriter* w, const uint8_t* bytes, uint32_t n) {
  if (!IsValidHandle(w)) return 0;
  if (w->debugFlag == 1) DebugCopyAppend(bytes, n, nullptr, 0);
  w->totalBytes += static_cast<int32_t>(RoundUp4(n));
  return 0;
}

void DeleteDebugCopy(PrintDataWriter* w) {
  if (IsValidHandle(w) && w->debugFlag == 1) DebugCopyDelete();
}

int32_t WriteChecksumRecord(PrintDataWriter* w, uint32_t sum) {
  if (!IsValidHandle(w) || w->debugFlag != 1) return kErrChecksumOff;
  // Advances before the output call, so a refused record still uses up its number.
  w->checksumSequence += 1;
  uint8_t record[kChecksumRecordSize];
  BuildChecksum(record, static_cast<uint32_t>(w->checksumSequence), sum);
  // The 16-bit length form: head 6 bytes, payload 8, two zero bytes.
  if (Out(w, record, 14, 1, w->streamId) < 0) return kErrChecksumOutput;
  // Going through AccountRecord would produce a checksum for the checksum record and recurse
  // without end. This path just adds 16 bytes (14 rounded up) to totalBytes.
  return AppendDebugCopy(w, record, 14);
}

int32_t AccountRecord(PrintDataWriter* w, const uint8_t* head, uint32_t headLength, const uint8_t* data,
                      uint32_t dataLength) {
  if (!IsValidHandle(w)) return 0;
  int32_t rc = 0;
  if (w->debugFlag) {
    if (w->debugFlag == 1) DebugCopyAppend(head, headLength, data, dataLength);
    WordSum sum;
    // One running sum spans both pieces, so it does not depend on where head and data are split.
    sum.Add(head, headLength);
    if (dataLength) sum.Add(data, dataLength);
    rc = WriteChecksumRecord(w, sum.value());
  }
  const int32_t rounded = static_cast<int32_t>(RoundUp4(headLength + dataLength));
  // Rounding takes head and data together: a 12-byte head with 5 data bytes counts as 20. The
  // checksum record is not part of blockBytes. If that record failed, its error is returned, yet
  // this record is still counted because it has already been handed out.
  w->blockBytes += rounded;
  w->totalBytes += rounded;
  return rc;
}

int32_t WriteZeroBytes(PrintDataWriter* w, uint32_t n) {
  // kZeros holds kMaxZeroFill bytes, so a larger n would read past it.
  if (!IsValidHandle(w) || n > kMaxZeroFill) return kErrZeroOutput;
  if (n == 0) return 0;
  if (Out(w, kZeros, n, 1, w->streamId) < 0) return kErrZeroOutput;
  return AppendDebugCopy(w, kZeros, n);
}

int32_t WriteStartRecord(PrintDataWriter* w, const RecordSettings& s, int32_t layers, int32_t passes) {
  if (!IsValidHandle(w)) return kErrStartOutput;
  // Kept for WriteEndRecord, which repeats this time; the start record therefore has to be written
  // first, through the same writer.
  w->startTime = Now(w);
  uint8_t record[kStartRecordSize];
  BuildStartRecord(record, s, layers, passes, w->startTime);
  if (Out(w, record, kStartRecordSize, 1, w->streamId) < 0) return kErrStartOutput;
  return AccountRecord(w, record, kStartRecordSize);
}

int32_t WriteRecordWithData(PrintDataWriter* w, uint16_t id, const uint8_t* data, uint32_t n, int32_t failCode) {
  if (!IsValidHandle(w)) return failCode;
  uint8_t head[kSharpHeadSize];
  PutSharpHead(head, id, n);
  return WriteHeadAndData(w, head, kSharpHeadSize, data, n, failCode, failCode);
}

// A job passes the name of its 128-byte field, read to its terminator or its
// end, so from a job -432 comes only from an invalid writer or a refused head.
int32_t WriteJobName(PrintDataWriter* w, std::string_view name) {
  if (!IsValidHandle(w)) return kErrJobName;
  if (name.empty()) return 0;
  if (name.size() > kMaxJobNameBytes) return kErrJobName;
  std::string utf8 = qv::platform::AnsiToUtf8(name);
  // Conversion can lengthen the text, so the size test on the input is not enough. The cut leaves
  // one byte for the terminator, which n includes.
  utf8.resize(qv::platform::Utf8BoundedLength(utf8, kMaxJobNameBytes - 1));
  utf8.push_back('\0');
  const uint32_t n = static_cast<uint32_t>(utf8.size());
  uint8_t head[kSharpHeadSize];
  PutSharpHead(head, static_cast<uint16_t>(CommandId::JobName), n);
  return WriteHeadAndData(w, head, kSharpHeadSize, reinterpret_cast<const uint8_t*>(utf8.data()), n, kErrJobName,
                          kErrJobNameData);
}

int32_t WritePlatenName(PrintDataWriter* w, std::string_view name) {
  if (!IsValidHandle(w)) return kErrPlatenName;
  if (name.empty()) return 0;
  if (name.size() > kMaxPlatenNameBytes) return kErrPlatenName;
  // Unlike the job name, these bytes go out as given, without conversion or terminator.
  const uint32_t n = static_cast<uint32_t>(name.size());
  uint8_t head[kSharpHeadSize];
  PutSharpHead(head, static_cast<uint16_t>(CommandId::PlatenName), n);
  return WriteHeadAndData(w, head, kSharpHeadSize, reinterpret_cast<const uint8_t*>(name.data()), n, kErrPlatenName,
                          kErrPlatenNameData);
}

int32_t WriteGraphicsStart(PrintDataWriter* w, const LayerDesc& desc, const RecordSettings& s) {
  if (!IsValidHandle(w)) return kErrGraphicsStartInvalid;
  // With file output, stream 0 carries the job header and no graphics, so layers start at stream
  // 1: stream 2 is then layer 1, otherwise layer 2.
  const int32_t layerIndex = w->streamId - (s.bFileOutput == 1 ? 1 : 0);
  uint8_t record[kSharpHeadSize + 16];
  PutSharpHead(record, static_cast<uint16_t>(CommandId::GraphicsStart), 16);
  BuildGraphicsStartPayload(record + kSharpHeadSize, desc, s, layerIndex);
  // Kept so that WriteLayerIndexEntry can repeat the payload later.
  std::memcpy(w->graphicsStart, record + kSharpHeadSize, 16);
  // Reset before the record goes out, so that its own 24 bytes count towards the block; resetting
  // afterwards would lose them from the index entry.
  w->blockBytes = 0;
  w->lineCount = 0;
  w->firstLine = 0;
  w->captureFirstLine = 1;
  return WriteFixed(w, record, kErrGraphicsStartOutput);
}

int32_t WriteGraphicsEnd(PrintDataWriter* w) {
  if (!IsValidHandle(w)) return kErrGraphicsEndInvalid;
  uint8_t record[24];
  // firstLine is settled by the line feeds and the first raster call, so this record must come
  // after them.
  BuildGraphicsEnd(record, w->firstLine);
  return WriteFixed(w, record, kErrGraphicsEndOutput);
}

int32_t WriteCompressRecord(PrintDataWriter* w, int32_t mode) {
  if (mode < 0 || mode > 2) return kErrCompressMode;
  const int32_t failCode = mode == 0 ? kErrCompressRawOutput : kErrCompressOutput;
  if (!IsValidHandle(w)) return failCode;
  uint8_t record[16];
  BuildCompress(record, mode);
  return WriteFixed(w, record, failCode);
}

int32_t WriteLineFeed(PrintDataWriter* w, int32_t line) {
  if (!IsValidHandle(w)) return kErrLineFeedInvalid;
  // While capture is on, a feed overwrites firstLine, so it ends as the line of the last feed
  // before the first raster call: feeds 5 and 9 followed by a raster give 9. lineCount counts both
  // feeds.
  if (w->captureFirstLine) w->firstLine = line;
  w->lineCount += 1;
  uint8_t record[16];
  BuildLineFeed(record, line);
  return WriteFixed(w, record, kErrLineFeedOutput);
}

int32_t WriteRasterRecord(PrintDataWriter* w, const uint8_t* data, uint32_t d, int32_t slot, int32_t left,
                          int32_t right, int32_t dotMode, int32_t asWhite) {
  if (!IsValidHandle(w)) return kErrRasterInvalid;
  if (slot < 0 || slot > 5) return kErrRasterSlot;
  // Done before the asWhite return, so a skipped plane also ends the capture of firstLine.
  w->captureFirstLine = 0;
  if (asWhite && slot >= 4) return 0;
  // Slots 0 to 3 are added to a base: slot 2 becomes 0x59, or 0x5D with asWhite. Slots 4 and 5
  // have the separate ids 0x63 and 0x64.
  uint16_t id;
  if (slot < 4)
    id = static_cast<uint16_t>((asWhite ? 0x5B : 0x57) + slot);
  else
    id = slot == 4 ? 0x63 : 0x64;
  // Scales left and right to pixels: 10 becomes 40 at factor 4 and 80 at factor 8. Mode 5 uses 4
  // for slots 0 to 3 and 8 for slots 4 and 5.
  const int32_t g = (dotMode == 3 || dotMode == 4 || (dotMode == 5 && slot < 4)) ? 4 : 8;
  uint8_t head[kRasterHeadSize];
  BuildRasterHead(head, id, d, left * g, right * g);
  return WriteHeadAndData(w, head, kRasterHeadSize, data, d, kErrRasterOutput, kErrRasterOutput);
}

// Stream 0 writes the job-wide records and then, unless file output is on, its own graphics start;
// other streams write just the graphics start and compress records. A failing record does not stop
// the ones after it, so an error return can leave a partly written header.
int32_t WriteJobHeader(PrintDataWriter* w, const LayerDesc& desc, const RecordSettings& s, int32_t layers,
                       int32_t passes) {
  if (!IsValidHandle(w)) return kErrHeaderInvalid;
  // The copy is deleted once per job, by the first stream's header: the
  // later streams' headers would erase what stream 0 had already copied.
  if (w->debugFlag == 1 && w->streamId == 0) DeleteDebugCopy(w);
  int32_t last = 0, settings2 = 0;
  // Keeps the latest failure; a later success does not clear it.
  auto note = [&](int32_t rc) {
    if (rc < 0) last = rc;
  };
  if (w->streamId == 0) {
    // Shared by the builders in turn, so a record must be written before the next is built; the
    // largest here is BuildPcInfo with 72 bytes.
    uint8_t rec[80];
    note(WriteZeroBytes(w, kLeadingZeroBytes));
    note(WriteStartRecord(w, s, layers, passes));
    BuildOutputKind(rec, s);
    note(WriteFixed(w, rec, kErrOutputKindOutput));
    BuildCallerInfo(rec, s);
    note(WriteFixed(w, rec, kErrCallerInfoOutput));
    BuildPcInfo(rec, s);
    note(WriteFixed(w, rec, kErrPcInfoOutput));
    BuildJobOptions(rec, s, w->optionFlag);
    note(WriteFixed(w, rec, kErrJobOptionsOutput));
    BuildDriverSettings(rec, s, Now(w));
    note(WriteFixed(w, rec, kErrDriverSettingsOutput));
    BuildDriverSettings2(rec, s);
    settings2 = WriteFixed(w, rec, kErrDriverSettings2Output);
    note(settings2);
    BuildPlaten(rec, s);
    note(WriteFixed(w, rec, kErrPlatenOutput));
    note(WritePlatenName(w, s.platenName));
    if (s.iRollQuality) {
      BuildWithRoll(rec);
      note(WriteFixed(w, rec, kErrWithRollOutput));
    }
    if (s.whiteOption & 0xFF) {
      BuildJobOptionPair(rec, s);
      // Refused, it fails the header like every other record: the job's
      // settings announce it, and a job without it is not the job asked for.
      note(WriteFixed(w, rec, kErrOptionPairOutput));
    }
    BuildPrintCount(rec, s);
    note(WriteFixed(w, rec, kErrPrintCountOutput));
    note(WriteJobName(w, s.jobName));
    if (s.iInk == 1 || s.iInk == 2) {
      BuildFastMode(rec, s);
      note(WriteFixed(w, rec, kErrFastModeOutput));
    }
    if (BuildHeadMove(rec, s))
      note(WriteFixed(w, rec, kErrHeadMoveOutput));
    else
      note(kErrHeadMoveValue);
  }
  if (!(w->streamId == 0 && s.bFileOutput == 1)) {
    note(WriteGraphicsStart(w, desc, s));
    note(WriteCompressRecord(w, s.iCompression));
  }
  // A failure of the second settings record outranks the others, even those noted after it.
  return settings2 < 0 ? settings2 : last;
}

int32_t WriteLayerIndexHead(PrintDataWriter* w, int32_t layers) {
  if (!IsValidHandle(w)) return kErrIndexHeadInvalid;
  uint8_t head[kSharpHeadSize];
  // The length covers entries not yet written, 32 bytes per layer, so 3 layers announce 96.
  // Exactly that many WriteLayerIndexEntry calls must follow.
  PutSharpHead(head, static_cast<uint16_t>(CommandId::LayerIndex), kIndexEntrySize * static_cast<uint32_t>(layers));
  if (Out(w, head, kSharpHeadSize, 1, 0) < 0) return kErrIndexHeadOutput;
  return AppendDebugCopy(w, head, kSharpHeadSize);
}

int32_t WriteLayerIndexEntry(PrintDataWriter* w) {
  if (!IsValidHandle(w)) return kErrIndexEntryInvalid;
  uint8_t entry[kIndexEntrySize];
  // Reads the figures of the writer's latest graphics block, so it must run after the block's last
  // record and before another WriteGraphicsStart on this writer.
  BuildIndexEntry(entry, w->graphicsStart, static_cast<uint32_t>(w->blockBytes), w->firstLine,
                  static_cast<uint32_t>(w->lineCount));
  // Goes to stream 0 whichever writer is used, while the bytes are counted on w; WriteJobEnd adds
  // up the writers, so the job total still includes them.
  if (Out(w, entry, kIndexEntrySize, 1, 0) < 0) return kErrIndexEntryOutput;
  return AppendDebugCopy(w, entry, kIndexEntrySize);
}

int32_t WriteDotCountRecord(PrintDataWriter* w, const DotSummary* summary, const WeightedDotTotals* totals,
                            int32_t asWhite) {
  if (!IsValidHandle(w) || !summary || !totals) return kErrIndexHeadInvalid;
  uint8_t record[kDotCountRecordSize];
  BuildDotCount(record, summary->counts, totals->totals, asWhite);
  if (Out(w, record, kDotCountRecordSize, 1, 0) < 0) return kErrIndexHeadOutput;
  return AppendDebugCopy(w, record, kDotCountRecordSize);
}

int32_t FinishStream(PrintDataWriter* w) {
  if (!IsValidHandle(w)) return kErrIndexEntryOutput;
  if (!w->output) return kErrWriterNoOutput;
  // The final argument 1, sent with no data, marks the end of this stream; Out passes 0 there.
  // Nothing is accounted.
  return w->output(nullptr, 0, w->user, 0, w->streamId, 1);
}

int32_t WriteEndRecord(PrintDataWriter* w, int32_t layers, uint32_t extra) {
  if (!IsValidHandle(w)) return kErrEndInvalid;
  uint8_t record[kEndRecordSize];
  BuildEndRecord(record, w->startTime, TrailerDistance(layers, extra));
  if (Out(w, record, kEndRecordSize, 1, w->streamId) < 0) return kErrEndOutput;
  return AppendDebugCopy(w, record, kEndRecordSize);
}

int32_t WriteJobEndPadding(PrintDataWriter* w, uint64_t total) {
  if (!IsValidHandle(w)) return kErrPaddingInvalid;
  const int32_t rc = WriteZeroBytes(w, kJobEndZeroBytes);
  if (rc < 0) return rc;
  // total is the job length before padding. The fixed zeros are added first because they count
  // towards the multiple, and the rest must not exceed kMaxZeroFill or WriteZeroBytes refuses it.
  const uint64_t r = (total + kJobEndZeroBytes) % kJobLengthMultiple;
  if (r == 0) return 0;
  return WriteZeroBytes(w, static_cast<uint32_t>(kJobLengthMultiple - r));
}

int32_t WriteJobEnd(PrintDataWriter* const* writers, int32_t count, int32_t layers, uint32_t previewBytesAfter) {
  if (!writers || count < 1) return kErrEndInvalid;
  // Written before the sum is taken, so that the first writer's totalBytes already includes the
  // end record.
  const int32_t rc = WriteEndRecord(writers[0], layers, previewBytesAfter);
  if (rc < 0) return rc;
  // The padding depends on the length of the whole job, so the valid writers' bytes are added
  // together, in 64 bits; invalid handles are passed over.
  uint64_t total = 0;
  for (int32_t i = 0; i < count; ++i)
    if (IsValidHandle(writers[i])) total += static_cast<uint32_t>(writers[i]->totalBytes);
  return WriteJobEndPadding(writers[0], total);
}

}  // namespace qv::img
