// The installer's steps in-process against the stand-ins: texts, boxes,
// placement, versions, the monitor step, INF recognition, the driver listing
// and the printer steps' failure paths.
#include <unistd.h>

#include "RegisterDrvSetupResources.h"
#include "fixture.h"
#include "installer/install_job.h"
#include "platform/code_page.h"
#include "platform/devmode.h"
#include "platform/driver_store.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "platform/ui/testing.h"

namespace qvtest::installer {
namespace {

namespace qi = qv::installer;

// Texts are compared as UTF-8 so that a failed check prints them readably.
std::string Narrow(const std::u16string& s) { return qp::Utf16ToUtf8(s); }

// Returns the captions of the boxes recorded in this process, in order. The record grows until
// ClearMessageBoxes, so a test that expects an exact list has to clear earlier boxes first.
std::vector<std::string> BoxCaptions() {
  std::vector<std::string> out;
  for (const auto& b : qp::RecordedMessageBoxes()) out.push_back(Narrow(b.caption));
  return out;
}

// In-process steps on the machine, with the package folder as current directory.
class InstallerSteps : public InstallerMachine {
 protected:
  // The base SetUp must come first, because it creates the package folder that becomes the current
  // directory at the end. The language is set each time because TheApp() is shared by the tests of
  // this process and keeps the last value.
  void SetUp() override {
    InstallerMachine::SetUp();
    RegisterDrvSetupResources();
    qp::uitest::Reset();
    qp::ClearMessageBoxes();
    qi::TheApp().SetLanguage(1033);
    previous_ = fs::current_path();
    fs::current_path(package_);
  }
  // Leaves the package folder before the machine root that holds it is destroyed with the fixture.
  // Call faults are cleared too, so one that was never reached can't strike the next test.
  void TearDown() override {
    fs::current_path(previous_);
    qp::SpoolerBench::ClearCallFaults();
    qp::uitest::Reset();
  }
  std::u16string Wide(const fs::path& p) { return qp::Utf8ToUtf16(p.string()); }

