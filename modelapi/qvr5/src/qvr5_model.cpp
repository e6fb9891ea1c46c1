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
