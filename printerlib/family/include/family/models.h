// The family's printer models in one table: each model's spooler driver name,
// its device-model text, its bit in the printer type word, its id in the
// communication library and the shape of its USB requests. The printer
// library, the communication library and the model interfaces all read this
// table; the two id schemes are two of its columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::family {

// The zero tail of a USB request to the model.
struct TransferSize {
  size_t capacity;      // bytes reserved for the encoded request
  size_t paddingBlock;  // the request is padded with zeros to a multiple of this
  size_t zeroRun;       // a run of this many zeros is appended
  bool zeroRunFirst;    // order of the two steps
};

inline constexpr TransferSize kLargeBlocks{10240, 10240, 2048, true};
inline constexpr TransferSize kSmallBlocks{6528, 2048, 2048, false};
// A model the communication library does not know is sent large blocks.
inline constexpr TransferSize kUnknownModelTransfer = kLargeBlocks;

struct FamilyModel {
  std::string_view driverName;   // spooler driver name, compared exactly (case and blanks count)
  std::string_view deviceModel;  // the "MDL:" text of the device id; empty when not reached
  uint32_t printerTypeBit = 0;   // model bit of the printer type word
  int32_t commModelId = 0;       // the communication library's model id; 0: it does not reach the model
  TransferSize transfer = kUnknownModelTransfer;
};

// Every model, in lookup order (the first equal name wins).
extern const FamilyModel kModels[11];

// The first model whose column equals the key; null when none does. Models
// without a communication id are never found by device model or id.
const FamilyModel* FindByDriverName(std::string_view driverName, std::span<const FamilyModel> models = kModels);
const FamilyModel* FindByDeviceModel(std::string_view deviceModel);
const FamilyModel* FindByCommModelId(int32_t id);

}  // namespace qv::family
