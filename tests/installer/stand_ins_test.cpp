// The stand-ins the installer runs on: monitors and their ports, the default
// devmode, security descriptors and call faults of the spooler; child
// processes; files, version blocks and system texts; the thread's queue.
#include <sys/stat.h>

#include "fixture.h"
#include "platform/code_page.h"
#include "platform/devmode.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "platform/system_messages.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/version_info.h"

namespace qvtest::installer {
namespace {

// Turns a path into the UTF-16 that the W calls take. Its separators stay as the path has them, so
// the patterns in the Files test mix '/' from here with an appended backslash.
std::u16string Wide(const fs::path& p) { return qp::Utf8ToUtf16(p.string()); }

class StandIns : public InstallerMachine {};

// One monitor is taken through its whole life, each step resting on the state the last one left:
// refused without its file, added, refused as a duplicate, refused deletion while busy, deleted,
// then unknown.
TEST_F(StandIns, MonitorBringsAndTakesItsPorts) {
  qp::MonitorInfo m{"QVR800FPort", "Windows x64", "QVR800Fportmon.dll"};
  EXPECT_FALSE(qp::Spooler::AddMonitor(m));  // its file is not in the system directory
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorModNotFound);
  // The two names written into the module file are the ports that the monitor brings. The missing
  // version does not stop the registration.
  WriteModuleFile(qp::Machine::SystemDirectory() / "QVR800Fportmon.dll",
                  {std::nullopt, {"QVR800FPort", "QVR800FPort2"}});
  ASSERT_TRUE(qp::Spooler::AddMonitor(m));
  EXPECT_FALSE(qp::Spooler::AddMonitor(m));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorPrintMonitorAlreadyInstalled);
  std::vector<qp::PortInfo> ports;
  ASSERT_TRUE(qp::Spooler::EnumPorts(&ports));
  std::vector<std::string> names;
  // Other ports, such as "LPT1:", are in the same listing, so the loop picks this monitor's by
  // owner. The comparison below also fixes their order, which is that of the module file.
  for (auto& p : ports)
    if (p.monitor == "QVR800FPort") {
      names.push_back(p.name);
      EXPECT_EQ(p.kind, qp::PortKind::kFile);
    }
  EXPECT_EQ(names, (std::vector<std::string>{"QVR800FPort", "QVR800FPort2"}));

  // In use only while a printer uses one of its ports.
  SeedPrinter("P", "Velmora QVR800", "QVR800FPort2");
  EXPECT_FALSE(qp::Spooler::DeleteMonitor("QVR800FPort"));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorPrintMonitorInUse);
  // Moving the printer reads the whole record, changes the port and writes it back, so the other
  // settings go back as they were. The inner block ends the handle's life before the monitor is
  // deleted.
  qp::PrinterInfo info;
  {
    qp::ScopedPrinter h;
    ASSERT_TRUE(h.Open("P", qp::kPrinterAllAccess));
    ASSERT_TRUE(qp::Spooler::GetPrinter(h.get(), &info));
    info.port = "LPT1:";
    ASSERT_TRUE(qp::Spooler::SetPrinter(h.get(), info));
  }
  ASSERT_TRUE(qp::Spooler::DeleteMonitor("QVR800FPort"));
  // Drops the first listing, which still holds both ports, so that the loop below judges the new
  // one.
  ports.clear();
  qp::Spooler::EnumPorts(&ports);
  for (auto& p : ports) EXPECT_NE(p.monitor, "QVR800FPort") << p.name;
  EXPECT_FALSE(qp::Spooler::DeleteMonitor("QVR800FPort"));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorUnknownPrintMonitor);
}

