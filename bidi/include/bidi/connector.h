// The abstract road to one printer: a connector answers questions about the
// printer and opens one byte stream per exchange. Concrete connectors are the
// USB and network ones; tests may derive their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace QvBidi::communications {

// Byte stream of one exchange, exclusively owned by the transaction.
class Stream {
 public:
  virtual ~Stream() = default;
  // Writes all bytes. False when they could not be handed over; may throw.
  virtual bool Send(const uint8_t* data, int32_t size) = 0;
  // Reads at most buffer.size() bytes; sets `more` on every successful read.
  // 0 means no further data will come. A read that waits too long throws
  // TimeoutException.
  virtual size_t Receive(std::span<uint8_t> buffer, bool& more) = 0;
};

// Connection kinds as GetConnectionInterface reports them.
inline constexpr int kInterfaceUsb = 0;
inline constexpr int kInterfaceNetwork = 1;

class Connector {
 public:
  explicit Connector(std::string name) : name_(std::move(name)) {}
  virtual ~Connector() = default;

  virtual std::string GetDeviceId() = 0;                                  // IEEE 1284 device id
  virtual std::unique_ptr<Stream> OpenUsbStream() = 0;
  virtual std::unique_ptr<Stream> OpenNetworkStream(uint16_t port) = 0;
  virtual bool IsOnline() = 0;
  virtual int GetConnectionInterface() = 0;                               // kInterfaceUsb / kInterfaceNetwork
  virtual size_t GetMaxPacketSize() = 0;                                  // 0 = no preference
  virtual std::string GetModelName() = 0;                                 // "MDL:" value of the device id
  // The spooler printer name; empty for a connector made from an address.
  virtual std::string GetName() const { return name_; }

 private:
  std::string name_;
};

}  // namespace QvBidi::communications
