// USB connector, stream and port: RAW spooler jobs out, overlapped device reads in.
#include "bidi/usb.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "bidi/device_id.h"
#include "bidi/error.h"
#include "platform/last_error.h"
#include "bidi/model.h"
#include "bidi/text.h"
#include "usb_devices.h"
#include "usb_lock.h"

namespace qv::bidi::communications::win {

namespace usb = qv::platform::usb;
using qv::platform::Spooler;

namespace {

SettingsCell<UsbSettings> g_settings;

using Clock = std::chrono::steady_clock;

}  // namespace

UsbSettings GetUsbSettings() { return g_settings.Get(); }
void SetUsbSettings(const UsbSettings& settings) { g_settings.Set(settings); }

// ---------------------------------------------------------------- port

UsbPort::UsbPort(qv::platform::PrinterHandle printer, usb::DeviceHandle device)
    : UsbPort(printer, device, GetUsbSettings()) {}

UsbPort::UsbPort(qv::platform::PrinterHandle printer, usb::DeviceHandle device, const UsbSettings& settings)
    : printer_(printer), device_(device), settings_(settings) {}

UsbPort::~UsbPort() {
  if (device_) usb::CloseHandle(device_);
  if (printer_) Spooler::ClosePrinter(printer_);
}

bool UsbPort::Write(const uint8_t* data, int32_t size) {
  if (size < 0 || (size > 0 && !data)) throw Error(kErrorInvalidArgument);
  // Any active or retained job keeps a request off the printer.
  std::vector<qv::platform::JobInfo> jobs;
  if (!Spooler::EnumJobs(printer_, &jobs)) throw Error::FromWin32Error(qv::platform::SpoolerLastError());
  for (const auto& job : jobs)
    if (job.status & kBusyJobMask) throw UsbPortBusyException();

  qv::platform::DocInfo doc;
  doc.document = kUsbDocumentName;
  doc.datatype = "RAW";
  const uint32_t id = Spooler::StartDocPrinter(printer_, doc);
  if (id == 0) {
    Spooler::EndDocPrinter(printer_);
    return false;
  }
  if (!Spooler::StartPagePrinter(printer_)) {
    Spooler::EndPagePrinter(printer_);
    Spooler::EndDocPrinter(printer_);
    return false;
  }
  // A short write goes on with the rest; a call that takes nothing is the
  // failure, and the cut request is dropped rather than sent.
  size_t done = 0;
  while (done < static_cast<size_t>(size)) {
    uint32_t written = 0;
    const uint32_t want = static_cast<uint32_t>(static_cast<size_t>(size) - done);
    if (!Spooler::WritePrinter(printer_, data + done, want, &written) || written == 0) {
      Spooler::AbortPrinter(printer_);
      return false;
    }
    done += std::min<size_t>(written, want);
  }
  if (!Spooler::EndPagePrinter(printer_) || !Spooler::EndDocPrinter(printer_)) {
    Spooler::AbortPrinter(printer_);
    return false;
  }

  // The request has reached the printer once its job has left the queue.
  const auto start = Clock::now();
  for (;;) {
    if (!Spooler::GetJob(printer_, id, nullptr) &&
        qv::platform::SpoolerLastError() != qv::platform::kErrorInsufficientBuffer)
      return true;
    const auto elapsed = Clock::now() - start;
    if (elapsed > settings_.jobLimit) {
      Spooler::SetJob(printer_, id, qv::platform::kJobControlDelete);
      throw TimeoutException(kJobNotCompleted);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.jobLimit - elapsed) +
                std::chrono::milliseconds(1);
    std::this_thread::sleep_for(std::min(settings_.jobPoll, left));
  }
}

size_t UsbPort::Read(std::span<uint8_t> buffer, bool& more) {
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(buffer.size(), UINT32_MAX));
  usb::Overlapped io;
  uint32_t count = 0;
  uint32_t error = 0;
  if (!usb::ReadFile(device_, buffer.data(), size, &count, &io)) {
    error = qv::platform::GetLastError();
    if (error == qv::platform::kErrorIoPending) error = 0;
  }
  if (error == 0) {
    const uint32_t wait = usb::WaitForIo(io, static_cast<uint32_t>(settings_.readTimeout.count()));
    switch (wait) {
      case qv::platform::kWaitObject0:
        if (usb::GetOverlappedResult(device_, io, &count, false)) {
          more = true;
          return count;
        }
        error = qv::platform::GetLastError();
        break;
      case qv::platform::kWaitTimeout: error = qv::platform::kWaitTimeout; break;
      case qv::platform::kWaitFailed: error = qv::platform::GetLastError(); break;
      default:
        // The read may still be running into the buffer: end it first.
        usb::CancelIo(device_);
        usb::GetOverlappedResult(device_, io, &count, true);
        throw Error(kErrorUnexpected, kUnexpectedWait);
    }
  }
  // Cancel, and wait until the cancelled read has completed before the
  // buffer and the completion state go away.
  usb::CancelIo(device_);
  usb::GetOverlappedResult(device_, io, &count, true);
  if (error == qv::platform::kWaitTimeout) throw Error(kErrorTimeout, kReadTimedOut);
  if (error == 0) {
    more = true;
    return 0;
  }
  throw Error(kErrorUsbReadFailed, kReadFailed);
}

