// A USB printer on a private machine root: a spooler printer on port USB001
// (driver QVR800 unless told otherwise), its USB device seeded in the device
// tree, the device id the spooler's bidi query answers, and the bidirectional
// emulator serving the port's device endpoint. Short time-outs by default.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bidi/qvbidi.h"
#include "bidi/usb.h"
#include "platform/bidi_spooler.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "platform/usb/store.h"
#include "qvemu/bidi_printer.h"

namespace qvtest {

inline qv::bidi::communications::win::UsbSettings FastUsbSettings() {
  qv::bidi::communications::win::UsbSettings s;
  s.readTimeout = std::chrono::milliseconds(400);
  s.jobPoll = std::chrono::milliseconds(20);
  s.jobLimit = std::chrono::milliseconds(300);
  return s;
}

// A seed or a shape changed from the defaults by `change`.
template <class T, class Change>
T With(Change&& change) {
  T value;
  change(value);
  return value;
}

inline constexpr const char* kQvr800DeviceId = "MFG:Velmora;MDL:QVR800;CMD:XYZ;";

struct UsbMachine {
  explicit UsbMachine(qv::platform::usb::PrinterDeviceSeed seed = {}, std::string driver = "Velmora QVR800",
                      bool start = true)
      : port(seed.port) {
    qv::platform::DriverInfo d;
    d.name = driver;
    EXPECT_TRUE(qv::platform::Spooler::AddPrinterDriver(d));
    qv::platform::PortInfo p;
    p.name = port;
    p.kind = qv::platform::PortKind::kUsb;
    EXPECT_TRUE(qv::platform::Spooler::AddPort(p));
    qv::platform::PrinterInfo printerInfo;
    printerInfo.name = name;
    printerInfo.port = port;
    printerInfo.driver = driver;
    EXPECT_TRUE(qv::platform::Spooler::AddPrinter(printerInfo));
    device = qv::platform::usb::UsbStore::SeedPrinterDevice(seed);
    SetDeviceId(kQvr800DeviceId);
    qv::platform::usb::UsbStore::ClearFaults();
    qv::platform::usb::UsbStore::ResetStats();
    if (start) {
      EXPECT_EQ(printer.StartDevice(qv::platform::Spooler::DeviceEndpoint(port)), 0);
    }
    handle = qvbidi_open_printer(name.c_str(), nullptr);
  }
  ~UsbMachine() {
    qvbidi_close_printer(handle);
    printer.Stop();
    qv::platform::usb::UsbStore::ClearFaults();
  }

  void SetDeviceId(const std::u16string& id, uint32_t status = 0) {
    qv::platform::BidiDeviceIdSeed s;
    s.status = status;
    s.deviceId = id;
    qv::platform::SeedBidiDeviceId(name, s);
  }
  void SetDeviceId(const char* id, uint32_t status = 0) {
    SetDeviceId(std::u16string(id, id + std::char_traits<char>::length(id)), status);
  }
  std::vector<qv::platform::JobCapture> Jobs() const { return qv::platform::SpoolerBench::Captures(name); }

  qv::platform::ScopedMachineRoot root;
  qv::bidi::communications::win::ScopedUsbSettings settings{FastUsbSettings()};
  std::string name = "QVR800 USB";
  std::string port;
  qv::platform::usb::SeededPrinter device;
  qvemu::bidi::BidiPrinter printer;
  qvbidi_printer_tag* handle = nullptr;
  qvbidi_error_tag error{};
};

}  // namespace qvtest
