// Test reader of the print-data record stream.
#include "streamreader/stream_reader.h"

#include <zlib.h>

#include <cstring>

namespace qv::test {
namespace {

// Turns the bytes of a job into records, decodes its graphics blocks into raster planes and holds
// both against the counts, distances and sums that the job states about itself. Data go from
// ParseStream through ReadLayers to ValidateJob, and the later steps rely on sizes the parser has
// already checked. Parsing and decoding stop at the first fault, while ValidateJob gathers a list.
// The time-stamp functions parse afresh and change copies only. CollectingHost stands apart: it
// gathers what a writer sends through its callback.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Only the start and end times are read low byte first: 78 56 34 12 gives 0x12345678.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

bool Fail(std::string* e, const std::string& what, size_t at) {
  if (e) *e = what + " at offset " + std::to_string(at);
  return false;
}

// Adds the bytes as big-endian 32-bit words, wrapping at 2^32. A short last word counts as if
// zeros followed it, so callers can leave a record's padding out: 01 02 03 04 05 gives 0x01020304
// + 0x05000000 = 0x06020304.
uint32_t Sum(const std::vector<uint8_t>& bytes) {
  uint32_t s = 0;
  for (size_t j = 0; j < bytes.size(); ++j) s += uint32_t(bytes[j]) << (24 - 8 * (j % 4));
  return s;
}

}  // namespace

std::vector<uint16_t> Stream::Ids() const {
  std::vector<uint16_t> ids;
  for (const auto& r : records)
    if (r.kind == Kind::Sharp) ids.push_back(r.id);
  return ids;
}

// nth counts from 0 and goes down only on a matching record, because the tests before it cut the
// expression short. The pointer leads into records, so it holds only as long as that vector is not
// changed.
const Record* Stream::Find(uint16_t id, size_t nth) const {
  for (const auto& r : records)
    if (r.kind == Kind::Sharp && r.id == id && nth-- == 0) return &r;
  return nullptr;
}

size_t Stream::Count(uint16_t id) const {
  size_t n = 0;
  for (const auto& r : records) n += (r.kind == Kind::Sharp && r.id == id);
  return n;
}

// Works on a local Stream and moves it to *out at the very end, so a fault leaves the caller's
// *out as it was.
bool ParseStream(const uint8_t* d, size_t size, Stream* out, std::string* error, bool requireJob) {
  static const uint8_t start[5] = {0x1B, 0x7C, 0x31, 0x30, 0x40};
  static const uint8_t end[5] = {0x1B, 0x7C, 0x31, 0x30, 0x24};
  Stream s;
  s.total = size;
  size_t i = 0;
  while (i < size && d[i] == 0) ++i;
  // Input of zeros alone ends here with i == size: a job then fails for its start record, a bare
  // run is accepted with no records.
  s.leadingZeros = i;
  // Even when no job is required, an escape byte at this point has to begin a whole start record.
  if (requireJob || (i < size && d[i] == 0x1B)) {
    // The length test comes first so that the compare and the fixed offsets up to 31 stay inside
    // the data.
    if (size - i < 32 || std::memcmp(d + i, start, 5) != 0) return Fail(error, "no start record", i);
    if (d[i + 5] != 0x0C || d[i + 6] != 0x50 || d[i + 7] != 0) return Fail(error, "start record bytes 5..7", i);
    for (int k = 16; k < 32; ++k)
      if (d[i + k]) return Fail(error, "start record tail not zero", i);
    s.hasStart = true;
    s.startTime = Le32(d + i + 8);
    s.inkSet = d[i + 12];
    s.layers = d[i + 13];
    s.passes = d[i + 14];
    s.fileOutput = d[i + 15];
    s.records.push_back({Kind::Start, i, 32, 0, std::vector<uint8_t>(d + i, d + i + 32)});
    i += 32;
  }
  while (i < size) {
    if (d[i] == 0x23) {
      // Offsets count from the stream's first byte, leading zeros included. The 32-byte start
      // record does not change the remainder, so a job with 10 leading zeros fails here at offset
      // 42.
      if (i % 4) return Fail(error, "record not 4-aligned", i);
      if (size - i < 8 || d[i + 1] != 0x23) return Fail(error, "bad record head", i);
      Record r;
      r.offset = i;
      r.id = Be16(d + i + 2);
      size_t payloadStart, n;
      // Record 0x31 has a head of its own: a 16-bit length at byte 4 and the payload from byte 6.
      // Its 6 + 8 = 14 bytes are padded to 16.
      if (r.id == 0x31) {
        if (Be16(d + i + 4) != 8) return Fail(error, "checksum record length", i);
        payloadStart = i + 6;
        n = 8;
        r.size = 16;
      } else {
        payloadStart = i + 8;
        n = Be32(d + i + 4);
        // Rounds head and payload up to a multiple of 4: a payload of 5 gives 8 + 5 + 3 = 16, one
        // of 9 gives 20 & ~3 = 20.
        r.size = (8 + n + 3) & ~size_t{3};
      }
      // Must stand before the padding loop and the payload copy, which both read as far as the
      // record's stated size.
      if (r.size > size - i) return Fail(error, "record runs past the end", i);
      for (size_t k = payloadStart + n; k < i + r.size; ++k)
        if (d[k]) return Fail(error, "padding byte not zero", k);
      r.payload.assign(d + payloadStart, d + payloadStart + n);
      s.records.push_back(std::move(r));
      // r has been moved from, so the size is taken from the stored record.
      i += s.records.back().size;
    } else if (d[i] == 0x1B) {
      // A second start record also ends up here and fails, since its fifth byte is 0x40 and not
      // 0x24.
      if (size - i < 16 || std::memcmp(d + i, end, 5) != 0) return Fail(error, "bad escape record", i);
      if (d[i + 5] || d[i + 6] || d[i + 7]) return Fail(error, "end record bytes 5..7", i);
      if (i % 4) return Fail(error, "end record not 4-aligned", i);
      s.hasEnd = true;
      s.endTime = Le32(d + i + 8);
      s.trailerDistance = Be32(d + i + 12);
      s.records.push_back({Kind::End, i, 16, 0, std::vector<uint8_t>(d + i, d + i + 16)});
      i += 16;
      size_t z = i;
      while (z < size && d[z] == 0) ++z;
      if (z != size) return Fail(error, "data after the end record", z);
      s.trailingZeros = size - i;
      // Ends the loop, as nothing but zeros may follow the end record. How many zeros there must
      // be is left to ValidateJob.
      i = size;
    } else {
      return Fail(error, "unexpected byte", i);
    }
  }
  if (requireJob && !s.hasEnd) return Fail(error, "no end record", size);
  *out = std::move(s);
  return true;
}

// Each code byte is read as signed: 0 to 127 copies the next h + 1 bytes, -1 to -126 repeats the
// next byte 1 - h times. So 02 41 42 43 FE 44 gives 41 42 43 44 44 44. After a bad code, out still
// holds what was decoded before it.
long DecodePackBits(const uint8_t* in, size_t n, std::vector<uint8_t>* out) {
  out->clear();
  size_t i = 0;
  while (i < n) {
    const int h = static_cast<int8_t>(in[i++]);
    if (h >= 0) {
      if (i + h + 1 > n) return -1;
      out->insert(out->end(), in + i, in + i + h + 1);
      i += h + 1;
    } else if (h >= -126) {
      if (i >= n) return -1;
      out->insert(out->end(), static_cast<size_t>(1 - h), in[i++]);
    } else {
      return -1;  // 0x80, 0x81: never written
    }
  }
  return static_cast<long>(out->size());
}

bool InflateZlib(const uint8_t* in, size_t n, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out->clear();
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  uint8_t buf[4096];
  int rc;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input that stops short makes inflate report that it can get no further, which leaves the
    // loop here instead of turning for ever.
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out->insert(out->end(), buf, buf + (sizeof buf - z.avail_out));
  } while (rc != Z_STREAM_END);
  // Bytes left over after the end of the zlib stream are a fault too, so the payload must be
  // exactly one stream.
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

// Walks the records with three pieces of state: the open block, the compress mode and the line
// last fed. A fault leaves the blocks read so far in *layers.
bool ReadLayers(const Stream& s, std::vector<Layer>* layers, std::string* error) {
  layers->clear();
  Layer* cur = nullptr;
  int mode = -1;
  int line = -1;
  for (const auto& r : s.records) {
    if (r.kind != Kind::Sharp) continue;
    if (r.id == 0x50) {
      // Blocks do not nest. This also keeps cur valid, because emplace_back may move the vector's
      // elements and so runs only while no block is open.
      if (cur) return Fail(error, "graphics start inside a block", r.offset);
      layers->emplace_back();
      cur = &layers->back();
      if (r.payload.size() != 16) return Fail(error, "graphics start size", r.offset);
      std::memcpy(cur->graphicsStart, r.payload.data(), 16);
      cur->startOffset = r.offset;
      cur->blockBytes = static_cast<uint32_t>(r.size);
      // Mode and line do not carry over from one block to the next; each block has to state its
      // own before its first raster record.
      mode = -1;
      line = -1;
      continue;
    }
    if (!cur) {
      const bool blockRecord = r.id == 0x0B || r.id == 0x56 || r.id == 0x51 || (r.id >= 0x57 && r.id <= 0x5E) ||
                               r.id == 0x63 || r.id == 0x64;
      if (blockRecord) return Fail(error, "block record outside a graphics block", r.offset);
      continue;
    }
    // Runs before the record is interpreted, so the closing 0x51 is counted as well. Records 0x50,
    // 0x0B, 0x56, a raster record with 9 payload bytes and 0x51 make 24 + 16 + 16 + 20 + 24 = 100.
    if (r.id != 0x31) cur->blockBytes += static_cast<uint32_t>(r.size);
    if (r.id == 0x0B) {
      // 0xFF takes the place of the mode when the payload is empty, so that byte 0 is not read;
      // the size test then rejects the record.
      const uint8_t m = r.payload.empty() ? 0xFF : r.payload[0];
      if (r.payload.size() != 8 || (m > 2 && m != 16 && m != 17)) return Fail(error, "bad compress record", r.offset);
      mode = r.payload[0];
      cur->compressModes.push_back(mode);
    } else if (r.id == 0x56) {
      if (r.payload.size() != 8) return Fail(error, "bad LF record", r.offset);
      line = Be16(r.payload.data());
      if (cur->firstLine < 0) cur->firstLine = line;
      if (cur->lines.count(line)) return Fail(error, "line fed twice", r.offset);
      // Creates the line's entry even if no plane follows, so that an empty line shows in the
      // result and feeding it again is caught.
      cur->lines[line];
      ++cur->lineFeeds;
    } else if ((r.id >= 0x57 && r.id <= 0x5E) || r.id == 0x63 || r.id == 0x64 || (r.id >= 0xAB && r.id <= 0xAE)) {
      if (line < 0) return Fail(error, "raster record before any LF", r.offset);
      // The mode stays in force until the next 0x0B, so one compress record can serve many lines.
      if (mode < 0) return Fail(error, "raster record before any compress record", r.offset);
      // The first four bytes are the two margins. A payload of exactly four leaves no code: that
      // is an empty plane in modes 0 and 1, but a fault in mode 2, where even no data needs a zlib
      // stream.
      if (r.payload.size() < 4) return Fail(error, "short raster record", r.offset);
      RasterPlane p;
      p.leftPixels = Be16(r.payload.data());
      p.rightPixels = Be16(r.payload.data() + 2);
      p.mode = mode;
      const uint8_t* code = r.payload.data() + 4;
      const size_t n = r.payload.size() - 4;
      if (mode == 0)
        p.bytes.assign(code, code + n);
      else if (mode == 1 && DecodePackBits(code, n, &p.bytes) < 0)
        return Fail(error, "bad PackBits code", r.offset);
      else if (mode == 2 && !InflateZlib(code, n, &p.bytes))
        return Fail(error, "bad zlib stream", r.offset);
      // Modes 16 and 17 (extra-ink jobs) are carried, not decoded: bytes stay empty.
      auto& planes = cur->lines[line];
      if (planes.count(r.id)) return Fail(error, "plane written twice in a line", r.offset);
      planes[r.id] = std::move(p);
    } else if (r.id == 0x51) {
      if (r.payload.size() != 16) return Fail(error, "graphics end size", r.offset);
      cur->endFirstLine = Be16(r.payload.data() + 2);
      cur = nullptr;
    }
  }
  if (cur) return Fail(error, "graphics block without end", s.total);
  return true;
}

// The layers must be those ReadLayers got from this same stream. Checks go on after a fault, so
// one run reports several.
std::vector<std::string> ValidateJob(const Stream& s, const std::vector<Layer>& layers, uint32_t jobMultiple) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& f) { faults.push_back(f); };
  if (!s.hasStart) fault("no start record");
  if (!s.hasEnd) fault("no end record");
  if (s.trailingZeros < 2048) fault("job-end padding shorter than 2048 bytes");
  // A multiple of 0 switches this check off and keeps the division from running on zero.
  if (jobMultiple && s.total % jobMultiple) fault("job length not a multiple of " + std::to_string(jobMultiple));
  const Record* index = s.Find(0x54);
  const Record* endRecord = nullptr;
  for (const auto& r : s.records)
    if (r.kind == Kind::End) endRecord = &r;
  if (s.Count(0x54) != 1) fault("layer index count " + std::to_string(s.Count(0x54)));
  if (index) {
    if (index->payload.size() != 32 * layers.size())
      fault("index holds " + std::to_string(index->payload.size() / 32) + " entries for " +
            std::to_string(layers.size()) + " blocks");
    // Bounded by the blocks and by whole entries, so an index of the wrong size is still compared
    // as far as it goes. With 70 bytes and 3 blocks, entries 0 and 1 are compared, and entry 2
    // would need 96 bytes.
    for (size_t k = 0; k < layers.size() && 32 * (k + 1) <= index->payload.size(); ++k) {
      const uint8_t* e = index->payload.data() + 32 * k;
      const Layer& L = layers[k];
      const std::string at = "index entry " + std::to_string(k) + ": ";
      if (std::memcmp(e, L.graphicsStart, 16) != 0) fault(at + "graphics start differs");
      if (Be32(e + 16) != L.blockBytes)
        fault(at + "block size " + std::to_string(Be32(e + 16)) + " != " + std::to_string(L.blockBytes));
      if (e[20] || e[21] || e[28] || e[29] || e[30] || e[31]) fault(at + "reserved bytes");
      // A block without a line feed has firstLine -1, and its index entry and end record must then
      // say 0.
      const int first = L.firstLine < 0 ? 0 : L.firstLine;
      if (Be16(e + 22) != first) fault(at + "first line " + std::to_string(Be16(e + 22)));
      if (L.endFirstLine != first) fault(at + "graphics end first line " + std::to_string(L.endFirstLine));
      if (Be32(e + 24) != L.lineFeeds) fault(at + "LF count " + std::to_string(Be32(e + 24)));
    }
    // The distance runs from the first byte of the index record to that of the end record. It
    // cannot wrap, since the parser lets no record follow the end record.
    if (endRecord && endRecord->offset - index->offset != s.trailerDistance)
      fault("trailer distance " + std::to_string(s.trailerDistance) +
            " != " + std::to_string(endRecord->offset - index->offset));
  }
  if (const Record* dots = s.Find(0x53); dots && dots->payload.size() != 136) fault("dot-count record size");
  for (const Record& r : s.records)
    if (r.kind == Kind::Sharp && r.id == 0xA6 && r.payload.size() != 40) fault("extra-ink dot-count record size");
  if (s.hasStart && s.hasEnd && s.startTime != s.endTime) fault("end time differs from start time");
  // Each checksum record carries the word sum of the record before it.
  for (size_t k = 0; k < s.records.size(); ++k) {
    const Record& r = s.records[k];
    if (r.kind != Kind::Sharp || r.id != 0x31) continue;
    if (k == 0) {
      fault("checksum record first");
      continue;
    }
    const Record& prev = s.records[k - 1];
    std::vector<uint8_t> bytes;
    if (prev.kind == Kind::Sharp) {
      // A Record keeps only the payload of a "##" record, so its head is built again for the sum.
      // Id 0x53 with 136 bytes gives 23 23 00 53 00 00 00 88.
      bytes = {0x23, 0x23, uint8_t(prev.id >> 8), uint8_t(prev.id), 0, 0, 0, 0};
      const uint32_t n = static_cast<uint32_t>(prev.payload.size());
      bytes[4] = uint8_t(n >> 24);
      bytes[5] = uint8_t(n >> 16);
      bytes[6] = uint8_t(n >> 8);
      bytes[7] = uint8_t(n);
      bytes.insert(bytes.end(), prev.payload.begin(), prev.payload.end());
    } else {
      // For escape records the payload is the whole record, head included.
      bytes = prev.payload;
    }
    // The sum sits in payload bytes 4 to 7; the parser has made sure that a checksum record has
    // eight.
    if (Be32(r.payload.data() + 4) != Sum(bytes)) fault("checksum mismatch at " + std::to_string(r.offset));
  }
  return faults;
}

