// A connector whose stream hands out the fuzz input's bytes in chunks of a
// chosen size (one chunk per Receive), for the targets of the communication
// library's transaction and control-port readers.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "bidi/connector.h"

namespace qvfuzz {

// The stamp of the answers the transaction targets read (their seeds carry it).
inline constexpr uint32_t kFuzzStamp = 0x51565246;

class ChunkStream : public qv::bidi::communications::Stream {
 public:
  ChunkStream(std::span<const uint8_t> bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  bool Send(const uint8_t*, int32_t) override { return true; }
  size_t Receive(std::span<uint8_t> buffer, bool& more) override {
    const size_t n = std::min({buffer.size(), chunk_, bytes_.size() - pos_});
    if (n == 0) {
      more = false;
      return 0;
    }
    std::memcpy(buffer.data(), bytes_.data() + pos_, n);
    pos_ += n;
    more = true;
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t chunk_;
  size_t pos_ = 0;
};

class ChunkConnector : public qv::bidi::communications::Connector {
 public:
  ChunkConnector(std::span<const uint8_t> bytes, size_t chunk, int kind)
      : Connector("fuzz"), bytes_(bytes), chunk_(chunk), kind_(kind) {}
  std::string GetDeviceId() override { return "MFG:Velmora;MDL:QVR800;"; }
  std::unique_ptr<qv::bidi::communications::Stream> OpenUsbStream() override {
    return std::make_unique<ChunkStream>(bytes_, chunk_);
  }
  std::unique_ptr<qv::bidi::communications::Stream> OpenNetworkStream(uint16_t) override {
    return std::make_unique<ChunkStream>(bytes_, chunk_);
  }
  bool IsOnline() override { return true; }
  int GetConnectionInterface() override { return kind_; }
  size_t GetMaxPacketSize() override { return 0; }
  std::string GetModelName() override { return "QVR800"; }

 private:
  std::span<const uint8_t> bytes_;
  size_t chunk_;
  int kind_;
};

}  // namespace qvfuzz
