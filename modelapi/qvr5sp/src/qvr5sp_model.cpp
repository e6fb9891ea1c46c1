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

constexpr dtg5::Layout kLayout = dtg5::RecordLayoutOf<QVR5SPOptions, true>();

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
constexpr auto kFields = dtg5::RecordFields<QVR5SPOptions>();

constexpr dtg5::Names kNames = {
    .caption = "QVR-5 Extra Colors ORGR",
    .toolsKey = "SOFTWARE\\Velmora\\QVR-5 SP Tools",
    .modelBit = prn::kModelQVR5SP,
    .enumMask = 0xE0000010u,
    .resourceModule = "QVR5SPApi.dll",
    .imageLibrary = "QVR5SPImgPrcs.dll",
    .imageLibraryVersion = QVR5SP_IMGPRCS_VERSION,
};

}  // namespace

constinit const dtg5::Model kModel = dtg5::MakeModel(kLayout, kOutput, kNames);

void RegisterStrings() { QvRegisterQVR5SPApiResources(); }

constinit const ModelDescription kDescription =
    dtg5::Qvr5Description<kModel, QVR5SPPrintAreaImage, QVR5SPImgProcessImage, QVR5SPOpenTVImgProcessParamFn>(
        kNames, sizeof(QVR5SPOptions), kFields);

}  // namespace qv::modelapi::qvr5sp
