// Crafted print-data files: a job of any layers (colour, white, both), with
// consistent index, dot-count and end records and the end padding, built from
// a small description. Tests change bytes of the result to make faults.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/record_builders.h"
#include "records/stream_format.h"

namespace qvtest {

struct FixtureLayer {
  uint8_t colour = 1, white = 0, printMode = 0, repeat = 1;
  uint16_t resolutionX = 1200, resolution = 1200;  // graphics start bytes 6-7, 8-9
  uint8_t layerFlag = 0, pauseFlag = 0, pause = 0, dotMode = 0, byte14 = 0;
  uint8_t compress = 0;      // mode of the layer's rasters: 0 raw, 1 PackBits
  uint16_t raster = 0x57;    // raster id of every line
  uint16_t raster2 = 0;      // a second raster id of every line (0: none)
  uint32_t rasterBytes = 2;  // data bytes of a raw raster (compress 0)
  uint8_t direction = 0;     // graphics start byte 5 (raster direction)
  uint8_t extraMode = 0;     // graphics start byte 15 (extra-ink mode)
  std::vector<int> lines;    // one LF record and one raster per line
  // The data segment of each line's raster (same count as `lines`), coded in
  // the layer's compress mode; empty: the two synthetic bytes of each line.
  std::vector<std::vector<uint8_t>> data;
};

struct FixtureJob {
  uint8_t inkSet = 0x10;
  uint16_t platenWidth = 8400, platenHeight = 9600;  // 1/600 inch
  uint8_t platenKind = 1;                            // platen record byte 0 (the writer writes 1)
  int platenHeightRecord = -1;                       // a platen-height record 0xB5 of this byte 0 (-1: none)
  std::string jobName = "fixture";                   // record 0x22
  uint8_t extraPass = 0;                             // driver settings 2, byte 2
  uint8_t settingsByte14 = 0;                        // driver settings, byte 14
  uint8_t settingsByte15 = 5;                        // driver settings, byte 15
  uint16_t whiteness = 400;                          // driver settings, bytes 23-24
  std::vector<FixtureLayer> layers;
  uint32_t dotLength = 136;  // 64 or 136
  uint32_t dotBase = 100;    // channel i counts dotBase + i (each counter)
  uint32_t whiteEstimate = 120, colourEstimate = 80;
  std::vector<uint8_t> extraDots;  // payload of an extra-ink record 0xA6 after the dot counts
  bool preview = false;            // a preview record after the head-move record
  uint32_t previewBytes = 37;
  uint32_t time = 1700000000;
  size_t leadingZeros = 2432;
};

namespace fixture_detail {
inline void Sharp(std::vector<uint8_t>& out, uint16_t id, const std::vector<uint8_t>& payload) {
  uint8_t head[8];
  qv::img::PutSharpHead(head, id, uint32_t(payload.size()));
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), payload.begin(), payload.end());
  out.resize((out.size() + 3) / 4 * 4, 0);
}
inline void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) { qv::img::PutBE32(p.data() + at, v); }
// PackBits code of a segment: the coder's form, or literal runs when the coder
// would not shorten it.
inline std::vector<uint8_t> PackBits(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() + 1);
  uint32_t length = 0;
  if (!in.empty() && qv::img::PackBitsEncode(in.data(), uint32_t(in.size()), out.data(), &length, 100)) {
    out.resize(length);
    return out;
  }
  out.clear();
  for (size_t i = 0; i < in.size(); i += 128) {
    const size_t n = std::min<size_t>(128, in.size() - i);
    out.push_back(uint8_t(n - 1));
    out.insert(out.end(), in.begin() + ptrdiff_t(i), in.begin() + ptrdiff_t(i + n));
  }
  return out;
}
}  // namespace fixture_detail

// The graphics-start payload of a layer.
inline std::vector<uint8_t> FixtureGraphicsStart(const FixtureLayer& l) {
  std::vector<uint8_t> g(16, 0);
  g[0] = l.colour;
  g[1] = l.white;
  g[2] = l.printMode;
  g[3] = l.repeat;
  g[5] = l.direction;
  qv::img::PutBE16(&g[6], l.resolutionX);
  qv::img::PutBE16(&g[8], l.resolution);
  g[10] = l.layerFlag;
  g[11] = l.pauseFlag;
  g[12] = l.pause;
  g[13] = l.dotMode;
  g[14] = l.byte14;
  g[15] = l.extraMode;
  return g;
}

