/*
 * Runs the main window: loads a print file, lays out its job fields and paints one rendered
 * picture with rulers, zoom and scrolling. The constructor binds the handlers, and OnInitDialog
 * then either shows the caller's file (mode 1) or takes one from the command line or an open
 * dialog. LoadPrintFile replaces the reader only after a successful load and then rebuilds fields,
 * layout, view and picture in that order. Rendering fills the reader's picture and painting
 * stretches the visible part of it, so zooming, scrolling and dragging only invalidate. The scroll
 * bars themselves hold the current position.
 */
#include "viewer/quick_dialog.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_services.h"
#include "platform/process.h"
#include "viewer/dialogs.h"
#include "viewer/job_details.h"
#include "viewer/messages.h"
#include "viewer/printer_choice.h"
#include "viewer/quick_file.h"
#include "viewer/text.h"

namespace qv::viewer {

using namespace platform;

namespace {

// The value controls in the order of the display strings, with their property.
struct ValueField {
  uint16_t id;
  Property property;
};
// Row i belongs to texts_[i]: FillJobFields fills the text from the row's property and
// ExchangeTexts puts it in the row's control. The count of 21 is repeated in texts_ and in both
// loops, so a new row must change all of them.
constexpr ValueField kValueFields[21] = {
    {4004, Property::kJobName},
    {4006, Property::kDate},
    {4008, Property::kJobComment},
    {4011, Property::kPlatenSize},
    {4074, Property::kPrintingMethod},
    {4016, Property::kInkSet},
    {4080, Property::kWhiteInkVersion},
    {4018, Property::kHighlight},
    {4020, Property::kMask},
    {4082, Property::kWhiteEnhance},
    {4022, Property::kPrintTime},
    {4024, Property::kWhiteness},
    {4084, Property::kNonBleed},
    {4026, Property::kColourInkVolume},
    {4028, Property::kDoublePrinting},
    {4030, Property::kBackgroundBlack},
    {4034, Property::kMultiplePass},
    {4076, Property::kPrintQuality},
    {4038, Property::kColourInk},
    {4040, Property::kWhiteInk},
    {4042, Property::kPrintCount},
};

// Labels and buttons with their texts at initialisation.
constexpr std::pair<uint16_t, uint32_t> kLocalized[] = {
    {4003, 519}, {4005, 520}, {4010, 522}, {4073, 586}, {4075, 589}, {4015, 524}, {4079, 619},
    {4017, 525}, {4019, 526}, {4081, 604}, {4021, 527}, {4023, 528}, {4083, 617}, {4025, 529},
    {4027, 530}, {4029, 531}, {4033, 533}, {4035, 506}, {4037, 534}, {4039, 535}, {4041, 536},
    {4044, 507}, {4045, 511}, {2, 512},    {4061, 514}, {4063, 517}, {4064, 515}, {4066, 516},
};

// These are shown and hidden together, depending on whether PaintPreview has a preview to draw.
// The layer controls are not among them.
constexpr uint16_t kViewControls[] = {kIdScaleTop,     kIdScaleCentreV, kIdScaleBottom, kIdScaleRight,
                                      kIdScaleCentreH, kIdScaleLeft,    kIdHScroll,     kIdVScroll,
                                      kIdZoomLow,      kIdZoomHigh,     kIdZoomBar};

// Widens each byte to one unit, which is right for ASCII only. The pointer must not be null, since
// the length is read through it.
std::u16string Ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Tests the text after the last dot, ignoring case: "JOB.TVX3" passes, "job" and "job.tvx3.bak" do
// not.
bool EndsWithPrintExtension(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string ext(path.substr(dot));
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return ext == u".tvx3" || ext == u".tvxp";
}

}  // namespace

// The White Image box is tied to whiteImage_, so code that changes the member calls
// UpdateData(false) to show it, and OnWhiteImage calls UpdateData(true) to read the box.
CKOVQuickDlg::CKOVQuickDlg() : DialogClass(kQuickModule, kQuickTemplate), printerList_(RunPrinterList) {
  BindCheck(kIdWhiteImage, &whiteImage_);
  OnCommand(kIdDetails, kBnClicked, [this] {
    // The details dialog over the file shown (none: the column titles only).
    CDetailDlg details(handle(), reader_ ? &reader_->reader() : nullptr);
    details.DoModal();
  });
  OnCommand(kIdBrowse, kBnClicked, [this] { OnSaveOrOpen(); });
  OnCommand(kIdSend, kBnClicked, [this] { OnSend(); });
  OnCommand(kIdChangeColour, kBnClicked, [this] { OnBackgroundColour(); });
  OnCommand(kIdWhiteImage, kBnClicked, [this] { OnWhiteImage(); });
  OnCommand(kIdLayerCombo, kCbnSelChange, [this] { OnLayerChoice(); });
  for (uint16_t radio = kIdPlaneCyan; radio <= kIdPlaneKey; ++radio)
    OnCommand(radio, kBnClicked, [this] {
      // The chosen plane is an argument of the load, so a new choice has to load the file again.
      // This also resets zoom, scroll positions and the chosen layer. If the load fails, the old
      // reader and texts stay.
      if (reader_ && LoadPrintFile(shownPath_)) {
        ExchangeTexts(false);
        UpdateData(false);
      }
    });
  OnMessage(kWmSysCommand, [this](WParam w, LParam) -> intptr_t {
    // The about box (template 101) opens for item 16; other commands go on.
    if ((w & 0xFFF0) != kAboutCommand) return 0;
    CAboutDlg about(handle());
    about.DoModal();
    return 1;
  });
  OnMessage(kWmPaint, [this](WParam, LParam) -> intptr_t {
    if (IsIconic(handle())) {
      DcHandle dc = BeginPaint(handle());
      const Rect c = GetClientRect(handle());
      // Centres the 16-pixel icon, rounding up: a width of 32 gives (32 - 16 + 1) / 2 = 8.
      FillRect(dc, c, GetSysColorBrush(kColorBtnFace));
      DrawIcon(dc, (c.Width() - 16 + 1) / 2, (c.Height() - 16 + 1) / 2, kAppIcon);
      EndPaint(handle(), dc);
    } else {
      PaintPreview();
    }
    return 0;  // the default painting follows
  });
  OnMessage(kWmQueryDragIcon, [](WParam, LParam) -> intptr_t { return kAppIcon; });
  OnMessage(kWmDropFiles, [this](WParam w, LParam) -> intptr_t {
    OnDropFiles(reinterpret_cast<const DropFiles*>(w));
    return 1;
  });
  OnMessage(kWmSize, [this](WParam, LParam) -> intptr_t {
    // The first size message starts the 100 ms timer and later ones are ignored until it fires.
    // Dragging the window's edge thus gives one relayout per interval instead of one per message.
    if (!relayoutPending_) {
      SetTimer(handle(), kTimerRelayout, 100);
      relayoutPending_ = true;
    }
    return 0;
  });
  OnMessage(kWmTimer, [this](WParam w, LParam) -> intptr_t {
    if (w == kTimerRelayout) {
      // A window timer repeats until it is killed. Clearing the flag lets the next size message
      // start it again.
      KillTimer(handle(), kTimerRelayout);
      relayoutPending_ = false;
      InvalidateRect(handle(), nullptr, true);
      PlaceViewControls();
    } else if (w == kTimerSendEnable) {
      KillTimer(handle(), kTimerSendEnable);
      EnableWindow(Item(kIdSend), true);
    }
    return 1;
  });
  OnMessage(kWmActivateApp, [this](WParam, LParam) -> intptr_t {
    InvalidateRect(handle(), nullptr, true);
    return 0;
  });
  OnMessage(kWmHScroll, [this](WParam w, LParam l) -> intptr_t {
    auto bar = reinterpret_cast<WindowHandle>(l);
    // The message carries the handle of the control that sent it, or null for the window's own
    // scroll bar. The null test keeps such a message from matching a control that does not exist.
    if (bar && bar == Item(kIdZoomBar))
      OnZoom();
    else if (bar && bar == Item(kIdHScroll))
      OnScroll(bar, LowWord(w), HighWord(w));
    return 0;
  });
  OnMessage(kWmVScroll, [this](WParam w, LParam l) -> intptr_t {
    auto bar = reinterpret_cast<WindowHandle>(l);
    if (bar && bar == Item(kIdVScroll)) OnScroll(bar, LowWord(w), HighWord(w));
    return 0;
  });
  OnMessage(kWmLButtonDown, [this](WParam, LParam l) -> intptr_t {
    // The coordinates are signed 16-bit values: 0xFFFB must read as -5, not 65531, when the
    // pointer is left of or above the client area.
    const int x = int16_t(LowWord(uintptr_t(l))), y = int16_t(HighWord(uintptr_t(l)));
    // At 100 % the whole picture is visible, so there is nothing to drag.
    if (reader_ && zoom_ > 100 && PreviewRect().Contains(x, y)) {
      dragging_ = true;
      dragStart_ = {x, y};
      // The positions at the button press are kept, and each move is computed from them and not
      // from the previous move, so rounding errors do not add up.
      dragH_ = GetScrollInfo(Item(kIdHScroll)).pos;
      dragV_ = GetScrollInfo(Item(kIdVScroll)).pos;
      // With the capture, moves and the button's release still arrive when the pointer leaves the
      // window.
      SetCapture(handle());
    }
    return 0;
  });
  OnMessage(kWmMouseMove, [this](WParam, LParam l) -> intptr_t {
    if (!dragging_ || !reader_) return 0;
    const int x = int16_t(LowWord(uintptr_t(l))), y = int16_t(HighWord(uintptr_t(l)));
    // The drag formula needs the preview's size, because a pixel on the screen stands for a
    // varying number of picture pixels. With a picture 1000 wide at 200 % in a preview of 500, 500
    // picture pixels are visible, so moving 50 pixels left raises the position by 50.
    const Rect p = PreviewRect();
    for (auto [id, pos] :
         {std::pair{kIdHScroll, quick::DragPosition(dragH_, dragStart_.x, x, reader_->width(), zoom_, p.Width())},
          std::pair{kIdVScroll, quick::DragPosition(dragV_, dragStart_.y, y, reader_->height(), zoom_, p.Height())}}) {
      ScrollInfo info = GetScrollInfo(Item(id));
      info.pos = pos;
      SetScrollInfo(Item(id), info, true);
    }
    InvalidatePreview(10, 10);
    return 0;
  });
  OnMessage(kWmLButtonUp, [this](WParam, LParam) -> intptr_t {
    // The capture is released only if a drag took it, since a button can also go up without one.
    if (dragging_) ReleaseCapture();
    dragging_ = false;
    return 0;
  });
}

CKOVQuickDlg::~CKOVQuickDlg() = default;

bool CKOVQuickDlg::KeyFilter(WindowHandle, uint32_t message, uintptr_t vk) {
  return message == kWmKeyDown && vk == uintptr_t(kVkEscape);  // Escape never closes the dialog
}

// Gives a control's rect in client coordinates. Only the corner is converted and the size is added
// back. A control that does not exist gives a default rect.
Rect CKOVQuickDlg::ChildRect(int id) const {
  WindowHandle w = Item(id);
  if (!w) return {};
  const Rect r = GetWindowRect(w);
  const Point o = ScreenToClient(handle(), {r.left, r.top});
  return {o.x, o.y, o.x + r.Width(), o.y + r.Height()};
}

void CKOVQuickDlg::MoveChild(int id, const Rect& r) {
  if (WindowHandle w = Item(id)) MoveWindow(w, r);
}

// With true the controls are read into texts_, with false texts_ is written to them. LoadPrintFile
// changes only texts_, so its callers must run this with false afterwards or the old job's values
// stay on screen.
void CKOVQuickDlg::ExchangeTexts(bool save) {
  for (size_t i = 0; i < 21; ++i) {
    if (save)
      texts_[i] = GetWindowText(Item(kValueFields[i].id));
    else
      SetWindowText(Item(kValueFields[i].id), texts_[i]);
  }
}

bool CKOVQuickDlg::OnInitDialog() {
  DialogClass::OnInitDialog();
  text::ModuleApplication().SetMainWindow(handle());  // the application's main window while it runs
  SetKeyFilter(handle(), &CKOVQuickDlg::KeyFilter);
  SetWindowExStyle(handle(), GetWindowExStyle(handle()) | kWsExAcceptFiles);
  SetupSystemMenu();
  SetWindowIcon(handle(), true, kAppIcon);
  SetWindowIcon(handle(), false, kAppIcon);
  LocalizeControls();
  // One plane must be checked before the first load, because LoadPrintFile reads its plane number
  // from these radios even though they are hidden.
  CheckDlgButton(handle(), kIdPlaneCyan, kBstChecked);
  for (int radio = kIdPlaneCyan; radio <= kIdPlaneKey; ++radio) ShowWindow(Item(radio), false);
  ShowWindow(Item(kIdAnchor), false);
  // The scale has to be known before either init path runs, since both lay out controls with it:
  // 144 dpi gives 1.5.
  s_ = float(GetScreenDpi()) / 96.0f;
  if (mode_ == 1) {
    // The dialog has already been ended here, so there are no texts to show.
    if (!InitQuickMode()) return true;
  } else {
    InitOpenMode();
  }
  ExchangeTexts(false);
  UpdateData(false);
  return true;
}

void CKOVQuickDlg::SetupSystemMenu() {
  if (mode_ == 1) SetWindowStyle(handle(), GetWindowStyle(handle()) & ~kWsMinimizeBox);
  std::u16string about;
  // The separator is added only together with the item, so a missing or empty string leaves the
  // system menu as it was.
  if (text::LoadLangText(kStrAboutMenu, &about) == 0 && !about.empty()) {
    AppendSystemMenuSeparator(handle());
    AppendSystemMenu(handle(), kAboutCommand, about);
  }
}

void CKOVQuickDlg::LocalizeControls() {
  for (auto [id, string] : kLocalized) text::SetLangWindowText(Item(id), string);
  std::u16string format;
  if (text::LoadLangText(kStrZoomFormat, &format) == 0) {
    for (auto [id, value] : {std::pair{kIdZoomLow, 100}, std::pair{kIdZoomHigh, 600}}) {
      std::u16string out;
      for (size_t i = 0; i < format.size(); ++i) {
        // The format is expanded by hand, so text from the string table never reaches a
        // printf-style function. "%d%%" with 600 becomes "600%", and any other % is copied as it
        // is. The extra step of i skips the second character of the pair.
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd') {
          out += Ascii(std::to_string(value).c_str());
          ++i;
        } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
          out += u'%';
          ++i;
        } else
          out += format[i];
      }
      SetWindowText(Item(id), out);
    }
  }
}

