// The family model table and its look-ups.
#include "family/models.h"

namespace qv::family {

// constinit: other libraries read the table from their own static initialisers.
constinit const FamilyModel kModels[11] = {
    // driver name, device model ("MDL:"), printer type bit, communication id, USB requests
    {"Velmora QV-1", "", 1, 0},
    {"Velmora QVR-2", "QVR-2xx", 2, 1, kSmallBlocks},
    {"Velmora QVR max", "QVR max", 4, 2, kSmallBlocks},
    {"Velmora QVR-5", "QVR500", 8, 3, kSmallBlocks},
    {"Velmora QVR-5 Extra Colors ORGR", "QVR500 ORGR", 16, 4, kSmallBlocks},
    {"Velmora QVR-5 Ink Server", "QVR5INKSERVER", 32, 5, kSmallBlocks},
    {"Velmora QVR900PB", "", 64, 0},
    {"Velmora QVR650", "", 128, 0},
    {"Velmora QVR-5e", "QVR500NBA", 256, 6, kSmallBlocks},
    {"Velmora QVR-5e Extra Colors ORGR", "QVR500SBA", 512, 7, kSmallBlocks},
    {"Velmora QVR800", "QVR800", 1024, 8, kLargeBlocks},
};

const FamilyModel* FindByDriverName(std::string_view driverName, std::span<const FamilyModel> models) {
  for (const FamilyModel& m : models)
    if (m.driverName == driverName) return &m;
  return nullptr;
}

const FamilyModel* FindByDeviceModel(std::string_view deviceModel) {
  for (const FamilyModel& m : kModels)
    if (m.commModelId != 0 && m.deviceModel == deviceModel) return &m;
  return nullptr;
}

const FamilyModel* FindByCommModelId(int32_t id) {
  if (id == 0) return nullptr;
  for (const FamilyModel& m : kModels)
    if (m.commModelId == id) return &m;
  return nullptr;
}

}  // namespace qv::family
