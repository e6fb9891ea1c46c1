// A network printer (the fixture of net_fixture.h) with the emulator's
// stateful printer behind it, so updates followed by fetches round-trip.
#pragma once

#include "net_fixture.h"
#include "qvemu/printer_state.h"

namespace qvtest {

struct StatefulPrinter : NetPrinter {
  explicit StatefulPrinter(int n) : NetPrinter(n) { printer.SetState(&state); }
  ~StatefulPrinter() { printer.SetState(nullptr); }
  // The payload of the last item of the last request.
  std::vector<uint8_t> LastPayload() { return printer.Requests().back().items.back().payload; }
  qvemu::bidi::PrinterState state;
};

}  // namespace qvtest
