// DrvSetup as a child process on a private machine: whole installation runs
// and the state they leave.
#include <cstring>

#include "fixture.h"
#include "platform/devmode.h"
#include "platform/driver_store.h"

namespace qvtest::installer {
namespace {

using nlohmann::json;

constexpr char kFilePrinter[] = "Velmora QVR800 FileOutput";
constexpr char kFinalCaption[] = "drvsetupl - Error";

std::string FinalText(int code) {
  return "Failed to install QVR800 Printer Driver.  (" + std::to_string(code) +
         ")  \n\nPlease install from the start once again.";
}

class DrvSetupRun : public InstallerMachine {};

TEST_F(DrvSetupRun, InstallsEverythingWithoutABox) {
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.Boxes().empty());
  // The monitor files in the system directory keep their names; the monitor
  // is registered with its port.
  EXPECT_TRUE(fs::exists(qp::Machine::SystemDirectory() / "QVR800Fportmon.dll"));
  EXPECT_TRUE(fs::exists(qp::Machine::SystemDirectory() / "QVR800Fportui.dll"));
  EXPECT_TRUE(HasMonitor("QVR800FPort"));
  EXPECT_TRUE(HasDriver("Velmora QVR800"));
  std::vector<qp::PrinterInfo> printers;
  ASSERT_TRUE(qp::Spooler::EnumPrinters(&printers));
  ASSERT_EQ(printers.size(), 1u);
  const qp::PrinterInfo& p = printers[0];
  EXPECT_EQ(p.name, kFilePrinter);
  EXPECT_EQ(p.port, "QVR800FPort");
  EXPECT_EQ(p.driver, "Velmora QVR800");
  EXPECT_EQ(p.printProcessor, "WinPrint");
  EXPECT_EQ(p.datatype, "RAW");
  EXPECT_TRUE(p.securityDescriptor.empty());
  qp::DevModeW dm;
  ASSERT_TRUE(qp::ReadDevmode(p.devmode, &dm));
  EXPECT_EQ(+dm.dmPaperSize, 137);
  EXPECT_EQ(dm.dmFields & qp::kDmPaperSize, qp::kDmPaperSize);
  EXPECT_EQ(dm.dmFields & (qp::kDmPaperLength | qp::kDmPaperWidth), 0u);
  // One in-process PrintUI call with the package's arguments; no rundll32.
  const auto journal = ReadJournal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].event, "PrintUIEntryW");
  EXPECT_EQ(fs::path(journal[0].program).filename(), "DrvSetup");
  EXPECT_EQ(journal[0].commandLine, "/ia /m \"Velmora QVR800\" /f \".\\QVR800.inf\" /h \"x64\"");
  // The package's INF is in the driver store now.
  EXPECT_TRUE(fs::exists(qp::DriverStore::InfDirectory() / "oem0.inf"));
  // The progress dialog was shown disabled with its text and closed again.
  std::vector<std::string> events;
  for (const json& e : r.transcript) events.push_back(e.value("event", ""));
  EXPECT_EQ(events, (std::vector<std::string>{"move", "show", "dialog", "enable", "enable", "destroy"}));
  ASSERT_EQ(r.transcript.size(), 6u);
  const json& dialog = r.transcript[2];
  EXPECT_EQ(dialog["id"], 129);
  EXPECT_EQ(dialog["caption"], "Velmora QVR800");
  EXPECT_EQ(dialog["rect"], json::array({350, 338, 675, 431}));  // 325 x 93 centred on 1024 x 768
  EXPECT_EQ(dialog["controls"][1]["text"], "Copying Files...");
  EXPECT_EQ(dialog["controls"][0]["image"], 128);
  EXPECT_EQ(r.transcript[3]["enabled"], false);
  EXPECT_EQ(r.transcript[4]["enabled"], true);
}

// The language changes only the texts: a German or Japanese run installs the
// driver its INF names, like the English one.
TEST_F(DrvSetupRun, LocalizedRunsInstallTheDriverOfTheirInf) {
  for (const char* language : {"1031", "1041"}) {
    SCOPED_TRACE(language);
    RunResult r = RunDrvSetup({language});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.Boxes().empty());
    EXPECT_TRUE(HasDriver("Velmora QVR800"));
  }
}

