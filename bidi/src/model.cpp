// The library's view of the family model table: ids, device-model texts,
// driver names and transfer sizes.
#include "bidi/model.h"
#include "platform/never_destroyed.h"

namespace qv::bidi {
namespace {

std::unordered_map<ModelId, ModelTransferSize> BuildTransferSizes() {
  std::unordered_map<ModelId, ModelTransferSize> table;
  // This entry must exist: TransferSizeOf falls back to it with at(), which would throw without
  // it. Models without an id of their own are skipped below, and emplace keeps the first row if an
  // id occurs twice.
  table.emplace(kModelUnknown, qv::family::kUnknownModelTransfer);
  for (const qv::family::FamilyModel& m : qv::family::kModels)
    if (m.commModelId != kModelUnknown) table.emplace(m.commModelId, m.transfer);
  return table;
}

}  // namespace

// Never destroyed: pool threads of a host may frame requests while its exit handlers run.
const std::unordered_map<ModelId, ModelTransferSize>& kModelTransferSizes =
    *qv::platform::NeverDestroyed<const std::unordered_map<ModelId, ModelTransferSize>>(BuildTransferSizes());

// The reference points into a map that is never destroyed, so callers may keep it.
const ModelTransferSize& TransferSizeOf(ModelId id) {
  auto it = kModelTransferSizes.find(id);
  return it != kModelTransferSizes.end() ? it->second : kModelTransferSizes.at(kModelUnknown);
}

ModelId ModelIdFromDeviceModel(std::string_view deviceModel) {
  const qv::family::FamilyModel* m = qv::family::FindByDeviceModel(deviceModel);
  return m ? m->commModelId : kModelUnknown;
}

std::string DeviceModelFromDriverName(std::string_view driverName) {
  const qv::family::FamilyModel* m = qv::family::FindByDriverName(driverName);
  // A driver name that is found but has no communication id counts as not found and gives an empty
  // string.
  return m && m->commModelId != kModelUnknown ? std::string(m->deviceModel) : std::string();
}

std::string_view ModelText(ModelId id) {
  const qv::family::FamilyModel* m = qv::family::FindByCommModelId(id);
  return m ? m->deviceModel : "unknown";
}

std::string_view ModelDriverName(ModelId id) {
  const qv::family::FamilyModel* m = qv::family::FindByCommModelId(id);
  return m ? m->driverName : std::string_view();
}

// Takes the text between the first "MDL:" and the next semicolon: "MFG:A;MDL:B1;" gives "B1".
// Without the key or the closing semicolon the result is empty.
std::string ExtractModelName(std::string_view deviceId) {
  size_t start = deviceId.find("MDL:");
  if (start == std::string_view::npos) return {};
  start += 4;
  size_t end = deviceId.find(';', start);
  if (end == std::string_view::npos) return {};
  return std::string(deviceId.substr(start, end - start));
}

}  // namespace qv::bidi