TEST_F(StandIns, AddedPrinterHasDefaultDevmodeAndFullAccessHandle) {
  qp::DriverInfo d;
  d.name = "Velmora QVR800";
  ASSERT_TRUE(qp::Spooler::AddPrinterDriver(d));
  qp::PrinterInfo info;
  // The length matters: the devmode's name field has room for 31 units and an end mark, so this
  // name has to be cut.
  info.name = "A printer with a name longer than thirty-one units";
  info.driver = d.name;
  info.port = "LPT1:";
  qp::PrinterHandle raw = nullptr;
  ASSERT_TRUE(qp::Spooler::AddPrinter(info, &raw));
  // Wraps the handle that AddPrinter itself returned. Opening the printer anew would test the
  // rights asked for there, not those AddPrinter gives.
  qp::ScopedPrinter h(raw);
  qp::PrinterInfo read;
  ASSERT_TRUE(qp::Spooler::GetPrinter(h.get(), &read));
  // Must stop the test on a mismatch, because the readers below index the vector without checking
  // its bounds.
  ASSERT_EQ(read.devmode.size(), 220u);
  // Golden bytes of the fields callers test.
  auto u16 = [&](size_t at) { return uint16_t(read.devmode[at] | read.devmode[at + 1] << 8); };
  // Both readers put the low byte first: the bytes 0F 01 00 00 at offset 72 read as 0x0000010F,
  // which is 1 + 2 + 4 + 8 + 0x100 for the five fields named below.
  auto u32 = [&](size_t at) { return uint32_t(u16(at) | uint32_t(u16(at + 2)) << 16); };
  EXPECT_EQ(u16(68), 220);          // dmSize
  EXPECT_EQ(u32(72), 0x0000010Fu);  // orientation, paper size/length/width, copies
  EXPECT_EQ(u16(78), 9);            // A4
  // Tenths of a millimetre: 2970 by 2100 is the 297 x 210 mm of A4.
  EXPECT_EQ(u16(80), 2970);
  EXPECT_EQ(u16(82), 2100);
  // Units are two bytes wide, so the 31st starts at byte 30 * 2 = 60. In the name above it is the
  // 'h' of "than"; byte 62 holds the end mark.
  EXPECT_EQ(u16(60), 'h');  // the name's 31st unit, then its end
  EXPECT_EQ(u16(62), 0);
  EXPECT_EQ(u16(64), qp::kDmSpecVersion);
  // The handle has full access: it may change the security descriptor.
  read.securityDescriptor = {9, 9};
  EXPECT_TRUE(qp::Spooler::SetPrinter(h.get(), read));
  EXPECT_FALSE(qp::Spooler::AddPrinter(info));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorPrinterAlreadyExists);
}

