// CKOVQuickDlg: the viewer's main dialog (template 102) for one print file:
// the job's settings on the left, the preview of one layer on the platen on
// the right with zoom, scroll bars, dragging, inch ticks and labels, and the
// layer, White Image and background-colour controls; Browse (or Save), Details,
// Send and Close. Geometry comes from view_geometry.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/window.h"
#include "viewer/printer_choice.h"
#include "viewer/view_geometry.h"
#include "viewer/viewer_file.h"

namespace qv::viewer {

inline constexpr char kQuickModule[] = "QVR800QDlg.dll";
inline constexpr uint16_t kQuickTemplate = 102;
inline constexpr uint16_t kAppIcon = 100;
inline constexpr uint32_t kAboutCommand = 16;
inline constexpr char16_t kOpenFilter[] = u"TVX3File (*.tvx3;*.tvxp)|*.tvx3;*.tvxp|All files (*.*)|*.*||";
inline constexpr size_t kMaxDroppedPath = 360;

// Control ids of the view.
enum : uint16_t {
  kIdSend = 4044,
  kIdBrowse = 4045,
  kIdClose = 2,
  kIdDetails = 4035,
  kIdAnchor = 4002,
  kIdHScroll = 4050,
  kIdVScroll = 4051,
  kIdZoomBar = 4058,
  kIdZoomLow = 4059,
  kIdZoomHigh = 4060,
  kIdLayerLabel = 4061,
  kIdLayerCombo = 4062,
  kIdWhiteImage = 4063,
  kIdBackgroundLabel = 4064,
  kIdSwatch = 4065,
  kIdChangeColour = 4066,
  kIdMultiplePassLabel = 4033,
  kIdSeparatorLast = 4043,
  kIdScaleTop = 4052,
  kIdScaleCentreV = 4053,
  kIdScaleBottom = 4054,
  kIdScaleRight = 4055,
  kIdScaleCentreH = 4056,
  kIdScaleLeft = 4057,
  kIdPlaneCyan = 4046,
  kIdPlaneKey = 4049,  // the hidden C, M, Y, K plane radios, in order
};

// Timers of the view: the relayout after a resize, and re-enabling Send after a send.
enum : uintptr_t { kTimerRelayout = 1, kTimerSendEnable = 2 };

// Strings of the module's table that the view sets itself (the labels' strings are in
// quick_dialog.cpp's tables).
enum : uint32_t {
  kStrAboutMenu = 500,
  kStrWindowTitle = 504,
  kStrSend = 507,
  kStrLoading = 508,
  kStrSending = 509,
  kStrSave = 510,
  kStrColourMultiplePass = 533,
  kStrTotal = 566,
  kStrDataError = 574,
  kStrZoomFormat = 585,
  kStrWhiteMultiplePass = 595,
};

class CKOVQuickDlg : public platform::DialogClass {
 public:
  CKOVQuickDlg();
  ~CKOVQuickDlg() override;

  void SetMode(int32_t mode) { mode_ = mode; }
  void SetCallerPath(std::u16string path) { callerPath_ = std::move(path); }

  // View state (read by tests and the benchmark).
  const ViewerFile* reader() const { return reader_.get(); }
  const std::u16string& shownPath() const { return shownPath_; }
  int zoom() const { return zoom_; }
  float scale() const { return s_; }
  int inkKind() const { return inkKind_; }
  bool roll() const { return roll_; }
  int whiteImage() const { return whiteImage_; }
  uint32_t background() const { return background_; }
  int renderCount() const { return renders_; }
  int layoutCount() const { return layouts_; }
  platform::Rect PreviewRect() const;
  // The layer block's height in pixels while it is shown (a white job), else 0.
  int LayerBlockHeight() const;

  bool LoadPrintFile(const std::u16string& path);
  // Runs the printer list when several printers fit (the list window by default).
  void SetPrinterListRunner(PrinterListRunner runner) { printerList_ = std::move(runner); }
  void PaintPreview();

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override { EndDialog(2); }
  void OnWindowDestroyed() override { reader_.reset(); }

 private:
  static bool KeyFilter(platform::WindowHandle dialog, uint32_t message, uintptr_t vk);
  quick::Picture PictureGeometry() const;
  void ExchangeTexts(bool save);
  void LocalizeControls();
  void SetupSystemMenu();
  void InitOpenMode();
  bool InitQuickMode();
  void FillJobFields();
  void ApplyFieldLayout();
  void ResetView();
  void UpdateScrollRanges();
  void PlaceViewControls();
  void RefreshPreview();
  void ShowViewControls(bool show);
  void PlaceScaleLabels(const platform::Rect& p, int cx, int cy);
  void PlaceLayerControls(const platform::Rect& p);
  void OnZoom();
  void OnScroll(platform::WindowHandle bar, uint16_t request, int thumb);
  void OnLayerChoice();
  void OnWhiteImage();
  void OnBackgroundColour();
  void OnSaveOrOpen();
  void OnDropFiles(const platform::DropFiles* drop);
  void OnSend();
  void InvalidatePreview(int growLeft, int growTop);
  void SetSendText(uint32_t id);
  platform::Rect ChildRect(int id) const;
  void MoveChild(int id, const platform::Rect& r);

  int32_t mode_ = 0;
  std::u16string callerPath_, shownPath_;
  std::unique_ptr<ViewerFile> reader_;
  std::u16string texts_[21];
  int whiteImage_ = 0;
  int inkKind_ = 0;
  bool roll_ = false;
  uint32_t background_ = 0;
  float s_ = 1.0f;
  int zoom_ = 100;
  bool relayoutPending_ = false;
  bool dragging_ = false;
  platform::Point dragStart_;
  int dragH_ = 0, dragV_ = 0;
  int renders_ = 0, layouts_ = 0;
  PrinterListRunner printerList_;
};

}  // namespace qv::viewer
