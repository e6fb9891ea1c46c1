// What the QVR800 reader says to a job cut short, record by record: the code
// and text of each cut, checked over any parsed job (crafted or printed).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tvp_stream.h"

namespace qvtest {

inline const qv::modelapi::TvpPlane* PlaneOf(uint16_t id) {
  for (const qv::modelapi::TvpPlane& p : qv::modelapi::qvr800::kReaderModel.planes)
    if (p.id == id) return &p;
  return nullptr;
}

// The code and text of a raster cut `at` bytes into its payload: the header,
// then the data as the compress mode lays it out.
inline std::pair<int32_t, std::string> RasterCut(const qv::modelapi::TvpPlane& p, const std::vector<uint8_t>& payload,
                                                 size_t at, uint8_t compress) {
  auto say = [&](int32_t code, const char* text) {
    return std::make_pair(code + p.offset, text + std::string(p.suffix));
  };
  if (at < 4) return {-32 + p.offset, std::string("incomplete start command") + p.suffix};
  if (compress == 0) return say(-80, "incomplete raw raster. ");
  if (compress != 1) return say(-77, "illegal compress zlib raster. ");
  // PackBits: find the run the cut falls in.
  size_t pos = 4;
  while (pos < payload.size()) {
    const uint8_t c = payload[pos];
    if (at <= pos) return say(-81, "incomplete compress raster. ");
    const size_t data = c >= 0x80 ? 1 : size_t(c) + 1;
    if (at < pos + 1 + data)
      return c >= 0x80 ? say(-82, "incomplete compress repeat raster. ") : say(-85, "incomplete compress raw raster. ");
    pos += 1 + data;
  }
  return say(-81, "incomplete compress raster. ");
}

// The code and text of a cut inside a record's payload at byte `at`.
inline std::pair<int32_t, std::string> PayloadCut(uint16_t id, const std::vector<uint8_t>& payload, size_t at,
                                                  uint8_t compress) {
  static const std::map<uint16_t, std::pair<int32_t, std::string>> kCuts = {
      {0x04, {-38, "incomplete platen command"}},
      {0x2C, {-93, "incomplete driver settings2 command"}},
      {0x2D, {-93, "incomplete driver settings command"}},
      {0x22, {-88, "incomplete job name"}},
      {0x08, {-44, "incomplete head move mode command"}},
      {0x0B, {-50, "incomplete compress command"}},
      {0x50, {-48, "incomplete graphics start command"}},
      {0x51, {-53, "incomplete graphics end command"}},
      {0x56, {-47, "incomplete LF command"}},
      {0x53, {-87, "incomplete dot count command"}},
      {0x05, {-41, "incomplete print count command"}},
      {0x06, {-42, "incomplete job comment"}},
      {0x2B, {-103, "incomplete with roll command"}},
      {0x33, {-101, "incomplete driver settings command"}},
      {0x34, {-94, "incomplete platen name"}},
      {0x90, {-99, "incomplete FastMode command"}},
  };
  if (const qv::modelapi::TvpPlane* p = PlaneOf(id)) return RasterCut(*p, payload, at, compress);
  auto it = kCuts.find(id);
  if (it != kCuts.end()) return it->second;
  return {-95, "incomplete undefine command"};  // the index, the preview
}

// Loads a job's first `n` bytes (header only or whole).
using CutRunner = std::function<Loaded(const std::vector<uint8_t>& bytes, bool headerOnly)>;

// Cuts a job at its records and checks the code and text of each cut: the
// start and end records, every sharp record's header and payload, header-only
// loads around the first graphics start, and bytes after the end record.
// With `firstOfEachKind`, only the first record of each kind (and, for
// rasters, of each compress mode) is cut, for large printed jobs.
inline void ExpectCutsAtEveryRecord(const std::vector<uint8_t>& job, const std::string& name, const CutRunner& run,
                                    bool firstOfEachKind = false) {
  qv::test::Stream s;
  std::string error;
  ASSERT_TRUE(qv::test::ParseStream(job.data(), job.size(), &s, &error)) << name << ": " << error;
  const Loaded whole = run(job, false);
  EXPECT_EQ(whole.code, 0) << name << ": " << whole.text;
  auto cut = [&](size_t n, bool headerOnly = false) {
    return run(std::vector<uint8_t>(job.begin(), job.begin() + long(n)), headerOnly);
  };
  auto expect = [&](size_t n, int32_t code, const std::string& text, const std::string& where) {
    const Loaded got = cut(n);
    EXPECT_EQ(got.code, code) << where << " cut at " << n;
    EXPECT_EQ(got.text, text) << where << " cut at " << n;
  };
  uint8_t compress = 1;
  bool sawGraphics = false;
  std::set<std::tuple<int, uint16_t, uint8_t>> seen;
  for (const qv::test::Record& r : s.records) {
    if (r.kind == qv::test::Kind::Sharp && r.id == 0x0B && !r.payload.empty()) compress = r.payload[0];
    const bool firstGraphics = r.kind == qv::test::Kind::Sharp && r.id == 0x50 && !sawGraphics;
    const bool fresh = seen.emplace(int(r.kind), r.id, PlaneOf(r.id) ? compress : 0).second;
    if (firstOfEachKind && !fresh && !firstGraphics) continue;
    const std::string where = name + " record " + std::to_string(r.id) + " at " + std::to_string(r.offset);
    if (r.kind == qv::test::Kind::Start) {
      expect(r.offset + 1, -22, "incomplete escape command", where);
      expect(r.offset + 8, -25, "incomplete start command", where);
      expect(r.offset + 20, -96, "nothing job end command", where);  // the start record's tail is not checked
      continue;
    }
    if (r.kind == qv::test::Kind::End) {
      expect(r.offset + 9, -34, "incomplete end command", where);
      expect(r.offset, -96, "nothing job end command", where);
      continue;
    }
    expect(r.offset + 1, -31, "incomplete sharp command", where);
    expect(r.offset + 5, -31, "incomplete sharp command", where);
    if (!r.payload.empty()) {
      for (size_t at : {size_t(1), r.payload.size() - 1}) {
        const auto [code, text] = PayloadCut(r.id, r.payload, at, compress);
        expect(r.offset + 8 + at, code, text, where);
      }
    }
    // Header only: 0 once the first graphics start is read, whatever follows.
    if (firstGraphics) {
      sawGraphics = true;
      EXPECT_EQ(cut(r.offset + r.size, true).code, 0) << where;
      EXPECT_EQ(cut(r.offset, true).code, 0) << where;
      EXPECT_EQ(cut(r.offset, false).code, -96) << where;
    }
  }
  // Nothing after the end record is read: padding, a stray byte, a second job.
  std::vector<uint8_t> more = job;
  more.push_back(0x41);
  more.insert(more.end(), job.begin(), job.end());
  const Loaded after = run(more, false);
  EXPECT_EQ(after.code, 0) << name << ": " << after.text;
}

// A cut at each multiple of the 16384-byte refill inside a record's payload
// says what the table says and what a shorter cut inside the same record,
// falling in the same part of it, says. Returns how many boundaries were
// compared. With `firstOfEachKind`, only the first boundary of each record
// kind and expected answer is compared, for large printed jobs.
inline int ExpectRefillCutsMatchShorterCuts(const std::vector<uint8_t>& job, const std::string& name,
                                            const CutRunner& run, bool firstOfEachKind = false) {
  qv::test::Stream s;
  std::string error;
  EXPECT_TRUE(qv::test::ParseStream(job.data(), job.size(), &s, &error)) << name << ": " << error;
  int compared = 0;
  uint8_t compress = 1;
  size_t k = 1;
  std::set<std::tuple<uint16_t, int32_t>> seen;
  for (const qv::test::Record& r : s.records) {
    if (r.kind == qv::test::Kind::Sharp && r.id == 0x0B && !r.payload.empty()) compress = r.payload[0];
    const size_t payload = r.offset + 8;
    for (; 16384 * k < job.size() && 16384 * k < payload + r.payload.size(); ++k) {
      const size_t at = 16384 * k;
      if (r.kind != qv::test::Kind::Sharp || at < payload + 5) continue;
      const auto expected = PayloadCut(r.id, r.payload, at - payload, compress);
      if (!seen.emplace(r.id, expected.first).second && firstOfEachKind) continue;
      size_t shorter = at - 1;
      while (shorter > payload + 5 && PayloadCut(r.id, r.payload, shorter - payload, compress) != expected) --shorter;
      const Loaded boundary = run(std::vector<uint8_t>(job.begin(), job.begin() + long(at)), false);
      const Loaded before = run(std::vector<uint8_t>(job.begin(), job.begin() + long(shorter)), false);
      EXPECT_EQ(boundary.code, expected.first) << name << " " << at;
      EXPECT_EQ(boundary.text, expected.second) << name << " " << at;
      EXPECT_EQ(before.code, boundary.code) << name << " " << at << " and " << shorter;
      EXPECT_EQ(before.text, boundary.text) << name << " " << at << " and " << shorter;
      ++compared;
    }
  }
  return compared;
}

}  // namespace qvtest
