// Shared fixtures of the job tests: settings-derived records, a
// generated colour page with white areas, a collecting host and the stream
// reader's checks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/img_process_job.h"
#include "params/job_settings.h"
#include "params/param_records.h"
#include "streamreader/stream_reader.h"

namespace qv::img::test {

inline uint32_t FixedClock() { return 1700000000u; }

struct Records {
  PrintAreaParam area;
  ImgProcessParam param;
};

// DTG (type 6) or DTF (type 5) records from the default settings.
inline Records MakeRecords(int printMethod, int toFile, uint8_t ink = 2) {
  JobSettings s = InitJobSettings();
  s.byPrintMethod = static_cast<uint8_t>(printMethod);
  s.byInk = ink;
  if (printMethod != 0) {
    s.byMinWhite = 0;
    s.byChoke = 3;
    s.byPlatenSize = 7;
  }
  NormalizeJobSettings(s);
  Records r{MakePrintAreaParam(s), MakeImgProcessParam(s, toFile)};
  r.param.bUseModelFiles = 0;
  r.param.BinarizationType = printMethod == 0 ? 6 : 5;
  return r;
}

// Packed RGB (3 bytes) or RGBA (4 bytes) page: white margins, colour
// gradients, a white-only patch and a transparent patch.
inline std::vector<uint8_t> MakePage(int w, int h, int bytesPerPixel) {
  std::vector<uint8_t> page(static_cast<size_t>(w) * h * bytesPerPixel, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &page[(static_cast<size_t>(y) * w + x) * bytesPerPixel];
      const bool margin = x < w / 10 || y < h / 12 || x > w - w / 10;
      if (!margin) {
        p[0] = static_cast<uint8_t>(x * 255 / w);
        p[1] = static_cast<uint8_t>(y * 255 / h);
        p[2] = static_cast<uint8_t>((x + y) & 0xFF);
      }
      if (bytesPerPixel == 4) p[3] = (x > w / 2 && y > h / 2 && x < w / 2 + 12) ? 0 : (x % 7 == 0 ? 128 : 255);
    }
  return page;
}

// A band header in the bitmap-information layout: only the width and the line
// count are read.
struct BandHeader {
  uint8_t bytes[40] = {};
  operator const uint8_t*() const { return bytes; }
};

inline BandHeader MakeBandHeader(int32_t width, int32_t lines) {
  BandHeader h;
  std::memcpy(h.bytes + 4, &width, 4);
  std::memcpy(h.bytes + 8, &lines, 4);
  return h;
}

struct JobResult {
  int32_t openRc = 0;
  std::vector<int32_t> bandRcs;
  int32_t endRc = 0;
  int32_t closeRc = 0;
  qv::test::CollectingHost host;
};

inline JobResult RunPage(const Records& r, int w, const std::vector<uint8_t>& page, int h, int bytesPerPixel,
                         int bandLines, const JobOptions& options) {
  JobResult out;
  ImgProcessJob* job =
      OpenImgProcessJob(r.area, r.param, w, &out.host, &qv::test::CollectingHost::Callback, &out.openRc, options);
  if (!IsValidHandle(job)) return out;
  for (int top = 0; top < h; top += bandLines) {
    const int n = std::min(bandLines, h - top);
    const BandHeader header = MakeBandHeader(w, n);
    const uint8_t* band = page.data() + static_cast<size_t>(top) * w * bytesPerPixel;
    out.bandRcs.push_back(bytesPerPixel == 4 ? ProcessBandRgba(job, band, header, top, 0, 0)
                                             : ProcessBand(job, band, header, top, 0, 0));
  }
  out.endRc = EndPage(job, 0);
  out.closeRc = CloseImgProcessJob(job);
  return out;
}

// Framing, layer blocks and job rules of a finished output; "" when sound.
inline std::string CheckJob(const std::vector<uint8_t>& bytes, qv::test::Stream* stream = nullptr,
                            std::vector<qv::test::Layer>* layers = nullptr) {
  qv::test::Stream s;
  std::vector<qv::test::Layer> l;
  std::string error;
  if (!qv::test::ParseStream(bytes.data(), bytes.size(), &s, &error)) return "parse: " + error;
  if (!qv::test::ReadLayers(s, &l, &error)) return "layers: " + error;
  const std::vector<std::string> faults = qv::test::ValidateJob(s, l);
  if (!faults.empty()) return "job: " + faults.front();
  if (stream) *stream = s;
  if (layers) *layers = l;
  return "";
}

// Set bits of every decoded one-bit raster plane of every layer, in output
// pixels [from, to).
inline uint64_t InkBits(const std::vector<qv::test::Layer>& layers, int from = 0, int to = 1 << 30) {
  uint64_t bits = 0;
  for (const auto& l : layers)
    for (const auto& [line, planes] : l.lines)
      for (const auto& [id, plane] : planes) {
        const std::vector<uint8_t> full = qv::test::ExpandPlane(plane, 8);
        for (int x = from; x < to && x / 8 < static_cast<int>(full.size()); ++x)
          bits += (full[x / 8] >> (7 - x % 8)) & 1;
      }
  return bits;
}

}  // namespace qv::img::test