// Two handles on one printer differ only in their rights. The administer handle may change
// ordinary fields, but a record that carries a descriptor is refused; an empty descriptor means no
// change, not removal.
TEST_F(StandIns, SecurityDescriptorNeedsFullAccess) {
  SeedPrinter("P", "Velmora QVR800", "LPT1:");
  qp::ScopedPrinter admin;
  ASSERT_TRUE(admin.Open("P", qp::kPrinterAccessAdminister));
  qp::PrinterInfo info;
  ASSERT_TRUE(qp::Spooler::GetPrinter(admin.get(), &info));
  info.securityDescriptor = {1, 2};
  EXPECT_FALSE(qp::Spooler::SetPrinter(admin.get(), info));
  EXPECT_EQ(qp::SpoolerLastError(), qp::kErrorAccessDenied);
  info.securityDescriptor.clear();  // none: left as it is
  info.comment = "moved";
  EXPECT_TRUE(qp::Spooler::SetPrinter(admin.get(), info));
  qp::ScopedPrinter full;
  ASSERT_TRUE(full.Open("P", qp::kPrinterAllAccess));
  info.securityDescriptor = {1, 2};
  ASSERT_TRUE(qp::Spooler::SetPrinter(full.get(), info));
  info.securityDescriptor.clear();
  // The administer handle writes again now that the printer has a descriptor. The call passes
  // because the record carries none, and the read below still finds {1, 2}.
  ASSERT_TRUE(qp::Spooler::SetPrinter(admin.get(), info));
  qp::PrinterInfo read;
  ASSERT_TRUE(qp::Spooler::GetPrinter(admin.get(), &read));
  EXPECT_EQ(read.securityDescriptor, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(read.comment, "moved");
}

TEST_F(StandIns, CallFaultsCountEveryProcess) {
  // The number counts calls from this line on: the first listing passes, the second fails with
  // 1234, and the third passes because the fault is used up.
  ASSERT_TRUE(qp::SpoolerBench::FailCall("EnumPrinters", 2, 1234));
  std::vector<qp::PrinterInfo> printers;
  EXPECT_TRUE(qp::Spooler::EnumPrinters(&printers));
  EXPECT_FALSE(qp::Spooler::EnumPrinters(&printers));
  EXPECT_EQ(qp::SpoolerLastError(), 1234u);
  EXPECT_TRUE(qp::Spooler::EnumPrinters(&printers));  // once
  // A child process's calls count: its 1st listing is the machine's 1st after this line.
  ASSERT_TRUE(qp::SpoolerBench::FailCall("EnumPrinters", 1, qp::kErrorAccessDenied));
  // The failed listing is reported in a box but does not fail the run, hence exit code 0 together
  // with a box. The 5 in the caption is the access-denied code set above.
  RunResult r = RunDrvSetup();
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_FALSE(r.Boxes().empty());
  EXPECT_EQ(r.Boxes()[0]["caption"], "ERROR!   FindQVFPrinter:EnumPrinters1 = 5");
  EXPECT_EQ(r.Boxes()[0]["text"], "Access is denied.\r\n");
  qp::SpoolerBench::ClearCallFaults();
}

TEST_F(StandIns, ChildProcesses) {
  // rundll32 with a PrintUI that takes its time: running (259), a timed wait
  // (258), then its end and exit code; the exact command line reached it.
  SetPrintUiMode({"delay", 400});
  // A full path is needed, since CreateProcessW does not look for a bare name, as the failures at
  // the end show.
  const std::u16string program = Wide(qp::Machine::SystemDirectory() / "rundll32");
  // The doubled spaces and the tab show what is kept. rundll32 skips all spaces before the library
  // but drops just one after the entry name, so the rest it passes on starts with the second
  // space, as the last journal check expects.
  const std::u16string line = u"rundll32  printui.dll,PrintUIEntry  \"x y\"\t\"Velmora Ü\"";
  qp::ProcessInformation child;
  ASSERT_TRUE(qp::CreateProcessW(program, line, &child));
  uint32_t code = 0;
  ASSERT_TRUE(qp::GetExitCodeProcess(child.process, &code));
  // Holds only while the child is still busy, which the delay of 400 provides; the wait of 50
  // below is well inside it.
  EXPECT_EQ(code, qp::kStillActive);
  EXPECT_EQ(qp::WaitForProcess(child.process, 50), qp::kWaitTimeout);
  EXPECT_EQ(qp::WaitForProcess(child.process, qp::kInfinite), qp::kWaitObject0);
  ASSERT_TRUE(qp::GetExitCodeProcess(child.process, &code));
  EXPECT_EQ(code, 0u);
  // Closed before the next start, which fills the same structure and would lose this handle.
  EXPECT_TRUE(qp::CloseProcessHandle(child.process));
  const auto journal = ReadJournal();
  // rundll32 writes its entry before it loads the library, so its own line comes first and the
  // PrintUI call second.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].commandLine, qp::Utf16ToUtf8(line));
  EXPECT_EQ(journal[0].process, child.processId);
  EXPECT_EQ(journal[1].commandLine, " \"x y\"\t\"Velmora Ü\"");

  // Without a comma there is no entry name, so rundll32 returns 2 before loading anything.
  ASSERT_TRUE(qp::CreateProcessW(program, u"rundll32 no-comma", &child));
  EXPECT_EQ(qp::WaitForProcess(child.process, qp::kInfinite), qp::kWaitObject0);
  ASSERT_TRUE(qp::GetExitCodeProcess(child.process, &code));
  EXPECT_EQ(code, 2u);
  qp::CloseProcessHandle(child.process);

  // Failures: no search for a relative name, a missing program, one that may not run.
  EXPECT_FALSE(qp::CreateProcessW(u"rundll32", u"rundll32", &child));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorFileNotFound);
  EXPECT_FALSE(qp::CreateProcessW(Wide(root_.path() / "none"), u"none", &child));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorFileNotFound);
  // The file exists but has no execute bit for anyone, which gives access denied instead of file
  // not found.
  const fs::path plain = root_.path() / "plain";
  std::ofstream(plain) << "x";
  ::chmod(plain.c_str(), 0600);
  EXPECT_FALSE(qp::CreateProcessW(Wide(plain), u"plain", &child));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorAccessDenied);
}

