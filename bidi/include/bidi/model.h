// The printer models the library knows, read from the family model table
// (family/models.h): device-model texts (the "MDL:" value of the device id),
// spooler driver names, and the transfer sizes that shape the zero tail of a
// USB request. The ids are the table's communication id column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "family/models.h"

namespace qv::bidi {

namespace communications {
class Connector;
}

using ModelId = int32_t;

inline constexpr ModelId kModelUnknown = 0;
inline constexpr ModelId kModelQvr2 = 1;
inline constexpr ModelId kModelQvrMax = 2;
inline constexpr ModelId kModelQvr5 = 3;
inline constexpr ModelId kModelQvr5Orgr = 4;
inline constexpr ModelId kModelQvr5InkServer = 5;
inline constexpr ModelId kModelQvr5e = 6;
inline constexpr ModelId kModelQvr5eOrgr = 7;
inline constexpr ModelId kModelQvr800 = 8;

using ModelTransferSize = qv::family::TransferSize;

// One entry per id 0-8, filled before first use.
extern const std::unordered_map<ModelId, ModelTransferSize>& kModelTransferSizes;

// The entry of `id`; ids the table lacks take the entry of id 0.
const ModelTransferSize& TransferSizeOf(ModelId id);

// Exact, case-sensitive match against the device-model texts; else 0.
ModelId ModelIdFromDeviceModel(std::string_view deviceModel);
// The device-model text of a driver name of the table; empty otherwise.
std::string DeviceModelFromDriverName(std::string_view driverName);
// Device-model text of an id; "unknown" for 0 and ids outside the table.
std::string_view ModelText(ModelId id);
// Spooler driver name of an id; empty for 0 and ids outside the table.
std::string_view ModelDriverName(ModelId id);

// Opens the connector's spooler printer, reads its driver name and maps it
// through the table. Spooler failures are raised as mapped system errors.
ModelId ModelIdFromDriverName(const communications::Connector& connector);

// The value of the first "MDL:" field of a device id: up to the next ";";
// empty without "MDL:" or without a ";" after it.
std::string ExtractModelName(std::string_view deviceId);

}  // namespace qv::bidi
