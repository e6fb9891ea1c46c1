// DrvSetup as a machine lives: a run killed at any step is mended by the next
// one, two runs at once take turns, a file-size limit fails like a full disk,
// and a reinstall works on a machine the platform alone laid out.
#include <algorithm>
#include <chrono>
#include <thread>

#include "fixture.h"
#include "installer/parking.h"
#include "qvtest/bounded_call.h"
#include "platform/driver_store.h"
#include "qvtest/state_damage.h"

namespace qvtest::installer {
namespace {

constexpr char kFilePrinter[] = "Velmora QVR800 FileOutput";
constexpr char kFinalCaption[] = "drvsetupl - Error";
constexpr char kColon[] = "Colón 山田";  // a name in other scripts, on the spelling with a colon

class DrvSetupRecovery : public InstallerMachine {
 protected:
  // An installed machine with three printers of the family on the
  // print-to-file port: the file-output printer, a sister model, and one on
  // the spelling with a colon.
  void InstallWithPrinters() {
    ASSERT_EQ(RunDrvSetup().exitCode, 0);
    SeedPrinter("Sister", "Velmora QVR2", "QVR800FPort");
    SeedPrinter(kColon, "Velmora QVR5", "QVR800FPort:");
  }

  // Every printer on the port it had and the monitor registered, nothing
  // left parked or half-copied.
  void ExpectPrintersBack() {
    EXPECT_EQ(PortOf(kFilePrinter), "QVR800FPort");
    EXPECT_EQ(PortOf("Sister"), "QVR800FPort");
    EXPECT_EQ(PortOf(kColon), "QVR800FPort:");
    EXPECT_TRUE(HasMonitor("QVR800FPort"));
    EXPECT_FALSE(fs::exists(Journal()));  // nothing parked
    for (const auto& e : fs::directory_iterator(qp::Machine::SystemDirectory()))
      EXPECT_EQ(e.path().filename().string().find(".copy-"), std::string::npos) << e.path();
  }
  // ... and the driver with one copy of its package installed.
  void ExpectInstalledWhole() {
    ExpectPrintersBack();
    EXPECT_TRUE(HasDriver("Velmora QVR800"));
    EXPECT_EQ(OemInfs(), std::vector<std::string>{"oem0.inf"});
  }

  std::vector<std::string> OemInfs() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(qp::DriverStore::InfDirectory(), ec))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string Preload() {
    const std::string runtime = QV_SANITIZER_RUNTIME;
    return "LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + QV_CALL_POINTS;
  }
  // DrvSetup killed at a call point (call_points.cpp).
  void RunKilledAt(const std::string& point) {
    Launch killed;
    killed.env = {Preload(), "QV_KILL_AT=" + point};
    ASSERT_EQ(RunDrvSetup(killed).exitCode, 128 + SIGKILL) << point;
  }
  static void ExpectSucceeded(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.BoxCaptions(), std::vector<std::string>{});
  }
  static fs::path Journal() { return qp::Machine::StateDirectory("installer") / "parked.json"; }
};

// Killed anywhere between parking the printers and moving them back, the
// next run ends 0 without a box and every printer is back on its port. The
// calls of a reinstall with three parked printers: SetPrinter 1-3 park them,
// DeleteMonitor, AddMonitor, SetPrinter 4-6 move them back.
TEST_F(DrvSetupRecovery, KilledRunIsMendedByTheNext) {
  for (const char* point :
       {"SetPrinter:1:before", "SetPrinter:1:after", "SetPrinter:2:after", "SetPrinter:3:after",
        "DeleteMonitor:1:after", "AddMonitor:1:after", "SetPrinter:4:after", "SetPrinter:6:after"}) {
    SCOPED_TRACE(point);
    ResetMachineState();
    InstallWithPrinters();
    RunKilledAt(point);
    ExpectSucceeded(RunDrvSetup());
    ExpectInstalledWhole();
  }
}

// A run without the package's monitor DLL installs nothing, but it still
// moves back what a killed run parked while the port is there.
TEST_F(DrvSetupRecovery, RunWithoutMonitorDllStillMovesParkedPrintersBack) {
  InstallWithPrinters();
  RunKilledAt("SetPrinter:3:after");
  ASSERT_EQ(PortOf("Sister"), "LPT1:");
  fs::remove(package_ / "FPort" / "QVR800Fportmon.dll");
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.BoxCaptions(), std::vector<std::string>{kFinalCaption});
  ExpectPrintersBack();
}

