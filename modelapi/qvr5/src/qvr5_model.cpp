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

constexpr dtg5::Layout kLayout = dtg5::RecordLayoutOf<QVR5Options, false>();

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
constexpr auto kFields = dtg5::RecordFields<QVR5Options>();

constexpr dtg5::Names kNames = {
    .caption = "QVR-5",
    .toolsKey = "SOFTWARE\\Velmora\\QVR-5 Tools",
    .modelBit = prn::kModelQVR5,
    .enumMask = 0xE0000008u,
    .resourceModule = "QVR5Api.dll",
    .imageLibrary = "QVR5ImgPrcs.dll",
    .imageLibraryVersion = QVR5_IMGPRCS_VERSION,
};

}  // namespace

constinit const dtg5::Model kModel = dtg5::MakeModel(kLayout, kOutput, kNames);

void RegisterStrings() { QvRegisterQVR5ApiResources(); }

constinit const ModelDescription kDescription =
    dtg5::Qvr5Description<kModel, QVR5PrintAreaImage, QVR5ImgProcessImage, QVR5OpenTVImgProcessParamFn>(
        kNames, sizeof(QVR5Options), kFields);

}  // namespace qv::modelapi::qvr5
