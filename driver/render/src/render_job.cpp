// The rendering plug-in's job road (see render_job.h).
#include "driver/render_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "driver/messages.h"
#include "driver/platen_table.h"
#include "imaging/codes.h"
#include "job/imgprcs_api.h"
#include "params/job_settings.h"
#include "params/system_info.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace qv::driver {

namespace fs = std::filesystem;
namespace qp = qv::platform;
using qp::HResult;

namespace {

OemPdev* PdevOf(unidrv::DevObj* dev) { return dev ? static_cast<OemPdev*>(dev->pdevOEM) : nullptr; }

const PrivateDevmode* DevmodeOf(unidrv::DevObj* dev) {
  return dev ? static_cast<const PrivateDevmode*>(dev->pOEMDM) : nullptr;
}

// A spool write through the driver; false unless every byte was taken.
bool SpoolWrite(JobTempFiles& files, const void* data, uint32_t length) {
  if (!files.oemHelp) return false;
  uint32_t written = 0;
  HResult hr = files.oemHelp->DrvWriteSpoolBuf(files.pdevobj, data, length, &written);
  return qp::Succeeded(hr) && written == length;
}

// The band's rows as the library takes them: 3 x width bytes each. Rows the
// driver padded to 4 bytes are repacked into the device's own buffer.
const uint8_t* PackedBand(OemPdev& pdev, const uint8_t* pixels, const unidrv::BitmapInfoHeader& header) {
  const size_t width = size_t(std::max(header.biWidth, 0));
  const size_t rows = size_t(header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight);
  const size_t packed = width * 3;
  const size_t stride = unidrv::BandStride(uint32_t(width), 24);
  if (stride == packed || !pixels) return pixels;
  pdev.packed.resize(packed * rows);
  for (size_t r = 0; r < rows; ++r) std::memcpy(pdev.packed.data() + r * packed, pixels + r * stride, packed);
  return pdev.packed.data();
}

QvBandHeader LibraryHeader(const unidrv::BitmapInfoHeader& h) {
  QvBandHeader out{};
  static_assert(sizeof out == sizeof h);
  std::memcpy(&out, &h, sizeof out);
  return out;
}

}  // namespace

namespace {

// A path override: a regular file (no link) inside the spool driver directory.
void OverridePath(char (&field)[260], const char (&text)[260]) {
  char copy[261] = {};
  std::memcpy(copy, text, sizeof text);
  if (!copy[0]) return;
  std::error_code ec;
  const fs::path driverDir = fs::weakly_canonical(qp::Machine::SpoolDriverDirectory(), ec);
  if (ec) return;
  const fs::path path = qp::PathFromAnsiField(copy, sizeof copy);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const fs::path real = fs::canonical(path, ec);
  if (ec || real.parent_path() != driverDir) return;
  std::memcpy(field, copy, sizeof field);
  field[sizeof field - 1] = '\0';
}

void OverrideIn(int32_t& field, int32_t value, int32_t lo, int32_t hi) {
  if (value >= lo && value <= hi) field = value;
}

// Words the library never reads: any value is in range.
void OverrideAny(int32_t& field, int32_t value) { field = value; }

}  // namespace