// Margins are divided down to whole bytes: at 8 pixels a byte, left 16 and right 8 put two zero
// bytes before the data and one after. A plane in mode 16 or 17 gives its margins only.
std::vector<uint8_t> ExpandPlane(const RasterPlane& p, int pixelsPerByte) {
  std::vector<uint8_t> line(static_cast<size_t>(p.leftPixels / pixelsPerByte), 0);
  line.insert(line.end(), p.bytes.begin(), p.bytes.end());
  line.insert(line.end(), static_cast<size_t>(p.rightPixels / pixelsPerByte), 0);
  return line;
}

int32_t CollectingHost::Callback(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                                 int32_t finish) {
  auto* h = static_cast<CollectingHost*>(user);
  // Counted before any test, so a refused call has a number too. Calls start at 1, so the default
  // failAt of -1 matches none.
  ++h->calls;
  if (h->calls == h->failAt || (h->failFrom > 0 && h->calls >= h->failFrom)) return -1;
  if (streamId < 0 || streamId > 3) return -1;
  auto& s = h->streams[streamId];
  if (finish) {
    // A finish call carries no data and no padding, and stream 0 cannot be finished because its
    // bytes go to the output as they come.
    if (data || length || padFlag || streamId == 0) return -1;
    h->finishes.push_back(streamId);
    h->output.insert(h->output.end(), s.begin(), s.end());
    return 0;
  }
  if (length && !data) return -1;
  s.insert(s.end(), data, data + length);
  if (padFlag)
    while (s.size() % 4) s.push_back(0);
  if (streamId == 0) {
    // Stream 0 goes to the output at once; keep the same padding there.
    h->output.insert(h->output.end(), data, data + length);
    if (padFlag)
      while (h->output.size() % 4) h->output.push_back(0);
  }
  return 0;
}

