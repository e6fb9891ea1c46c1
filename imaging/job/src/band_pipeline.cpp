// Band pipeline: the workers and the band schedule.
//
// Threads, all started at creation and joined at release:
//   colour workers 1 and 2   the last and middle third of each band's lines
//                            (the calling thread converts the first third);
//   the choke worker         every line in page order through the ring and
//                            the white choke, in place in the band slot;
//   one worker per chain     its plane of every choked line, in page order.
// Two band slots: while the choke and the chains work through band k, the
// calling thread converts band k + 1 into the other slot; band k is
// collected (its lines written) in the band call of k + 1 or at page end.
// One mutex guards the slots' counters; the lines of a slot are written by
// the colour stage before the slot is queued, by the choke before it counts
// a line as choked, and by each chain in its own plane only, so every hand-
// over goes through the mutex.
#include "job/band_pipeline.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "records/writer.h"

namespace qv::img {

namespace {

constexpr int32_t kColourWorkers = 2;
constexpr int32_t kChokeWorker = 2;  // worker number; chains follow it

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

// Names the worker for debuggers and profilers ("qv-colour1", "qv-choke",
// "qv-chain0".."qv-chain4").
void NameThread(const char* role, int32_t number) {
  char name[16];
  if (number >= 0)
    std::snprintf(name, sizeof name, "qv-%s%d", role, number);
  else
    std::snprintf(name, sizeof name, "qv-%s", role);
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

struct BandSlot {
  PlaneBandHolder lines;      // the colour stage's lines, choked in place
  PlaneBandHolder halftoned;  // copies x n packed lines
  int32_t capacity = 0;
  // Guarded by the schedule's mutex.
  uint64_t band = 0;  // number of the band it holds (from 1), 0 when free
  int32_t n = 0;
  int32_t choked = 0;
  int32_t chokeRc = 0;
  int32_t done[kHalftoneChains] = {};
  int32_t rc[kHalftoneChains] = {};
};

class BandSchedule {
 public:
  std::mutex m;
  std::condition_variable work;    // the choke and the chains wait here for bands and lines
  std::condition_variable colour;  // the colour workers wait here for a band to convert
  std::condition_variable ready;   // the calling thread waits here
  bool stop = false;
  BandSlot slots[2];
  uint64_t queued = 0;     // last band queued
  uint64_t collected = 0;  // last band collected
  // The colour task of the current band.
  uint64_t colourTask = 0;
  int32_t colourBusy = 0;
  int32_t colourRc[3] = {};
  const uint8_t* rgb = nullptr;
  const uint8_t* mask = nullptr;
  int32_t colourLines = 0;
  PlaneLine* colourOut = nullptr;
  int32_t simple = 0;
  bool chains[kHalftoneChains] = {};
  std::vector<std::thread> threads;

  BandSlot& SlotOf(uint64_t band) { return slots[band & 1]; }
};

BandPipeline::BandPipeline() = default;
BandPipeline::~BandPipeline() = default;

namespace {

bool Valid(const BandPipeline* p) { return IsValidHandle(p) && p->engines && p->engines->Valid() && p->schedule; }

bool AllWhite(const uint8_t* line, size_t bytes) {
  uint8_t all = 0xFF;
  for (size_t i = 0; i < bytes; ++i) all &= line[i];
  return all == 0xFF;
}

void CopyPlanes(PlaneLine* to, const PlaneLine& from) {
  for (int32_t k = 0; k < from.planeCount; ++k)
    std::memcpy(to->wordPlanes[k], from.wordPlanes[k], sizeof(uint16_t) * static_cast<size_t>(from.width));
}

int32_t ColourLines(BandPipeline* p, const uint8_t* rgb, const uint8_t* mask, int32_t from, int32_t to, PlaneLine* out,
                    int32_t simple, int32_t slot) {
  const size_t w = static_cast<size_t>(p->width);
  int32_t rc = 0;
  for (int32_t y = from; y < to; ++y) {
    const uint8_t* line = rgb + static_cast<size_t>(y) * w * 3;
    const uint8_t* maskLine = mask ? mask + static_cast<size_t>(y) * w : nullptr;
    // An all-white line (the garment's margins) converts to the same planes
    // every time: the slot keeps the first one's and copies it.
    const bool white = maskLine == nullptr && p->whiteLines && AllWhite(line, 3 * w);
    if (white && p->whiteSimple[slot] == simple) {
      out[y].blank = 0;
      out[y].pending = 0;
      CopyPlanes(&out[y], p->whiteLines[slot]);
      continue;
    }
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
    if (white) {
      CopyPlanes(&p->whiteLines[slot], out[y]);
      p->whiteSimple[slot] = simple;
    }
  }
  return rc;
}

// The lines of colour slot 1 (the middle third) or 2 (the last third).
void ColourShare(int32_t n, int32_t slot, int32_t* from, int32_t* to) {
  const int32_t t1 = n / 3, t2 = 2 * n / 3;
  *from = slot == 0 ? 0 : (slot == 1 ? t1 : t2);
  *to = slot == 0 ? t1 : (slot == 1 ? t2 : n);
}

void ColourWorker(BandPipeline* p, int32_t slot) {
  NameThread("colour", slot);
  BandSchedule& s = *p->schedule;
  uint64_t seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(s.m);
    s.colour.wait(lock, [&] { return s.stop || s.colourTask != seen; });
    if (s.stop) return;
    seen = s.colourTask;
    const uint8_t* rgb = s.rgb;
    const uint8_t* mask = s.mask;
    PlaneLine* out = s.colourOut;
    const int32_t n = s.colourLines, simple = s.simple;
    lock.unlock();
    int32_t from, to;
    ColourShare(n, slot, &from, &to);
    const int32_t rc = Guarded([&] { return ColourLines(p, rgb, mask, from, to, out, simple, slot); });
    lock.lock();
    s.colourRc[slot] = rc;
    if (--s.colourBusy == 0) s.ready.notify_all();
  }
}

// One line through the ring and the choke, in place: the line that leaves
// the ring (e lines earlier, choked) replaces it, or a pending blank line
// while the ring fills.
int32_t ChokeOneLine(BandPipeline* p, PlaneLine& line) {
  PlaneLine& slot = p->ring[p->ringPos];
  int32_t rc = 0;
  if (line.blank) {
    slot.blank = 1;
    p->cutWhite->AddLine(nullptr);
  } else {
    rc = CopyPlaneLine(&slot, &line);
    if (rc < 0) return rc;
    slot.blank = 0;
    p->cutWhite->AddLine(&slot);
  }
  if (++p->ringPos == p->ringSize) p->ringPos = 0;
  if (++p->ringOut == p->ringSize) p->ringOut = 0;
  if (p->ringOut < 0) {
    line.blank = 1;
    line.pending = 1;
    return 0;
  }
  PlaneLine& out = p->ring[p->ringOut];
  if (!out.blank) p->cutWhite->ChokeLine(&out);
  rc = CopyPlaneLine(&line, &out);
  line.pending = 0;
  return rc;
}

// A worker's life: every band in queue order, `work`(slot, lines) as each
// is queued, until the workers stop.
template <typename Work>
void EveryBand(BandSchedule& s, Work&& work) {
  for (uint64_t band = 1;; ++band) {
    BandSlot& b = s.SlotOf(band);
    int32_t n;
    {
      std::unique_lock<std::mutex> lock(s.m);
      s.work.wait(lock, [&] { return s.stop || b.band == band; });
      if (s.stop) return;
      n = b.n;
    }
    if (!work(b, n)) return;
  }
}

void ChokeWorker(BandPipeline* p) {
  NameThread("choke", -1);
  BandSchedule& s = *p->schedule;
  const int32_t copies = p->doubled ? 2 : 1;
  EveryBand(s, [&](BandSlot& b, int32_t n) {
    PlaneLine* lines = b.lines.get();
    PlaneLine* out = b.halftoned.get();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t rc = Guarded([&] { return ChokeOneLine(p, lines[i]); });
      for (int32_t k = 0; k < copies; ++k) {
        out[copies * i + k].pending = lines[i].pending;
        out[copies * i + k].blank = lines[i].blank;
      }
      std::lock_guard<std::mutex> lock(s.m);
      b.choked = i + 1;
      if (rc < 0) {
        b.chokeRc = rc;
        b.choked = n;
      }
      s.work.notify_all();
      if (b.choked == n) s.ready.notify_all();
      if (rc < 0) break;
    }
    return true;
  });
}

void ChainWorker(BandPipeline* p, int32_t chain) {
  NameThread("chain", chain);
  BandSchedule& s = *p->schedule;
  const int32_t copies = p->doubled ? 2 : 1;
  int32_t lineNumber = 0;  // lines this chain has halftoned on the page
  int32_t failure = 0;     // a chain that failed does no more work
  EveryBand(s, [&](BandSlot& b, int32_t n) {
    PlaneLine* lines = b.lines.get();
    PlaneLine* out = b.halftoned.get();
    int32_t j = 0;
    while (j < n && failure == 0) {
      int32_t available;
      {
        std::unique_lock<std::mutex> lock(s.m);
        s.work.wait(lock, [&] { return s.stop || b.choked > j; });
        if (s.stop) return false;
        if (b.chokeRc < 0) break;
        available = b.choked;
      }
      for (; j < available && failure == 0; ++j) {
        if (lines[j].blank) continue;
        for (int32_t k = 0; k < copies && failure == 0; ++k) {
          const int32_t rc = Guarded(
              [&] { return p->engines->HalftoneChainLine(chain, &lines[j], &out[copies * j + k], lineNumber); });
          ++lineNumber;
          if (rc < 0) failure = rc;
        }
      }
    }
    std::lock_guard<std::mutex> lock(s.m);
    b.done[chain] = n;
    b.rc[chain] = failure;
    s.ready.notify_all();
    return true;
  });
}

void StopWorkers(BandPipeline* p) {
  BandSchedule& s = *p->schedule;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.stop = true;
  }
  s.work.notify_all();
  s.colour.notify_all();
  s.ready.notify_all();
  for (auto& t : s.threads)
    if (t.joinable()) t.join();
  s.threads.clear();
}

int32_t StartWorkers(BandPipeline* p, const PipelineSetup& setup) {
  BandSchedule& s = *p->schedule;
  for (int32_t c = 0; c < kHalftoneChains; ++c) s.chains[c] = c == kWhiteChain ? p->whiteOn != 0 : p->colourOn != 0;
  auto start = [&](int32_t worker, auto&& body) {
    if (setup.workerStart && !setup.workerStart(worker)) return false;
    try {
      s.threads.emplace_back(body);
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  bool ok = true;
  for (int32_t slot = 1; slot <= kColourWorkers && ok; ++slot)
    ok = start(slot - 1, [p, slot] { ColourWorker(p, slot); });
  if (ok) ok = start(kChokeWorker, [p] { ChokeWorker(p); });
  for (int32_t c = 0; c < kHalftoneChains && ok; ++c)
    if (s.chains[c]) ok = start(kChokeWorker + 1 + c, [p, c] { ChainWorker(p, c); });
  if (ok) return 0;
  StopWorkers(p);
  return kErrPipelineThread;
}

// Makes slot buffers for n lines; the slot is free.
int32_t EnsureSlot(BandPipeline* p, BandSlot& b, int32_t n) {
  if (b.capacity >= n) return 0;
  b.capacity = 0;
  b.lines.reset();
  b.halftoned.reset();
  b.lines = PlaneBandHolder(n, p->width, p->planes, 1);
  b.halftoned = PlaneBandHolder((p->doubled ? 2 : 1) * n, p->bytesPerLine, p->halftonePlanes, 0);
  if (!b.lines || !b.halftoned) {
    b.lines.reset();
    b.halftoned.reset();
    return kErrPipelineRing;
  }
  b.capacity = n;
  return 0;
}

int32_t ColourStage(BandPipeline* p, const uint8_t* rgb, const uint8_t* mask, int32_t n, PlaneLine* out,
                    int32_t simple) {
  if (rgb == nullptr) {
    for (int32_t y = 0; y < n; ++y) {
      out[y].blank = 1;
      out[y].pending = 0;
    }
    return 0;
  }
  BandSchedule& s = *p->schedule;
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.rgb = rgb;
    s.mask = mask;
    s.colourLines = n;
    s.colourOut = out;
    s.simple = simple;
    s.colourRc[1] = s.colourRc[2] = 0;
    s.colourBusy = kColourWorkers;
    ++s.colourTask;
  }
  s.colour.notify_all();
  int32_t from, to;
  ColourShare(n, 0, &from, &to);
  const int32_t rc0 = Guarded([&] { return ColourLines(p, rgb, mask, from, to, out, simple, 0); });
  std::unique_lock<std::mutex> lock(s.m);
  s.ready.wait(lock, [&] { return s.colourBusy == 0 || s.stop; });
  if (s.colourBusy != 0) return kErrPipelineThread;
  if (rc0 < 0) return rc0;
  if (s.colourRc[2] < 0) return s.colourRc[2];
  if (s.colourRc[1] < 0) return s.colourRc[1];
  return rc0;
}

// Waits for band `band` to be choked and halftoned, then writes its lines.
int32_t Collect(BandPipeline* p, uint64_t band, const LineWriter& write) {
  BandSchedule& s = *p->schedule;
  BandSlot& b = s.SlotOf(band);
  int32_t rc = 0;
  {
    std::unique_lock<std::mutex> lock(s.m);
    s.ready.wait(lock, [&] {
      if (s.stop) return true;
      if (b.choked < b.n) return false;
      for (int32_t c = 0; c < kHalftoneChains; ++c)
        if (s.chains[c] && b.done[c] < b.n) return false;
      return true;
    });
    s.collected = band;
    if (s.stop) return kErrPipelineInvalid;
    // The choke first, then white, then the colour chains.
    rc = b.chokeRc;
    if (rc >= 0 && s.chains[kWhiteChain]) rc = b.rc[kWhiteChain];
    for (int32_t c = 0; c < kWhiteChain && rc >= 0; ++c)
      if (s.chains[c]) rc = b.rc[c];
  }
  const int32_t copies = p->doubled ? 2 : 1;
  if (rc >= 0) {
    int32_t halftoned = 0;
    for (int32_t j = 0; j < b.n; ++j)
      if (!b.lines[j].blank) halftoned += copies;
    p->halftoneLine += halftoned;
    for (int32_t i = 0; i < copies * b.n && rc >= 0; ++i) {
      PlaneLine* line = &b.halftoned[i];
      if (!line->pending) rc = write(line);
    }
  }
  std::lock_guard<std::mutex> lock(s.m);
  b.band = 0;
  return rc < 0 ? rc : 0;
}

}  // namespace

int32_t ChokeDepth(const ImgProcessParam& param) {
  if (param.white.bWhite == 0) return 0;
  const int32_t e = std::max(param.white.iChoke2, param.white.iNonBleedRate2);
  return e > 0 ? e : 0;
}

BandPipeline* CreateBandPipeline(const PipelineSetup& s, const EngineFactory& factory, int32_t* code) {
  *code = 0;
  BandPipeline* p = nullptr;
  try {
    p = new BandPipeline;
    p->schedule = std::make_unique<BandSchedule>();
  } catch (const std::bad_alloc&) {
    delete p;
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
  if (*code >= 0) {
    p->whiteLines = PlaneBandHolder(3, p->width, p->planes, 1);
    if (!p->whiteLines) *code = kErrPipelineLine;
  }
  if (*code >= 0 && (!p->engines || !p->engines->Valid())) *code = kErrPipelineConverter;
  if (*code >= 0) *code = StartWorkers(p, s);
  if (*code < 0) {
    FreeBandPipeline(p);
    return InvalidHandle<BandPipeline>();
  }
  return p;
}

int32_t FreeBandPipeline(BandPipeline* p) {
  if (!IsValidHandle(p)) return kErrPipelineFree;
  if (p->schedule) StopWorkers(p);
  const int32_t rc = p->engines ? p->engines->Release() : 0;
  delete p;
  return rc < 0 ? rc : 0;
}

int32_t RunBand(BandPipeline* p, const uint8_t* rgb, const uint8_t* mask, int32_t n, int32_t simple,
                const LineWriter& write) {
  if (!Valid(p)) return kErrPipelineInvalid;
  BandSchedule& s = *p->schedule;
  const uint64_t band = s.queued + 1;
  BandSlot& b = s.SlotOf(band);
  int32_t rc = EnsureSlot(p, b, n);
  if (rc >= 0) rc = ColourStage(p, rgb, mask, n, b.lines.get(), simple);
  if (rc < 0) return rc;
  {
    std::lock_guard<std::mutex> lock(s.m);
    b.n = n;
    b.choked = 0;
    b.chokeRc = 0;
    for (int32_t c = 0; c < kHalftoneChains; ++c) b.done[c] = b.rc[c] = 0;
    b.band = band;
    s.queued = band;
  }
  s.work.notify_all();
  if (s.collected + 1 < band) return Collect(p, band - 1, write);
  return 0;
}

int32_t CollectBands(BandPipeline* p, const LineWriter& write) {
  if (!Valid(p)) return kErrPipelineInvalid;
  BandSchedule& s = *p->schedule;
  int32_t rc = 0;
  while (rc >= 0 && s.collected < s.queued) rc = Collect(p, s.collected + 1, write);
  return rc;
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