void CKOVQuickDlg::InitOpenMode() {
  // Nothing is loaded yet, so this lays the column out for ink kind 0 and no roll. A successful
  // load lays it out again.
  ApplyFieldLayout();
  ShowViewControls(false);
  const std::vector<std::u16string> args = CommandLineToArgv(GetCommandLineW());
  // Entry 0 is the program itself and entry 1 the file. If that file fails to load, the window
  // stays empty and no open dialog follows.
  if (args.size() >= 2) {
    if (LoadPrintFile(args[1])) shownPath_ = args[1];
  } else {
    SetWindowText(Item(kIdSend), u"");
    OnSaveOrOpen();
  }
}

// Returns false after ending the dialog with 2, the same result as Cancel. LoadPrintFile shows its
// error box only in mode 0, so the caller has to report the failure.
bool CKOVQuickDlg::InitQuickMode() {
  if (!LoadPrintFile(callerPath_)) {
    EndDialog(2);
    return false;
  }
  shownPath_ = callerPath_;
  ShowWindow(Item(kIdSend), false);
  text::SetLangWindowText(Item(kIdBrowse), kStrSave);
  const Rect desktop = GetDesktopRect(), window = GetWindowRect(handle());
  const int x = desktop.right / 2 - window.right / 2, y = desktop.bottom / 2 - window.bottom / 2;
  MoveWindow(handle(), {x, y, x + window.Width(), y + window.Height()});
  ShowWindow(handle(), true);
  // Windows lets few threads take the foreground. Sharing input with the thread that has it makes
  // the next calls work, and the link must be undone afterwards or the two threads keep one input
  // queue.
  AttachThreadInputToForeground(true);
  SetForegroundWindow(handle());
  BringWindowToTop(handle());
  AttachThreadInputToForeground(false);
  return true;
}