void ApplyDebugOverrides(const DebugSettingsBlock& b, int32_t mask, img::PrintAreaParam& area,
                         img::ImgProcessParam& param) {
  // Every override passes the range the field's own reader accepts (the job
  // builders' values, the library's record checks); out of range, the value
  // built from the job stays.
  img::WhiteLayerParams& w = param.white;
  OverrideIn(param.BinarizationType, b.imgBinarizationType, 0, 6);
  OverrideIn(param.bCalibrateCmyk, b.img984, 0, 1);
  OverrideAny(param.reserved976, b.img976);
  OverrideIn(area.iHeadMove, b.area328, 0, 1);
  OverrideIn(area.iCompression, b.areaCompression, 0, 2);  // raw, PackBits, zlib
  OverrideIn(area.iCompressRatio, b.areaCompressRatio, 1, 100);
  if (b.imgInkLimit != 0) OverrideIn(param.iInkLimit, b.imgInkLimit, 1, 400);
  // The black divisor of the ink limit, as the library's ink-limit check takes it.
  float factor = 0.0f;
  std::memcpy(&factor, &b.img988, sizeof factor);
  if (factor >= 1.0f && factor <= 1000.0f) param.fAutoSettingFactor = factor;
  OverridePath(param.cCalFilePath, b.szColorFile);
  OverridePath(param.cProfileFilePath, b.szLutFile);
  OverridePath(param.cImproveFilePath, b.szImproveFile);
  OverrideIn(area.iDebugOutput, b.area340, 0, 1);
  OverrideIn(area.iOptionFlag, b.area344, 0, 1);
  OverrideIn(w.bWhite, b.img24, 0, 1);
  OverrideIn(w.iWhiteMode, b.img32[0], 1, 3);
  OverrideAny(w.reserved12, b.img32[1]);
  OverrideIn(w.iChoke, b.img32[2], 0, 10);
  OverrideIn(w.iChoke2, b.img32[3], 0, 10);
  OverrideAny(w.reserved24, b.img48);
  OverrideIn(w.iWhiteness, b.img80, 0, 1400);
  if (b.img88 == 2 || b.img88 == 4) w.iWhiteLayers = b.img88;
  OverrideIn(param.bTransColor, b.imgTransColorOn, 0, 1);
  if (b.transRgb[0] >= 0 && b.transRgb[0] <= 255 && b.transRgb[1] >= 0 && b.transRgb[1] <= 255 && b.transRgb[2] >= 0 &&
      b.transRgb[2] <= 255)
    param.colorTrans = uint32_t(b.transRgb[0]) | uint32_t(b.transRgb[1]) << 8 | uint32_t(b.transRgb[2]) << 16;
  OverrideIn(param.iTolerance, b.imgTolerancePlusOne, 1, 51);
  OverrideIn(param.bPureCMYK, b.img1268[0], 0, 1);
  OverrideIn(param.bInputCMYK, b.img1268[1], 0, 1);
  // The library checks the CMYK width against the page when the job opens.
  OverrideIn(param.iWidthCMYK, b.img1268[2], 0, INT32_MAX);
  OverrideIn(param.iHeightCMYK, b.img1268[3], 0, INT32_MAX);
  OverridePath(param.cCMYKFilePath, b.szImg1284);
  OverrideIn(area.bColorToWhite, b.area364, 0, 1);
  OverrideIn(param.bInputBH13TBL, b.img1544, 0, 1);
  OverridePath(param.cBH13TBLFilePath, b.szImg1548);
  // Plane and level masks of the band writers: four plane bits, three level bits.
  OverrideIn(param.iColorType, b.imgColorType, 0, 15);
  OverrideIn(param.iColorSize, b.img1812, 0, 7);
  static const int32_t kMaskWord[6] = {20, 0, 10, 20, 30, 40};
  if (mask >= 0 && mask <= 5) w.iMaskValue = kMaskWord[mask];
}

int32_t MakeJobRecords(OemPdev& pdev, const PrivateDevmode& dm) {
  img::JobSettings s = JobSettingsOfDevmode(dm, pdev.platenId);
  std::memcpy(s.szJobName, pdev.printAreaParam.szJobName, sizeof s.szJobName);
  s.szJobName[sizeof s.szJobName - 1] = '\0';
  if (img::CheckJobSettings(s, 0) < 0) return kRenderSettingsCheck;
  pdev.settings = s;
  const bool debug = DebugBlockActive(dm.debug);
  pdev.printAreaParam = img::MakePrintAreaParam(s);
  pdev.imgProcessParam = img::MakeImgProcessParam(s, dm.bFilePort);
  if (debug) {
    ApplyDebugOverrides(dm.debug, dm.iMask, pdev.printAreaParam, pdev.imgProcessParam);
    pdev.imgProcessParam.bUseModelFiles = 0;
  } else {
    pdev.imgProcessParam.bUseModelFiles = 1;
  }

  img::PlatenEntry* rows = nullptr;
  int32_t* ids = nullptr;
  int32_t count = 0;
  const int rc = ReadPlatenTable(&rows, &ids, &count);
  if (rc >= 0 && rows && ids) {
    for (int32_t i = 0; i < count; ++i) {
      if (ids[i] != pdev.platenId) continue;
      img::PlatenEntry& p = pdev.printAreaParam.platen;
      std::memcpy(p.name, rows[i].name, sizeof p.name);
      p.name[sizeof p.name - 1] = '\0';
      p.width = rows[i].width;
      p.height = rows[i].height;
      p.offsetX = rows[i].offsetX;
      p.offsetY = rows[i].offsetY;
      break;
    }
  }
  std::free(rows);
  std::free(ids);
  return rc;
}

