// The viewer's small dialog windows over the dialog model: the "Select
// Printer" list (template 103), the about box (template 101) and the details
// dialog (template 104). Their texts come from the module's string table in
// the application object's language (viewer/text.h).
#pragma once

#include <cstdint>

#include "platform/ui/app.h"
#include "viewer/job_details.h"
#include "viewer/printer_choice.h"
#include "viewer/text.h"

namespace qv::viewer {

inline constexpr const char* kViewerModule = "QVR800QDlg.dll";

// The viewer module's application object, one per loaded module
// (text::ModuleApplication()): the language of the current QVR800Quick call,
// set at its start and read by every text lookup during it, and the main
// dialog as main window while the dialog runs.
using CQVQDlgApp = text::TextApplication;
inline CQVQDlgApp& QuickApp() { return text::ModuleApplication(); }

// Template 103 and its list box.
inline constexpr uint16_t kPrinterTemplate = 103;
inline constexpr int kPrinterList = 4067;

// The printer list as a window: the candidates in the order they were found,
// a selection change chooses the line's candidate, OK ends it with OK; the
// close box and Escape cancel. No owner window.
class CPrinterListWindow : public platform::DialogClass {
 public:
  explicit CPrinterListWindow(CPrinterDlg& model);

 protected:
  bool OnInitDialog() override;

 private:
  CPrinterDlg& model_;
};

// The about box (template 101): title 501, upper text 503, lower text 502,
// the logo scaled from its template size by the screen's dpi / 96.
inline constexpr uint16_t kAboutTemplate = 101;
inline constexpr int kAboutLogo = 1000, kAboutIcon = 1001, kAboutUpper = 1002, kAboutLower = 1003;
class CAboutDlg : public platform::DialogClass {
 public:
  explicit CAboutDlg(platform::WindowHandle owner = nullptr) : DialogClass(kViewerModule, kAboutTemplate, owner) {}

 protected:
  bool OnInitDialog() override;
};

// The details dialog (template 104, resizable): title 505, Close button 513,
// the job's settings in the list view (FillDetailList); it takes its owner's
// icons, sits at the owner's top-left corner 400 s wide and as high as the
// owner (s = screen dpi / 96), and keeps its list and button laid out by its
// size. Close, Enter, Escape and the close box end it. Without a reader the
// list shows only its column titles.
inline constexpr uint16_t kDetailTemplate = 104;
inline constexpr int kDetailList = 4071;
class CDetailDlg : public platform::DialogClass {
 public:
  CDetailDlg(platform::WindowHandle owner, const CTvpFile* file);

 protected:
  bool OnInitDialog() override;
  void OnOK() override { EndDialog(platform::kIdcOk); }

 private:
  void Layout(int width, int height);
  platform::WindowHandle owner_;
  const CTvpFile* file_;
};

// The runner CPrinter::ChooseTarget takes: the list shown modally.
bool RunPrinterList(CPrinterDlg& model);

}  // namespace qv::viewer