// An id of 0 blanks the button, which is its state while no file is loaded.
void CKOVQuickDlg::SetSendText(uint32_t id) {
  if (id == 0)
    SetWindowText(Item(kIdSend), u"");
  else
    text::SetLangWindowText(Item(kIdSend), id);
}

// Loads into a new reader beside the current one, so on failure the old file, its fields and its
// picture stay and only the Send text is put back. The function sets neither shownPath_ nor the
// value controls: callers do the first after success and the second through ExchangeTexts.
bool CKOVQuickDlg::LoadPrintFile(const std::u16string& path) {
  SetSendText(kStrLoading);
  BeginWaitCursor();
  auto file = std::make_unique<ViewerFile>(path);
  char16_t message[ViewerFile::kMessageUnits] = {};
  int plane = 0;
  // The plane number is the distance from the first radio: 4048 checked gives 4048 - 4046 = 2.
  for (int radio = kIdPlaneCyan; radio <= kIdPlaneKey; ++radio)
    if (IsDlgButtonChecked(handle(), radio) == kBstChecked) plane = radio - kIdPlaneCyan;
  uint32_t background = 0;
  const int32_t code = file->Load(message, uint8_t(plane), &background, true);
  if (code < 0) {
    if (mode_ == 0) {
      const uint16_t id = CategoryStringId(ErrorCategory(code));
      if (id) ShowLangErrorBox(handle(), id, code, message);
    }
    // With an earlier file still open, Send gets its normal text back. Without one it goes blank.
    SetSendText(reader_ ? uint32_t{kStrSend} : 0u);
    EndWaitCursor();
    return false;
  }
  reader_ = std::move(file);
  // FillJobFields can return early without writing, and the previous job's values must not show up
  // under the new file.
  for (auto& t : texts_) t.clear();
  background_ = background;

  // Drawing is off while the controls are refilled and moved, so no half-built state appears. No
  // path may return before the matching call below turns it on again.
  SendMessage(handle(), kWmSetRedraw, 0, 0);
  WindowHandle combo = Item(kIdLayerCombo);
  SendMessage(combo, kCbResetContent);
  const int layers = reader_->CountPrintLayers();
  for (int i = 0; i < layers; ++i) {
    std::u16string item =
        Ascii((std::to_string(i + 1) + "  ").c_str()) + Ascii(LayerKindText(reader_->GetLayerType(i)));
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(item.c_str()));
  }
  // The total comes after the last layer, so its index equals the layer count: three layers have 0
  // to 2 and the total has 3. RefreshPreview passes that same number. A single layer gets no
  // total.
  if (layers > 1) {
    std::u16string total;
    text::LoadLangText(kStrTotal, &total);
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(total.c_str()));
  }
  // Selects the last entry: the total if there is one, else the only layer. With no entries this
  // is -1, which clears the selection.
  SendMessage(combo, kCbSetCurSel, WParam(SendMessage(combo, kCbGetCount) - 1));

  // The order matters: FillJobFields sets the ink kind and roll flag that the layout reads,
  // ResetView sets the zoom that the scroll ranges need, and it also sets whiteImage_, which
  // decides what is rendered.
  FillJobFields();
  ApplyFieldLayout();
  ResetView();
  PlaceViewControls();
  UpdateScrollRanges();
  RefreshPreview();
  if (mode_ == 0) {
    SetWindowText(handle(), path);
  } else {
    text::SetLangWindowText(handle(), kStrWindowTitle);
  }
  SetSendText(kStrSend);
  SendMessage(handle(), kWmSetRedraw, 1, 0);
  EndWaitCursor();
  return true;
}

