// A memory block the library loaded (see loaded_block.h).
#include "node/bidi/frame/loaded_block.h"

namespace qv::node_bidi {

// Loads a memory block through the printer library and owns it until it is freed, either early by
// Release or at the latest by the destructor. The span from data() points into the library's
// memory, so it must not be used after either.
LoadedBlock::LoadedBlock(PrinterConnection& connection, uint32_t id) : library_(connection.library()) {
  auto load = connection.Need<Fn::qvbidi_load_eeprom_block_data>();
  block_ = load(connection.handle(), id, connection.error());
  loaded_ = connection.ok() && block_ != nullptr;
}

LoadedBlock::~LoadedBlock() {
  if (released_) return;
  if (auto freeBlock = library_.get<Fn::qvbidi_free_eeprom_block_data>(); freeBlock != nullptr) freeBlock(block_);
}

std::span<const uint8_t> LoadedBlock::data() const {
  if (!loaded_ || block_->data == nullptr) return {};
  return {block_->data, static_cast<size_t>(block_->size)};
}

void LoadedBlock::Release() {
  if (released_) return;
  auto freeBlock = library_.get<Fn::qvbidi_free_eeprom_block_data>();
  if (freeBlock == nullptr) throw FrameFailure(kMissingFunction);
  // Set before the free, so the destructor will not free the block a second time.
  released_ = true;
  freeBlock(block_);
  block_ = nullptr;
  loaded_ = false;
}

}  // namespace qv::node_bidi