JobTempFiles* CreateJobTempFiles(unidrv::DevObj* dev, unidrv::IPrintOemDriverUni* help, int32_t* code) {
  auto* files = new (std::nothrow) JobTempFiles();
  if (!files) {
    *code = kRenderNoMemory;
    return nullptr;
  }
  files->pdevobj = dev;
  files->oemHelp = help;
  std::error_code ec;
  const fs::path appData = qp::Machine::LocalAppData();
  if (!appData.empty()) fs::create_directories(appData, ec);
  *code = appData.empty() ? kRenderTempCreate : files->streams.Create(appData);
  if (*code != 0) {
    delete files;
    return nullptr;
  }
  return files;
}

void FreeJobTempFiles(JobTempFiles*& files) {
  delete files;
  files = nullptr;
}

int32_t WriteSpoolData(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                       int32_t finish) {
  auto* files = static_cast<JobTempFiles*>(user);
  if (!files) return kRenderTempWrite;
  qp::TempStreams& streams = files->streams;
  if (finish) {
    // The driver takes a finished stream in pieces of kCopyPiece bytes.
    return streams.Finish(
        streamId,
        [](void* u, const uint8_t* block, size_t size) {
          // The first refused piece ends the copy: no byte after a hole.
          auto* f = static_cast<JobTempFiles*>(u);
          for (size_t at = 0; at < size; at += kCopyPiece)
            if (!SpoolWrite(*f, block + at, uint32_t(std::min(kCopyPiece, size - at)))) return false;
          return true;
        },
        files);
  }
  if (streamId != 0) return streams.Write(streamId, data, length, padFlag);
  if (streams.lost()) return streams.lost();
  // A refused or short spool write leaves a hole in the job's data: the
  // job's output stops there (nothing more of it is sent, every later call
  // answers -401) and the page end cancels the spool job.
  if (!SpoolWrite(*files, data, length)) return streams.Lose(kRenderSpoolWrite);
  static const uint8_t kZeros[4] = {};
  const uint32_t pad = streams.PadStream0(length, padFlag);
  return pad == 0 || SpoolWrite(*files, kZeros, pad) ? 0 : streams.Lose(kRenderSpoolWrite);
}

namespace {

// The driver hands bands of the device page, never wider than the platen the
// job was opened for: a wider band would become print data the family's
// readers refuse ("overflow raw raster"), delivered as printed.
bool FitsPlaten(const OemPdev& pdev, int32_t width) { return width >= 1 && width <= pdev.printAreaParam.platen.width; }

}  // namespace

