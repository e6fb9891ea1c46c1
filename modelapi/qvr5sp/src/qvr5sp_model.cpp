// The QVR5SP description: names and keys, the image library and its open
// call, the record layout and tables over the shared QVR-5 rules.
#include "qvr5sp/qvr5sp_model.h"

#include <algorithm>
#include <cstring>

#include "QvRegisterQVR5SPApiResources.h"
#include "modelapi/abi/QVR5SPImgPrcs.h"
#include "modelapi/record_ops.h"
#include "params/system_info.h"
#include "printerlib/discovery.h"

namespace qv::modelapi::qvr5sp {

namespace {

#define QV_OFF(name) uint16_t(offsetof(QVR5SPOptions, name))
#define QV_SIZE(name) uint16_t(sizeof(QVR5SPOptions::name))
constexpr dtg5::Layout kLayout = {
    .base =
        {
            .fileName = QV_OFF(szFileName), .fileNameSize = QV_SIZE(szFileName), .copies = QV_OFF(uiCopies),
            .jobName = QV_OFF(szJobName), .jobNameSize = QV_SIZE(szJobName), .printMethod = QV_OFF(byPrintMethod),
            .platenSize = QV_OFF(byPlatenSize), .ink = QV_OFF(byInk), .resolution = QV_OFF(byResolution),
            .ecoMode = QV_OFF(bEcoMode), .quality = QV_OFF(uiReserved3), .highlight = QV_OFF(byHighlight),
            .mask = QV_OFF(byMask), .inkVolume = QV_OFF(byInkVolume), .doublePrint = QV_OFF(byDoublePrint),
            .fastMode = QV_OFF(uiReserved3), .divide = QV_OFF(bDivide), .divideSpan = QV_OFF(byDivideSpan),
            .pause = QV_OFF(bPause), .pauseSpan = QV_OFF(byPauseSpan), .materialBlack = QV_OFF(bMaterialBlack),
            .multiple = QV_OFF(bMultiple), .transColor = QV_OFF(bTransColor), .colorTrans = QV_OFF(colorTrans),
            .tolerance = QV_OFF(byTolerance), .minWhite = QV_OFF(byMinWhite), .choke = QV_OFF(byChoke),
            .saturation = QV_OFF(bySaturation), .brightness = QV_OFF(byBrightness),
            .contrast = QV_OFF(byContrast), .cyan = QV_OFF(iCyanBalance), .magenta = QV_OFF(iMagentaBalance),
            .yellow = QV_OFF(iYellowBalance), .black = QV_OFF(iBlackBalance),
            .uniDirection = QV_OFF(bUniDirection), .transLayer = QV_OFF(byTransLayer),
            .transFile = QV_OFF(szTransFile), .transFileSize = QV_SIZE(szTransFile),
            .reserved1 = QV_OFF(uiReserved1), .reserved2 = QV_OFF(uiReserved2), .size = sizeof(QVR5SPOptions),
        },
    .platenHeightFlag = QV_OFF(bPlatenHeight),
    .platenHeight = QV_OFF(byPlatenHeight),
    .extraColors = QV_OFF(byExtraColors),
    .colorMode = QV_OFF(byColorMode),
    .bleedReduce = QV_OFF(bBleedReduce),
    .orange = QV_OFF(iOrangeBalance),
    .green = QV_OFF(iGreenBalance),
};
#undef QV_OFF
#undef QV_SIZE

constexpr dtg5::OutputLayout kOutput = {
    .areaSize = 384,
    .areaExtraAt = 4,
    .areaRowAt = 8,
    .whiteSize = 84,
    .whiteBleedAt = 76,
    .paramSize = 1876,
    .paramTailShift = 16,
};
static_assert(sizeof(QVR5SPPrintAreaImage) == 384 && sizeof(QVR5SPImgProcessImage) == 1876);

// The defaults of a fresh record (the option dialog's Default).
constexpr auto kFields = dtg5::RecordFields<QVR5SPOptions, true>();

}  // namespace

constinit const dtg5::Model kModel = {
    .layout = kLayout,
    .output = kOutput,
    .rules =
        {
            .layout = kLayout.base,
            .toolsKey = "SOFTWARE\\Velmora\\QVR-5 SP Tools",
            .platens = dtg5::kPlatens,
            .platenCount = std::size(dtg5::kPlatens),
            .modelBit = prn::kModelQVR5SP,
        },
};

void RegisterStrings() { QvRegisterQVR5SPApiResources(); }


constinit const ModelDescription kDescription = [] {
  ModelDescription d =
      dtg5::Qvr5Description<kModel, QVR5SPPrintAreaImage, QVR5SPImgProcessImage, QVR5SPOpenTVImgProcessParamFn>();
  d.caption = "QVR-5 Extra Colors ORGR";
  d.toolsKey = "SOFTWARE\\Velmora\\QVR-5 SP Tools";
  d.modelBit = prn::kModelQVR5SP;
  d.enumMask = 0xE0000010u;
  d.resourceModule = "QVR5SPApi.dll";
  d.imageLibrary = "QVR5SPImgPrcs.dll";
  d.imageLibraryVersion = QVR5SP_IMGPRCS_VERSION;
  d.optionsSize = sizeof(QVR5SPOptions);
  d.optionFields = kFields;
  return d;
}();

}  // namespace qv::modelapi::qvr5sp
