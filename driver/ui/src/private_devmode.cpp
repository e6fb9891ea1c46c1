// Private devmode defaults, print-to-file flag and the host's devmode requests.
#include "driver/private_devmode.h"

#include <algorithm>
#include <cstring>

#include "platform/last_error.h"
#include "platform/spooler.h"

namespace qv::driver {

void InitPrivateDevmode(PrivateDevmode* dm) {
  if (!dm) return;
  // The port flag and the padding survive the wipe: both are saved here and put back at the end,
  // so the record must hold readable values before the call.
  const int32_t filePort = dm->bFilePort;
  uint8_t padding[sizeof dm->padding2548];
  std::memcpy(padding, dm->padding2548, sizeof padding);
  std::memset(static_cast<void*>(dm), 0, sizeof *dm);
  dm->dwSize = kPrivateDevmodeSize;
  dm->dwSignature = kPrivateDevmodeSignature;
  dm->dwVersion = kPrivateDevmodeVersion;
  dm->iContrast = 5;
  dm->iSaturation = 5;
  dm->iBrightness = 5;
  dm->iTolerancePlusOne = 31;
  dm->iChoke = 2;
  dm->iMask = 3;
  dm->iHighlight = 5;
  dm->iPassCountEstimate = 4;
  dm->iWhitenessEstimate = 400;
  dm->reserved348 = 1;
  dm->iDoublePrint = 1;
  dm->reserved376 = 1;
  dm->iResolutionCopy = 1;
  dm->iMinWhite = 1;
  dm->dwPageApplied = 1;
  dm->iDivideSpan = 20;
  dm->iPauseSpan = 20;
  dm->dwHighlightTag = 5;
  dm->bBleedReduce = 1;
  dm->reserved736 = 1;
  dm->iResolution = 1;
  dm->iPlatenIndex = 5;
  dm->debug.dwSize = kDebugBlockSize;
  dm->bFilePort = filePort;
  std::memcpy(dm->padding2548, padding, sizeof padding);
}

// Returns 1 whatever happens; the answer is in bFilePort. The flag is cleared first, so a failed
// printer query leaves it at 0.
int CheckFilePort(PrivateDevmode* dm, platform::PrinterHandle printer) {
  if (!dm) return 1;
  dm->bFilePort = 0;
  uint32_t needed = 0;
  // The size query, then the read into a buffer of that size.
  if (platform::Spooler::GetPrinter(printer, nullptr, 0, &needed) ||
      platform::SpoolerLastError() != platform::kErrorInsufficientBuffer || needed == 0)
    return 1;
  platform::PrinterInfo info;
  if (platform::Spooler::GetPrinter(printer, &info, needed, &needed) && IsDriverFilePort(info.port)) dm->bFilePort = 1;
  return 1;
}

namespace {

// The input's header, when the host reports enough of it.
bool ReadInputHeader(const platform::OemDmParam& p, platform::OemDmExtraHeader* h) {
  if (!p.pOEMDMIn || p.privateInSize < sizeof *h) return false;
  std::memcpy(h, p.pOEMDMIn, sizeof *h);
  return true;
}

// Init, then the first min(input dwSize, 2552, reported size) bytes of the input.
void CopyFromInput(const platform::OemDmParam& p, const platform::OemDmExtraHeader& in, PrivateDevmode* out) {
  InitPrivateDevmode(out);
  // An input of 1200 bytes replaces the first 1200 and the rest keep their defaults; one that
  // claims 5000 is cut to the output's own size, and never more is read than the host reported.
  size_t n = std::min<size_t>({in.dwSize, out->dwSize, p.privateInSize});
  std::memcpy(out, p.pOEMDMIn, n);
  // The copied bytes brought the input's size and version with them, so both are stamped again.
  // The last two fields are cleared so that their input values are not carried along.
  out->dwSize = kPrivateDevmodeSize;
  out->dwVersion = kPrivateDevmodeVersion;
  out->pDriverUIHelp = 0;
  out->pCommonUIParam = 0;
}

}  // namespace

platform::HResult hrOEMDevMode(uint32_t mode, platform::OemDmParam* param) {
  if (!param || mode < platform::kOemDmSize || mode > platform::kOemDmMerge) {
    platform::SetLastError(platform::kErrorInvalidParameter);
    return platform::kEFail;
  }
  auto* out = static_cast<PrivateDevmode*>(param->pOEMDMOut);
  platform::OemDmExtraHeader in{};
  switch (mode) {
    case platform::kOemDmSize: param->cbBufSize = kPrivateDevmodeSize; break;
    case platform::kOemDmDefault:
      if (out) {
        InitPrivateDevmode(out);
        CheckFilePort(out, param->hPrinter);
      }
      break;
    case platform::kOemDmConvert:
    case platform::kOemDmMerge:
      if (!out) break;
      if (param->pOEMDMIn) {
        // An input too short to show its header is one of another kind.
        bool readable = ReadInputHeader(*param, &in);
        // The signature is compared with the one already in the output, so the host must have
        // filled the output before it asks for a convert or merge.
        if (readable && in.dwSignature == out->dwSignature)
          CopyFromInput(*param, in, out);
        else
          InitPrivateDevmode(out);
      }
      // Runs after the copy or the init, because the copied bytes can include the input's port
      // flag. Without an input the settings already in the output stay.
      CheckFilePort(out, param->hPrinter);
      if (mode == platform::kOemDmMerge) {
        out->dwSize = kPrivateDevmodeSize;
        out->dwSignature = kPrivateDevmodeSignature;
        out->dwVersion = kPrivateDevmodeVersion;
      }
      break;
  }
  return platform::kSOk;
}

}  // namespace qv::driver
