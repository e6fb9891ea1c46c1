// A private machine with a seeded spooler, an echo table and a name table.
#pragma once

#include <gtest/gtest.h>

#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/resolver.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "printerlib/discovery.h"

namespace prntest {

namespace qp = qv::platform;

// Base for the printer tests. Its helpers assert inside void functions, so a failed ASSERT leaves
// only the helper and the test body runs on.
class PrinterLibTest : public ::testing::Test {
 protected:
  // The scopes take pointers to the tables, which is why echo_ and resolver_ are declared before
  // them: they are built earlier and destroyed later.
  PrinterLibTest() : echoScope_(&echo_), resolverScope_(&resolver_) {}

  void SetUp() override {
    qp::SpoolerBench::SetCallerIsAdministrator(true);
    qv::prn::TransportTimeouts t;
    t.echo = std::chrono::milliseconds(200);
    t.connect = std::chrono::milliseconds(1000);
    t.send = std::chrono::milliseconds(5000);
    qv::prn::SetTransportTimeouts(t);
    // The drivers include near misses of "Velmora QVR800", one with a trailing space and one in
    // lower case, for the exact-match cases.
    for (const char* d : {"Velmora QVR800", "Velmora QVR max", "Velmora QVR800 ", "velmora qvr800", "Other Printer"}) {
      qp::DriverInfo info;
      info.name = d;
      ASSERT_TRUE(qp::Spooler::AddPrinterDriver(info));
    }
  }
  // The timeouts are set through a free function and outlive the fixture object, so the default
  // values are put back here.
  void TearDown() override { qv::prn::SetTransportTimeouts({}); }

  void Port(const std::string& name, qp::PortKind kind, const std::string& host = "", const std::string& output = "") {
    qp::PortInfo p;
    p.name = name;
    p.kind = kind;
    p.host = host;
    p.outputPath = output;
    ASSERT_TRUE(qp::Spooler::AddPort(p));
  }
  void Printer(const std::string& name, const std::string& driver, const std::string& port,
               bool refuseFullAccess = false) {
    qp::PrinterInfo p;
    p.name = name;
    p.driver = driver;
    p.port = port;
    ASSERT_TRUE(qp::Spooler::AddPrinter(p));
    qp::PrinterBehaviour b;
    b.refuseFullAccess = refuseFullAccess;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(name, b));
  }
  // The bytes are stored as given under the DWORD type, so a test can seed a value that is empty
  // or shorter than four bytes.
  void KovCheck(const std::string& printer, std::vector<uint8_t> bytes) {
    ASSERT_TRUE(qp::SpoolerBench::SeedPrinterData(printer, "VlKovCheck", {qp::kRegDword, std::move(bytes)}));
  }
  // Reads the current behaviour first and replaces only its faults, so a refuseFullAccess set by
  // Printer is kept.
  void Faults(const std::string& printer, const qp::PrinterFaults& faults) {
    qp::PrinterBehaviour b;
    ASSERT_TRUE(qp::SpoolerBench::GetBehaviour(printer, &b));
    b.faults = faults;
    ASSERT_TRUE(qp::SpoolerBench::SetBehaviour(printer, b));
  }

  // Declared first and so destroyed last, after the tables and their scopes.
  qp::ScopedMachineRoot root_;
  qp::TableEchoResponder echo_;
  qp::TableResolver resolver_;

 private:
  qp::ScopedEchoResponder echoScope_;
  qp::ScopedResolver resolverScope_;
};

}  // namespace prntest