  fs::path previous_;
};

// Leading blanks and a plus sign are accepted and text after the digits is ignored. No number, or
// zero, gives English, 1033. A negative number wraps to unsigned and one too large stops at
// 0x7FFFFFFF. The number isn't checked against the languages with texts: 1043 passes here, though
// loading a string for it fails.
TEST(InstallerText, ParseLanguageId) {
  struct Case {
    const char16_t* text;
    uint32_t language;
  } cases[] = {
      {u"", 1033},      {u"0", 1033},       {u"abc", 1033},  {u"1041", 1041},      {u"  1031", 1031},
      {u"+2052", 2052}, {u"1046xyz", 1046}, {u"1043", 1043}, {u"-1", 0xFFFFFFFFu}, {u"99999999999", 0x7FFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(qi::ParseLanguageId(c.text), c.language) << Narrow(c.text);
  EXPECT_EQ(qi::ArgumentsOf(u"DrvSetup 1041"), u"1041");
  // A quoted program name may hold blanks, so the arguments start after the closing quote. The
  // blanks before them are dropped and the rest stays as it is.
  EXPECT_EQ(qi::ArgumentsOf(u"\"C:\\Package Folder\\DrvSetup.exe\"  1041 x"), u"1041 x");
  EXPECT_EQ(qi::ArgumentsOf(u"DrvSetup"), u"");
}

TEST(InstallerText, EveryCellOfTheStringTable) {
  RegisterDrvSetupResources();
  const char* en[] = {"Failed to install QVR800 Printer Driver.", "Please install from the start once again.",
                      "Not found required DLL modules.", "drvsetupl - Error", "Copying Files..."};
  struct Row {
    uint32_t language;
    const char* cells[5];  // null: the English text
  } rows[] = {
      {1033, {en[0], en[1], en[2], en[3], en[4]}},
      {1031,
       {"Installation des QVR800-Druckertreibers schlug fehl.", "Bitte Installieren Sie von Beginn an neu.",
        "Benötigte DLL Module nicht gefunden.", "drvsetupl - Fehler", "Dateien werden kopiert..."}},
      {1034,
       {"Fallido para instalar al controlador de la impresora QVR800.", "Por favor instale desde el principio.",
        "No encontraron módulos requeridos DLL.", "drvsetupl - Error", "Copiando archivos..."}},
      {1036,
       {"Echec d'installation du pilote d'imprimante QVR800", "SVP Réinstaller depuis le début.",
        "Modules DLL requis introuvables.", "drvsetupl - Erreur", "Copie des fichiers..."}},
      {1040,
       {"Installazione del driver della stampante QVR800 fallita.", "Prego installare dall'inizio un'altra volta.",
        "Non trovati i moduli DLL richiesti.", "drvsetupl - Errore", "Copia file in corso..."}},
      {1041,
       {"QVR800プリンタドライバをインストールできませんでした。", "もう一度最初からインストールしなおしてください。",
        "必要なDLLファイルが見つかりません。", "drvsetupl - エラー", "ファイルをコピーしています"}},
      {1042,
       {"QVR800 프린터 드라이버를 인스톨할 수 없었습니다.", nullptr, nullptr, "drvsetupl - Error",
        "파일을 복사하고 있습니다..."}},
      {1046,
       {"Falha ao instalar o driver da impressora QVR800.", "Instalar desde o início mais uma vez.",
        "Módulos DLL necessários não encontrados.", "drvsetupl - Erro", "Cópia de arquivos…"}},
      {1049,
       {"Не удалось установить драйвер принтера QVR800.", nullptr, nullptr, "drvsetupl - Error",
        "Копирование файлов..."}},
      {1055,
       {"QVR800 Yazıcı Sürücüsü yüklenemedi.", nullptr, nullptr, "drvsetupl - Error", "Dosyalar Kopyalanıyor..."}},
      {2052, {"无法安装QVR800打印驱动程序。", nullptr, nullptr, "drvsetupl - Error", "复制文件..."}},
  };
  // These ids stand in the same order as en and the cells of each row, since one index runs
  // through all three.
  const uint32_t ids[] = {503, 504, 505, 512, 513};
  int cells = 0;
  for (const Row& row : rows) {
    qi::TheApp().SetLanguage(row.language);
    for (int i = 0; i < 5; ++i) {
      char16_t buffer[256];
      ASSERT_TRUE(qi::LoadInstallerString(ids[i], buffer, 256)) << row.language << " " << ids[i];
      EXPECT_EQ(Narrow(buffer), row.cells[i] ? row.cells[i] : en[i]) << row.language << " " << ids[i];
      ++cells;
    }
  }
  // 11 languages times 5 texts, so a row lost from the table is noticed.
  EXPECT_EQ(cells, 55);
  // Exactly the language asked for; capacity - 1 units at most.
  qi::TheApp().SetLanguage(1043);
  // The first unit is filled beforehand to show that a failed load still leaves an empty string.
  char16_t buffer[8] = {u'x'};
  EXPECT_FALSE(qi::LoadInstallerString(503, buffer, 8));
  EXPECT_EQ(buffer[0], 0);
  qi::TheApp().SetLanguage(1033);
  // A cut text counts as success: a capacity of 8 holds the 7 units of "Failed " and the
  // terminator.
  EXPECT_TRUE(qi::LoadInstallerString(503, buffer, 8));
  EXPECT_EQ(Narrow(buffer), "Failed ");
}

// Each call adds one box whose caption joins the step's name and the error number. An error
// without a system text still gets its box, with an empty text, so the number isn't lost. The
// record is cleared first because this test runs without the fixture.
TEST(InstallerText, ApiErrorBox) {
  qp::ClearMessageBoxes();
  qi::ShowApiError(u"InstallPort:AddMonitor", 3006);
  qi::ShowApiError(u"FindQVDriver:EnumPrinterDrivers1", 424242);  // no system text
  qi::ShowApiError(std::u16string(200, u'S'), -5);                // the caption is cut to 127 units
  const auto boxes = qp::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(Narrow(boxes[0].caption), "ERROR!   InstallPort:AddMonitor = 3006");
  EXPECT_EQ(Narrow(boxes[0].text), "The print monitor has already been installed.\r\n");
  EXPECT_EQ(boxes[0].style, qp::kMbIconInformation);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(Narrow(boxes[1].text), "");
  EXPECT_EQ(boxes[2].caption.size(), 127u);
}

// Centre and half size are each rounded before they are subtracted: 1024 / 2 - 325 / 2 = 512 - 162
// = 350, where halving the difference of 699 would give 349. A result before the desktop's left or
// top edge moves to that edge, each axis by itself: in the last row 50 - 75 = -25 becomes 0 while
// left stays 25.
TEST(InstallerText, PlacementOnTheDesktop) {
  struct Case {
    qp::Rect desktop;
    int width, height;
    qp::Rect placed;
  } cases[] = {
      {{0, 0, 1024, 768}, 325, 93, {350, 338, 675, 431}},  // odd sizes: halves toward zero
      {{0, 0, 1025, 769}, 326, 94, {349, 337, 675, 431}},
      {{0, 0, 300, 80}, 325, 93, {0, 0, 325, 93}},               // larger than the desktop: its left/top edge
      {{-1280, -200, 0, 824}, 325, 93, {-802, 266, -477, 359}},  // a desktop off 0,0
      {{100, 50, 400, 250}, 301, 201, {100, 50, 401, 251}},      // one unit too large
      {{0, 0, 1024, 768}, 1000, 700, {12, 34, 1012, 734}},
      {{0, 0, 200, 100}, 150, 150, {25, 0, 175, 150}},  // too high only
  };
  for (const Case& c : cases) {
    const qp::Rect r = qi::PlaceOnDesktop(c.desktop, c.width, c.height);
    EXPECT_EQ(r, c.placed) << c.desktop.left << "," << c.desktop.top << " " << c.width << "x" << c.height;
  }
}

TEST_F(InstallerSteps, ProgressDialogIsCentredDisabledAndDeletesItself) {
  // The desktop has to be set before the dialog opens. One that starts off 0,0 shows that the
  // position counts from the desktop's own corner.
  qp::uitest::SetDesktopRect({-1280, -200, 0, 824});
  qi::CInstallJob job;
  job.ShowCopyingDialog();
  ASSERT_NE(job.progressDialog(), nullptr);
  // The handle is kept because the job gives up its dialog pointer on closing, and the test then
  // still has to ask whether the window is gone.
  qp::WindowHandle dialog = job.progressDialog()->handle();
  EXPECT_FALSE(qp::IsWindowEnabled(dialog));
  EXPECT_TRUE(qp::IsWindowVisible(dialog));
  EXPECT_EQ(qp::GetParent(dialog), nullptr);
  // 186 x 50 dialog units at 9 points: 325 x 93 pixels, centred.
  EXPECT_EQ(qp::GetWindowRect(dialog), (qp::Rect{-802, 266, -477, 359}));
  EXPECT_EQ(Narrow(qp::GetWindowText(qp::GetDlgItem(dialog, 1003))), "Copying Files...");
  EXPECT_EQ(qp::GetWindowImage(qp::GetDlgItem(dialog, 1004)), 128);
  job.ShowCopyingDialog();  // one at a time
  EXPECT_EQ(job.progressDialog()->handle(), dialog);
  job.CloseCopyingDialog();
  EXPECT_EQ(job.progressDialog(), nullptr);
  EXPECT_FALSE(qp::IsWindow(dialog));
}

TEST_F(InstallerSteps, NewerVersion) {
  using V = std::optional<qp::FileVersion>;
  struct Case {
    V source, destination;
    bool destinationExists;
    bool newer;
  } cases[] = {
      {qp::FileVersion{1, 2, 3, 4}, qp::FileVersion{1, 2, 3, 3}, true, true},
      {qp::FileVersion{1, 2, 3, 4}, qp::FileVersion{1, 2, 3, 4}, true, false},
      {qp::FileVersion{1, 2, 3, 4}, qp::FileVersion{1, 3, 0, 0}, true, false},
      {qp::FileVersion{2, 0, 0, 0}, qp::FileVersion{1, 65535, 65535, 65535}, true, true},
      {qp::FileVersion{1, 0, 65535, 0}, qp::FileVersion{1, 0, 1, 65535}, true, true},  // unsigned parts
      {qp::FileVersion{0, 0, 0, 1}, qp::FileVersion{}, true, true},                    // no version there
      {std::nullopt, qp::FileVersion{9, 0, 0, 0}, true, true},                         // no version here
      {qp::FileVersion{1, 0, 0, 0}, std::nullopt, false, true},                        // nothing there
  };
  qi::CInstallJob job;
  for (const Case& c : cases) {
    const fs::path s = root_.path() / "s.dll", d = root_.path() / "d.dll";
    // Removes the file left by the previous row, which would otherwise pass for an existing
    // destination.
    fs::remove(d);
    WriteModuleFile(s, {c.source, {}});
    // An all-zero version in the table stands for a file written without a version record.
    if (c.destinationExists) WriteModuleFile(d, {c.destination == qp::FileVersion{} ? V() : c.destination, {}});
    EXPECT_EQ(job.IsNewerVersion(Wide(s), Wide(d)), c.newer);
  }
  // The reader's texts; a file without a record reads as none.
  WriteModuleFile(root_.path() / "v.dll", {qp::FileVersion{3, 10, 200, 4000}, {}});
  qi::CFVerInfo info(Wide(root_.path() / "v.dll"));
  EXPECT_EQ(Narrow(info.GetFileVersionText()), "3.10.200.4000");
  EXPECT_EQ(Narrow(info.GetProductVersionText()), "3.10.200.4000");
  uint16_t major = 0;
  // Parts the caller doesn't want may be null.
  EXPECT_TRUE(info.GetFileVersion(&major, nullptr, nullptr, nullptr));
  EXPECT_EQ(major, 3);
  EXPECT_EQ(Narrow(qi::CFVerInfo(Wide(root_.path() / "missing.dll")).GetFileVersionText()), "");
  // Without a path the reader looks at the running program itself.
  EXPECT_EQ(Narrow(qi::CFVerInfo().GetFileVersionText()), "");  // the test program has no record
}

TEST_F(InstallerSteps, InstallPortCases) {
  const fs::path sys = qp::Machine::SystemDirectory();
  auto version = [&](const fs::path& f) { return qp::ReadFileVersion(f); };
  qi::CInstallJob job;
  // CheckSourceFiles goes before InstallPort: after it the job holds the source paths of both
  // DLLs.
  ASSERT_TRUE(job.CheckSourceFiles());

  // First installation: the unknown monitor is passed over silently.
  ASSERT_TRUE(job.InstallPort());
  EXPECT_TRUE(qp::RecordedMessageBoxes().empty());
  EXPECT_TRUE(HasMonitor("QVR800FPort"));
  std::vector<qp::PortInfo> ports;
  qp::Spooler::EnumPorts(&ports);
  EXPECT_TRUE(std::any_of(ports.begin(), ports.end(), [](auto& p) { return p.name == "QVR800FPort"; }));

  // Same versions: nothing copied (the inode stays), the monitor registered again.
  const auto inode = fs::status(sys / "QVR800Fportmon.dll").permissions();
  (void)inode;
  // The file is dated an hour back so that a copy would show as a changed time. The time is then
  // read back, because the file system may round what was set.
  fs::last_write_time(sys / "QVR800Fportmon.dll", fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto before = fs::last_write_time(sys / "QVR800Fportmon.dll");
  ASSERT_TRUE(job.InstallPort());
  EXPECT_EQ(fs::last_write_time(sys / "QVR800Fportmon.dll"), before);
  EXPECT_TRUE(HasMonitor("QVR800FPort"));

  // A newer installed monitor DLL stays; the UI DLL is judged by itself, and
  // a read-only one is replaced.
  WriteModuleFile(sys / "QVR800Fportmon.dll", {qp::FileVersion{9, 0, 0, 0}, {"QVR800FPort"}});
  WriteModuleFile(sys / "QVR800Fportui.dll", {qp::FileVersion{0, 9, 0, 0}, {}});
  fs::permissions(sys / "QVR800Fportui.dll", fs::perms::owner_read);
  ASSERT_TRUE(job.InstallPort());
  EXPECT_EQ(version(sys / "QVR800Fportmon.dll"), (qp::FileVersion{9, 0, 0, 0}));
  EXPECT_EQ(version(sys / "QVR800Fportui.dll"), (qp::FileVersion{1, 0, 0, 0}));
  EXPECT_EQ(qp::GetFileAttributesW(Wide(sys / "QVR800Fportui.dll")), qp::kFileAttributeNormal);
  EXPECT_TRUE(qp::RecordedMessageBoxes().empty());

  // A source without a version is always copied.
  WriteModuleFile(package_ / "FPort" / "QVR800Fportmon.dll", {std::nullopt, {"QVR800FPort"}});
  ASSERT_TRUE(job.InstallPort());
  EXPECT_EQ(version(sys / "QVR800Fportmon.dll"), std::nullopt);

  // A copy failing after the monitor was removed: its box, the monitor is
  // registered again, false.
  fs::remove(sys / "QVR800Fportui.dll");
  // A folder in place of the DLL can't be overwritten by a file, which makes the second copy fail
  // with error 5.
  fs::create_directory(sys / "QVR800Fportui.dll");
  EXPECT_FALSE(job.InstallPort());
  EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"ERROR!   InstallPort:CopyFile2 = 5"});
  // The monitor has to be back even though the step failed, or printers on its port would be left
  // without it.
  EXPECT_TRUE(HasMonitor("QVR800FPort"));
}

TEST_F(InstallerSteps, SourceCheck) {
  qi::CInstallJob job;
  EXPECT_TRUE(job.CheckSourceFiles());
  EXPECT_EQ(Narrow(job.monitorDllSource()), package_.string() + "\\FPort\\QVR800Fportmon.dll");
  EXPECT_EQ(Narrow(job.uiDllSource()), package_.string() + "\\FPort\\QVR800Fportui.dll");
  fs::remove(package_ / "FPort" / "QVR800Fportui.dll");
  EXPECT_TRUE(job.CheckSourceFiles());  // the UI DLL is not tested
  // The monitor DLL alone decides the result, and it has to be a file: a folder of the same name
  // counts as missing.
  fs::remove(package_ / "FPort" / "QVR800Fportmon.dll");
  EXPECT_FALSE(job.CheckSourceFiles());
  fs::create_directory(package_ / "FPort" / "QVR800Fportmon.dll");
  EXPECT_FALSE(job.CheckSourceFiles());
  // A current directory too long for a 260-unit path counts as a missing source.
  fs::path deep = package_;
  while (deep.string().size() < 250) deep /= "deeper-folder";
  fs::create_directories(deep / "FPort");
  // The DLL does exist here, so the path's length alone causes the refusal. The folder has at
  // least 250 characters and "\FPort\QVR800Fportmon.dll" adds 25, past the limit of 260.
  WriteModuleFile(deep / "FPort" / "QVR800Fportmon.dll", {});
  fs::current_path(deep);
  EXPECT_FALSE(job.CheckSourceFiles());
}

// Three files go: oem5, OEM12 and oem7. The oem file name matches in either case, but the word
// after the semicolon must match exactly, so oem8 stays for its lower case, oem9 for its other
// name, oem10 for its missing semicolon and oem11 for its overlong word. The second round swaps
// the encodings, so both spellings of the first line are read as UTF-16 and as ANSI text.
TEST_F(InstallerSteps, OldPackagesAreRemovedOnlyWhenTheirFirstLineNamesThePackage) {
  const fs::path inf = qp::DriverStore::InfDirectory();
  const std::pair<InfEncoding, InfEncoding> encodings[] = {{InfEncoding::kUtf16Bom, InfEncoding::kAnsi},
                                                           {InfEncoding::kAnsi, InfEncoding::kUtf16Bom}};
  for (auto [first, second] : encodings) {
    fs::remove_all(inf);
    // The driver store's journal is cleared with its state, so the count of three below belongs to
    // this round alone.
    fs::remove_all(qp::Machine::StateDirectory("driverstore"));
    WriteInf(inf / "oem5.inf", u"; QVR800.inf", first);
    WriteInf(inf / "OEM12.INF", u";\tQVR800.inf", second);
    WriteInf(inf / "oem7.inf", u"; QVR800.inf", InfEncoding::kUtf8Bom);
    WriteInf(inf / "oem8.inf", u"; qvr800.inf", first);
    WriteInf(inf / "oem9.inf", u"; QVR5.inf", second);
    WriteInf(inf / "oem10.inf", u"QVR800.inf", second);
    WriteInf(inf / "oem11.inf", u"; " + std::u16string(5000, u'Q'), first);
    WriteInf(inf / "other.inf", u"; QVR800.inf", second);  // not an oem copy
    fs::create_directory(inf / "oem99.inf");               // a folder is skipped
    qi::CInstallJob job;
    job.RemoveOldOemInfs();
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(inf)) left.push_back(e.path().filename().string());
    // Folder listings come in no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"oem10.inf", "oem11.inf", "oem8.inf", "oem9.inf", "oem99.inf", "other.inf"}));
    const auto calls = qp::DriverStore::Journal();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) EXPECT_TRUE(c.ok) << c.path;
  }
}

// A quit taken out while pumping would never reach the main loop and the program would not end.
// The first PeekMessage must therefore find the quit, and the second nothing, so it is neither
// lost nor doubled.
TEST_F(InstallerSteps, PumpingLeavesAQuitForTheLoopAndDispatchesTheRest) {
  qp::WindowCreate c;
  qp::WindowHandle w = qp::CreateWindow(c);
  qp::uitest::RecordMessages(true);
  qp::PostMessage(w, qp::kWmUser + 5, 1, 2);
  qp::PostQuitMessage(0);
  qi::PumpMessages();
  ASSERT_EQ(qp::uitest::Transcript().size(), 1u);
  EXPECT_EQ(qp::uitest::Transcript()[0].message, qp::kWmUser + 5);
  qp::Msg m;
  ASSERT_TRUE(qp::PeekMessage(&m, true));
  EXPECT_EQ(m.message, qp::kWmQuit);
  EXPECT_FALSE(qp::PeekMessage(&m, true));
}

TEST_F(InstallerSteps, TheProgramCarriesItsVersion) {
  qi::CFVerInfo info(Wide(QV_DRVSETUP));
  EXPECT_EQ(Narrow(info.GetFileVersionText()), "1.0.0.0");
  // A copy under another name reads the same, so the version is part of the file and not looked up
  // by its path.
  const fs::path copy = root_.path() / "copy-of-DrvSetup";
  fs::copy_file(QV_DRVSETUP, copy);
  EXPECT_EQ(Narrow(qi::CFVerInfo(Wide(copy)).GetProductVersionText()), "1.0.0.0");
}

// The text has to begin with the semicolon, and a blank before it gives an empty word. After it,
// blanks and line ends are skipped, so the word may stand on a later line. A word is cut at 1023
// units.
TEST(InstallerInf, FirstWord) {
  EXPECT_EQ(qi::FirstInfWord(u"; QVR800.inf\n[Version]"), u"QVR800.inf");
  EXPECT_EQ(qi::FirstInfWord(u";\n\n  QVR800.inf rest"), u"QVR800.inf");
  EXPECT_EQ(qi::FirstInfWord(u" ; QVR800.inf"), u"");
  EXPECT_EQ(qi::FirstInfWord(u""), u"");
  const std::u16string longWord(5000, u'W');
  EXPECT_EQ(qi::FirstInfWord(u"; " + longWord), longWord.substr(0, 1023));
}

TEST_F(InstallerSteps, DriverListing) {
  qi::CInstallJob job;
  EXPECT_EQ(job.FindQVDriver(), 0);
  // SeedPrinter also adds the driver with the longer name, so the 0 below shows that the whole
  // name is compared, not its beginning.
  SeedPrinter("X", "Velmora QVR800 X", "QVR800FPort");  // a longer name does not count
  EXPECT_EQ(job.FindQVDriver(), 0);
  qp::DriverInfo d;
  d.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(d));
  EXPECT_EQ(job.FindQVDriver(), 1);
  EXPECT_TRUE(qp::RecordedMessageBoxes().empty());
  // The listing takes two spooler calls, and the number in the caption tells which one failed. A
  // failure gives -1, which keeps it apart from 0 for no driver found.
  for (uint32_t nth : {1u, 2u}) {
    qp::ClearMessageBoxes();
    ASSERT_TRUE(qp::SpoolerBench::FailCall("EnumPrinterDrivers", nth, qp::kErrorAccessDenied));
    EXPECT_EQ(job.FindQVDriver(), -1);
    EXPECT_EQ(BoxCaptions(),
              std::vector<std::string>{"ERROR!   FindQVDriver:EnumPrinterDrivers" + std::to_string(nth) + " = 5"});
  }
}

