// The installer's road walked step by step: a reinstall over three printers
// on the family's print-to-file port parks them in the journal, replaces the
// port monitor and moves them back. DrvSetup runs as a child armed by the
// environment: at every step it ends 0 with everything installed, or fails
// with its box; killed at any step, the next run mends the machine, and no
// copy or temporary stays.
#include "fixture.h"
#include "platform/driver_store.h"
#include "platform/fault_seam.h"
#include "qvtest/fault_walk.h"

namespace qvtest::installer {
namespace {

constexpr char kFilePrinter[] = "Velmora QVR800 FileOutput";

class InstallerWalk : public InstallerMachine {
 protected:
  void InstallWithPrinters() {
    ASSERT_EQ(RunDrvSetup().exitCode, 0);
    SeedPrinter("Sister", "Velmora QVR2", "QVR800FPort");
    SeedPrinter("Five", "Velmora QVR5", "QVR800FPort:");
  }
  void ExpectInstalledWhole(const std::string& where, bool armed) {
    EXPECT_EQ(PortOf(kFilePrinter), "QVR800FPort") << where;
    EXPECT_EQ(PortOf("Sister"), "QVR800FPort") << where;
    EXPECT_EQ(PortOf("Five"), "QVR800FPort:") << where;
    EXPECT_TRUE(HasMonitor("QVR800FPort")) << where;
    EXPECT_TRUE(HasDriver("Velmora QVR800")) << where;
    // A run whose last journal update failed has its printers back all the
    // same; what it left listed the next run forgets.
    if (!armed) {
      EXPECT_FALSE(fs::exists(qp::Machine::StateDirectory("installer") / "parked.json")) << where << ": left parked";
    }
    size_t infs = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(qp::DriverStore::InfDirectory(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      infs += it->path().extension() == ".inf";
    EXPECT_EQ(infs, 1u) << where << ": one copy of the package";
  }
};

TEST_F(InstallerWalk, ReinstallWithParkedPrinters) {
  if (!qv::platform::fault::ReadsEnvironment()) GTEST_SKIP() << "this build's children do not read the plan";
  walk::Road road;
  road.name = "installer reinstall";
  road.inChild = true;
  road.errors = {ENOSPC, EIO};
  road.budget = 12;
  // Step 253 is the copy of the package into the driver store: failed there,
  // a reinstall ended 0 with the old package removed and no new one (the
  // driver stayed listed from before). Step 334 is the journal's last update
  // once the printers are back.
  road.found = {253, 334};
  road.crashBudget = 8;
  road.temporaries = {{qp::Machine::SystemDirectory(), ".copy-"},
                      {qp::Machine::StateDirectory("installer"), ".qvpart-"},
                      {qp::Machine::StateDirectory("spooler"), ".qvpart-"}};
  road.prepare = [&] {
    ResetMachineState();
    InstallWithPrinters();
  };
  road.run = [&] {
    Launch launch;
    launch.env = walk::ChildEnvironment();
    return RunDrvSetup(launch).exitCode;
  };
  road.check = [&](const walk::Outcome& o) {
    if (o.code == 0) ExpectInstalledWhole(o.Where(), o.n != 0 && !o.crash);
  };
  walk::Walk(road);
}

}  // namespace
}  // namespace qvtest::installer
