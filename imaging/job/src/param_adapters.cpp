// Record settings and print-mode queries from the job's parameter records.
#include "job/param_adapters.h"

#include <cstring>

#include "platform/code_page.h"

namespace qv::img {
namespace {

// The length is found within the field's size, since building the string from the pointer alone
// would read past a field that is filled to its last byte without a terminator.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, qv::platform::FieldLength(field, size));
}

}  // namespace

// Copies both records into one value and changes neither. None of the five white fields that
// LookupPrintMode writes back is read here, so the result does not depend on whether that lookup
// has already run.
RecordSettings MakeRecordSettings(const PrintAreaParam& area, const ImgProcessParam& param) {
  RecordSettings s;
  const WhiteLayerParams& w = param.white;
  s.iInk = area.iInk;
  s.iCopies = area.iCopies;
  s.iHeadMove = area.iHeadMove;
  s.iUniDirection = area.iUniDirection;
  s.iWhiteFlag = area.iWhiteFlag;
  s.iMaterialBlack = area.iMaterialBlack;
  s.iMultiple = area.iMultiple;
  s.iDoublePrint = area.iDoublePrint;
  s.bColorToWhite = area.bColorToWhite;
  s.iPrintMethod = area.iPrintMethod;
  s.iRollQuality = area.iRollQuality;
  s.iConvICC = area.iConvICC;
  s.iCompression = area.iCompression;
  s.iCompressRatio = area.iCompressRatio;
  s.debugFlag = area.iDebugOutput;
  s.optionFlag = area.iOptionFlag;
  s.platenWidth = area.platen.width;
  s.platenHeight = area.platen.height;
  s.platenOffsetX = area.platen.offsetX;
  s.platenOffsetY = area.platen.offsetY;
  s.platenName = FieldText(area.platen.name, sizeof area.platen.name);
  s.jobName = FieldText(area.szJobName, sizeof area.szJobName);

  s.bWhite = w.bWhite;
  s.iWhiteMode = w.iWhiteMode;
  s.bFileOutput = param.bFileOutput;
  s.iSaturation = param.iSaturation;
  s.iContrast = param.iContrast;
  // This is the reduction and not the volume the user chose: the two add up to 10, so a volume of
  // 7 stands here as 3 and the full volume as 0.
  s.iInkReduce = param.iInkReduce;
  s.iLimitMode = param.iLimitMode;
  s.bColorOff = param.bColorOff;
  s.iMask = w.iMask;
  s.iPassCount = w.iPassCount;
  s.iHighlight = w.iHighlight;
  s.bTransColor = param.bTransColor;
  s.colorTrans = param.colorTrans;
  s.iTolerance = param.iTolerance;
  s.iChoke = w.iChoke;
  s.iWhiteness = w.iWhiteness;
  s.iCyanBalance = param.iCyanBalance;
  s.iMagentaBalance = param.iMagentaBalance;
  s.iYellowBalance = param.iYellowBalance;
  s.iBrightness = param.iBrightness;
  s.iMinWhite = w.iMinWhite;
  s.bEco = w.bEco;
  s.iBlackBalance = param.iBlackBalance;
  s.bDivide = param.bDivide;
  s.iDivideSpan = param.iDivideSpan;
  s.bPause = param.bPause;
  s.iPauseSpan = param.iPauseSpan;
  s.bFast = w.bFast;
  s.iPrintQuality = param.iPrintQuality;
  s.iResolutionX = param.iResolutionX;
  s.iResolutionY = param.iResolutionY;
  s.iNonBleed = w.iNonBleed;
  s.iWhiteEnhance = w.iWhiteEnhance;
  s.bBleedReduce = param.bBleedReduce;
  s.iWhiteLayers = w.iWhiteLayers;
  s.binarizationType = param.BinarizationType;
  s.bApplyWhiteFactor = w.bApplyWhiteFactor;
  // The source field is called reserved4, yet its value is carried into the settings, so it cannot
  // be treated as free space in the record.
  s.whiteOption = w.reserved4;
  s.iColorType = param.iColorType;
  s.iColorSize = param.iColorSize;

  const SystemInfoBlock& sys = param.system;
  s.sysKind = sys.kind;
  s.callerVersion = sys.callerVersion;
  s.uiVersionWanted = sys.uiVersionWanted;
  s.uiVersion = sys.uiVersion;
  // The position in osBytes carries the meaning: product type, major, minor, reserved. Reordering
  // these lines is harmless, changing the indexes is not.
  s.osBytes[0] = sys.pc.osProductType;
  s.osBytes[1] = sys.pc.osMajor;
  s.osBytes[2] = sys.pc.osMinor;
  s.osBytes[3] = sys.pc.osReserved;
  // The count is the size of the destination, so the source array must be at least as long. The
  // bytes are copied as they are and no terminator is added.
  std::memcpy(s.cpuName, sys.pc.cpuName, sizeof s.cpuName);
  s.totalMemoryMB = sys.pc.totalMemoryMB;
  s.freeMemoryMB = sys.pc.freeMemoryMB;
  s.freeVirtualMB = sys.pc.freeVirtualMB;
  return s;
}

