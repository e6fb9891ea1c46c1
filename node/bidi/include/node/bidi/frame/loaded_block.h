// A memory block the library loaded for one printer connection.
//
// The load runs in the constructor. The block goes back to the library with
// Release() (its function checked right before the call, "Expected function, got
// error." when missing) or, on a failure path, with the destructor: also a NULL
// block after a failed load, and a block the library returned beside a failure
// code, which is never read. Reads are bounded by the block's size.
#pragma once

#include <cstdint>
#include <span>

#include "bidi/qvbidi.h"
#include "node/bidi/frame/frame.h"

namespace qv::node_bidi {

class LoadedBlock {
 public:
  LoadedBlock(PrinterConnection& connection, uint32_t id);
  ~LoadedBlock();
  LoadedBlock(const LoadedBlock&) = delete;
  LoadedBlock& operator=(const LoadedBlock&) = delete;

  // True when the load succeeded: code 0 and a block.
  bool loaded() const { return loaded_; }
  // The data bytes: empty unless loaded.
  std::span<const uint8_t> data() const;
  // Where the data bytes are (for the masked "data=" value).
  const void* address() const { return loaded_ ? block_->data : nullptr; }
  void Release();

 private:
  const QvbidiLibrary& library_;
  qvbidi_eeprom_block_data_tag* block_ = nullptr;
  bool loaded_ = false;
  bool released_ = false;
};

}  // namespace qv::node_bidi
