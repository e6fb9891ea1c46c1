// A network printer with both ports on its own loopback address: the
// bidirectional emulator on 48000 and the control port on 48001.
#pragma once

#include "net_fixture.h"
#include "qvemu/control_printer.h"

namespace qvtest {

struct ControlNetPrinter : NetPrinter {
  explicit ControlNetPrinter(int n, bool startControl = true) : NetPrinter(n), control(address) {
    if (startControl) {
      EXPECT_EQ(control.Start(), 0) << address;
    }
  }
  ~ControlNetPrinter() { control.Stop(); }

  qvemu::bidi::ControlPrinter control;
};

}  // namespace qvtest
