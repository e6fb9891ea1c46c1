// The job: set-up of the writers, pipeline and preview at open, the band
// calls, the end of the page (flush, blank-layer fallback, graphics ends,
// finish calls, index, dot counts, preview) and the close (end record and
// padding). Every object pointer in the job follows the handle rule: null or
// all-bits-set means missing or failed.
#include "job/img_process_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "halftone/halftoner.h"
#include "job/image_json.h"
#include "params/job_settings.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "job/param_adapters.h"
#include "records/stream_format.h"

namespace qv::img {
namespace {

int32_t ReadBandHeader(const void* header, int32_t* width, int32_t* height) {
  if (header == nullptr) return kErrBandHeader;
  std::memcpy(width, static_cast<const uint8_t*>(header) + 4, 4);
  std::memcpy(height, static_cast<const uint8_t*>(header) + 8, 4);
  return 0;
}

int32_t WriteLineToLayers(ImgProcessJob* job, PlaneLine* line, int32_t colourAsWhite) {
  for (int32_t i = 0; i < job->layerCount; ++i) {
    const int32_t rc = WriteLayerLine(job->layerWriters[i], line, colourAsWhite);
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t WritePreview(ImgProcessJob* job) {
  int32_t bytes = 0;
  const int32_t rc = WritePreviewRecord(job->streamWriters[0], job->preview.get(), &bytes);
  job->previewBytes = bytes;
  return rc;
}

// All 25200 page lines from the CMYK file, through layer writer 0. A file
// that is not named, does not open or fails while read fails the open (-45):
// answering 0 would report a job as printed whose page came out blank.
int32_t RunCmykInput(ImgProcessJob* job) {
  const ImgProcessParam& p = job->param;
  BandPipeline* pl = job->pipeline;
  job->cmykInput = true;
  if (!IsValidHandle(pl)) return kErrCmykPipeline;
  // The centring offset must not be negative.
  if (p.iWidthCMYK < 1 || p.iWidthCMYK > pl->pipelineWidth || p.iHeightCMYK < 0) return kErrCmykSize;
  const size_t L = static_cast<size_t>(p.iWidthCMYK) * (p.white.bWhite ? 5 : 4);
  try {
    job->cmykLine.assign(L, 0);
  } catch (const std::bad_alloc&) {
    return kErrCmykFile;
  }
  if (p.cCMYKFilePath[0] == '\0') return kErrCmykFile;
  // Through the file door: only a regular file, never waited on.
  std::FILE* f = platform::OpenRegularFile(platform::PathFromAnsiField(p.cCMYKFilePath, sizeof p.cCMYKFilePath), "rb");
  if (f == nullptr) return kErrCmykFile;
  constexpr int32_t kCmykPageLines = 25200;
  bool fileEnded = false;
  int32_t rc = 0;
  for (int32_t i = 0; i < kCmykPageLines && rc >= 0; ++i) {
    // Lines the file does not hold (a short file) are blank.
    bool data = i < p.iHeightCMYK && !fileEnded;
    if (data && std::fread(job->cmykLine.data(), 1, L, f) != L) {
      // A read error (a directory opens here and fails on reading) is no
      // short file: the page would come out blank and be taken as printed.
      if (std::ferror(f)) {
        rc = kErrCmykFile;
        break;
      }
      fileEnded = true;
      data = false;
    }
    if (!IsValidHandle(pl)) {
      rc = kErrCmykPipeline;
      break;
    }
    if (!pl->engines || !pl->engines->Valid()) {
      rc = kErrCmykConverter;
      break;
    }
    PlaneLine& ringLine = pl->ring[0];
    if (data) {
      for (int32_t k = 0; k < ringLine.planeCount; ++k)
        std::memset(ringLine.wordPlanes[k], 0, sizeof(uint16_t) * static_cast<size_t>(ringLine.width));
      ringLine.blank = 0;
      rc = pl->engines->ConvertCmykLine(job->cmykLine.data(), &ringLine, p.iWidthCMYK,
                                        (pl->pipelineWidth - p.iWidthCMYK) / 2);
      if (rc < 0) break;
    } else {
      ringLine.blank = 1;
    }
    PlaneLine* out = &pl->halftonedLine[0];
    rc = pl->engines->HalftoneAll(&ringLine, out, i);
    if (rc < 0) break;
    rc = WriteLayerLine(job->layerWriters[0], out, job->area.bColorToWhite);
  }
  std::fclose(f);
  return rc;
}

int32_t SetUp(ImgProcessJob* job, int32_t w, void* user, WriteDataCallback output, const JobOptions& options) {
  ImgProcessParam& p = job->param;
  const PrintAreaParam& a = job->area;
  // A line no platen of the family holds (wider than 14400 pixels of 1/600
  // inch) is refused before anything is sized from it; the pipeline's rows,
  // the choke ring and the band pieces all follow the width.
  if (w < 1 || w > kFamilyPlatenMax) return kErrOpenFailed;
  // A platen no printer of the family takes is refused before the preview and
  // the writers are sized from it.
  if (a.platen.width < 1 || a.platen.width > kFamilyPlatenMax || a.platen.height < 1 ||
      a.platen.height > kFamilyPlatenMax)
    return kErrOpenFailed;
  job->width = w;
  job->bytesPerLine = HalftoneLineBytes(p.BinarizationType, p.iResolutionX, w);

  int32_t n = 0;
  uint8_t totalPasses = 0;
  int32_t rc = LookupPrintMode(p, a, &n, job->plan.layers, &totalPasses);
  if (rc < 0) return rc;
  job->plan.layerCount = n;
  job->plan.totalPasses = totalPasses;
  job->layerCount = n;
  for (int32_t i = 0; i < n; ++i) {
    job->passCounts[i] = job->plan.layers[i].passCount;
    job->whiteFactorIndex[i] = job->plan.layers[i].whiteFactorIndex;
  }

  const int32_t pipelineWidth = (p.bInputCMYK && p.iResolutionX == 3) ? 2 * w : w;

  const bool grey = p.white.bWhite && p.white.iWhiteMode == 3;
  ImgProcessParam pipelineParam = p;
  if (grey) pipelineParam.white.iWhiteMode = 1;
  PipelineSetup setup;
  setup.param = &pipelineParam;
  setup.area = &a;
  setup.width = w;
  setup.pipelineWidth = pipelineWidth;
  setup.bytesPerLine = job->bytesPerLine;
  setup.greyMode = grey ? 1 : 0;
  setup.plan = &job->plan;
  setup.workerStart = options.workerStart;
  job->pipeline = CreateBandPipeline(setup, options.engines, &rc);
  if (rc < 0) return rc;

  const int32_t H = p.bFileOutput == 1 ? 1 : 0;
  job->headerStreams = H;
  job->streamCount = std::min(n + H, kMaxLayers);
  for (int32_t i = 0; i < job->streamCount; ++i) {
    job->streamWriters[i] = CreatePrintDataWriter(user, output, a.iDebugOutput, a.iOptionFlag, i);
    if (IsValidHandle(job->streamWriters[i]) && options.clock) job->streamWriters[i]->clock = options.clock;
  }
  for (int32_t i = 0; i < n && i + H < kMaxLayers; ++i)
    job->layerWriters[i] = CreateLayerWriter(job->plan.layers[i], job->bytesPerLine, p.BinarizationType, a.iCompression,
                                             a.iCompressRatio, p.iColorType, p.iColorSize, job->streamWriters[i + H]);

  if (p.bFileOutput != 0) {
    try {
      job->preview = CreatePagePreview(a, p, w);
    } catch (const std::bad_alloc&) {
      return kErrOpenFailed;
    }
  }
  if (p.iTransLayer == 1) job->layerCount = 0;

  // A job that prints no layer (a transfer-layer file) writes no job header
  // on stream 0: its close writes no end record, and a header alone would
  // leave a job that starts and never ends.
  if (H == 1 && job->layerCount > 0) {
    rc = WriteJobHeader(job->streamWriters[0], job->plan.layers[0], a, p, job->layerCount, totalPasses);
    if (rc < 0) return rc;
  }
  for (int32_t i = 0; i < job->layerCount; ++i) {
    rc = WriteJobHeader(job->streamWriters[i + H], job->plan.layers[i], a, p, job->layerCount, totalPasses);
    if (rc < 0) return rc;
  }
  if (p.bInputCMYK) return RunCmykInput(job);
  return 0;
}

// Grows the RGBA copy and the mask to n lines; they are sized on their own,
// so a job may mix RGB and RGBA bands.
int32_t EnsureBandBuffers(ImgProcessJob* job, int32_t n, bool rgba) {
  const size_t pixels = static_cast<size_t>(job->width) * static_cast<size_t>(n);
  try {
    if ((rgba || job->transMask) && job->mask.size() < pixels) job->mask.assign(pixels, 255);
    if (rgba && job->rgbCopy.size() < 3 * pixels) job->rgbCopy.assign(3 * pixels, 0);
  } catch (const std::bad_alloc&) {
    return kErrPipelineRing;
  }
  return 0;
}

// A failure ends the job: the first code is kept, nothing more is written
// through the host's function, the page end returns 0 at once and the close
// writes no end record.
int32_t Fail(ImgProcessJob* job, int32_t rc) {
  if (rc >= 0) return 0;
  if (!job->failed) job->failure = rc;
  job->failed = 1;
  return rc;
}

// One piece of a band: n lines from page line top. A null band is a blank
// piece (an RGBA one converts zero-filled pixels under a zero mask).
int32_t BandPiece(ImgProcessJob* job, const uint8_t* band, int32_t top, int32_t n, int32_t colourAsWhite,
                  int32_t simple, bool rgba) {
  int32_t rc = EnsureBandBuffers(job, n, rgba);
  const uint8_t* rgb = band;
  const uint8_t* mask = nullptr;
  if (rc == 0 && rgba) {
    const size_t pixels = static_cast<size_t>(job->width) * n;
    if (band == nullptr) {
      std::memset(job->rgbCopy.data(), 0, pixels * 3);
      std::memset(job->mask.data(), 0, pixels);
    } else {
      for (size_t i = 0; i < pixels; ++i) {
        job->rgbCopy[3 * i] = band[4 * i];
        job->rgbCopy[3 * i + 1] = band[4 * i + 1];
        job->rgbCopy[3 * i + 2] = band[4 * i + 2];
        job->mask[i] = band[4 * i + 3];
      }
    }
    rgb = job->rgbCopy.data();
    mask = job->mask.data();
  } else if (rc == 0 && job->transMask) {
    rc = ReadMaskBand(job->transMask, job->width, top, n, job->mask.data());
    mask = job->mask.data();
  }
  // The preview takes the band's alpha or, for an RGB band, the transfer-layer mask.
  if (rc == 0 && job->preview && rgb != nullptr) AccumulatePreviewBand(job->preview.get(), rgb, mask, top, n);
  if (rc == 0)
    rc = RunBand(job->pipeline, rgb, mask, n, simple,
                 [&](PlaneLine* line) { return WriteLineToLayers(job, line, colourAsWhite); });
  return rc;
}

int32_t BandCommon(ImgProcessJob* job, const uint8_t* band, const void* header, int32_t bandTop, int32_t colourAsWhite,
                   int32_t simple, bool rgba) {
  if (!IsValidHandle(job)) return kErrBandInvalid;
  if (job->cmykInput) return 0;
  int32_t bw = 0, n = 0;
  int32_t rc = ReadBandHeader(header, &bw, &n);
  // A band taller than any platen of the family is no band of a page.
  if (rc == 0 && (bw != job->width || n <= 0 || n > kFamilyPlatenMax)) rc = kErrBandHeader;
  if (rc == 0 && job->failed) return job->failure;
  // Memory follows the lines that arrive, not the height a band claims: the
  // band goes through in pieces of at most kBandPieceLines lines, so the band
  // slots, the RGBA copy and the mask never hold more than one piece (a
  // blank band of a whole platen is as cheap as one of a few lines). Every
  // stage works line by line in page order, so the output is the same.
  const size_t lineBytes = static_cast<size_t>(job->width) * (rgba ? 4 : 3);
  for (int32_t done = 0; rc == 0 && done < n; done += kBandPieceLines) {
    const int32_t m = std::min(kBandPieceLines, n - done);
    const uint8_t* piece = band ? band + static_cast<size_t>(done) * lineBytes : nullptr;
    const auto top = static_cast<int32_t>(std::min<int64_t>(int64_t{bandTop} + done, INT32_MAX));
    rc = BandPiece(job, piece, top, m, colourAsWhite, simple, rgba);
  }
  return Fail(job, rc);
}

}  // namespace

ImgProcessJob* OpenImgProcessJob(const PrintAreaParam& area, const ImgProcessParam& param, int32_t width, void* user,
                                 WriteDataCallback output, int32_t* rc, const JobOptions& options) {
  int32_t local = 0;
  if (rc == nullptr) rc = &local;
  auto* job = new (std::nothrow) ImgProcessJob;
  if (job == nullptr) {
    *rc = kErrOpenFailed;
    return InvalidHandle<ImgProcessJob>();
  }
  ImgProcessParam working = param;
  int32_t selected = 0;
  if (working.bUseModelFiles) selected = SelectModelFiles(working, area);
  job->param = working;
  job->area = area;
  try {
    *rc = selected < 0 ? selected : SetUp(job, width, user, output, options);
  } catch (const std::exception&) {
    *rc = kErrOpenFailed;
  }
  if (!IsValidHandle(job->streamWriters[0]) || !IsValidHandle(job->layerWriters[0])) *rc = kErrOpenFailed;
  if (*rc >= 0 && job->param.iTransLayer == 2) {
    const std::string path =
        platform::PathFromAnsiField(job->param.szTransFile, sizeof job->param.szTransFile).string();
    *rc = OpenTransMaskReader(path.c_str(), job->param.white.bWhite, &job->transMask);
  }
  if (*rc >= 0) return job;
  // Nothing more reaches the host, no end record either: the header records
  // already sent must not look like a complete job.
  job->failed = 1;
  CloseImgProcessJob(job);
  return InvalidHandle<ImgProcessJob>();
}

ImgProcessJob* OpenImgProcessJobJson(const char* utf8, int32_t width, void* user, WriteDataCallback output, int32_t* rc,
                                     const JobOptions& options) {
  int32_t local = 0;
  if (rc == nullptr) rc = &local;
  const std::string_view text = utf8 ? std::string_view(utf8) : std::string_view();
  // Text that is not one JSON object opens nothing: the built-in settings
  // are asked for with "{}", never by a text cut short or spoilt.
  JobSettings settings;
  *rc = ReadJobSettingsJson(text, &settings);
  if (*rc != 0) return nullptr;
  *rc = CheckJobSettings(settings, 0);
  if (*rc != 0) return nullptr;
  NormalizeJobSettings(settings);
  PrintAreaParam area = MakePrintAreaParam(settings);
  ImgProcessParam param = MakeImgProcessParam(settings, 0);
  SelectModelFiles(param, area);  // a failure leaves the defaults; the job still opens
  param.bUseModelFiles = 0;
  *rc = ApplyImgProcessJson(text, area, param);
  if (*rc != 0) return nullptr;
  return OpenImgProcessJob(area, param, width, user, output, rc, options);
}

int32_t ProcessBand(ImgProcessJob* job, const uint8_t* band, const void* header, int32_t bandTop, int32_t colourAsWhite,
                    int32_t simple) {
  return BandCommon(job, band, header, bandTop, colourAsWhite, simple, false);
}

int32_t ProcessBandRgba(ImgProcessJob* job, const uint8_t* band, const void* header, int32_t bandTop,
                        int32_t colourAsWhite, int32_t simple) {
  return BandCommon(job, band, header, bandTop, colourAsWhite, simple, true);
}

int32_t EndPage(ImgProcessJob* job, int32_t colourAsWhite) {
  if (!IsValidHandle(job)) return kErrEndPageInvalid;
  if (job->failed) return 0;
  const int32_t n = job->layerCount;
  const int32_t H = job->headerStreams;
  int32_t rc = 0;
  if (!job->cmykInput) {
    const LineWriter write = [&](PlaneLine* line) { return WriteLineToLayers(job, line, colourAsWhite); };
    rc = CollectBands(job->pipeline, write);
    if (rc >= 0) rc = FlushChokeLines(job->pipeline, write);
  }
  if (rc >= 0 && H == 1 && n > 0) rc = WritePreview(job);
  for (int32_t i = 0; i < n && rc >= 0; ++i) {
    LayerWriter* lw = job->layerWriters[i];
    if (!IsValidHandle(lw)) {
      rc = kErrLayerLineInvalid;
      break;
    }
    if (lw->firstWritten != INT32_MAX) continue;
    PlaneLine* scratch = IsValidHandle(job->pipeline) ? &job->pipeline->halftonedLine[0] : nullptr;
    rc = WriteBlankLayerLine(lw, scratch, colourAsWhite);
  }
  for (int32_t i = 0; i < n && rc >= 0; ++i) {
    PrintDataWriter* w = job->streamWriters[i + H];
    rc = WriteGraphicsEnd(w);
  }
  for (int32_t s = 1; s < H + n && rc >= 0; ++s) {
    PrintDataWriter* w = job->streamWriters[s];
    if (!IsValidHandle(w)) {
      rc = kErrIndexEntryOutput;
      break;
    }
    rc = FinishStream(w);
  }
  if (rc >= 0 && n > 0) {
    rc = WriteLayerIndexHead(job->streamWriters[0], n);
    for (int32_t i = 0; i < n && rc >= 0; ++i) {
      PrintDataWriter* layerStream = job->streamWriters[i + H];
      if (!IsValidHandle(layerStream)) {
        rc = kErrIndexEntryInvalid;
        break;
      }
      // The entry describes the layer's stream; the writer sends it on stream 0.
      rc = WriteLayerIndexEntry(layerStream);
    }
  }
  if (rc >= 0 && n > 0) {
    LayerDotCounters counters[kMaxLayers] = {};
    for (int32_t i = 0; i < n; ++i) CopyDotCounters(job->layerWriters[i], counters[i]);
    DotSummary summary;
    WeightedDotTotals totals;
    SumPageDots(job->plan, counters, job->area.iPrintMethod, job->area.iInk, &summary, &totals);
    rc = WriteDotCountRecord(job->streamWriters[0], &summary, &totals, colourAsWhite);
  }
  if (rc >= 0 && n > 0 && job->param.bFileOutput == 2) rc = WritePreview(job);
  if (rc >= 0) job->pageEnded = true;
  return Fail(job, rc);
}

int32_t CloseImgProcessJob(ImgProcessJob* job) {
  if (!IsValidHandle(job)) return kErrCloseInvalid;
  int32_t endRc = 0;
  // The end record follows only a page that ended whole. Closed before its
  // page end (after all bands, mid-page or before any band), the job writes
  // nothing more, as after a failure: an end record and padding behind a
  // page without graphics end, index or dot counts would make the cut output
  // look like a complete job.
  if (!job->failed && job->layerCount > 0) {
    if (job->pageEnded) {
      const uint32_t after = job->param.bFileOutput == 2 ? static_cast<uint32_t>(job->previewBytes) : 0;
      endRc = WriteJobEnd(job->streamWriters, job->streamCount, job->layerCount, after);
    } else {
      endRc = kErrCloseNoEndPage;
    }
  }
  const int32_t pipelineRc = job->pipeline ? FreeBandPipeline(job->pipeline) : 0;
  int32_t streamRc[kMaxLayers] = {}, layerRc[kMaxLayers] = {};
  for (int32_t i = 0; i < kMaxLayers; ++i) {
    if (job->layerWriters[i]) layerRc[i] = FreeLayerWriter(job->layerWriters[i]);
    if (job->streamWriters[i]) streamRc[i] = FreePrintDataWriter(job->streamWriters[i]);
  }
  CloseTransMaskReader(job->transMask);
  delete job;
  // Every writer counts, the fourth stream's too (a print-file job of three
  // layers or a print job of four has one), so its failure is never reported
  // as success.
  for (int32_t i = kMaxLayers - 1; i >= 0; --i) {
    if (streamRc[i] < 0) return streamRc[i];
    if (layerRc[i] < 0) return layerRc[i];
  }
  if (pipelineRc < 0) return pipelineRc;
  return endRc;
}

TransLayerWriter* OpenTransWriter(ImgProcessJob* job, int32_t width, int32_t hostByte, int32_t platenSize,
                                  int32_t* rc) {
  int32_t local = 0;
  if (rc == nullptr) rc = &local;
  if (!IsValidHandle(job)) {
    *rc = kErrTransNoWriter;
    return InvalidHandle<TransLayerWriter>();
  }
  return CreateTransLayerWriter(job->streamWriters[0], width, hostByte, platenSize, rc);
}

int32_t MakeTransFileBand(TransLayerWriter* writer, const uint8_t* band, const void* header, int32_t bandTop) {
  if (!IsValidHandle(writer)) return kErrTransInvalid;
  int32_t bw = 0, n = 0;
  if (ReadBandHeader(header, &bw, &n) < 0) return kErrTransBandHeader;
  return MakeTransBand(writer, band, bw, n, bandTop);
}

int32_t CloseTransWriter(TransLayerWriter* writer) { return FreeTransLayerWriter(writer); }

}  // namespace qv::img
