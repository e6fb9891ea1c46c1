// In-memory stand-ins for a connector and its stream: the stream hands out
// scripted chunks (one per Receive) and records what was sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bidi/connector.h"
#include "bidi/error.h"

namespace qvtest {

// Replaces the device side of an exchange with a script held in memory. A test fills the script,
// gives it to a connector, and the stream the connector opens takes its chunks from there and
// writes back what was sent and how it was read. The script is shared, so it outlives the stream
// and can be inspected afterwards, and chunks used up by one stream are gone for the next one
// opened on it.
struct StreamScript {
  std::deque<std::vector<uint8_t>> chunks;  // one per Receive; then end of data
  bool timeoutAtEnd = false;                // throw a time-out instead of ending
  bool sendFails = false;
  std::vector<uint8_t> sent;
  int receives = 0;
  size_t bufferSize = 0;  // of the last Receive
};

class ScriptStream : public qv::bidi::communications::Stream {
 public:
  explicit ScriptStream(std::shared_ptr<StreamScript> s) : s_(std::move(s)) {}
  bool Send(const uint8_t* data, int32_t size) override {
    if (s_->sendFails) return false;
    // Replaces the earlier content, so after several sends the script holds the last one.
    s_->sent.assign(data, data + size);
    return true;
  }
  size_t Receive(std::span<uint8_t> buffer, bool& more) override {
    // Counted before the script is looked at, so the call that meets the end or the time-out is
    // included.
    ++s_->receives;
    s_->bufferSize = buffer.size();
    if (s_->chunks.empty()) {
      if (s_->timeoutAtEnd) throw qv::bidi::communications::TimeoutException("network timeout");
      more = false;
      return 0;
    }
    std::vector<uint8_t>& front = s_->chunks.front();
    // A chunk larger than the buffer is spread over several calls: 10 bytes read with a buffer of
    // 4 arrive as 4, 4 and 2.
    size_t n = std::min(buffer.size(), front.size());
    std::memcpy(buffer.data(), front.data(), n);
    front.erase(front.begin(), front.begin() + static_cast<long>(n));
    if (front.empty()) s_->chunks.pop_front();
    // Stays true even for the last chunk; the end shows on the call after it.
    more = true;
    return n;
  }

 private:
  std::shared_ptr<StreamScript> s_;
};

class FakeConnector : public qv::bidi::communications::Connector {
 public:
  explicit FakeConnector(std::shared_ptr<StreamScript> s, int kind = 0, std::string name = "fake")
      : Connector(std::move(name)), script(std::move(s)), kind_(kind) {}

  std::string GetDeviceId() override {
    if (deviceIdError) deviceIdError();
    return deviceId;
  }
  std::unique_ptr<qv::bidi::communications::Stream> OpenUsbStream() override {
    // Counted first, so an attempt that then throws is counted too.
    ++opened;
    if (kind_ != 0) throw std::logic_error("attempted to open USB for network printer");
    if (openError) openError();
    return std::make_unique<ScriptStream>(script);
  }
  std::unique_ptr<qv::bidi::communications::Stream> OpenNetworkStream(uint16_t port) override {
    ++opened;
    lastPort = port;
    if (kind_ != 1) throw std::logic_error("attempted to open network for USB printer");
    if (openError) openError();
    return std::make_unique<ScriptStream>(script);
  }
  bool IsOnline() override { return online; }
  int GetConnectionInterface() override { return kind_; }
  size_t GetMaxPacketSize() override { return packetSize; }
  std::string GetModelName() override {
    if (deviceIdError) deviceIdError();
    return model;
  }

  std::shared_ptr<StreamScript> script;
  std::string deviceId = "MFG:Velmora;MDL:QVR800;";
  std::string model = "QVR800";
  // When set, these hooks run before the normal result is given; a test makes them throw to play a
  // failing device.
  std::function<void()> deviceIdError;
  std::function<void()> openError;
  bool online = true;
  size_t packetSize = 0;
  int opened = 0;
  uint16_t lastPort = 0;

 private:
  // 0 opens as USB and 1 as network; another value opens as neither.
  int kind_;
};

// The library code `f` throws, 0 when it returns.
inline int CodeOf(const std::function<void()>& f) {
  // Other exception types are not turned into a code and pass through to the test.
  try {
    f();
  } catch (const qv::bidi::Error& e) {
    return e.code;
  }
  return 0;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace qvtest
