// Band pipeline stages. Threads are started and joined inside each stage
// call; the join is the only synchronisation, so every byte a part writes
// (its output lines in the colour stage, its planes in the halftone stage)
// belongs to that part alone. Flags shared by the halftone parts are set by
// the calling thread before the workers start.
#include "job/band_pipeline.h"

#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "records/writer.h"

namespace qv::img {
namespace {

bool Valid(const BandPipeline* p) { return IsValidHandle(p) && p->engines && p->engines->Valid(); }

// Runs `part` on a new thread; false when the thread cannot be started.
bool Start(std::thread& t, const std::function<void()>& part) {
  try {
    t = std::thread(part);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void Join(std::thread& t) {
  if (t.joinable()) t.join();
}

// Runs one part of a stage; an exception from an engine must not end the
// process from a worker thread.
template <typename F>
int32_t Guarded(F&& part) {
  try {
    return part();
  } catch (...) {
    return kErrPipelinePart;
  }
}

int32_t ColourLines(BandPipeline* p, const uint8_t* rgb, const uint8_t* mask, int32_t from, int32_t to, PlaneLine* out,
                    int32_t simple, int32_t slot) {
  const size_t w = static_cast<size_t>(p->width);
  int32_t rc = 0;
  for (int32_t y = from; y < to; ++y) {
    const uint8_t* line = rgb + static_cast<size_t>(y) * w * 3;
    const uint8_t* maskLine = mask ? mask + static_cast<size_t>(y) * w : nullptr;
    rc = p->engines->SetInputLine(line, slot);
    if (rc < 0) return rc;
    if (p->greyMode) {
      uint8_t* grey = p->greyLines[slot].data();
      for (size_t x = 0; x < w; ++x) {
        const uint8_t g = static_cast<uint8_t>((3u * line[3 * x] + 6u * line[3 * x + 1] + line[3 * x + 2]) / 10u);
        grey[3 * x] = grey[3 * x + 1] = grey[3 * x + 2] = g;
      }
      line = grey;
    }
    out[y].blank = 0;
    out[y].pending = 0;
    rc = p->engines->ConvertLine(line, maskLine, p->width, &out[y], p->planeOffset, simple, slot);
    if (rc < 0) return rc;
  }
  return rc;
}

}  // namespace

int32_t ChokeDepth(const ImgProcessParam& param) {
  if (param.white.bWhite == 0) return 0;
  const int32_t e = std::max(param.white.iChoke2, param.white.iNonBleedRate2);
  return e > 0 ? e : 0;
}

BandPipeline* CreateBandPipeline(const PipelineSetup& s, const EngineFactory& factory, int32_t* code) {
  *code = 0;
  auto* p = new (std::nothrow) BandPipeline;
  if (p == nullptr) {
    *code = kErrPipelineRing;
    return InvalidHandle<BandPipeline>();
  }
  const ImgProcessParam& param = *s.param;
  p->width = s.width;
  p->pipelineWidth = s.pipelineWidth;
  p->bytesPerLine = s.bytesPerLine;
  p->greyMode = s.greyMode;
  p->engines = factory ? factory(s, code) : CreateLibraryEngines(s, code);
  const bool white = param.white.bWhite != 0;
  p->planes = white ? 5 : 4;
  const int32_t e = ChokeDepth(param);
  if (e > 0) {
    p->ringSize = 2 * e + 1;
    p->ringOut = -(e + 1);
  }
  p->doubled = param.iResolutionY == 3;
  if (*code >= 0) {
    p->ring = PlaneBandHolder(p->ringSize, p->pipelineWidth, p->planes, 1);
    if (!p->ring) *code = kErrPipelineRing;
  }
  if (*code >= 0) {
    p->halftonePlanes = white ? (param.white.reserved12 != 0 ? 8 : 5) : 4;
    p->halftonedLine = PlaneBandHolder(1, p->bytesPerLine, p->halftonePlanes, 0);
    if (!p->halftonedLine) *code = kErrPipelineLine;
  }
  if (*code >= 0) {
    try {
      p->cutWhite = CreateCutWhite(param.white, p->pipelineWidth);
    } catch (const std::exception&) {
      p->cutWhite.reset();
    }
    if (!p->cutWhite) *code = kErrPipelineLine;
  }
  p->colourOn = s.area->iInk != 1;
  p->whiteOn = white;
  if (*code >= 0 && p->greyMode) {
    try {
      for (auto& g : p->greyLines) g.assign(static_cast<size_t>(p->width) * 3, 0);
    } catch (const std::bad_alloc&) {
      *code = kErrPipelineLine;
    }
  }
  if (*code < 0 || !p->engines || !p->engines->Valid()) {
    if (*code >= 0) *code = kErrPipelineConverter;
    FreeBandPipeline(p);
    return InvalidHandle<BandPipeline>();
  }
  return p;
}

int32_t FreeBandPipeline(BandPipeline* p) {
  if (!IsValidHandle(p)) return kErrPipelineFree;
  const int32_t rc = p->engines ? p->engines->Release() : 0;
  delete p;
  return rc < 0 ? rc : 0;
}

int32_t ColourStage(BandPipeline* p, const uint8_t* rgb, const uint8_t* mask, int32_t n, PlaneLine* out,
                    int32_t simple) {
  if (!Valid(p)) return kErrPipelineInvalid;
  if (rgb == nullptr) {
    for (int32_t y = 0; y < n; ++y) {
      out[y].blank = 1;
      out[y].pending = 0;
    }
    return 0;
  }
  const int32_t t1 = n / 3, t2 = 2 * n / 3;
  int32_t rc1 = 0, rc2 = 0;
  std::thread w1, w2;
  bool started1 = true, started2 = true;
  if (t2 < n)
    started1 = Start(w1, [&] { rc1 = Guarded([&] { return ColourLines(p, rgb, mask, t2, n, out, simple, 2); }); });
  if (started1 && t1 < t2)
    started2 = Start(w2, [&] { rc2 = Guarded([&] { return ColourLines(p, rgb, mask, t1, t2, out, simple, 1); }); });
  int32_t rc0 = 0;
  if (started1 && started2) rc0 = Guarded([&] { return ColourLines(p, rgb, mask, 0, t1, out, simple, 0); });
  Join(w1);
  Join(w2);
  if (!started1 || !started2) return kErrPipelineThread;
  if (rc0 < 0) return rc0;
  if (rc2 < 0) return rc2;
  if (rc1 < 0) return rc1;
  return rc0;
}

int32_t WhiteChokeStage(BandPipeline* p, PlaneLine* in, PlaneLine* out, int32_t n) {
  if (!Valid(p)) return kErrPipelineInvalid;
  int32_t rc = 0;
  for (int32_t i = 0; i < n; ++i) {
    PlaneLine& slot = p->ring[p->ringPos];
    if (in[i].blank) {
      slot.blank = 1;
      p->cutWhite->AddLine(nullptr);
    } else {
      rc = CopyPlaneLine(&slot, &in[i]);
      if (rc < 0) return rc;
      slot.blank = 0;
      p->cutWhite->AddLine(&slot);
    }
    if (++p->ringPos == p->ringSize) p->ringPos = 0;
    if (++p->ringOut == p->ringSize) p->ringOut = 0;
    if (p->ringOut < 0) {
      out[i].blank = 1;
      out[i].pending = 1;
    } else {
      PlaneLine& ready = p->ring[p->ringOut];
      if (!ready.blank) p->cutWhite->ChokeLine(&ready);
      rc = CopyPlaneLine(&out[i], &ready);
      out[i].pending = 0;
      if (rc < 0) return rc;
    }
  }
  return rc;
}

namespace {

// One part of the halftone stage: one plane group over every line.
int32_t HalftoneGroupLines(BandPipeline* p, int32_t group, PlaneLine* in, PlaneLine* out, int32_t n, int32_t c0,
                           int32_t copies) {
  int32_t c = c0;
  for (int32_t j = 0; j < n; ++j) {
    if (in[j].blank) continue;
    for (int32_t k = 0; k < copies; ++k) {
      const int32_t rc = p->engines->HalftoneGroupLine(group, &in[j], &out[copies * j + k], c++);
      if (rc < 0) return rc;
    }
  }
  return 0;
}

int32_t HalftoneStageImpl(BandPipeline* p, PlaneLine* in, PlaneLine* out, int32_t n, int32_t copies) {
  if (!Valid(p)) return kErrPipelineInvalid;
  const int32_t c0 = p->halftoneLine;
  int32_t halftoned = 0;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = 0; k < copies; ++k) {
      out[copies * j + k].pending = in[j].pending;
      out[copies * j + k].blank = in[j].blank;
    }
    if (!in[j].blank) halftoned += copies;
  }
  int32_t rc1 = 0, rc2 = 0, rc0 = 0;
  std::thread w1, w2;
  bool started = true;
  if (p->colourOn) {
    started = Start(
        w1, [&] { rc1 = Guarded([&] { return HalftoneGroupLines(p, kGroupColour01, in, out, n, c0, copies); }); });
    if (started)
      started = Start(
          w2, [&] { rc2 = Guarded([&] { return HalftoneGroupLines(p, kGroupColour23, in, out, n, c0, copies); }); });
  }
  if (started && p->whiteOn) rc0 = Guarded([&] { return HalftoneGroupLines(p, kGroupWhite, in, out, n, c0, copies); });
  Join(w1);
  Join(w2);
  if (!started) return kErrPipelineThread;
  if (rc0 < 0) return rc0;
  if (rc1 < 0) return rc1;
  if (rc2 < 0) return rc2;
  p->halftoneLine = c0 + halftoned;
  return 0;
}

}  // namespace

int32_t HalftoneStage(BandPipeline* p, PlaneLine* in, PlaneLine* out, int32_t n) {
  return HalftoneStageImpl(p, in, out, n, 1);
}

int32_t HalftoneStageDoubled(BandPipeline* p, PlaneLine* in, PlaneLine* out, int32_t n) {
  return HalftoneStageImpl(p, in, out, n, 2);
}

int32_t FlushChokeLines(BandPipeline* p, const std::function<int32_t(PlaneLine*)>& writeLine) {
  if (!Valid(p)) return kErrFlushInvalid;
  const int32_t e = (p->ringSize - 1) / 2;
  p->flushRemaining = e;
  if (e == 0) return 0;
  const int32_t copies = p->doubled ? 2 : 1;
  for (;;) {
    if (!Valid(p)) return kErrFlushBroken;
    if (p->flushRemaining <= 0) return kErrFlushExhausted;
    p->cutWhite->AddLine(nullptr);
    if (++p->ringOut == p->ringSize) p->ringOut = 0;
    if (p->ringOut < 0) continue;
    PlaneLine& ready = p->ring[p->ringOut];
    if (!ready.blank) p->cutWhite->ChokeLine(&ready);
    const bool last = --p->flushRemaining == 0;
    for (int32_t k = 0; k < copies; ++k) {
      PlaneLine* line = &p->halftonedLine[0];
      // Every flushed line takes a line number, a blank one too (unlike the
      // band stages, which count only the lines they halftone).
      int32_t rc = p->engines->HalftoneAll(&ready, line, p->halftoneLine++);
      if (rc < 0) return rc;
      line->pending = 0;
      rc = writeLine(line);
      if (rc < 0) return rc;
    }
    if (last) return 0;
  }
}

}  // namespace qv::img