TEST_F(DrvSetupRun, LanguageOfTheTexts) {
  // Without the monitor DLL the run stops with -1: the progress dialog and
  // the final box show the chosen language's texts.
  fs::remove(package_ / "FPort" / "QVR800Fportmon.dll");
  struct Case {
    std::vector<std::string> args;
    std::string caption, text, copying;
  } cases[] = {
      {{}, kFinalCaption, "Not found required DLL modules.  (-1)  ", "Copying Files..."},
      {{"abc"}, kFinalCaption, "Not found required DLL modules.  (-1)  ", "Copying Files..."},
      {{"0"}, kFinalCaption, "Not found required DLL modules.  (-1)  ", "Copying Files..."},
      {{"  +1033x"}, kFinalCaption, "Not found required DLL modules.  (-1)  ", "Copying Files..."},
      {{"1041"}, "drvsetupl - エラー", "必要なDLLファイルが見つかりません。  (-1)  ", "ファイルをコピーしています"},
      {{"1043"}, "", "  (-1)  ", ""},
      {{"66569"}, "", "  (-1)  ", ""},  // 0x10409: no language, whatever its low word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    RunResult r = RunDrvSetup(c.args);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.Boxes().size(), 1u);
    EXPECT_EQ(r.Boxes()[0]["caption"], c.caption);
    EXPECT_EQ(r.Boxes()[0]["text"], c.text);
    EXPECT_EQ(r.Boxes()[0]["style"], 0x10);
    ASSERT_GE(r.transcript.size(), 3u);
    EXPECT_EQ(r.transcript[2]["controls"][1]["text"], c.copying);
  }
}

TEST_F(DrvSetupRun, MissingMonitorDllChangesNothing) {
  fs::remove(package_ / "FPort" / "QVR800Fportmon.dll");
  // An installed copy of the package and a printer of the family on the port.
  WriteInf(qp::DriverStore::InfDirectory() / "oem3.inf", u"; QVR800.inf", InfEncoding::kUtf16Bom);
  SeedPrinter("Old", "Velmora QVR800", "QVR800FPort");
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::exists(qp::DriverStore::InfDirectory() / "oem3.inf"));
  EXPECT_EQ(PortOf("Old"), "QVR800FPort");
  EXPECT_FALSE(HasMonitor("QVR800FPort"));
  EXPECT_TRUE(ReadJournal().empty());
  EXPECT_TRUE(qp::DriverStore::Journal().empty());
  EXPECT_EQ(r.BoxCaptions(), std::vector<std::string>{kFinalCaption});
}

TEST_F(DrvSetupRun, PrinterRefusingFullAccessKeepsThePortBusy) {
  // A first run installs the monitor; a family printer that cannot be opened
  // with full access is not moved, so the monitor cannot be removed.
  ASSERT_EQ(RunDrvSetup().exitCode, 0);
  SeedPrinter("Busy", "Velmora QVR5", "QVR800FPort");
  qp::PrinterBehaviour b;
  b.refuseFullAccess = true;
  ASSERT_TRUE(qp::SpoolerBench::SetBehaviour("Busy", b));
  // Whatever a box is answered, the run goes on.
  RunResult r = RunDrvSetup({}, {}, "messagebox 2\nmessagebox 7\n");
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(r.Boxes().size(), 3u);
  EXPECT_EQ(r.Boxes()[0]["answer"], 2);
  EXPECT_EQ(r.Boxes()[1]["answer"], 7);
  EXPECT_EQ(r.BoxCaptions(), (std::vector<std::string>{"ERROR!   InstallPort:DeleteMonitor = 3008",
                                                       "ERROR!   InstallPort:AddMonitor = 3006", kFinalCaption}));
  EXPECT_EQ(r.Boxes()[0]["text"], "The specified print monitor is currently in use.\r\n");
  EXPECT_EQ(r.Boxes()[0]["style"], 0x40);
  EXPECT_EQ(r.Boxes()[2]["text"], FinalText(-10));
  EXPECT_EQ(PortOf("Busy"), "QVR800FPort");
  EXPECT_TRUE(HasMonitor("QVR800FPort"));
}

TEST_F(DrvSetupRun, FallbackThroughRundll32) {
  struct Case {
    std::string mode;
    int exitCode;
    size_t rundllStarts;
  } cases[] = {{"noop-first", 0, 1}, {"noop", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ResetMachineState();
    SetPrintUiMode({c.mode, 0});
    RunResult r = RunDrvSetup();
    EXPECT_EQ(r.exitCode, c.exitCode);
    const auto journal = ReadJournal();
    std::vector<JournalEntry> starts;
    for (const auto& e : journal)
      if (e.event == "rundll32") starts.push_back(e);
    ASSERT_EQ(starts.size(), c.rundllStarts);
    // The system directory's program with the package's 84-character line.
    EXPECT_EQ(fs::path(starts[0].program), fs::canonical(qp::Machine::SystemDirectory() / "rundll32"));
    const std::string line =
        "rundll32 printui.dll,PrintUIEntry /ia /m \"Velmora QVR800\" /f \".\\QVR800.inf\" /h \"x64\"";
    EXPECT_EQ(line.size(), 84u);
    EXPECT_EQ(starts[0].commandLine, line);
    // rundll32 called the wide entry with the rest of its line.
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[2].event, "PrintUIEntryW");
    EXPECT_EQ(journal[2].process, starts[0].process);
    EXPECT_EQ(journal[2].commandLine, "/ia /m \"Velmora QVR800\" /f \".\\QVR800.inf\" /h \"x64\"");
    if (c.exitCode != 0) {
      EXPECT_EQ(r.Boxes().back()["text"], FinalText(-4));
    }
  }
}