int32_t OpenRenderJob(unidrv::DevObj* dev, unidrv::IPrintOemDriverUni* help, int32_t width) {
  OemPdev* pdev = PdevOf(dev);
  const PrivateDevmode* dm = DevmodeOf(dev);
  if (!pdev || !dm) return kRenderNoMemory;
  int32_t code = MakeJobRecords(*pdev, *dm);
  if (code < 0) return code;
  if (!FitsPlaten(*pdev, width)) return kRenderSettingsCheck;

  JobTempFiles* files = CreateJobTempFiles(dev, help, &code);
  if (!files) return code;
  pdev->tempFiles = files;

  int32_t copies = -1;
  uint8_t buffer[256] = {};
  uint32_t needed = 0;
  if (help && qp::Succeeded(help->DrvGetStandardVariable(dev, unidrv::kSviCopies, buffer, sizeof buffer, &needed)))
    std::memcpy(&copies, buffer, sizeof copies);
  pdev->printAreaParam.iCopies = copies;

  if (pdev->imgProcessParam.bUseModelFiles == 0) {
    char dir[260] = {};
    if (img::QVR_GetDriverPathA(dir, sizeof dir)) {
      // The directory and the file name as one path: a path the field cannot
      // carry is never cut to another file's name; the field stays empty, the
      // library refuses the job, and the line on stderr names the path.
      auto complete = [&dir](char(&field)[260], const char* file) {
        if (field[0]) return;
        (void)qp::PathToAnsiFieldOrReport(qp::AnsiPathToUtf8(dir) + file, field, sizeof field, "QVR800Uni model file");
      };
      complete(pdev->imgProcessParam.cCalFilePath, "QVR800C_HR_SP.tvc");
      complete(pdev->imgProcessParam.cProfileFilePath, "QVR800N_WCMYK.tvl");
    }
  }
  if (pdev->printAreaParam.iCopies < 1) return kRenderCopiesBelowOne;

  QvPrintAreaRecord area;
  QvImgProcessRecord param;
  static_assert(sizeof area == sizeof pdev->printAreaParam && sizeof param == sizeof pdev->imgProcessParam);
  std::memcpy(&area, &pdev->printAreaParam, sizeof area);
  std::memcpy(&param, &pdev->imgProcessParam, sizeof param);
  code = 0;
  pdev->job = OpenTVImgProcessParam(area, param, width, files, &WriteSpoolData, &code);
  return code;
}

namespace {

// The job's output was lost (a layer stream could not be written or read
// back): that is the failure the user sees, once, whatever the library made
// of it (a refused record shows as -410 at every later band).
int32_t LostOutput(const OemPdev* pdev) { return pdev && pdev->tempFiles ? pdev->tempFiles->streams.lost() : 0; }

void ReportFailure(OemPdev* pdev, int32_t code) {
  if (const int32_t lost = LostOutput(pdev)) {
    if (pdev->lossShown) return;
    pdev->lossShown = true;
    code = lost;
  }
  TVLog(code);
}

}  // namespace

HResult ProcessBand(unidrv::DevObj* dev, uint8_t* pixels, unidrv::BitmapInfoHeader* header, unidrv::IpParams* params,
                    uint8_t** result, unidrv::IPrintOemDriverUni* help) {
  if (result) *result = reinterpret_cast<uint8_t*>(1);
  OemPdev* pdev = PdevOf(dev);
  const PrivateDevmode* dm = DevmodeOf(dev);
  int32_t code = 0;
  if (!pdev || !dm || !header) {
    code = kRenderNoMemory;
  } else {
    // A job whose output is lost fails every later band at once.
    if (const int32_t lost = LostOutput(pdev)) {
      pdev->pageFailed = true;
      ReportFailure(pdev, lost);
      if (result) *result = nullptr;
      return qp::kEFail;
    }
    // A job that could not be opened at the page's first band (its files,
    // its transfer layer, its layer streams, the library's open) failed the
    // page there with its message: every later band fails at once without a
    // further one, where the library would answer each "Internal Error(-21)".
    if (pdev->openFailed && pdev->pageEnded != 1) {
      pdev->pageFailed = true;
      if (result) *result = nullptr;
      return qp::kEFail;
    }
    if (dm->iTransLayerMode == 2) {
      char path[sizeof dm->szTransLayerFile + 1] = {};
      std::memcpy(path, dm->szTransLayerFile, sizeof dm->szTransLayerFile);
      struct stat st {};
      if (::stat(qp::PathFromAnsiField(path, sizeof path).c_str(), &st) != 0) code = kRenderTransLayerMissing;
    }
    if (pdev->firstBand == 1) {
      if (code == 0) {
        code = OpenRenderJob(dev, help, header->biWidth);
        // The writer records byPlatenSize (what a later job's check compares), not
        // the devmode's platen index: the two differ for ids 205 and 206.
        if (code >= 0 && dm->iTransLayerMode == 1 && pdev->job)
          pdev->transWriter = OpenTVMakeTransFileParam(pdev->job, header->biWidth, dm->iResolution,
                                                       PlatenSizeOfId(pdev->platenId), &code);
      }
      pdev->firstBand = 0;
      pdev->openFailed = code < 0;
    }
    if (code >= 0 && pdev->pageEnded != 1 && pdev->job && !FitsPlaten(*pdev, header->biWidth))
      code = kRenderSettingsCheck;
    // The page a too wide band failed fails every later band without a
    // further message (its job was never opened, or is abandoned at the
    // page end).
    if (code == kRenderSettingsCheck && !FitsPlaten(*pdev, header->biWidth)) {
      const bool shown = pdev->widthRefused;
      pdev->widthRefused = true;
      pdev->pageFailed = true;
      if (!shown) ReportFailure(pdev, code);
      if (result) *result = nullptr;
      return qp::kEFail;
    }
    if (pdev->widthRefused && pdev->pageEnded != 1) {
      if (result) *result = nullptr;
      return qp::kEFail;
    }
    if (pdev->pageEnded == 1) {
      if (code >= 0) return qp::kSOk;
    } else if (code >= 0) {
      const uint8_t* band = params && params->bBlankBand == 1 ? nullptr : pixels;
      const QvBandHeader h = LibraryHeader(*header);
      const int32_t top = params ? params->ptOffset.y : 0;
      if (pdev->transWriter) {
        // The transfer-layer writer takes rows padded to 4 bytes, as the driver gives them.
        code = TVMakeTransFile(pdev->transWriter, band, &h, top);
      } else {
        code = TVImgProcess(pdev->job, band ? PackedBand(*pdev, band, *header) : nullptr, &h, top,
                            pdev->printAreaParam.bColorToWhite, pdev->imgProcessParam.bPureCMYK);
      }
      if (code >= 0) return qp::kSOk;
    }
  }
  if (pdev) pdev->pageFailed = true;
  ReportFailure(pdev, code);
  if (result) *result = nullptr;
  return qp::kEFail;
}