// A printer whose parking cannot be written down is not moved (a kill could
// lose it): the run says why, and the printers stay on their port. The
// journal there is read-only (the owner's write bit, which root obeys too).
TEST_F(DrvSetupRecovery, PrinterThatCannotBeJournalledStaysOnItsPort) {
  InstallWithPrinters();
  fs::create_directories(Journal().parent_path());
  const std::string nothingParked = "{\"printers\": []}\n";
  std::ofstream(Journal()) << nothingParked;
  fs::permissions(Journal(), fs::perms::owner_read | fs::perms::group_read);
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 1);
  const std::string refused = "ERROR!   FindQVFPrinter:RecordParking = 5";
  EXPECT_EQ(r.BoxCaptions(),
            (std::vector<std::string>{refused, refused, refused, "ERROR!   InstallPort:DeleteMonitor = 3008",
                                      "ERROR!   InstallPort:AddMonitor = 3006", kFinalCaption}));
  std::ifstream kept(Journal());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), nothingParked);
  fs::remove(Journal());
  ExpectPrintersBack();
}

// A journal that cannot be understood is kept aside for a person, whole, and
// the run goes on as on a machine with nothing parked.
TEST_F(DrvSetupRecovery, DamagedJournalIsKeptAside) {
  InstallWithPrinters();
  fs::create_directories(Journal().parent_path());
  const std::string cut = "{\"printers\": [{\"name\": \"Sis";
  std::ofstream(Journal()) << cut;
  ExpectSucceeded(RunDrvSetup());
  std::ifstream aside(Journal().string() + ".damaged");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), cut);
  ExpectInstalledWhole();
}

// A journal cut, emptied or holding other text after a killed run has lost
// where its printers go back: the next run does not end in silence with them
// on "LPT1:" but fails (-11) with a box naming the kept journal and each of
// them, and so does every later run until a person has seen to them.
TEST_F(DrvSetupRecovery, UnreadableJournalAfterAKilledRunFailsAndNamesIt) {
  for (const auto& d : qvtest::kStateDamages) {
    SCOPED_TRACE(d.name);
    ResetMachineState();
    InstallWithPrinters();
    RunKilledAt("SetPrinter:3:after");
    ASSERT_EQ(PortOf("Sister"), "LPT1:");
    std::string whole;
    {
      std::ifstream in(Journal(), std::ios::binary);
      whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_NE(whole.find("Sister"), std::string::npos);
    std::ofstream(Journal(), std::ios::binary | std::ios::trunc) << d.damage(whole);
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(run);
      RunResult r = RunDrvSetup();
      EXPECT_EQ(r.exitCode, 1);
      ASSERT_EQ(r.BoxCaptions(), (std::vector<std::string>{"ERROR!   RunInstall:ParkingJournal = 13", kFinalCaption}));
      const std::string text = r.Boxes()[0]["text"];
      EXPECT_NE(text.find(Journal().string() + ".damaged"), std::string::npos) << text;
      for (const char* printer : {kFilePrinter, "Sister", kColon})
        EXPECT_NE(text.find(printer), std::string::npos) << text;
      EXPECT_NE(r.Boxes()[1]["text"].get<std::string>().find("(-11)"), std::string::npos);
    }
    std::ifstream aside(Journal().string() + ".damaged", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), d.damage(whole));
    EXPECT_EQ(PortOf("Sister"), "LPT1:");  // nobody guessed where it goes back
  }
}