void CKOVQuickDlg::FillJobFields() {
  if (!reader_ || !reader_->Picture()) return;
  const modelapi::CTvpFile& f = reader_->reader();
  // The label names white only for ink kind 3 without colour ink. Other jobs get the colour text.
  text::SetLangWindowText(Item(kIdMultiplePassLabel),
                          (!HasColourInk(f) && f.inkKind() == 3) ? kStrWhiteMultiplePass : kStrColourMultiplePass);
  // Kept as members because layout, painting, sending and the dialog's result read them later.
  inkKind_ = f.inkKind();
  roll_ = IsRollJob(f);
  for (size_t i = 0; i < 21; ++i) texts_[i] = PropertyText(kValueFields[i].property, f);
  // A job without dots has nothing to print, so it cannot be sent.
  EnableWindow(Item(kIdSend), HasDots(f));
}

void CKOVQuickDlg::ApplyFieldLayout() {
  ++layouts_;
  // Measuring from the anchor label each time, and not from where the rows stand now, lets this
  // run repeatedly without the column drifting.
  const int anchorTop = ChildRect(quick::kFieldAnchorId).top;
  for (const quick::FieldPlacement& p : quick::LayOutFields(inkKind_, roll_, s_, anchorTop)) {
    ShowWindow(Item(p.id), p.shown);
    if (p.moved) {
      Rect r = ChildRect(p.id);
      MoveChild(p.id, {r.left, p.top, r.right, p.top + r.Height()});
    }
  }
}