// Printers on the file port in either spelling are parked while the port
// monitor is replaced, and each goes back to the port it had.
TEST_F(InstallerSteps, FilePortPrintersOfBothSpellingsAreParkedAndMovedBack) {
  SeedPrinter("Plain", "Velmora QVR800", "QVR800FPort");
  SeedPrinter("Colon", "Velmora QVR5", "QVR800FPort:");
  SeedPrinter("Usb", "Velmora QVR800", "USB001");
  qi::CInstallJob job;
  bool own = false, moved = false;
  // The count covers printers that need no move: Usb uses the driver on another port, so 3 are
  // found but only 2 parked. Colon is parked for its port although its driver has the other name.
  EXPECT_EQ(job.FindQVFPrinter(&own, &moved), 3);
  EXPECT_TRUE(own);
  EXPECT_TRUE(moved);
  EXPECT_EQ(job.movedPrinters(), (std::set<std::string>{"Colon", "Plain"}));
  EXPECT_EQ(PortOf("Plain"), "LPT1:");
  EXPECT_EQ(PortOf("Colon"), "LPT1:");
  EXPECT_EQ(PortOf("Usb"), "USB001");
  // Each printer gets back the exact spelling it had, with or without the colon.
  EXPECT_TRUE(job.SetPrinterPort());
  EXPECT_EQ(PortOf("Plain"), "QVR800FPort");
  EXPECT_EQ(PortOf("Colon"), "QVR800FPort:");
  EXPECT_EQ(PortOf("Usb"), "USB001");
}

