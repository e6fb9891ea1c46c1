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
using K = OptionKind;
#define QV_FIELD(name, kind, def) \
  OptionField { #name, uint16_t(offsetof(QVR5Options, name)), uint16_t(sizeof(QVR5Options::name)), kind, def }
constexpr OptionField kFields[] = {
    QV_FIELD(szFileName, K::kText, 0),        QV_FIELD(uiCopies, K::kUnsigned, 1),
    QV_FIELD(szJobName, K::kText, 0),         QV_FIELD(byPrintMethod, K::kUnsigned, 0),
    QV_FIELD(byPlatenSize, K::kUnsigned, 2),  QV_FIELD(bPlatenHeight, K::kFlag, 0),
    QV_FIELD(byPlatenHeight, K::kUnsigned, 0), QV_FIELD(byInk, K::kUnsigned, 2),
    QV_FIELD(byResolution, K::kUnsigned, 1),  QV_FIELD(bEcoMode, K::kFlag, 0),
    QV_FIELD(byHighlight, K::kUnsigned, 5),   QV_FIELD(byMask, K::kUnsigned, 3),
    QV_FIELD(byInkVolume, K::kUnsigned, 10),  QV_FIELD(byDoublePrint, K::kUnsigned, 1),
    QV_FIELD(bDivide, K::kFlag, 0),           QV_FIELD(byDivideSpan, K::kUnsigned, 20),
    QV_FIELD(bPause, K::kFlag, 0),            QV_FIELD(byPauseSpan, K::kUnsigned, 20),
    QV_FIELD(bMaterialBlack, K::kFlag, 0),    QV_FIELD(bMultiple, K::kFlag, 0),
    QV_FIELD(bTransColor, K::kFlag, 0),       QV_FIELD(colorTrans, K::kUnsigned, 0x00FFFFFF),
    QV_FIELD(byTolerance, K::kUnsigned, 30),  QV_FIELD(byMinWhite, K::kUnsigned, 1),
    QV_FIELD(byChoke, K::kUnsigned, 2),
    QV_FIELD(bySaturation, K::kUnsigned, 5),  QV_FIELD(byBrightness, K::kUnsigned, 5),
    QV_FIELD(byContrast, K::kUnsigned, 5),    QV_FIELD(iCyanBalance, K::kSigned, 0),
    QV_FIELD(iMagentaBalance, K::kSigned, 0), QV_FIELD(iYellowBalance, K::kSigned, 0),
    QV_FIELD(iBlackBalance, K::kSigned, 0),
    QV_FIELD(bUniDirection, K::kFlag, 0),     QV_FIELD(byTransLayer, K::kUnsigned, 0),
    QV_FIELD(szTransFile, K::kText, 0),       QV_FIELD(uiReserved1, K::kUnsigned, 0),
    QV_FIELD(uiReserved2, K::kUnsigned, 0),   QV_FIELD(uiReserved3, K::kUnsigned, 0),
    QV_FIELD(uiReserved4, K::kUnsigned, 0),
};
#undef QV_FIELD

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