quick::Picture CKOVQuickDlg::PictureGeometry() const {
  if (!reader_) return {};
  return {reader_->width(), reader_->height(), reader_->reader().platenWidth(), reader_->reader().platenHeight()};
}

int CKOVQuickDlg::LayerBlockHeight() const {
  // Only ink kinds 2 and 3 have the layer controls. Others need no room for them below the
  // preview.
  if (!reader_ || (reader_->reader().inkKind() != 2 && reader_->reader().inkKind() != 3)) return 0;
  // The combo box's rect holds its drop-down list: the rows beside and
  // under it end the block.
  int bottom = ChildRect(kIdLayerLabel).bottom;
  for (int id = kIdLayerLabel; id <= kIdChangeColour; ++id)
    if (id != kIdLayerCombo) bottom = std::max(bottom, ChildRect(id).bottom);
  return bottom - ChildRect(kIdLayerLabel).top;
}

// Worked out afresh on each call from the window, the anchor line and the loaded picture, so no
// stored copy can go stale after a resize or a load.
Rect CKOVQuickDlg::PreviewRect() const {
  return quick::PreviewRect(reader_ != nullptr, GetClientRect(handle()), ChildRect(kIdAnchor), s_, PictureGeometry(),
                            quick::PreviewReserveBelow(s_, LayerBlockHeight()));
}

void CKOVQuickDlg::ResetView() {
  WindowHandle bar = Item(kIdZoomBar);
  // The range is packed into one value, minimum 0 in the low word and maximum 10 in the high word.
  // ZoomOfBar turns these positions into 100 to 600 % in steps of 50.
  SendMessage(bar, kTbmSetRange, 1, LParam(0 | 10 << 16));
  SendMessage(bar, kTbmSetTicFreq, 2);
  SendMessage(bar, kTbmSetThumbLength, 15);
  SendMessage(bar, kTbmSetPos, 1, 0);
  zoom_ = 100;
  for (int id : {kIdHScroll, kIdVScroll}) {
    ScrollInfo info = GetScrollInfo(Item(id));
    info.pos = 0;
    SetScrollInfo(Item(id), info, true);
  }
  // For an ink set below 0x10 White Image is switched on and its box disabled, so the user cannot
  // turn it off. Otherwise it starts off and can be changed. The box shows the new value only
  // after UpdateData(false).
  whiteImage_ = (reader_ && reader_->reader().inkSet() < 0x10) ? 1 : 0;
  EnableWindow(Item(kIdWhiteImage), whiteImage_ == 0);
}

// Must run after each change of picture or zoom, since both determine how far the bars can move.
void CKOVQuickDlg::UpdateScrollRanges() {
  const quick::Picture pic = PictureGeometry();
  for (auto [id, size] : {std::pair{kIdHScroll, pic.width}, std::pair{kIdVScroll, pic.height}}) {
    ScrollInfo info = GetScrollInfo(Item(id));
    quick::ScrollBar bar{info.min, info.max, info.page, info.pos};
    quick::SetScrollRange(&bar, size, zoom_);
    SetScrollInfo(Item(id), {bar.min, bar.max, bar.page, info.pos}, true);
  }
}

void CKOVQuickDlg::PlaceViewControls() {
  const Rect p = PreviewRect();
  // In a preview this small the controls stay where they are, and PaintPreview hides them.
  if (p.Width() < 11 || p.Height() < 11) return;
  const quick::ViewControlRects r =
      quick::PlaceViewControlRects(p, s_, GetSystemMetrics(kSmCyHScroll), GetSystemMetrics(kSmCxVScroll));
  MoveChild(kIdHScroll, r.hscroll);
  MoveChild(kIdVScroll, r.vscroll);
  MoveChild(kIdZoomBar, r.zoomBar);
  MoveChild(kIdZoomLow, r.zoomLow);
  MoveChild(kIdZoomHigh, r.zoomHigh);
}

