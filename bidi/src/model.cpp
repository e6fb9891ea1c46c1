// Model table: device-model texts, driver names and transfer sizes.
#include "bidi/model.h"

#include <array>

namespace QvBidi {
namespace {

struct ModelRow {
  ModelId id;
  std::string_view deviceModel;
  std::string_view driverName;
};

// Ids 1 to 8 in lookup order; the first equal text wins.
constexpr std::array<ModelRow, 8> kModels{{
    {kModelQvr2, "QVR-2xx", "Velmora QVR-2"},
    {kModelQvrMax, "QVR max", "Velmora QVR max"},
    {kModelQvr5, "QVR500", "Velmora QVR-5"},
    {kModelQvr5Orgr, "QVR500 ORGR", "Velmora QVR-5 Extra Colors ORGR"},
    {kModelQvr5InkServer, "QVR5INKSERVER", "Velmora QVR-5 Ink Server"},
    {kModelQvr5e, "QVR500NBA", "Velmora QVR-5e"},
    {kModelQvr5eOrgr, "QVR500SBA", "Velmora QVR-5e Extra Colors ORGR"},
    {kModelQvr800, "QVR800", "Velmora QVR800"},
}};

constexpr ModelTransferSize kLargeBlocks{10240, 10240, 2048, true};
constexpr ModelTransferSize kSmallBlocks{6528, 2048, 2048, false};

std::unordered_map<ModelId, ModelTransferSize> BuildTransferSizes() {
  std::unordered_map<ModelId, ModelTransferSize> table;
  table.emplace(kModelUnknown, kLargeBlocks);
  for (ModelId id = kModelQvr2; id <= kModelQvr5eOrgr; ++id) table.emplace(id, kSmallBlocks);
  table.emplace(kModelQvr800, kLargeBlocks);
  return table;
}

}  // namespace

const std::unordered_map<ModelId, ModelTransferSize> kModelTransferSizes = BuildTransferSizes();

const ModelTransferSize& TransferSizeOf(ModelId id) {
  auto it = kModelTransferSizes.find(id);
  return it != kModelTransferSizes.end() ? it->second : kModelTransferSizes.at(kModelUnknown);
}

ModelId ModelIdFromDeviceModel(std::string_view deviceModel) {
  for (const ModelRow& row : kModels)
    if (row.deviceModel == deviceModel) return row.id;
  return kModelUnknown;
}

std::string DeviceModelFromDriverName(std::string_view driverName) {
  for (const ModelRow& row : kModels)
    if (row.driverName == driverName) return std::string(row.deviceModel);
  return {};
}

std::string_view ModelText(ModelId id) {
  for (const ModelRow& row : kModels)
    if (row.id == id) return row.deviceModel;
  return "unknown";
}

std::string_view ModelDriverName(ModelId id) {
  for (const ModelRow& row : kModels)
    if (row.id == id) return row.driverName;
  return {};
}

std::string ExtractModelName(std::string_view deviceId) {
  size_t start = deviceId.find("MDL:");
  if (start == std::string_view::npos) return {};
  start += 4;
  size_t end = deviceId.find(';', start);
  if (end == std::string_view::npos) return {};
  return std::string(deviceId.substr(start, end - start));
}

}  // namespace QvBidi