TEST_F(InstallerSteps, PrinterStepsShowTheirFailedStep) {
  SeedPrinter("Sister", "Velmora QVR5", "QVR800FPort");
  struct Case {
    const char* call;
    uint32_t nth;
    std::string caption;
  } cases[] = {
      {"EnumPrinters", 1, "ERROR!   FindQVFPrinter:EnumPrinters1 = 5"},
      {"EnumPrinters", 2, "ERROR!   FindQVFPrinter:EnumPrinters2 = 5"},
      {"GetPrinter", 1, "ERROR!   FindResetPrinter:GetPrinter1 = 5"},
      {"GetPrinter", 2, "ERROR!   FindResetPrinter:GetPrinter2 = 5"},
      {"SetPrinter", 1, "ERROR!   FindResetPrinter:SetPrinter = 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    qp::ClearMessageBoxes();
    qp::SpoolerBench::ClearCallFaults();
    ASSERT_TRUE(qp::SpoolerBench::FailCall(c.call, c.nth, qp::kErrorAccessDenied));
    qi::CInstallJob job;
    // own starts as true to show that the call resets it. The only printer here uses the other
    // driver, so it has to end up false.
    bool own = true, moved = false;
    const int count = job.FindQVFPrinter(&own, &moved);
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{c.caption});
    EXPECT_FALSE(own);
    // Without a listing there is no count, hence -1. When a single printer fails, it is still
    // counted and moved is still true, so moved doesn't prove that a printer changed its port;
    // movedPrinters holds those that did.
    if (std::string(c.call) == "EnumPrinters") {
      EXPECT_EQ(count, -1);
    } else {
      EXPECT_EQ(count, 1);
      EXPECT_TRUE(moved);
      EXPECT_TRUE(job.movedPrinters().empty());  // it did not move
    }
    EXPECT_EQ(PortOf("Sister"), "QVR800FPort");
  }
  // The move back: listing failures and a refused write.
  struct Back {
    const char* call;
    uint32_t nth;
    std::string caption;
  } backs[] = {
      {"EnumPrinters", 1, "ERROR!   SetPrinterPort:EnumPrinters1 = 5"},
      {"EnumPrinters", 2, "ERROR!   SetPrinterPort:EnumPrinters2 = 5"},
      {"SetPrinter", 1, "ERROR!   SetPrinterPort:SetPrinter = 5"},
  };
  for (const Back& c : backs) {
    SCOPED_TRACE(c.caption);
    qp::SpoolerBench::ClearCallFaults();
    qi::CInstallJob job;
    bool own = false, moved = false;
    // The printer is parked before the fault is armed, so the failure falls in SetPrinterPort and
    // not in the parking.
    job.FindQVFPrinter(&own, &moved);
    ASSERT_EQ(PortOf("Sister"), "LPT1:");
    qp::ClearMessageBoxes();
    ASSERT_TRUE(qp::SpoolerBench::FailCall(c.call, c.nth, qp::kErrorAccessDenied));
    EXPECT_FALSE(job.SetPrinterPort());
    EXPECT_EQ(BoxCaptions(), std::vector<std::string>{c.caption});
    qp::SpoolerBench::ClearCallFaults();
    // A failed move back keeps the list of parked printers, so a second call can finish the work.
    // It also puts Sister back on its port for the next row.
    EXPECT_TRUE(job.SetPrinterPort());
    EXPECT_EQ(PortOf("Sister"), "QVR800FPort");
  }
}