void CKOVQuickDlg::ShowViewControls(bool show) {
  for (uint16_t id : kViewControls) ShowWindow(Item(id), show);
}

void CKOVQuickDlg::RefreshPreview() {
  if (!reader_) return;
  BeginWaitCursor();
  // With White Image on, the entry chosen in the list is rendered. With it off, the layer count is
  // passed, which is the index after the last layer and so the total's.
  const int entry = whiteImage_ ? int(SendMessage(Item(kIdLayerCombo), kCbGetCurSel)) : reader_->CountPrintLayers();
  reader_->RenderLayerByIndex(entry, whiteImage_ == 1, background_);
  ++renders_;
  // Rendering changes only the picture in memory, so the window has to be asked to paint it.
  InvalidateRect(handle(), nullptr, true);
  EndWaitCursor();
}

// Invalidates without erasing, which avoids flicker, because PaintPreview redraws the preview and
// both strips itself. The rect is widened to the left or top when the scale on that side changes
// too.
void CKOVQuickDlg::InvalidatePreview(int growLeft, int growTop) {
  Rect p = PreviewRect();
  p.left -= growLeft;
  p.top -= growTop;
  InvalidateRect(handle(), &p, false);
}

void CKOVQuickDlg::OnZoom() {
  if (!reader_) return;
  const int oldZoom = zoom_;
  // Read before the ranges change, since a new range can move the position and the old centre
  // would be lost.
  const int oldH = GetScrollInfo(Item(kIdHScroll)).pos, oldV = GetScrollInfo(Item(kIdVScroll)).pos;
  zoom_ = quick::ZoomOfBar(int(SendMessage(Item(kIdZoomBar), kTbmGetPos)));
  UpdateScrollRanges();
  for (auto [id, old, size] :
       {std::tuple{kIdHScroll, oldH, reader_->width()}, std::tuple{kIdVScroll, oldV, reader_->height()}}) {
    ScrollInfo info = GetScrollInfo(Item(id));
    // Both zooms are needed to keep the point in the middle of the view in place. The picture
    // itself is not rendered again.
    info.pos = quick::ZoomedPosition(old, size, oldZoom, zoom_);
    SetScrollInfo(Item(id), info, true);
  }
  InvalidatePreview(10, 10);
}

void CKOVQuickDlg::OnScroll(WindowHandle bar, uint16_t request, int thumb) {
  const ScrollInfo info = GetScrollInfo(bar);
  int pos = info.pos;
  // Some requests set no position, and then nothing is written or redrawn.
  if (!quick::ScrollRequest({info.min, info.max, info.page, info.pos}, request, thumb, &pos)) return;
  ScrollInfo next = info;
  next.pos = pos;
  SetScrollInfo(bar, next, true);
  // Horizontal scrolling shifts the ticks above the preview, vertical scrolling those to its left,
  // so only that side is added.
  if (bar == Item(kIdHScroll))
    InvalidatePreview(0, 10);
  else
    InvalidatePreview(10, 0);
}

