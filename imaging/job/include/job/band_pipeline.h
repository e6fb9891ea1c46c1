// The band pipeline of a job: the colour stage (RGB lines to 16-bit ink
// planes, band lines split in thirds over the calling thread and two
// workers), the white-choke stage (a ring of 2e + 1 lines that delays the
// page by e lines, on its own worker) and the halftone stage (packed lines,
// one worker per plane chain), plus the flush of the choke delay at page
// end. The workers live from the pipeline's creation to its release; a band
// is converted within its band call and choked and halftoned while the host
// prepares the next one, and its lines are handed to the writer in the next
// band call (or at the page end), on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/codes.h"
#include "params/param_records.h"
#include "records/plane_line.h"
#include "records/print_mode.h"
#include "stage/cut_white.h"

namespace qv::img {

// Plane chains of the halftone stage: 0..3 the colour planes, 4 white.
inline constexpr int32_t kHalftoneChains = 5;
inline constexpr int32_t kWhiteChain = 4;

// The colour converter, colour tables and halftoner of a job, as the pipeline
// drives them.
//
// Made by the job's EngineFactory inside CreateBandPipeline, on the thread
// that opens the job; owned by the BandPipeline from then on and destroyed
// with it (FreeBandPipeline calls Release after the workers are joined, then
// deletes the object). Every result is 0 or positive for success, or a
// negative code of the library's code table (imaging/codes.h), which the
// pipeline passes on to the band call or the page end unchanged. An
// exception from a band stage (colour, choke, chains, whichever thread runs
// it) is caught there and becomes kErrPipelinePart; one from the page end's
// flush or the CMYK road reaches the library's C boundary. The engines never
// call back into the pipeline, never keep the PlaneLine pointers they are
// given beyond the call, and never write a plane they were not handed.
//
// Threads: calls with different slots or chains run at the same time, calls
// with the same slot or chain never do.
//
// Per member: "Codes" are what it may answer, "Blocks" whether it may wait
// (none waits on anything but its own computation: a wait would hold the
// band call or a worker), "Optional" whether the pipeline does without it.
// Every member is required: the pipeline calls each on its road and has no
// fallback.
class PipelineEngines {
 public:
  virtual ~PipelineEngines() = default;
  // True when converter, tables and halftoner were all made. Asked at
  // creation (false fails it with kErrPipelineConverter) and before each
  // band call, page flush and CMYK line, from the calling thread; false
  // there fails that call without touching the engines. Must not change
  // between Release calls.
  // Codes: none (false as said). Never blocks.
  virtual bool Valid() const = 0;
  // Hands the thread slot's transparent-colour key its input line (3 x width
  // bytes, valid for the call only). Called before every ConvertLine of the
  // same slot, on that slot's thread: slot 0 the calling thread, 1 and 2 the
  // colour workers.
  // Codes: >= 0, or a negative code of the colour part (kErrColor...), which
  // fails the band. Never blocks.
  virtual int32_t SetInputLine(const uint8_t* rgb, int32_t slot) = 0;
  // width pixels of rgb (and mask, null or width bytes) into planes at pixel
  // x; same threads as SetInputLine. The pipeline owns planes and sets its
  // blank and pending flags; the engine fills the 16-bit planes.
  // Codes: as SetInputLine. Never blocks.
  virtual int32_t ConvertLine(const uint8_t* rgb, const uint8_t* mask, int32_t width, PlaneLine* planes, int32_t x,
                              int32_t simpleConversion, int32_t slot) = 0;
  // count CMYK pixels into planes (cleared by the caller) at pixel x. Only
  // the CMYK-file road calls it, on the calling thread, while no worker runs
  // a band.
  // Codes: as SetInputLine; the CMYK road's call fails with it.
  virtual int32_t ConvertCmykLine(const uint8_t* cmyk, PlaneLine* planes, int32_t count, int32_t x) = 0;
  // One plane chain of a line (`HalftoneChain`); each chain gets its lines in
  // page order from one thread, its own chain worker. output is the chain's
  // plane of the slot's halftoned lines; the chain writes only that plane.
  // Codes: >= 0, or a negative code of the halftone part, which fails the
  // band collected next. Never blocks.
  virtual int32_t HalftoneChainLine(int32_t chain, PlaneLine* input, PlaneLine* output, int32_t lineIndex) = 0;
  // Every plane at once; a blank line resets the engine (once per run).
  // Called on the calling thread only after every band was collected (the
  // page end's choke flush) or on the CMYK road, so never beside
  // HalftoneChainLine.
  // Codes: as HalftoneChainLine; the page end or CMYK line fails with it.
  virtual int32_t HalftoneAll(PlaneLine* input, PlaneLine* output, int32_t lineIndex) = 0;
  // Frees the halftoner, converter and tables: the halftoner's code when
  // negative, else the converter's, else 0. Called once by FreeBandPipeline
  // after the workers are joined; it must also be safe to call again (an
  // implementation may call it from its destructor), and Valid is false
  // after it.
  // Codes: as said; FreeBandPipeline answers it. Never blocks.
  virtual int32_t Release() = 0;
};

struct PipelineSetup {
  const ImgProcessParam* param = nullptr;
  const PrintAreaParam* area = nullptr;
  int32_t width = 0;          // page width w
  int32_t pipelineWidth = 0;  // w, doubled for CMYK input at resolution code 3
  int32_t bytesPerLine = 0;   // B
  int32_t greyMode = 0;
  const LayerPlan* plan = nullptr;
  // Asked before each worker thread starts (0, 1 colour, 2 choke, 3.. the
  // plane chains); false fails the start as a refused thread would. Null:
  // every start is tried.
  std::function<bool(int32_t worker)> workerStart;
};

// Makes the engines of a job; *code receives 0 or the first failure. The job
// set-up uses the colour and halftone libraries; tests may pass their own.
using EngineFactory = std::function<std::unique_ptr<PipelineEngines>(const PipelineSetup&, int32_t* code)>;
std::unique_ptr<PipelineEngines> CreateLibraryEngines(const PipelineSetup& setup, int32_t* code);

class BandSchedule;

struct BandPipeline {
  BandPipeline();
  ~BandPipeline();
  std::unique_ptr<PipelineEngines> engines;
  std::unique_ptr<CutWhite> cutWhite;
  int32_t ringSize = 1;
  int32_t ringPos = 0;
  int32_t ringOut = 0;
  PlaneBandHolder ring;
  PlaneBandHolder halftonedLine;
  int32_t width = 0;
  int32_t pipelineWidth = 0;
  int32_t planeOffset = 0;
  int32_t bytesPerLine = 0;
  int32_t halftoneLine = 0;
  int32_t flushRemaining = -1;
  int32_t greyMode = 0;
  int32_t colourOn = 0;
  int32_t whiteOn = 0;
  int32_t planes = 4;                 // 16-bit planes: 5 with white
  int32_t halftonePlanes = 4;         // 8-bit planes of a halftoned line
  int32_t doubled = 0;                // iResolutionY 3: every line halftoned twice
  std::vector<uint8_t> greyLines[3];  // per colour-stage slot, grey mode only
  // Per colour-stage slot: the planes an all-white RGB line without a mask
  // converts to, once the slot has converted one (with `whiteSimple`'s flag).
  PlaneBandHolder whiteLines;
  int32_t whiteSimple[3] = {-1, -1, -1};
  std::unique_ptr<BandSchedule> schedule;  // the workers, band slots and queues
};

// Choke depth e of the records: the larger of iChoke (@44) and iNonBleedRate
// (@120) when white is on, else 0.
int32_t ChokeDepth(const ImgProcessParam& param);

// All-bits-set on failure with *code set (a null engine factory uses the
// library engines).
BandPipeline* CreateBandPipeline(const PipelineSetup& setup, const EngineFactory& factory, int32_t* code);
int32_t FreeBandPipeline(BandPipeline* pipeline);

// Hands a halftoned line to the layer writers; a negative result stops.
using LineWriter = std::function<int32_t(PlaneLine*)>;

// One band: rgb holds n packed lines of 3w bytes, or is null (blank lines);
// mask n lines of w bytes or null. The caller's band is never written and is
// not read after the call. The band is converted, queued for the choke and
// the plane chains, and the band queued before it is collected: its lines
// that are not pending go to `write` in page order. A failure of the colour
// stage, of a worker on the collected band, or of `write` is returned.
int32_t RunBand(BandPipeline* p, const uint8_t* rgb, const uint8_t* mask, int32_t n, int32_t simpleConversion,
                const LineWriter& write);
// Collects every queued band (the page end does this before the flush).
int32_t CollectBands(BandPipeline* p, const LineWriter& write);

// Emits the e delayed lines at page end: each is choked, halftoned (twice
// when doubled) into the halftoned line and handed to writeLine.
int32_t FlushChokeLines(BandPipeline* p, const std::function<int32_t(PlaneLine*)>& writeLine);

}  // namespace qv::img