inline std::vector<uint8_t> BuildFixtureJob(const FixtureJob& job) {
  using namespace fixture_detail;
  std::vector<uint8_t> out(job.leadingZeros, 0);
  // Start record: form 12, 'P', time, ink set, layer counts, preview flag.
  uint8_t start[32] = {};
  std::memcpy(start, qv::img::kStartMagic, 5);
  start[5] = 12;
  start[6] = 'P';
  qv::img::PutLE32(start + 8, job.time);
  start[12] = job.inkSet;
  start[13] = start[14] = uint8_t(job.layers.size());
  start[15] = job.preview ? 1 : 0;
  out.insert(out.end(), start, start + 32);

  std::vector<uint8_t> platen(32, 0);
  platen[0] = job.platenKind;
  qv::img::PutBE16(&platen[2], job.platenWidth);
  qv::img::PutBE16(&platen[4], job.platenHeight);
  Sharp(out, 0x04, platen);
  if (job.platenHeightRecord >= 0) {
    std::vector<uint8_t> height(8, 0);
    height[0] = uint8_t(job.platenHeightRecord);
    Sharp(out, 0xB5, height);
  }
  std::vector<uint8_t> settings2(32, 0);
  settings2[2] = job.extraPass;
  Sharp(out, 0x2C, settings2);
  std::vector<uint8_t> settings(32, 0);
  settings[14] = job.settingsByte14;
  settings[15] = job.settingsByte15;
  qv::img::PutBE16(&settings[23], job.whiteness);
  Sharp(out, 0x2D, settings);
  Sharp(out, 0x22, std::vector<uint8_t>(job.jobName.begin(), job.jobName.end()));
  Sharp(out, 0x08, std::vector<uint8_t>(8, 0));
  if (job.preview) {
    std::vector<uint8_t> png(job.previewBytes, 0x5A);
    Sharp(out, 0x65, png);
  }

  std::vector<uint8_t> index;
  for (const FixtureLayer& l : job.layers) {
    const size_t at = out.size();
    const std::vector<uint8_t> g = FixtureGraphicsStart(l);
    Sharp(out, 0x50, g);
    std::vector<uint8_t> compress(8, 0);
    compress[0] = l.compress;
    Sharp(out, 0x0B, compress);
    for (size_t n = 0; n < l.lines.size(); ++n) {
      const int line = l.lines[n];
      std::vector<uint8_t> lf(8, 0);
      qv::img::PutBE16(&lf[0], uint16_t(line));
      Sharp(out, 0x56, lf);
      // Left and right margins, then the data: the line's own segment, or two
      // bytes (raw, or one PackBits literal run).
      std::vector<uint8_t> raster = {0, 0, 0, 0};
      if (n < l.data.size()) {
        const std::vector<uint8_t> coded = l.compress == 1 ? PackBits(l.data[n]) : l.data[n];
        raster.insert(raster.end(), coded.begin(), coded.end());
      } else {
        if (l.compress == 1) raster.push_back(0x01);
        raster.push_back(uint8_t(line));
        raster.push_back(uint8_t(line >> 8) | 0x80);
        if (l.compress == 0) raster.resize(4 + l.rasterBytes, uint8_t(line));
      }
      Sharp(out, l.raster, raster);
      if (l.raster2) Sharp(out, l.raster2, raster);
    }
    std::vector<uint8_t> end(16, 0);
    const int first = l.lines.empty() ? 0 : l.lines.front();
    Put32(end, 0, uint32_t(first));
    Sharp(out, 0x51, end);
    uint8_t entry[32];
    qv::img::BuildIndexEntry(entry, g.data(), uint32_t(out.size() - at), first, uint32_t(l.lines.size()));
    index.insert(index.end(), entry, entry + 32);
  }
  const size_t trailer = out.size();
  Sharp(out, 0x54, index);
  std::vector<uint8_t> dots(job.dotLength, 0);
  const bool narrow = job.dotLength == 64;
  for (uint32_t i = 0; i < 8; ++i) {
    const size_t e = i * (narrow ? 8 : 16);
    dots[e] = uint8_t(i);
    for (uint32_t k = 0; k < (narrow ? 1u : 3u); ++k) Put32(dots, e + 4 + 4 * k, job.dotBase + i);
  }
  if (job.dotLength > 128) {
    Put32(dots, 128, job.whiteEstimate);
    Put32(dots, 132, job.colourEstimate);
  }
  Sharp(out, 0x53, dots);
  if (!job.extraDots.empty()) Sharp(out, 0xA6, job.extraDots);
  uint8_t end[16];
  qv::img::BuildEndRecord(end, job.time, uint32_t(out.size() - trailer));
  out.insert(out.end(), end, end + 16);
  out.resize(out.size() + qv::img::JobEndPaddingBytes(out.size()), 0);
  return out;
}

// Typical jobs.
inline FixtureLayer WhiteLayer(std::vector<int> lines) {
  FixtureLayer l;
  l.colour = 0;
  l.white = 1;
  l.printMode = 8;
  l.dotMode = 0x04;
  l.raster = 0x63;
  l.lines = std::move(lines);
  return l;
}
inline FixtureLayer ColourLayer(std::vector<int> lines) {
  FixtureLayer l;
  l.compress = 1;
  l.dotMode = 0x01;
  l.layerFlag = 0;
  l.lines = std::move(lines);
  return l;
}
inline FixtureJob WhiteJob(std::vector<FixtureLayer> layers) {
  FixtureJob j;
  j.inkSet = 0x04;
  j.layers = std::move(layers);
  return j;
}
// A white layer (lines 1-3), then a colour layer (lines 2, 5) with pause 7.
inline FixtureJob WhiteThenColourJob() {
  FixtureJob j;
  j.inkSet = 0x14;
  j.settingsByte14 = 12;
  j.layers = {WhiteLayer({1, 2, 3}), ColourLayer({2, 5})};
  j.layers[1].pause = 7;
  return j;
}
inline FixtureJob ColourJob(FixtureLayer layer) {
  FixtureJob j;
  j.inkSet = 0x10;
  j.layers = {std::move(layer)};
  return j;
}

}  // namespace qvtest