// Control positions are settled before BeginPaint, so areas they uncover in the dialog join this
// paint. After it come the frame, the strips with their ticks, the picture, the centre lines over
// the picture and the colour swatch.
void CKOVQuickDlg::PaintPreview() {
  if (reader_ && !reader_->Picture()) return;
  const Rect p = PreviewRect();
  // Without a file, or with a preview too small to draw, the view controls are hidden, so no
  // scales surround an empty place.
  if (!reader_ || !quick::PreviewDrawable(p) || reader_->width() <= 0 || reader_->height() <= 0) {
    ShowViewControls(false);
    return;
  }
  ShowViewControls(true);
  const quick::Picture pic = PictureGeometry();
  const int hpos = GetScrollInfo(Item(kIdHScroll)).pos, vpos = GetScrollInfo(Item(kIdVScroll)).pos;
  // The centre follows zoom and scrolling and can lie outside the preview, so ticks, lines and
  // labels each check it.
  const int cx = quick::PlatenCentre(p.left, p.Width(), zoom_, pic.width, hpos);
  const int cy = quick::PlatenCentre(p.top, p.Height(), zoom_, pic.height, vpos);
  PlaceScaleLabels(p, cx, cy);
  PlaceLayerControls(p);

  DcHandle dc = BeginPaint(handle());
  GdiHandle pen = CreatePen(kPsSolid, 1, GetSysColor(kColorBtnShadow));
  GdiHandle oldPen = SelectObject(dc, pen);
  // With the null brush the rectangle draws its outline only and leaves the inside alone.
  GdiHandle oldBrush = SelectObject(dc, GetStockObject(kNullBrush));
  // The platen's frame, the two scale strips along its top and left edges and their inch ticks.
  Rectangle(dc, p.left - 1, p.top - 1, p.left - 1 + p.Width() + 1, p.top - 1 + p.Height() + 1);
  const int strip = quick::Scaled(10, s_);
  // The strips are filled first because scrolling invalidates without erasing, and the old ticks
  // would otherwise stay.
  FillRect(dc, {p.left - 1, p.top - 1 - strip, p.right + 1, p.top - 1}, GetSysColorBrush(kColorBtnFace));
  FillRect(dc, {p.left - 1 - strip, p.top - 1, p.left - 1, p.bottom + 1}, GetSysColorBrush(kColorBtnFace));
  for (const quick::Tick& t : quick::InchTicks(cx, p.left, p.right, pic.platenWidth, zoom_)) {
    MoveToEx(dc, t.at, p.top - 1);
    LineTo(dc, t.at, p.top - 1 - t.length);
  }
  for (const quick::Tick& t : quick::InchTicks(cy, p.top, p.bottom, pic.platenHeight, zoom_)) {
    MoveToEx(dc, p.left - 1, t.at);
    LineTo(dc, p.left - 1 - t.length, t.at);
  }
  // The visible part of the picture, stretched into the platen.
  const quick::SourceRect src = quick::BlitSource(pic, hpos, vpos, zoom_, p.Width());
  // Rows are width x 3 bytes with no padding, so a picture 101 pixels wide has a stride of 303.
  // Halftone blends pixels when the picture is shrunk.
  StretchDIBits(dc, p, src.x, src.y, src.width, src.height, reader_->Picture(), pic.width, pic.height,
                size_t(pic.width) * 3, src.halftone ? gdi::kHalftone : gdi::kBlackOnWhite);
  // The centre lines, where they fall inside the platen.
  if (p.top <= cy && cy <= p.bottom) {
    MoveToEx(dc, p.left, cy);
    LineTo(dc, p.right, cy);
  }
  if (p.left <= cx && cx <= p.right) {
    MoveToEx(dc, cx, p.top);
    LineTo(dc, cx, p.bottom);
  }
  if (inkKind_ == 2 || inkKind_ == 3) {
    // The colour is painted on the dialog at the swatch's place, for the same ink kinds that have
    // the layer controls.
    GdiHandle swatch = CreateSolidBrush(background_);
    FillRect(dc, ChildRect(kIdSwatch), swatch);
    DeleteObject(swatch);
  }
  // The old objects go back first, because GDI does not delete a pen that is still selected. The
  // stock brush needs no deletion.
  SelectObject(dc, oldBrush);
  if (oldPen) SelectObject(dc, oldPen);
  DeleteObject(pen);
  EndPaint(handle(), dc);
}

void CKOVQuickDlg::PlaceScaleLabels(const Rect& p, int cx, int cy) {
  const quick::Picture pic = PictureGeometry();
  const int hpos = GetScrollInfo(Item(kIdHScroll)).pos, vpos = GetScrollInfo(Item(kIdVScroll)).pos;
  // The end labels show inches from the platen's centre and so change with zoom and scrolling.
  const quick::EdgeInches h = quick::VisibleEdges(pic.platenWidth, pic.width, hpos, zoom_);
  const quick::EdgeInches v = quick::VisibleEdges(pic.platenHeight, pic.height, vpos, zoom_);
  SetWindowText(Item(kIdScaleLeft), quick::InchLabel(h.low));
  SetWindowText(Item(kIdScaleRight), quick::InchLabel(h.high));
  SetWindowText(Item(kIdScaleTop), quick::InchLabel(v.low));
  SetWindowText(Item(kIdScaleBottom), quick::InchLabel(v.high));
  for (auto [id, at] :
       {std::pair{kIdScaleLeft, p.left}, std::pair{kIdScaleRight, p.right}, std::pair{kIdScaleCentreH, cx}}) {
    const Rect r = ChildRect(id);
    Rect placed = quick::HorizontalScaleLabel(p, s_, at, r.Width(), r.Height());
    // A centre outside the preview sends its label off the window instead of hiding it, because
    // ShowViewControls would show it again on the next paint. A label of 40 x 20 lands at -140,
    // -120 and keeps its size for later.
    if (id == kIdScaleCentreH && (cx < p.left || cx > p.right))
      placed = {-r.Width() - 100, -r.Height() - 100, -100, -100};
    MoveChild(id, placed);
  }
  for (auto [id, at] :
       {std::pair{kIdScaleTop, p.top}, std::pair{kIdScaleBottom, p.bottom}, std::pair{kIdScaleCentreV, cy}}) {
    const Rect r = ChildRect(id);
    Rect placed = quick::VerticalScaleLabel(p, s_, at, r.Width(), r.Height());
    if (id == kIdScaleCentreV && (cy < p.top || cy > p.bottom))
      placed = {-r.Width() - 100, -r.Height() - 100, -100, -100};
    MoveChild(id, placed);
  }
  InvalidateRect(Item(kIdScaleCentreH), nullptr, true);
  InvalidateRect(Item(kIdScaleCentreV), nullptr, true);
}

