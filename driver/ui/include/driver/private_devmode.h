// The driver's private devmode: the settings record the host keeps behind the
// public devmode of every document and job, and the whole interface between the
// UI plug-in (which edits it) and the rendering plug-in (which reads it). Its
// byte image is fixed: 2552 bytes, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com.h"
#include "platform/unidrv.h"

namespace qv::driver {

inline constexpr uint32_t kPrivateDevmodeSize = 2552;
inline constexpr uint32_t kPrivateDevmodeSignature = 0x4D534654;
inline constexpr uint32_t kPrivateDevmodeVersion = 1;
inline constexpr uint32_t kDebugBlockSize = 1780;
// The print-to-file port of the family's file-output printer (compared exactly).
inline constexpr char kFilePortName[] = "QVR800FPort";

#pragma pack(push, 1)
// Written only by the optional debug-dialog library; read by the plug-ins when
// active (size word 1780 and, for rendering, both enable words non-zero). The
// comments name the field of the image-process (img) or print-area (area)
// record that a value replaces.
struct DebugSettingsBlock {
  uint32_t dwSize;  // 1780, else inactive
  uint32_t dwEnable;
  uint32_t dwEnable2;
  int32_t iModeIndex;           // 0..4: (byPrintMethod, byQuality)
  int32_t imgBinarizationType;  // img +980
  int32_t img984;
  int32_t img976;
  int32_t area328;
  int32_t areaCompression;    // area +56
  int32_t areaCompressRatio;  // area +60
  int32_t imgInkLimit;        // img +972, when non-zero
  int32_t img988;
  char szColorFile[260];  // img +192 (".tvc")
  uint8_t unused1076[260];
  char szLutFile[260];      // img +452 (".tvl")
  char szImproveFile[260];  // img +712 (".tvia")
  int32_t area340;
  int32_t area344;
  int32_t img24;
  uint8_t unused1868[4];
  int32_t img32[4];  // img +32, +36, +40, +44
  int32_t img48;
  uint8_t unused1892[28];
  int32_t img80;
  uint8_t unused1924[4];
  int32_t img88;
  uint8_t unused1932[40];
  int32_t imgTransColorOn;      // img +132
  int32_t transRgb[3];          // low bytes into img +136 as 0x00BBGGRR
  int32_t imgTolerancePlusOne;  // img +140
  uint8_t unused1992[4];
  int32_t img1268[4];   // img +1268, +1272, +1276, +1280
  char szImg1284[260];  // img +1284
  int32_t area364;
  int32_t img1544;
  char szImg1548[260];   // img +1548
  int32_t imgColorType;  // img +1808
  int32_t img1812;
};

struct PrivateDevmode {
  uint32_t dwSize;  // OEM_DMEXTRAHEADER
  uint32_t dwSignature;
  uint32_t dwVersion;
  uint8_t reserved12[258];
  uint8_t padding270[2];
  int32_t iContrast;       // 0..40
  int32_t iInkVolumeDown;  // 10 minus the ink-volume level, 0..9
  int32_t reserved280;
  int32_t bUniDirection;
  int32_t iSaturation;  // 0..40
  int32_t iBrightness;  // 0..40
  int32_t bMaterialBlack;
  int32_t iTransColorIndex;
  uint32_t crTransColor;  // 0x00BBGGRR
  uint32_t crCustomColor;
  int32_t bCustomColor;
  int32_t bCustomSelected;
  int32_t bTransColor;
  int32_t iTolerancePlusOne;  // 1..51
  int32_t iChoke;             // 0..10
  int32_t iMask;              // 1..5
  int32_t iHighlight;         // 1..13
  int32_t iPassCountEstimate;
  int32_t iWhitenessEstimate;
  int32_t reserved348;
  int32_t bColorInkOnly;
  int32_t bWhiteInkOnly;
  int32_t reserved360;
  int32_t iDoublePrint;  // 0..3
  int32_t bPause;
  int32_t bMultiple;
  int32_t reserved376;
  int32_t iTransLayerMode;     // 1 make a transfer-layer file, 2 use szTransLayerFile
  char szTransLayerFile[260];  // ANSI
  int32_t iCyanBalance;        // -5..5
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t bMultipleChecked;
  int32_t iResolutionCopy;
  int32_t iMinWhite;  // 0..6
  uint32_t dwPageApplied;
  int32_t iBlackBalance;
  int32_t bEcoMode;
  int32_t bBlackInkOnly;
  int32_t bDivide;
  int32_t iDivideSpan;  // seconds 0..60
  int32_t iPauseSpan;   // seconds 0..60
  uint32_t dwHighlightTag;
  int32_t bFastMode;
  int32_t iPrintMethod;           // 0 DTG, 2 DTF cut sheet
  int32_t iWhiteEnhance;          // 0..24, half steps
  int32_t iWhiteEnhanceNonBleed;  // 0..3
  int32_t bBleedReduce;
  // Process-local pointers the UI plug-in parks while a document sheet is open;
  // meaningless outside that process and never copied from another record.
  uint64_t pDriverUIHelp;
  uint64_t pCommonUIParam;
  int32_t reserved736;
  int32_t iResolution;   // 1, 4 (HQ) or 5 (PQ)
  int32_t iPlatenIndex;  // platen id - 200
  int32_t iSheetPageIndex;
  uint32_t dwSheetFlags;   // bit 0 re-select pending, 1 item page shown, 12 repaint pending
  uint32_t dwCallerFlags;  // bit 0: editing the printer's default settings
  int32_t bFilePort;       // 1 on the print-to-file port
  int32_t iUiLanguage;     // LANGID
  DebugSettingsBlock debug;
  uint8_t padding2548[4];
};
#pragma pack(pop)

static_assert(sizeof(DebugSettingsBlock) == kDebugBlockSize);
static_assert(offsetof(DebugSettingsBlock, szColorFile) == 816 - 768);
static_assert(offsetof(DebugSettingsBlock, szLutFile) == 1336 - 768);
static_assert(offsetof(DebugSettingsBlock, szImproveFile) == 1596 - 768);
static_assert(offsetof(DebugSettingsBlock, area340) == 1856 - 768);
static_assert(offsetof(DebugSettingsBlock, img32) == 1872 - 768);
static_assert(offsetof(DebugSettingsBlock, img80) == 1920 - 768);
static_assert(offsetof(DebugSettingsBlock, img88) == 1928 - 768);
static_assert(offsetof(DebugSettingsBlock, imgTransColorOn) == 1972 - 768);
static_assert(offsetof(DebugSettingsBlock, imgTolerancePlusOne) == 1988 - 768);
static_assert(offsetof(DebugSettingsBlock, img1268) == 1996 - 768);
static_assert(offsetof(DebugSettingsBlock, szImg1284) == 2012 - 768);
static_assert(offsetof(DebugSettingsBlock, area364) == 2272 - 768);
static_assert(offsetof(DebugSettingsBlock, szImg1548) == 2280 - 768);
static_assert(offsetof(DebugSettingsBlock, imgColorType) == 2540 - 768);
static_assert(offsetof(DebugSettingsBlock, img1812) == 2544 - 768);

static_assert(sizeof(PrivateDevmode) == kPrivateDevmodeSize);
static_assert(offsetof(PrivateDevmode, iContrast) == 272);
static_assert(offsetof(PrivateDevmode, bUniDirection) == 284);
static_assert(offsetof(PrivateDevmode, crTransColor) == 304);
static_assert(offsetof(PrivateDevmode, iTolerancePlusOne) == 324);
static_assert(offsetof(PrivateDevmode, iWhitenessEstimate) == 344);
static_assert(offsetof(PrivateDevmode, bColorInkOnly) == 352);
static_assert(offsetof(PrivateDevmode, iDoublePrint) == 364);
static_assert(offsetof(PrivateDevmode, iTransLayerMode) == 380);
static_assert(offsetof(PrivateDevmode, szTransLayerFile) == 384);
static_assert(offsetof(PrivateDevmode, iCyanBalance) == 644);
static_assert(offsetof(PrivateDevmode, iMinWhite) == 664);
static_assert(offsetof(PrivateDevmode, iBlackBalance) == 672);
static_assert(offsetof(PrivateDevmode, iDivideSpan) == 688);
static_assert(offsetof(PrivateDevmode, dwHighlightTag) == 696);
static_assert(offsetof(PrivateDevmode, iPrintMethod) == 704);
static_assert(offsetof(PrivateDevmode, bBleedReduce) == 716);
static_assert(offsetof(PrivateDevmode, pDriverUIHelp) == 720);
static_assert(offsetof(PrivateDevmode, pCommonUIParam) == 728);
static_assert(offsetof(PrivateDevmode, iResolution) == 740);
static_assert(offsetof(PrivateDevmode, iPlatenIndex) == 744);
static_assert(offsetof(PrivateDevmode, dwCallerFlags) == 756);
static_assert(offsetof(PrivateDevmode, bFilePort) == 760);
static_assert(offsetof(PrivateDevmode, iUiLanguage) == 764);
static_assert(offsetof(PrivateDevmode, debug) == 768);
static_assert(offsetof(PrivateDevmode, padding2548) == 2548);

// Writes the header and every default; zero-fills the reserved areas and the
// debug block apart from its size word (1780). Leaves bFilePort and the final
// padding as they are.
void InitPrivateDevmode(PrivateDevmode* dm);

// Whether a port name is the driver's print-to-file port: "QVR800FPort", also
// in the form "QVR800FPort:" the printer library lists.
inline bool IsDriverFilePort(std::string_view port) {
  return port == kFilePortName ||
         (port.size() == sizeof kFilePortName && port.starts_with(kFilePortName) && port.back() == ':');
}

// Sets bFilePort to 1 when the printer's port is the driver's print-to-file
// port ("QVR800FPort" or "QVR800FPort:"), else 0 (also when the printer
// information cannot be read). Returns 1.
int CheckFilePort(PrivateDevmode* dm, platform::PrinterHandle printer);

// The host's private-devmode request (kOemDmSize .. kOemDmMerge). A null
// parameter record or an unknown mode: E_FAIL with last error 87, nothing
// changed. Copies from an input never take more than the input's reported
// private size (param->privateInSize), and never take the input's process-local
// pointer fields (bytes 720..735 of the output are zero after a copy). An input
// whose reported size cannot hold its header counts as one of another signature.
platform::HResult hrOEMDevMode(uint32_t mode, platform::OemDmParam* param);

}  // namespace qv::driver