TEST_F(DrvSetupRun, PrintUiMissingOrWithoutEntryFallsBackAtOnce) {
  for (const char* library : {static_cast<const char*>(nullptr), QV_PRINTUI_WITHOUT_ENTRY}) {
    SCOPED_TRACE(library ? "without entry" : "missing");
    fs::remove_all(qp::Machine::StateDirectory("printui"));
    InstallPrintUi(library);
    RunResult r = RunDrvSetup();
    EXPECT_EQ(r.exitCode, 1);
    const auto journal = ReadJournal();
    ASSERT_EQ(journal.size(), 1u);  // rundll32 started, found nothing to call
    EXPECT_EQ(journal[0].event, "rundll32");
    EXPECT_EQ(r.Boxes().back()["text"], FinalText(-4));
  }
}

TEST_F(DrvSetupRun, FallbackThatCannotStartGivesMinus5) {
  SetPrintUiMode({"noop", 0});
  fs::remove(qp::Machine::SystemDirectory() / "rundll32");
  // A rundll32 planted in the package folder is never run.
  fs::copy_file(QV_RUNDLL32, package_ / "rundll32");
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.Boxes().back()["text"], FinalText(-5));
  for (const auto& e : ReadJournal()) EXPECT_NE(e.event, "rundll32");
}

TEST_F(DrvSetupRun, PrintersOfTheFamilyAreMovedOffAndBack) {
  SeedPrinter("Sister", "Velmora QVR5SP", "qvr800fport");  // port name in other letter case
  SeedPrinter("Parked", "Velmora QVR2", "LPT1:");          // on the parking port before the run
  SeedPrinter("Other", "Acme Laser", "QVR800FPort");       // not of the family
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 0) << r.transcript.size();
  EXPECT_EQ(PortOf("Sister"), "QVR800FPort");
  EXPECT_EQ(PortOf("Parked"), "LPT1:");  // moved back are exactly the printers moved off
  EXPECT_EQ(PortOf("Other"), "QVR800FPort");
  EXPECT_EQ(PortOf(kFilePrinter), "QVR800FPort");  // a sister model does not count as this model
}

TEST_F(DrvSetupRun, OwnModelOnThePortMeansNoSecondPrinter) {
  SeedPrinter("Mine", "Velmora QVR800", "QVR800FPort");
  // Its security descriptor stays: moving back sends none.
  qp::PrinterInfo info;
  {
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open("Mine", qp::kPrinterAllAccess));
    ASSERT_TRUE(qp::Spooler::GetPrinter(h.get(), &info));
    info.securityDescriptor = {1, 2, 3, 4};
    ASSERT_TRUE(qp::Spooler::SetPrinter(h.get(), info));
  }
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 0);
  std::vector<qp::PrinterInfo> printers;
  ASSERT_TRUE(qp::Spooler::EnumPrinters(&printers));
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].port, "QVR800FPort");
  EXPECT_EQ(printers[0].securityDescriptor, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(DrvSetupRun, ExistingFileOutputPrinterIsSetBackToItsPort) {
  ASSERT_EQ(RunDrvSetup().exitCode, 0);
  {
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open(kFilePrinter, qp::kPrinterAllAccess));
    qp::PrinterInfo info;
    ASSERT_TRUE(qp::Spooler::GetPrinter(h.get(), &info));
    info.port = "LPT1:";
    ASSERT_TRUE(qp::Spooler::SetPrinter(h.get(), info));
  }
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.Boxes().empty());
  EXPECT_EQ(PortOf(kFilePrinter), "QVR800FPort");
}

TEST_F(DrvSetupRun, FailedMoveBackWinsOverTheDriverCode) {
  SetPrintUiMode({"noop", 0});
  SeedPrinter("A", "Velmora QVR5", "QVR800FPort");
  SeedPrinter("B", "Velmora QVR2", "QVR800FPort");
  // The first OpenPrinter of the move back fails: its box, the other printer
  // still goes back, and the run ends with -11 (not -4).
  ASSERT_TRUE(qp::SpoolerBench::FailCall("OpenPrinter", 5, qp::kErrorAccessDenied));
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 1);
  const auto captions = r.BoxCaptions();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0], "ERROR!   SetPrinterPort:OpenPrinter = 5");
  EXPECT_EQ(r.Boxes()[1]["text"], FinalText(-11));
  EXPECT_EQ(PortOf("A"), "LPT1:");
  EXPECT_EQ(PortOf("B"), "QVR800FPort");
}

}  // namespace
}  // namespace qvtest::installer