void CKOVQuickDlg::PlaceLayerControls(const Rect& p) {
  if (!reader_ || (reader_->reader().inkKind() != 2 && reader_->reader().inkKind() != 3)) return;
  const Rect first = ChildRect(kIdLayerLabel);
  const Point to = quick::LayerBlockOrigin(GetClientRect(handle()), p, s_, ChildRect(kIdScaleTop).left,
                                           ChildRect(kIdSeparatorLast).top, LayerBlockHeight());
  // The block moves as one: a label going from (700, 500) to (720, 490) gives 20 and -10, which
  // each control is shifted by, so their spacing stays.
  const int dx = to.x - first.left, dy = to.y - first.top;
  // This runs during painting. Moving controls that are already in place could cause needless
  // repaints.
  if (dx == 0 && dy == 0) return;
  for (int id = kIdLayerLabel; id <= kIdChangeColour; ++id) {
    const Rect r = ChildRect(id);
    MoveChild(id, {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
  }
}

void CKOVQuickDlg::OnLayerChoice() {
  if (!reader_) return;
  const uint8_t kind = reader_->GetLayerType(int(SendMessage(Item(kIdLayerCombo), kCbGetCurSel)));
  // A W layer forces White Image on and disables the box, and only W+CMYK leaves the choice to the
  // user. Other kinds switch it off.
  whiteImage_ = kind == 2 ? 1 : 0;
  EnableWindow(Item(kIdWhiteImage), kind == 3);
  UpdateData(false);
  RefreshPreview();
}

void CKOVQuickDlg::OnWhiteImage() {
  // The box has to be read first, since RefreshPreview looks at the member.
  UpdateData(true);
  if (reader_) RefreshPreview();
  UpdateData(false);
}

void CKOVQuickDlg::OnBackgroundColour() {
  ChooseColorRequest request;
  request.owner = handle();
  request.initial = 0;
  ColorRef chosen = 0;
  // Cancelling keeps the current colour.
  if (!ChooseColor(request, &chosen)) return;
  background_ = chosen;
  // The colour is already mixed into the rendered picture, so repainting alone would not show the
  // change. The next successful load replaces it with the file's own.
  if (reader_) RefreshPreview();
}

void CKOVQuickDlg::OnSaveOrOpen() {
  if (mode_ == 1) {
    // In mode 1 this button only ends the dialog: 1 for a normal job and 257 (256 + 1) for a roll
    // job. Nothing is saved here, so the caller acts on the result.
    EndDialog(roll_ ? 257 : 1);
    return;
  }
  FileDialogRequest request;
  request.owner = handle();
  request.filter = kOpenFilter;
  request.defaultExtension = u"tvx3";
  request.flags = kOfnExplorer | kOfnEnableSizing | kOfnHideReadOnly;
  request.capacity = kFileDialogCapacity;  // any path the file system takes
  const FileDialogResult chosen = GetOpenFileName(request);
  // A dialog that failed is no cancel: the user is told nothing was opened.
  if (!chosen.ok && chosen.error != 0) ShowLangCodeBox(handle(), kOpenFileErrorString, int32_t(chosen.error));
  // The path changes only after a successful load, so Send and the plane radios keep working on
  // the file that is really shown.
  if (chosen.ok && LoadPrintFile(chosen.name)) shownPath_ = chosen.name;
  ExchangeTexts(false);
  UpdateData(false);
  UpdateWindow(handle());
}

void CKOVQuickDlg::OnDropFiles(const DropFiles* drop) {
  // In mode 1 the file is the caller's and drops are ignored. When several files are dropped, only
  // the first is used.
  if (mode_ == 1 || !drop || drop->paths.empty()) return;
  const std::u16string& path = drop->paths.front();
  // A longer path would be cut into another name: refused like a wrong file.
  if (path.size() > kMaxDroppedPath || !EndsWithPrintExtension(path)) {
    ShowLangCodeBox(handle(), kStrDataError, 0);
    return;
  }
  if (LoadPrintFile(path)) shownPath_ = path;
  ExchangeTexts(false);
  UpdateData(false);
}

void CKOVQuickDlg::OnSend() {
  if (!reader_) return;
  CPrinter printer;
  int32_t listed = 0;
  // The job's roll flag and the file's extension decide which printers are offered.
  const int32_t chosen = printer.ChooseTarget(roll_, IsTvxpPath(shownPath_), printerList_, &listed);
  // Closing the list is the user's own choice and needs no message.
  if (chosen == kListClosed) return;
  if (chosen != 0) {
    // The other results are string ids as well. The number is 0, and therefore not shown, unless
    // the listing itself failed.
    ShowLangCodeBox(handle(), uint32_t(chosen), listed);
    return;
  }
  text::SetLangWindowText(Item(kIdSend), kStrSending);
  // Painted before the send, which holds the window: the user sees the job
  // going out (a failure then shows its message).
  UpdateWindow(Item(kIdSend));
  int32_t detail = 0;
  // The file is sent by its path and not from the loaded reader, so what goes out is the file as
  // it is on disk now.
  const int32_t sent = printer.SendToTarget(shownPath_, &detail);
  if (sent != 0) ShowLangCodeBox(handle(), uint32_t(sent), detail);
  text::SetLangWindowText(Item(kIdSend), kStrSend);
  // Clicks made while the file went out find the button disabled; the send-enable timer enables it.
  EnableWindow(Item(kIdSend), false);
  // Windows delivers timer messages only when no other input is waiting, so clicks queued during
  // the send are handled first, while the button is still disabled. The handler kills the timer on
  // its first tick.
  SetTimer(handle(), kTimerSendEnable, 50);
}

}  // namespace qv::viewer