TEST_F(InstallerSteps, FileOutputPrinter) {
  qp::DriverInfo d;
  d.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(d));
  qi::CInstallJob job;
  // No port yet: the spooler's refusal is shown.
  EXPECT_FALSE(job.AddNewQVFPrinter2());
  EXPECT_EQ(BoxCaptions(), std::vector<std::string>{"ERROR!   AddNewQVFPrinter2:AddPrinter = 1796"});
  // Only the port matters here: SeedPrinter adds it when it is new, and the driver is already
  // there.
  SeedPrinter("Seed", "Velmora QVR800", "QVR800FPort");
  // A failed read-back keeps the printer and skips the paper fix.
  for (uint32_t nth : {1u, 2u}) {
    qp::ClearMessageBoxes();
    ASSERT_TRUE(qp::SpoolerBench::FailCall("GetPrinter", nth, qp::kErrorAccessDenied));
    EXPECT_TRUE(job.AddNewQVFPrinter2());
    EXPECT_TRUE(qp::RecordedMessageBoxes().empty());
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open("Velmora QVR800 FileOutput", qp::kPrinterAllAccess));
    qp::PrinterInfo info;
    ASSERT_TRUE(qp::Spooler::GetPrinter(h.get(), &info));
    qp::DevModeW dm;
    ASSERT_TRUE(qp::ReadDevmode(info.devmode, &dm));
    // The paper size still being A4 shows that the later correction was skipped. The plus makes a
    // plain int of the field, so EXPECT_EQ takes no reference to it.
    EXPECT_EQ(+dm.dmPaperSize, qp::kDmPaperA4);
    // The printer has to go, or the next pass would find it already there and not take the path
    // that creates it.
    ASSERT_TRUE(qp::Spooler::DeletePrinter(h.get()));
    qp::SpoolerBench::ClearCallFaults();
  }
  EXPECT_TRUE(job.AddNewQVFPrinter2());
  EXPECT_TRUE(job.AddNewQVFPrinter2());  // already there: reset, true
}

}  // namespace
}  // namespace qvtest::installer