// iEnhancedWhiteness is both asked with and, in LookupPrintMode, overwritten by the answer. A
// second lookup on the same param therefore starts from the first one's result and not from the
// value the record was built with.
PrintModeQuery MakePrintModeQuery(const PrintAreaParam& area, const ImgProcessParam& param) {
  PrintModeQuery q;
  q.iInk = area.iInk;
  q.iWhiteFlag = area.iWhiteFlag;
  q.iRollQuality = area.iRollQuality;
  q.bDivide = param.bDivide;
  q.bPause = param.bPause;
  q.iMinWhite = param.white.iMinWhite;
  q.iResolutionX = param.iResolutionX;
  q.iWhiteness = param.white.iWhiteness;
  q.iWhiteLayers = param.white.iWhiteLayers;
  q.iEnhancedWhiteness = param.white.iEnhancedWhiteness;
  return q;
}

// Builds the query from the records, runs the lookup into a local result and only then writes to
// param and the outputs. On failure all of them keep their former contents. layerCount, layers and
// totalPasses may each be null when the caller has no use for them.
int32_t LookupPrintMode(ImgProcessParam& param, const PrintAreaParam& area, int32_t* layerCount,
                        LayerDesc layers[kMaxLayers], uint8_t* totalPasses) {
  PrintModeResult r;
  // Two arguments select the overload that takes a query, so this is not a recursive call.
  const int32_t rc = LookupPrintMode(MakePrintModeQuery(area, param), &r);
  // Any value other than 0 counts as failure here, a positive one included, unlike the checks for
  // negative codes elsewhere in the job.
  if (rc != 0) return rc;
  param.white.iMinWhiteLevel = r.iMinWhiteLevel;
  param.white.iWhiteLevel = r.iWhiteLevel;
  param.white.iEnhancedWhiteness = r.iEnhancedWhiteness;
  param.white.iWhitePasses = r.iWhitePasses;
  param.white.iWhiteCapacity = r.iWhiteCapacity;
  if (layerCount) *layerCount = r.plan.layerCount;
  // All kMaxLayers entries are copied, not just the first layerCount, so the caller's array needs
  // the full length and keeps no old entries behind the used ones.
  if (layers)
    for (int32_t i = 0; i < kMaxLayers; ++i) layers[i] = r.plan.layers[i];
  if (totalPasses) *totalPasses = r.plan.totalPasses;
  return 0;
}

// Makes the settings afresh from the records for this one call, so changes made to area or param
// since an earlier header show up in the next one.
int32_t WriteJobHeader(PrintDataWriter* w, const LayerDesc& desc, const PrintAreaParam& area,
                       const ImgProcessParam& param, int32_t layers, int32_t passes) {
  return WriteJobHeader(w, desc, MakeRecordSettings(area, param), layers, passes);
}

}  // namespace qv::img