bool MaskTimeStamps(const std::vector<uint8_t>& stream, std::vector<uint8_t>* masked, std::string* error) {
  Stream s;
  // Parsed as a whole job, so a bare layer stream is refused; *masked is written only after this
  // succeeds.
  if (!ParseStream(stream.data(), stream.size(), &s, error)) return false;
  *masked = stream;
  auto zero = [masked](size_t at) { std::memset(masked->data() + at, 0, 4); };
  for (const Record& r : s.records) {
    if (r.kind == Kind::Start || r.kind == Kind::End) zero(r.offset + 8);
    // The time lies in payload bytes 2 to 5, after the 8-byte head, hence the least size of 6.
    if (r.kind == Kind::Sharp && r.id == 0x2D && r.payload.size() >= 6) zero(r.offset + 8 + 2);
  }
  return true;
}

bool EqualApartFromTimeStamps(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string* diff) {
  std::vector<uint8_t> ma, mb;
  std::string error;
  if (!MaskTimeStamps(a, &ma, &error)) {
    if (diff) *diff = "first stream: " + error;
    return false;
  }
  if (!MaskTimeStamps(b, &mb, &error)) {
    if (diff) *diff = "second stream: " + error;
    return false;
  }
  if (ma == mb) return true;
  if (diff) {
    // When one stream is the beginning of the other, this stops at the shorter length: sizes 100
    // and 104 report a difference at 100.
    size_t at = 0;
    while (at < ma.size() && at < mb.size() && ma[at] == mb[at]) ++at;
    *diff = "sizes " + std::to_string(ma.size()) + " and " + std::to_string(mb.size()) + ", first difference at " +
            std::to_string(at);
  }
  return false;
}

}  // namespace qv::test
