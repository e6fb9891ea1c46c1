// The installer DrvSetup: one installation run on the machine it runs on. It
// removes earlier copies of the driver package, moves the family's printers
// off the print-to-file port, reinstalls the port monitor QVR800FPort from
// the package's FPort folder, installs the driver "Velmora QVR800" from
// QVR800.inf through PrintUI (in-process on a worker thread, then through the
// system directory's rundll32), moves the printers back and creates the
// file-output printer. Sources are found relative to the current directory.
// Texts come from the program's own string table in exactly the chosen
// language; every failed system call shows a box, the run one final box.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <functional>
#include <string>
#include <string_view>

#include "installer/parking.h"
#include "platform/ui/app.h"
#include "platform/ui/window.h"

namespace qv::installer {

enum InstallErrorCode : int {
#define QV_INSTALL_CODE(name, value, meaning) name = value,
#include "installer/install_codes.def"
#undef QV_INSTALL_CODE
};

// The program's resource module (DrvSetup.qvrc).
inline constexpr char kModule[] = "DrvSetup.exe";
inline constexpr uint32_t kDefaultLanguage = 1033;

// String ids.
inline constexpr uint32_t kIdsInstallFailed = 503;
inline constexpr uint32_t kIdsInstallAgain = 504;
inline constexpr uint32_t kIdsDllMissing = 505;
inline constexpr uint32_t kIdsErrorCaption = 512;
inline constexpr uint32_t kIdsCopying = 513;
// Resources of the progress dialog.
inline constexpr uint16_t kIddCopying = 129;
inline constexpr uint16_t kIdcCopyingIcon = 1004;
inline constexpr uint16_t kIdcCopyingText = 1003;
inline constexpr uint16_t kIdiProgram = 128;

// Names the installation works with.
inline constexpr char16_t kDriverName[] = u"Velmora QVR800";
inline constexpr char16_t kFilePrinterName[] = u"Velmora QVR800 FileOutput";
inline constexpr char16_t kFilePort[] = u"QVR800FPort";
inline constexpr char16_t kParkingPort[] = u"LPT1:";
inline constexpr char16_t kMonitorName[] = u"QVR800FPort";
inline constexpr char16_t kMonitorEnvironment[] = u"Windows x64";
inline constexpr char16_t kMonitorDll[] = u"QVR800Fportmon.dll";
inline constexpr char16_t kMonitorUiDll[] = u"QVR800Fportui.dll";
inline constexpr char16_t kPackageInf[] = u"QVR800.inf";
inline constexpr char16_t kPrintUiArguments[] = u"/ia /m \"Velmora QVR800\" /f \".\\QVR800.inf\" /h \"x64\"";
inline constexpr char16_t kFallbackCommandLine[] =
    u"rundll32 printui.dll,PrintUIEntry /ia /m \"Velmora QVR800\" /f \".\\QVR800.inf\" /h \"x64\"";
inline constexpr uint32_t kWaitStepMs = 100;
inline constexpr size_t kMaxPath = 260;  // UTF-16 units with the terminator

// The language of the text after the program name: leading blanks and a sign,
// then decimal digits up to the first other character; empty or 0 gives 1033.
// The value is used as it stands (an id no table has gives empty texts).
uint32_t ParseLanguageId(std::u16string_view arguments);
// The text after the program's name in a command line (quoted or not).
std::u16string_view ArgumentsOf(std::u16string_view commandLine);

// Where the progress dialog goes: centred on the desktop (integer halves),
// moved in to end at the right/bottom edge and then to start at the left/top
// edge (a dialog larger than the desktop starts at its left/top edge); its
// size unchanged.
platform::Rect PlaceOnDesktop(const platform::Rect& desktop, int width, int height);

// The first word of an INF's first line as "; %1023s" reads it: a semicolon
// first, blanks, then at most 1023 units up to the next blank; empty when the
// text does not start that way.
std::u16string FirstInfWord(std::u16string_view text);

class CInstallJob;

// The progress dialog (template 129): modeless, without parent, disabled so it
// takes no input; centred on the desktop. It deletes itself once its window
// has been destroyed.
class CCopyingDlg : public platform::DialogClass {
 public:
  CCopyingDlg(CInstallJob* job);
  ~CCopyingDlg() override;

 protected:
  bool OnInitDialog() override;
  void OnWindowDestroyed() override;

 private:
  CInstallJob* job_;
};

// The application object: the language of the run and its exit code.
class CPminstApp : public platform::Application {
 public:
  CPminstApp() : Application(kModule) {}
  uint32_t language() const { return language_; }
  void SetLanguage(uint32_t language) { language_ = language; }
  int exitCode() const { return exitCode_; }
  // The command line's arguments (after the program name).
  void SetArguments(std::u16string arguments) { arguments_ = std::move(arguments); }

 protected:
  bool InitInstance() override;
  int ExitInstance() override;

