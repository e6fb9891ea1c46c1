// The USB road: requests go to the printer as RAW spooler jobs on its USB
// port, answers are read from the printer's USB printing device with
// overlapped reads. The device is found from the spooler port name (the
// device node carrying "PortName", its parent USB device, that device's
// printing interface). A named lock per USB device keeps two exchanges, from
// any threads or processes of the user, off one printer at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bidi/connector.h"
#include "bidi/settings.h"
#include "platform/spooler.h"
#include "platform/usb/usb.h"

namespace qv::bidi::communications::win {

inline constexpr const char* kUsbDocumentName = "QVR2 Realtime Status";
// Job status bits that make the printer busy for a request: spooling,
// printing, printed, restarted, complete.
inline constexpr uint32_t kBusyJobMask = 0x1898;
inline constexpr const char* kLockPrefix = "qvbidi_";

inline constexpr const char* kReadTimedOut = "UsbPort::Read: timed out while reading from USB port";
inline constexpr const char* kReadFailed = "UsbPort::Read";
inline constexpr const char* kUnexpectedWait =
    "File::GetOverlappedResultWithTimeout: WaitForSingleObject returns unexpected value.";
inline constexpr const char* kJobNotCompleted = "Timeout: job was not completed";
inline constexpr const char* kMutexAlreadyLocked = "Mutex already locked";

struct UsbSettings {
  std::chrono::milliseconds readTimeout{5000};  // per read (the QVR2 build: 3000)
  std::chrono::milliseconds lockTimeout{1000};  // wait for the port lock
  std::chrono::milliseconds jobPoll{1000};      // between looks at the request's job
  std::chrono::milliseconds jobLimit{120000};   // then the job is deleted (1005)
};

UsbSettings GetUsbSettings();
void SetUsbSettings(const UsbSettings& settings);

// Installs settings for the life of the object, then restores the previous ones.
using ScopedUsbSettings = ScopedSettings<UsbSettings, &GetUsbSettings, &SetUsbSettings>;

// Instance id of the USB device that owns the spooler port (the parent of
// the device node whose "PortName" equals it). Throws std::runtime_error
// "GetUSBPrintDeviceInstanceID: USB Port not found." or "...: Parent not found.".
std::u16string GetUSBPrintDeviceInstanceID(std::u16string_view portName);
// Device path of that device's USB printing interface.
std::u16string GetUSBPrintInterfacePath(std::u16string_view instanceId);
// "qvbidi_" and the instance id with every "\" replaced by "_".
std::u16string UsbLockName(std::u16string_view instanceId);
// The maximum packet size of the first IN pipe of the device with this
// instance id, found by walking the host controllers and hubs; 0 when the
// walk does not find it.
uint32_t FindMaxPacketSize(std::u16string_view instanceId);

// The printer's spooler handle (job writes) and its device's read handle.
class UsbPort {
 public:
  UsbPort(qv::platform::PrinterHandle printer, qv::platform::usb::DeviceHandle device);
  UsbPort(qv::platform::PrinterHandle printer, qv::platform::usb::DeviceHandle device, const UsbSettings& settings);
  ~UsbPort();
  UsbPort(const UsbPort&) = delete;
  UsbPort& operator=(const UsbPort&) = delete;

  // The request as one RAW job "QVR2 Realtime Status", one page. True once
  // the job has left the queue; false when the spooler refuses the document,
  // the page or the data. Throws UsbPortBusyException for an active or
  // retained job, TimeoutException when the job stays queued past the limit.
  bool Write(const uint8_t* data, int32_t size);
  // One overlapped read of at most buffer.size() bytes.
  size_t Read(std::span<uint8_t> buffer, bool& more);

 private:
  qv::platform::PrinterHandle printer_;
  qv::platform::usb::DeviceHandle device_;
  UsbSettings settings_;
};

class PortLock;

class UsbStream : public Stream {
 public:
  // Takes the device's lock (waiting at most the lock time-out), then opens
  // the device exclusively.
  explicit UsbStream(std::u16string_view printerName);
  // The same with these settings instead of the process's.
  UsbStream(std::u16string_view printerName, const UsbSettings& settings);
  ~UsbStream() override;

  bool Send(const uint8_t* data, int32_t size) override;
  size_t Receive(std::span<uint8_t> buffer, bool& more) override;

 private:
  std::unique_ptr<PortLock> mutex_;
  std::unique_ptr<UsbPort> port_;
  bool owned_ = false;
};

class UsbConnector : public Connector {
 public:
  UsbConnector(std::string name, std::u16string printerName)
      : Connector(std::move(name)), printerName_(std::move(printerName)) {}

  std::string GetDeviceId() override;
  std::unique_ptr<Stream> OpenUsbStream() override;
  std::unique_ptr<Stream> OpenNetworkStream(uint16_t port) override;
  bool IsOnline() override;
  int GetConnectionInterface() override { return kInterfaceUsb; }
  size_t GetMaxPacketSize() override;
  std::string GetModelName() override;

  // This connector's streams wait this long for each read; the process's
  // settings stay as they are for everyone else.
  void SetReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }

 private:
  // The USB device of the printer's port, looked up once a connector (a
  // connector serves one operation).
  const std::u16string& DeviceInstanceId();

  std::u16string printerName_;
  std::u16string instanceId_;
  std::optional<std::chrono::milliseconds> readTimeout_;
};

}  // namespace qv::bidi::communications::win
