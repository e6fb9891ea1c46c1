// Small print-data streams written byte by byte for the reader's tests, and
// a loader that reports code and text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modelapi/tvp_reader.h"
#include "platform/code_page.h"
#include "qvr800/qvr800_reader.h"
#include "record_test_support.h"
#include "streamreader/stream_reader.h"

namespace qvtest {

struct GraphicsStart {
  uint8_t colour = 1, white = 0, printMode = 0, entries = 1, direction = 0;
  uint16_t resolutionX = 1200, resolutionY = 1200;
  uint8_t multiplePass = 0, pauseFlag = 0, pause = 0, dotModes = 0, byte14 = 0, extraMode = 0;
};

class TvpStream {
 public:
  std::vector<uint8_t> bytes;

  TvpStream& Raw(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  // Start record: form 12, 'P', ink set, layer and list sizes.
  TvpStream& Start(uint8_t inkSet = 0x10, uint8_t layers = 4, uint8_t entries = 4, uint8_t form = 0x0C,
                   uint8_t p = 'P') {
    Raw({0x1B, '|', '1', '0', '@', form, p, 0, 0, 0, 0, 0, inkSet, layers, entries, 0});
    bytes.resize(bytes.size() + 16, 0);
    return *this;
  }
  TvpStream& End() {
    Raw({0x1B, '|', '1', '0', '$'});
    bytes.resize(bytes.size() + 11, 0);
    return *this;
  }
  TvpStream& Sharp(uint16_t id, const std::vector<uint8_t>& payload) {
    return SharpLength(id, payload, uint32_t(payload.size()));
  }
  TvpStream& SharpLength(uint16_t id, const std::vector<uint8_t>& payload, uint32_t length) {
    Raw({'#', '#', uint8_t(id >> 8), uint8_t(id), uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
         uint8_t(length)});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return *this;
  }
  // Platen in 600ths of an inch (0.25 x 1 inch: line buffer 75 bytes, H 150).
  TvpStream& Platen(uint16_t width = 150, uint16_t height = 600) {
    std::vector<uint8_t> p(32, 0);
    p[0] = 1;
    p[2] = uint8_t(width >> 8);
    p[3] = uint8_t(width);
    p[4] = uint8_t(height >> 8);
    p[5] = uint8_t(height);
    return Sharp(0x04, p);
  }
  TvpStream& Settings(std::initializer_list<std::pair<int, uint8_t>> bytesAt, uint16_t id = 0x2D) {
    std::vector<uint8_t> p(32, 0);
    for (auto [i, v] : bytesAt) p[size_t(i)] = v;
    return Sharp(id, p);
  }
  TvpStream& Graphics(const GraphicsStart& g) {
    std::vector<uint8_t> p(16, 0);
    p[0] = g.colour;
    p[1] = g.white;
    p[2] = g.printMode;
    p[3] = g.entries;
    p[5] = g.direction;
    p[6] = uint8_t(g.resolutionX >> 8);
    p[7] = uint8_t(g.resolutionX);
    p[8] = uint8_t(g.resolutionY >> 8);
    p[9] = uint8_t(g.resolutionY);
    p[10] = g.multiplePass;
    p[11] = g.pauseFlag;
    p[12] = g.pause;
    p[13] = g.dotModes;
    p[14] = g.byte14;
    p[15] = g.extraMode;
    return Sharp(0x50, p);
  }
  TvpStream& GraphicsEnd() { return Sharp(0x51, std::vector<uint8_t>(16, 0)); }
  TvpStream& Compress(uint8_t mode) {
    std::vector<uint8_t> p(8, 0);
    p[0] = mode;
    return Sharp(0x0B, p);
  }
  TvpStream& Lf(uint16_t line) {
    std::vector<uint8_t> p(8, 0);
    p[0] = uint8_t(line >> 8);
    p[1] = uint8_t(line);
    return Sharp(0x56, p);
  }
  // A raster: left and right margins in dots, then the (encoded) data.
  TvpStream& Raster(uint16_t id, uint16_t left, const std::vector<uint8_t>& data, uint16_t right = 0) {
    std::vector<uint8_t> p = {uint8_t(left >> 8), uint8_t(left), uint8_t(right >> 8), uint8_t(right)};
    p.insert(p.end(), data.begin(), data.end());
    return Sharp(id, p);
  }
};

// A started job with a 1 x 1 inch platen: line buffer 300 bytes, 152 cells
// of one-bit data a row, 150 rows.
inline TvpStream InchPlatenJob(uint8_t inkSet = 0x10, uint8_t layers = 4, uint8_t entries = 4) {
  TvpStream s;
  s.Start(inkSet, layers, entries).Platen(600, 600);
  return s;
}

struct Loaded {
  int32_t code = 0;
  std::string text;
  uint32_t background = 0;
};

inline std::string Narrow(const char16_t* t) {
  std::string s;
  for (; *t; ++t) s += char(*t);
  return s;
}

// Loads bytes written to a file of the folder with the QVR800 reader.
inline Loaded LoadBytes(qv::modelapi::CTvpFile& file, uint8_t whitePlane = 0, bool headerOnly = false,
                        bool takeBackground = false, uint32_t background = 0) {
  char16_t msg[64] = {};
  Loaded r;
  r.background = background;
  r.code = file.Load({msg, 64}, whitePlane, &r.background, headerOnly, takeBackground);
  r.text = Narrow(msg);
  return r;
}

// The densities of a job's layers summed from the rasters as the test stream
// reader decodes them (its own PackBits and zlib decoders): colour the job's
// channel count a pixel, white 1 a pixel, at the reader's W x H, for raster
// direction 0 and white plane selection 0.
inline void DecodedSums(const qv::modelapi::CTvpFile& f, const std::vector<qv::test::Layer>& layers,
                        std::vector<uint32_t>* colour, std::vector<uint32_t>* white) {
  const int32_t w = f.width(), h = f.height();
  const size_t channels = f.channels();
  colour->assign(size_t(w) * size_t(h) * channels, 0);
  white->assign(size_t(w) * size_t(h), 0);
  for (const qv::test::Layer& l : layers) {
    const uint8_t dot = l.graphicsStart[13];
    if (dot == 5 && l.graphicsStart[1] == 0 && &l != &layers.front()) continue;  // a skipped layer
    for (const auto& [line, planes] : l.lines)
      for (const auto& [id, plane] : planes) {
        const qv::modelapi::TvpPlane* p = nullptr;
        for (const auto& table : {f.model().planes, f.model().morePlanes})
          for (const auto& q : table)
            if (q.id == id) p = &q;
        // Raw and PackBits count; deflate only where the model inflates it.
        if (!p || plane.mode > 2 || (plane.mode == 2 && !f.model().inflateRasters)) continue;
        const bool isColour = (p->code >> 8) == 0;
        const uint8_t channel = uint8_t(p->code & 0xFF);
        if (!isColour && channel != 0 && channel != 0xFF) continue;
        if (isColour && channel >= channels) continue;
        const int mode = isColour ? (dot & 3) : (dot >> 2 & 3);
        const int start = (plane.leftPixels >> 3) * (mode == 1 ? 2 : 1);
        const int row = h - line / 8 - 1;
        if (row < 0) continue;
        for (size_t k = 0; k < plane.bytes.size(); ++k) {
          const int x = start + int(k);
          if (x >= w) continue;
          const uint8_t b = plane.bytes[k];
          int s2 = 0;
          for (int i = 0; i < 4; ++i) s2 += b >> (2 * i) & 3;
          const uint32_t v = mode ? uint32_t(512 * s2 / 3) : uint32_t(256 * __builtin_popcount(b));
          if (isColour)
            (*colour)[(size_t(row) * w + x) * channels + channel] += v;
          else
            (*white)[size_t(row) * w + x] += v;
        }
      }
  }
}

}  // namespace qvtest
