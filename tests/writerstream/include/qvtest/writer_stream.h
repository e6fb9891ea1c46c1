// Small record-writer streams for tests and seed generators: a host output
// that collects one stream into a byte vector, a writer with a fixed clock and
// the settings of the sample one-layer job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_settings.h"
#include "records/writer.h"

namespace qvtest {

// Appends every piece to the std::vector<uint8_t> at `user` and pads a
// finished record to 4 bytes; finish calls add nothing (one stream).
inline int32_t AppendToBytes(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t,
                             int32_t finish) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  if (finish) return 0;
  out->insert(out->end(), data, data + length);
  if (padFlag) out->resize((out->size() + 3) / 4 * 4, 0);
  return 0;
}

inline uint32_t FixedWriterClock() { return 1700000000u; }

// A stream writer (stream 0, no debug copy) into `out`, stamped with FixedWriterClock.
inline qv::img::PrintDataWriter* NewFixedClockWriter(std::vector<uint8_t>* out) {
  qv::img::PrintDataWriter* w = qv::img::CreatePrintDataWriter(out, &AppendToBytes, 0, 0, 0);
  w->clock = FixedWriterClock;
  return w;
}

// The sample one-layer job: colour ink, one copy, resolution code 3, the
// 14x16 platen (8400 x 9600).
inline qv::img::RecordSettings SampleJobSettings(const std::string& jobName) {
  qv::img::RecordSettings s;
  s.iInk = 0;
  s.iCopies = 1;
  s.iResolutionX = s.iResolutionY = 3;
  s.platenWidth = 8400;
  s.platenHeight = 9600;
  s.platenName = "14x16";
  s.jobName = jobName;
  return s;
}

inline constexpr qv::img::LayerDesc kSampleColourLayer{1, -1, -1, 0, 1, 0};

}  // namespace qvtest