// ---------------------------------------------------------------- stream

UsbStream::UsbStream(std::u16string_view printerName) : UsbStream(printerName, GetUsbSettings()) {}

UsbStream::UsbStream(std::u16string_view printerName, const UsbSettings& settings) {
  detail::SpoolerPrinter printer(printerName);
  const std::u16string instanceId = GetUSBPrintDeviceInstanceID(printer.PortName());

  // The lock comes first: a second exchange waits here for the first one
  // instead of finding the device open.
  mutex_ = std::make_unique<PortLock>(UsbLockName(instanceId));
  const uint32_t wait = mutex_->Wait(static_cast<uint32_t>(settings.lockTimeout.count()));
  if (wait != 0) {
    // Abandoned by a holder that died: the ownership came to us; give it
    // back before reporting the port busy.
    if (wait == qv::platform::kWaitAbandoned0) mutex_->Release();
    std::fputs(kMutexAlreadyLocked, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    throw UsbPortBusyException();
  }
  owned_ = true;
  try {
    const std::u16string path = GetUSBPrintInterfacePath(instanceId);
    usb::DeviceHandle device = usb::CreateFile(path, usb::kGenericRead, 0, usb::kOpenExisting,
                                               usb::kFileFlagOverlapped | usb::kFileAttributeReadOnly);
    if (!device) throw Error::FromWin32Error(qv::platform::GetLastError());
    port_ = std::make_unique<UsbPort>(printer.release(), device, settings);
  } catch (...) {
    mutex_->Release();
    owned_ = false;
    throw;
  }
}

UsbStream::~UsbStream() {
  port_.reset();  // the device and the printer first, then the lock
  if (owned_) mutex_->Release();
}

bool UsbStream::Send(const uint8_t* data, int32_t size) { return port_->Write(data, size); }

size_t UsbStream::Receive(std::span<uint8_t> buffer, bool& more) { return port_->Read(buffer, more); }

// ---------------------------------------------------------------- connector

const std::u16string& UsbConnector::DeviceInstanceId() {
  if (instanceId_.empty()) {
    detail::SpoolerPrinter printer(printerName_);
    instanceId_ = GetUSBPrintDeviceInstanceID(printer.PortName());
  }
  return instanceId_;
}

bool UsbConnector::IsOnline() { return detail::IsUsbDevicePresent(DeviceInstanceId()); }

std::string UsbConnector::GetDeviceId() {
  if (!IsOnline()) throw Error(kErrorOffline);
  return ReadIeee1284DeviceId(printerName_);
}

std::unique_ptr<Stream> UsbConnector::OpenUsbStream() {
  UsbSettings settings = GetUsbSettings();
  if (readTimeout_) settings.readTimeout = *readTimeout_;
  return std::make_unique<UsbStream>(printerName_, settings);
}

std::unique_ptr<Stream> UsbConnector::OpenNetworkStream(uint16_t) {
  throw std::logic_error("attempted to open network for USB printer");
}

size_t UsbConnector::GetMaxPacketSize() { return FindMaxPacketSize(DeviceInstanceId()); }

std::string UsbConnector::GetModelName() { return ExtractModelName(GetDeviceId()); }

}  // namespace qv::bidi::communications::win
