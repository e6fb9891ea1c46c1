// A network printer for benchmarks: the emulator's bidirectional and
// control ports on one loopback address, served by a forked child process,
// so the resident size of the benchmark process is the library's alone.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bidi/network.h"
#include "bidi/qvbidi.h"
#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/socket.h"
#include "qvemu/bidi_printer.h"
#include "qvemu/control_printer.h"
#include "qvtest/loopback.h"

namespace qvbench {

struct ForkedPrinter {
  using Setup = std::function<void(qvemu::bidi::BidiPrinter&, qvemu::bidi::ControlPrinter&)>;

  // `setup` runs in the child before the ports open.
  ForkedPrinter(int host, const Setup& setup) : address(qvtest::LoopbackAddress(host)) {
    child = ::fork();
    if (child == 0) {
      qvemu::bidi::BidiPrinter bidi(address);
      qvemu::bidi::ControlPrinter control(address);
      setup(bidi, control);
      if (bidi.Start() != 0 || control.Start() != 0) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    echo.SetReachable(qv::platform::ParseIpv4(address));
    for (uint16_t port : {uint16_t(48000), uint16_t(48001)}) {
      for (int i = 0; i < 500; ++i) {
        qv::platform::Socket s;
        if (qv::platform::Socket::ConnectTcp(qv::platform::ParseIpv4(address), port, std::chrono::milliseconds(100),
                                             &s) == 0)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    handle = qvbidi_open_network_printer(address.c_str(), nullptr);
  }
  ~ForkedPrinter() {
    qvbidi_close_printer(handle);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ForkedPrinter(const ForkedPrinter&) = delete;
  ForkedPrinter& operator=(const ForkedPrinter&) = delete;

  std::string address;
  pid_t child = -1;
  qv::platform::ScopedMachineRoot root;
  qv::platform::TableEchoResponder echo;
  qv::platform::ScopedEchoResponder scopedEcho{&echo};
  qv::bidi::communications::win::ScopedNetworkSettings settings{[] {
    qv::bidi::communications::win::NetworkSettings s;
    s.snmpPort = 9;
    s.snmpRetries = 0;
    s.receiveTimeout = std::chrono::milliseconds(60000);
    return s;
  }()};
  qvbidi_printer_tag* handle = nullptr;
};

// Peak resident size of this process so far, in MiB.
inline double PeakRssMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace qvbench