 private:
  int exitCode_ = 0;
  uint32_t language_ = kDefaultLanguage;
  std::u16string arguments_;
};

// The application object of the running program (the one the steps pump and
// take their language from).
CPminstApp& TheApp();

// Loads string id in exactly the application's language into the zeroed
// buffer, cut to capacity - 1 units; false (and an empty buffer) when missing.
bool LoadInstallerString(uint32_t id, char16_t* buffer, int capacity);
// The box of a failed system call: caption "ERROR!   <step> = <code>" (at most
// 127 units), the system's text for code followed by `detail` (what the step
// was working on), information icon, no owner.
void ShowApiError(std::u16string_view step, int32_t code, std::u16string_view detail = {});
// The final box for a negative code (nothing for 0 and above).
void ShowInstallError(int code);
// Runs the thread's waiting messages once, then idle processing (0, 1).
void PumpMessages();

class CInstallJob {
 public:
  CInstallJob() = default;
  ~CInstallJob();
  CInstallJob(const CInstallJob&) = delete;
  CInstallJob& operator=(const CInstallJob&) = delete;

  // The installation sequence; sets failed() when it ends with a negative code.
  void RunInstall();
  bool failed() const { return failed_; }
  int code() const { return code_; }

  // --- Steps (public for tests) ---
  void ShowCopyingDialog();
  void CloseCopyingDialog();
  CCopyingDlg* progressDialog() const { return progress_; }
  void ForgetProgressDialog(CCopyingDlg* dialog);

  bool CheckSourceFiles();
  bool InstallPort();
  bool IsNewerVersion(std::u16string_view source, std::u16string_view destination);

  void RemoveOldOemInfs();
  // Whether the driver store holds this package (an OEM INF of its own).
  bool HasOwnOemInf();
  // Calls `each` with the path of every OEM INF of this package in the store;
  // it answers false to stop.
  void ForEachOwnOemInf(const std::function<bool(const std::u16string&)>& each);
  bool IsOwnOemInf(std::u16string_view path);
  int InstallDriver();
  int RunPrintUIThread();
  static int PrintUIThreadProc(platform::WindowHandle owner);
  int RunPrintUIProcess();
  // The finds answer a count (FindQVDriver: 1 when the driver is listed, 0
  // when not), or kListFailed when the spooler's list cannot be read (its
  // error shown); not a result code of the run.
  static constexpr int kListFailed = -1;
  int FindQVDriver();

  int FindQVFPrinter(bool* ownModel, bool* moved);
  bool FindResetPrinter(std::u16string_view printer, std::u16string_view port);
  bool SetPrinterPort();
  bool AddNewQVFPrinter2();

  // Takes over the printers an unfinished run parked (the parking journal's
  // printers still on the parking port) as parked by this run, so
  // SetPrinterPort moves them back; entries whose printer is gone or sits
  // elsewhere are dropped. Sets ownModel when one of them is of this model.
  // True when it took over any.
  bool AdoptParkedPrinters(bool* ownModel);
  // While a parking journal that could not be read is kept aside, printers
  // of the family on the parking port that this run does not move back may
  // be ones a killed run parked, and where they go back is lost: the box
  // "RunInstall:ParkingJournal" (13) names the kept journal and them, and
  // the run is to fail (true). False when none sits there (or none is kept).
  bool ReportStrandedPrinters();

  const std::u16string& uiDllSource() const { return uiDllSource_; }
  const std::u16string& monitorDllSource() const { return monitorDllSource_; }
  // The printers parked on the parking port that this run moves back (UTF-8
  // names): FindQVFPrinter's and the adopted ones.
  const std::set<std::string>& movedPrinters() const { return movedPrinters_; }

 private:
  bool CopyIfNewer(std::u16string_view source, std::u16string_view destination, std::u16string_view step);
  void NoteParked(const std::string& name, const std::string& port);

  std::u16string uiDllSource_;
  std::u16string monitorDllSource_;
  platform::WindowHandle owner_ = nullptr;  // no step sets it
  bool failed_ = false;
  int code_ = kInstalled;
  CCopyingDlg* progress_ = nullptr;
  std::set<std::string> movedPrinters_;
  std::map<std::string, std::string> movedFrom_;  // the file port's spelling each moved printer goes back to
  ParkingJournal journal_;                        // the same, kept on disk until each is back
};

// The version reader of a file (its version block, read by path).
class CFVerInfo {
 public:
  // The file at path, or the running program's own file when path is empty.
  explicit CFVerInfo(std::u16string_view path = {});
  virtual ~CFVerInfo();
  CFVerInfo(const CFVerInfo&) = delete;
  CFVerInfo& operator=(const CFVerInfo&) = delete;

  bool GetFileVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const;
  bool GetProductVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const;
  std::u16string GetFileVersionText() const;
  std::u16string GetProductVersionText() const;

 private:
  void LoadVersionBlock(std::u16string_view path);
  bool Words(bool product, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) const;

  uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace qv::installer
