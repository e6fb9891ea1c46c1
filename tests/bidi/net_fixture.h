// A network printer on its own loopback address: the bidirectional emulator
// on port 48000, an echo table that reaches it, short time-outs, and an SNMP
// port where nothing listens (the device id is then unknown at once).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bidi/network.h"
#include "bidi/qvbidi.h"
#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/socket.h"
#include "qvemu/bidi_printer.h"
#include "qvtest/loopback.h"

namespace qvtest {

inline qv::bidi::communications::win::NetworkSettings FastSettings() {
  qv::bidi::communications::win::NetworkSettings s;
  s.receiveTimeout = std::chrono::milliseconds(2000);
  s.connectTimeout = std::chrono::milliseconds(2000);
  s.snmpPort = 9;  // nothing listens: refused at once
  s.snmpRetries = 0;
  return s;
}

// Every test takes a distinct host number n of this process's loopback block.
inline std::string TestAddress(int n) { return qvtest::LoopbackAddress(n); }
inline std::u16string TestAddress16(int n) {
  const std::string text = TestAddress(n);
  return std::u16string(text.begin(), text.end());
}

struct NetPrinter {
  explicit NetPrinter(int n, bool start = true) : address(TestAddress(n)), printer(address) {
    echo.SetReachable(qv::platform::ParseIpv4(address));
    if (start) {
      EXPECT_EQ(printer.Start(), 0) << address;
    }
    handle = qvbidi_open_network_printer(address.c_str(), nullptr);
  }
  ~NetPrinter() {
    qvbidi_close_printer(handle);
    printer.Stop();
  }

  qv::platform::ScopedMachineRoot root;
  qv::platform::TableEchoResponder echo;
  qv::platform::ScopedEchoResponder scopedEcho{&echo};
  qv::bidi::communications::win::ScopedNetworkSettings settings{FastSettings()};
  std::string address;
  qvemu::bidi::BidiPrinter printer;
  qvbidi_printer_tag* handle = nullptr;
  qvbidi_error_tag error{};
};

// Writes the machine root's echo table reaching `address`, for a loaded copy
// of the library that has process settings of its own. False (and a failure
// of the test) when the table cannot be written: without it, the echo would
// go to the system and the test would pass only where the user may send one.
inline bool WriteEchoTable(const std::string& address) {
  const std::filesystem::path folder = qv::platform::Machine::StateDirectory("net");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / "echo.json");
  out << "{\"reachable\": {\"" << address << "\": 0}}";
  out.close();
  EXPECT_TRUE(out) << "cannot write " << (folder / "echo.json");
  return static_cast<bool>(out);
}

inline std::string TakeText(char* text) {
  std::string out = text ? text : "(null)";
  qvbidi_free_string(text);
  return out;
}

}  // namespace qvtest
