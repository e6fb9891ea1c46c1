// The QVR5 description: names and keys, the image library and its open
// call, the record layout and tables over the shared QVR-5 rules.
#include "qvr5/qvr5_model.h"

#include <algorithm>
#include <cstring>

#include "QvRegisterQVR5ApiResources.h"
#include "modelapi/abi/QVR5ImgPrcs.h"
#include "modelapi/record_ops.h"
#include "params/system_info.h"
#include "printerlib/discovery.h"

namespace qv::modelapi::qvr5 {

namespace {

#define QV_OFF(name) uint16_t(offsetof(QVR5Options, name))
#define QV_SIZE(name) uint16_t(sizeof(QVR5Options::name))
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
            .reserved1 = QV_OFF(uiReserved1), .reserved2 = QV_OFF(uiReserved2), .size = sizeof(QVR5Options),
        },
    .platenHeightFlag = QV_OFF(bPlatenHeight),
    .platenHeight = QV_OFF(byPlatenHeight),
    .extraColors = dtg5::kNoField,
    .colorMode = dtg5::kNoField,
    .bleedReduce = dtg5::kNoField,
    .orange = dtg5::kNoField,
    .green = dtg5::kNoField,
};
#undef QV_OFF
#undef QV_SIZE

constexpr dtg5::OutputLayout kOutput = {
    .areaSize = 380,
    .areaExtraAt = dtg5::kNoField,
    .areaRowAt = 4,
    .whiteSize = 80,
    .whiteBleedAt = dtg5::kNoField,
    .paramSize = 1860,
    .paramTailShift = 0,
};
static_assert(sizeof(QVR5PrintAreaImage) == 380 && sizeof(QVR5ImgProcessImage) == 1860);

// The defaults of a fresh record (the option dialog's Default).
constexpr auto kFields = dtg5::RecordFields<QVR5Options, false>();

}  // namespace

constinit const dtg5::Model kModel = {
    .layout = kLayout,
    .output = kOutput,
    .rules =
        {
            .layout = kLayout.base,
            .toolsKey = "SOFTWARE\\Velmora\\QVR-5 Tools",
            .platens = dtg5::kPlatens,
            .platenCount = std::size(dtg5::kPlatens),
            .modelBit = prn::kModelQVR5,
        },
};

void RegisterStrings() { QvRegisterQVR5ApiResources(); }


constinit const ModelDescription kDescription = [] {
  ModelDescription d =
      dtg5::Qvr5Description<kModel, QVR5PrintAreaImage, QVR5ImgProcessImage, QVR5OpenTVImgProcessParamFn>();
  d.caption = "QVR-5";
  d.toolsKey = "SOFTWARE\\Velmora\\QVR-5 Tools";
  d.modelBit = prn::kModelQVR5;
  d.enumMask = 0xE0000008u;
  d.resourceModule = "QVR5Api.dll";
  d.imageLibrary = "QVR5ImgPrcs.dll";
  d.imageLibraryVersion = QVR5_IMGPRCS_VERSION;
  d.optionsSize = sizeof(QVR5Options);
  d.optionFields = kFields;
  return d;
}();

}  // namespace qv::modelapi::qvr5