int32_t EndRenderPage(OemPdev& pdev) {
  if (pdev.pageEnded == 1) return 0;
  pdev.pageEnded = 1;
  if (pdev.transWriter) {
    (void)CloseTVMakeTransFileParam(pdev.transWriter);
    pdev.transWriter = nullptr;
  }
  if (pdev.widthRefused) {
    // No print data of a page the family's readers would refuse are sent.
    AbandonRenderJob(pdev);
    return kRenderSettingsCheck;
  }
  const bool opened = pdev.job != nullptr;
  const int32_t e = TVEndPage(pdev.job, pdev.printAreaParam.bColorToWhite);
  const int32_t c = pdev.job ? CloseTVImgProcessParam(pdev.job) : 0;
  pdev.job = nullptr;
  const int32_t lost = LostOutput(&pdev);
  unidrv::DevObj* dev = pdev.tempFiles ? pdev.tempFiles->pdevobj : nullptr;
  FreeJobTempFiles(pdev.tempFiles);
  // A page that did not end whole leaves the spool no job: what of it went
  // out already is cancelled with the spool job, whatever the message road.
  if (lost || pdev.pageFailed || (opened && (e < 0 || c < 0))) pdev.output.CancelJob(dev ? dev->hPrinter : nullptr);
  // A lost output fails the page with its own code, shown once for the job.
  if (lost) {
    if (!pdev.lossShown) TVLog(lost);
    pdev.lossShown = true;
    return lost;
  }
  int32_t r = c < 0 ? c : e;
  if (r == kRenderCopiesBelowOne || r == img::kErrCloseInvalid || r == img::kErrEndPageInvalid ||
      r == img::kErrTransCloseInvalid)
    return 0;
  if (r < 0) TVLog(r);
  return r;
}

void AbandonRenderJob(OemPdev& pdev) {
  if (pdev.transWriter) {
    (void)CloseTVMakeTransFileParam(pdev.transWriter);
    pdev.transWriter = nullptr;
  }
  // Closed without its page end, the library writes nothing more.
  if (pdev.job) {
    (void)CloseTVImgProcessParam(pdev.job);
    pdev.job = nullptr;
  }
  // What of the job went out already (its header, layer 0 on stream 0)
  // must not reach the printer as a job: the spool job is cancelled, and
  // the device's unsent bytes go with it.
  if (pdev.tempFiles) {
    unidrv::DevObj* dev = pdev.tempFiles->pdevobj;
    pdev.output.CancelJob(dev ? dev->hPrinter : nullptr);
  }
  FreeJobTempFiles(pdev.tempFiles);
}

}  // namespace qv::driver