TEST_F(StandIns, Files) {
  const fs::path dir = root_.path() / "find";
  // A directory whose name fits the pattern; the expected list leaves it out.
  fs::create_directories(dir / "oemdir.inf");
  // The first three match in any letter case. "oem4.infx" fails at the end of the pattern and
  // "xoem5.inf" at its start.
  for (const char* name : {"oem1.inf", "OEM2.INF", "Oem3.Inf", "oem4.infx", "xoem5.inf"})
    std::ofstream(dir / name) << "x";
  qp::FindData d;
  std::vector<std::string> found;
  qp::FindHandle h = qp::FindFirstFileW(Wide(dir) + u"\\oem*.inf", &d);
  ASSERT_NE(h, nullptr);
  // The first call has already filled d, so the name is taken before asking for the next.
  do found.push_back(qp::Utf16ToUtf8(d.fileName));
  while (qp::FindNextFileW(h, &d));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorNoMoreFiles);
  qp::FindClose(h);
  // Sorted by byte value, capitals before small letters, and not by number: "OEM2" comes before
  // "Oem3", and "oem1" is last.
  EXPECT_EQ(found, (std::vector<std::string>{"OEM2.INF", "Oem3.Inf", "oem1.inf"}));
  EXPECT_EQ(qp::FindFirstFileW(Wide(dir) + u"\\none*.inf", &d), nullptr);
  EXPECT_EQ(qp::GetLastError(), qp::kErrorFileNotFound);

  // Read-only: cleared by the normal attribute; a copy over a read-only file is refused.
  const fs::path a = dir / "a", b = dir / "b";
  std::ofstream(a) << "new";
  std::ofstream(b) << "old";
  ASSERT_TRUE(qp::SetFileAttributesW(Wide(b), qp::kFileAttributeReadOnly));
  EXPECT_EQ(qp::GetFileAttributesW(Wide(b)), qp::kFileAttributeReadOnly);
  // The last argument set to false allows overwriting, so the refusal comes from the read-only
  // attribute. With true, below, the existing file alone is the reason.
  EXPECT_FALSE(qp::CopyFileW(Wide(a), Wide(b), false));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorAccessDenied);
  ASSERT_TRUE(qp::SetFileAttributesW(Wide(b), qp::kFileAttributeNormal));
  EXPECT_FALSE(qp::CopyFileW(Wide(a), Wide(b), true));
  EXPECT_EQ(qp::GetLastError(), qp::kErrorFileExists);
  ASSERT_TRUE(qp::CopyFileW(Wide(a), Wide(b), false));
  std::string text;
  std::ifstream(b) >> text;
  EXPECT_EQ(text, "new");

  // Wide text: BOMs honoured, no BOM is Windows-1252, CR LF becomes LF.
  struct Case {
    // The first case states its length of 12 because the text holds zero bytes that would
    // otherwise end it early. In the last case, byte 0x80 is the euro sign in Windows-1252.
    std::string bytes;
    std::u16string text;
  } cases[] = {{std::string("\xFF\xFE;\0 \0\xE9\0\r\0\n\0", 12), u"; é\n"},
               {"\xEF\xBB\xBF; \xC3\xA9\r\n", u"; é\n"},
               {"; \xE9\x80\r\n", u"; é€\n"}};
  for (const Case& c : cases) {
    std::ofstream(dir / "t.inf", std::ios::binary) << c.bytes;
    std::u16string read;
    ASSERT_TRUE(qp::ReadWideTextFile(Wide(dir / "t.inf"), 100, &read));
    EXPECT_EQ(read, c.text);
  }
}