// A journal that is a named pipe nobody writes, or a link to /dev/zero, is
// never waited on or read without end (DrvSetup held the machine-wide
// installation lock for ever): it reads as unreadable at once and is kept
// aside like a damaged one.
TEST_F(DrvSetupRecovery, AJournalThatIsAPipeOrADeviceIsSetAsideAtOnce) {
  fs::create_directories(Journal().parent_path());
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a link to /dev/zero");
    fs::remove(Journal());
    fs::remove(Journal().string() + ".damaged");
    if (pipe)
      ASSERT_TRUE(qvtest::MakeFifo(Journal()));
    else
      fs::create_symlink("/dev/zero", Journal());
    qv::installer::ParkingJournal journal;
    const std::optional<size_t> entries = qvtest::CallWithin(std::chrono::seconds(5), Journal(), [&] {
      journal.Load();
      return journal.entries().size();
    });
    ASSERT_TRUE(entries.has_value()) << "the journal's read waited";
    EXPECT_EQ(*entries, 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Journal())));
    const fs::path aside = Journal().string() + ".damaged";
    EXPECT_TRUE(pipe ? fs::is_fifo(aside) : fs::is_symlink(aside));
    ASSERT_TRUE(journal.Record("Sister", "QVR800FPort"));  // the next write makes a real journal
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Journal())));
  }
}

// A second run started while the first is between moving its printers off
// and back waits for it, and touches nothing until then: both end 0 and the
// machine holds one copy of the package. The second run is made to stop
// before it registers the monitor, where it would leave the first without
// its port if it ran at once.
TEST_F(DrvSetupRecovery, SecondRunWaitsForTheFirst) {
  InstallWithPrinters();
  const fs::path first = root_.path() / "first", second = root_.path() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  Launch a;
  a.env = {Preload(), "QV_PAUSE_AT=SetPrinter:4:before:" + first.string()};
  const Started runA = StartDrvSetup(a);
  for (int i = 0; i < 300 && !fs::exists(first / "paused"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(first / "paused")) << "the first run never reached its move back";
  Launch b;
  b.env = {Preload(), "QV_PAUSE_AT=AddMonitor:1:before:" + second.string()};
  const Started runB = StartDrvSetup(b);
  // Given the time to run up to its pause, the second run does not get there.
  for (int i = 0; i < 20 && !fs::exists(second / "paused"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(second / "paused")) << "the second run changed the machine while the first ran";
  std::ofstream(first / "go") << "";
  std::ofstream(second / "go") << "";
  ExpectSucceeded(FinishDrvSetup(runA));
  ExpectSucceeded(FinishDrvSetup(runB));
  ExpectInstalledWhole();
}

// Under a file-size limit the newer monitor DLL cannot be copied: the run
// fails like on a full disk, with the host's code and text, the monitor back
// with the old file and every printer back on its port.
TEST_F(DrvSetupRecovery, FileSizeLimitFailsLikeAFullDisk) {
  InstallWithPrinters();
  PackageOptions newer;
  newer.monitorFile.version = qp::FileVersion{2, 0, 0, 0};
  WritePackage(package_, newer);
  {
    std::ofstream pad(package_ / "FPort" / "QVR800Fportmon.dll", std::ios::app | std::ios::binary);
    pad << std::string(2 << 20, '\0');  // larger than the limit below
  }
  const auto oldSize = fs::file_size(qp::Machine::SystemDirectory() / "QVR800Fportmon.dll");
  Launch limited;
  limited.fileSizeLimit = 1 << 20;
  RunResult r = RunDrvSetup(limited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.BoxCaptions(), (std::vector<std::string>{"ERROR!   InstallPort:CopyFile1 = 112", kFinalCaption}));
  if (!r.Boxes().empty()) {
    EXPECT_EQ(r.Boxes()[0]["text"], "There is not enough space on the disk.\r\n");
  }
  EXPECT_EQ(fs::file_size(qp::Machine::SystemDirectory() / "QVR800Fportmon.dll"), oldSize);
  ExpectPrintersBack();
}

// A machine as the platform lays it out, nothing added by hand: the second
// installation moves the file-output printer to "LPT1:" and back.
TEST_F(DrvSetupRecovery, ReinstallOnAFreshMachine) {
  std::vector<qp::PortInfo> ports;
  ASSERT_TRUE(qp::Spooler::EnumPorts(&ports));
  bool parking = false;
  for (const auto& p : ports) parking = parking || p.name == "LPT1:";
  EXPECT_TRUE(parking);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ExpectSucceeded(RunDrvSetup());
    EXPECT_EQ(PortOf(kFilePrinter), "QVR800FPort");
  }
}

}  // namespace
}  // namespace qvtest::installer