TEST_F(StandIns, VersionBlocksAndSystemTexts) {
  const fs::path file = root_.path() / "m.dll", copy = root_.path() / "copy.dll";
  WriteModuleFile(file, {qp::FileVersion{1, 2, 3, 4}, {}});
  // The copy is checked like the original, so the version has to travel with the file's contents.
  fs::copy_file(file, copy);
  for (const fs::path& f : {file, copy}) {
    const uint32_t size = qp::GetFileVersionInfoSizeW(Wide(f));
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> block(size);
    EXPECT_FALSE(qp::GetFileVersionInfoW(Wide(f), size - 1, block.data()));
    ASSERT_TRUE(qp::GetFileVersionInfoW(Wide(f), size, block.data()));
    const void* value = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(qp::VerQueryValueW(block.data(), u"\\StringFileInfo", &value, &length));
    ASSERT_TRUE(qp::VerQueryValueW(block.data(), u"\\", &value, &length));
    // Checked before the copy below, which reads the size of the structure from value. Copying
    // also avoids relying on the alignment of a pointer into a byte block.
    ASSERT_EQ(length, 52u);
    qp::VsFixedFileInfo fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, qp::kVsFixedFileInfoSignature);
    // Each half packs two parts, the higher one in the upper 16 bits: 1.2 gives 0x00010002 and 3.4
    // gives 0x00030004.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
  }
  WriteModuleFile(file, {std::nullopt, {"P"}});
  // A file without a version gives 0 just like one that does not exist, so the size alone does not
  // tell the two apart.
  EXPECT_EQ(qp::GetFileVersionInfoSizeW(Wide(file)), 0u);
  EXPECT_EQ(qp::GetFileVersionInfoSizeW(Wide(root_.path() / "none.dll")), 0u);

  for (uint32_t code : {2u, 3u, 5u, 87u, 122u, 126u, 193u, 1796u, 1797u, 1801u, 1802u, 3000u, 3006u, 3008u})
    EXPECT_FALSE(qp::FormatSystemMessage(code).empty()) << code;
  EXPECT_TRUE(qp::FormatSystemMessage(4242).empty());
}

// The quit is posted before the message yet comes out after it, carrying its exit code 3, and is
// reported once: the next look finds nothing.
TEST(ThreadQueue, QuitIsReportedAfterThePostedMessages) {
  qp::uitest::Reset();
  qp::WindowCreate c;
  qp::WindowHandle w = qp::CreateWindow(c);
  // Switched on after the window is made, so the transcript starts with the posted message.
  // Looking at a message adds no entry; the single one expected below comes from its dispatch.
  qp::uitest::RecordMessages(true);
  qp::PostQuitMessage(3);
  qp::PostMessage(w, qp::kWmUser + 1, 7, 8);
  qp::Msg m;
  ASSERT_TRUE(qp::PeekMessage(&m, false));  // looked at, left in the queue
  EXPECT_EQ(m.message, qp::kWmUser + 1);
  ASSERT_TRUE(qp::PeekMessage(&m, true));
  EXPECT_EQ(m.window, w);
  qp::DispatchMessage(m);
  ASSERT_TRUE(qp::PeekMessage(&m, true));
  EXPECT_EQ(m.message, qp::kWmQuit);
  EXPECT_EQ(m.w, 3u);
  EXPECT_FALSE(qp::PeekMessage(&m, true));
  const auto transcript = qp::uitest::Transcript();
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_EQ(transcript[0].message, qp::kWmUser + 1);
  EXPECT_TRUE(transcript[0].posted);
  qp::uitest::Reset();
}

}  // namespace
}  // namespace qvtest::installer
