// The advanced settings dialog on template 101.
#include "advanced/internal/advanced_dlg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "QvRegisterQVR800AdUiResources.h"
#include "params/system_info.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/window.h"

namespace qv::driver::advanced {

namespace qp = qv::platform;
namespace vt = qv::viewer::text;

namespace {

// Sliders: id, the value box two ids further, the frame between them.
constexpr int kTolerance = 1012, kMinWhite = 1023, kChoke = 1038, kSaturation = 1049, kBrightness = 1053,
              kContrast = 1057, kCyan = 1073, kMagenta = 1077, kYellow = 1081, kBlack = 1085;
// The sliders OnSlider answers to; SetBox finds the value box from the id, so slider 1012 writes
// to box 1014.
constexpr int kSliders[] = {kTolerance, kMinWhite, kChoke,   kSaturation, kBrightness,
                            kContrast,  kCyan,     kMagenta, kYellow,     kBlack};
constexpr int kTransCheck = 1002, kColorBox = 1003, kCustomButton = 1004, kNormal = 1093, kSpecial = 1095,
              kBleedCheck = 1096, kUniCheck = 1088, kHelpBox = 1089, kCoordBox = 1090, kOk = 1091, kCancel = 1092;
// The tick labels have consecutive ids: the label for value v is 1015 + v.
constexpr int kMinWhiteTick0 = 1015, kMinWhiteTick6 = 1021;
constexpr int kColorBoxHelpRegion = 1;

struct TextId {
  int control;
  uint32_t string;
};
constexpr TextId kTexts[] = {{1001, 103}, {1002, 104}, {1004, 105}, {1005, 106}, {1022, 108}, {1093, 109}, {1095, 110},
                             {1026, 107}, {1096, 149}, {1042, 112}, {1048, 113}, {1052, 114}, {1056, 115}, {1060, 117},
                             {1072, 118}, {1076, 119}, {1080, 120}, {1084, 121}, {1088, 116}, {1091, 122}, {1092, 123}};

struct HelpRegion {
  int region;
  std::initializer_list<int> controls;
};
// The region number is both the slot in helpRects_ and the offset of its help string, so it must
// stay below kHelpRegions. Numbers not listed keep an empty rectangle and are not matched by the
// mouse.
const HelpRegion kHelpRegionControls[] = {{1, {1002, 1003}},        {2, {1004}},        {3, {1005, 1012, 1013, 1011}},
                                          {4, {1026, 1039, 1037}},  {7, {1096}},        {12, {1048, 1050}},
                                          {13, {1056, 1058}},       {15, {1072, 1074}}, {16, {1076, 1078}},
                                          {17, {1080, 1082}},       {18, {1088}},       {19, {1052, 1054}},
                                          {20, {1022, 1024, 1019}}, {21, {1084, 1086}}};
constexpr uint32_t kHelpStringBase = 124;
constexpr qp::ColorRef kSwatchFrame = qp::Rgb(90, 90, 90);

// The dialog the mouse hook passes moves to, and the hook (one dialog at a time).
CAdvancedDlg* g_target = nullptr;
qp::HookHandle g_hook = nullptr;

// The casts to 16 bits keep negative coordinates as two's complement; the mouse-move handler turns
// them back with int16_t.
qp::LParam PointParam(qp::Point p) { return qp::LParam(uint16_t(p.x)) | qp::LParam(uint16_t(p.y)) << 16; }
// Low word first: a range of -5 to 5 becomes 0x0005FFFB.
qp::LParam RangeParam(int lo, int hi) { return qp::LParam(uint16_t(lo)) | qp::LParam(uint16_t(hi)) << 16; }

// A control's rect in its dialog's client coordinates.
qp::Rect ClientRectOf(qp::WindowHandle dialog, qp::WindowHandle control) {
  qp::Rect r = qp::GetWindowRect(control);
  qp::Point a = qp::ScreenToClient(dialog, {r.left, r.top});
  qp::Point b = qp::ScreenToClient(dialog, {r.right, r.bottom});
  return {a.x, a.y, b.x, b.y};
}

}  // namespace

CQVAdUiApp& App() { return vt::ModuleApplication(); }

// call_once makes repeated calls harmless: later callers return once the first has finished.
void StartModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    QvRegisterQVR800AdUiResources();
    vt::BindModule(kResourceModule);
    App().Start();
  });
}

// Normal gives 1..2 and special 1..6; DTF or the setup flag lowers the minimum to 0. The maximum
// stays above the minimum, which ApplyMinWhiteRange needs because it divides by the difference.
MinWhiteRange MinWhitenessRange(bool special, bool dtf, uint32_t setupMode) {
  return {(setupMode & img::kSetupModeMinWhiteZero) || dtf ? 0 : 1, special ? 6 : 2};
}

// The check boxes are bound to the addresses of fields in s_. SetSettings assigns into s_ in
// place, so these pointers stay valid.
CAdvancedDlg::CAdvancedDlg() : DialogClass(kResourceModule, kTemplateId), colorListPath_(DefaultColorListPath()) {
  BindCheck(kTransCheck, &s_.bTransColor);
  BindCheck(kBleedCheck, &s_.bBleedReduce);
  BindCheck(kUniCheck, &s_.bUniDirection);
  OnCommand(kTransCheck, qp::kBnClicked, [this] { ApplyEnableRules(); });
  OnCommand(kNormal, qp::kBnClicked, [this] { ApplyMinWhiteRange(); });
  OnCommand(kSpecial, qp::kBnClicked, [this] { ApplyMinWhiteRange(); });
  OnCommand(kCustomButton, qp::kBnClicked, [this] { OnCustom(); });
  OnCommand(kOk, qp::kBnClicked, [this] { OnOK(); });
  OnCommand(kCancel, qp::kBnClicked, [this] { OnCancel(); });
  OnMessage(qp::kWmHScroll, [this](qp::WParam, qp::LParam l) {
    OnSlider(reinterpret_cast<qp::WindowHandle>(l));
    return 0;
  });
  OnMessage(qp::kWmDrawItem, [this](qp::WParam, qp::LParam l) {
    DrawColorRow(reinterpret_cast<const qp::DrawItem*>(l));
    return 1;
  });
  // int16_t restores the sign of each half, so a point left of or above the client area stays
  // negative.
  OnMessage(qp::kWmMouseMove, [this](qp::WParam, qp::LParam l) {
    OnMouseMove({int16_t(qp::LowWord(uintptr_t(l))), int16_t(qp::HighWord(uintptr_t(l)))});
    return 0;
  });
  // An inside-out rectangle contains no point, and the first min/max in BuildHelpRects replaces it
  // with the control's own rectangle.
  helpRects_.fill({999, 999, -1, -1});
}

// The hook must be gone before the object is, since MouseHook reaches the dialog through g_target.
// The globals are cleared only when they still belong to this dialog.
CAdvancedDlg::~CAdvancedDlg() {
  if (hook_) qp::UnhookMouseHook(hook_);
  if (g_hook == hook_) g_hook = nullptr;
  if (g_target == this) g_target = nullptr;
}

// To be called before the dialog is shown, as OnInitDialog fills the controls from these values.
void CAdvancedDlg::SetSettings(const AdvancedSettings& in) {
  s_ = in;
  hasCustom_ = in.bCustomColor != 0;
  custom_ = hasCustom_ ? qp::ColorRef(in.crCustomColor) : 0;
  // The field holds tolerance + 1, so a 0 becomes 31 and the slider starts at 30.
  if (s_.iTolerancePlusOne == 0) s_.iTolerancePlusOne = 31;
  // Any non-zero method is handled as DTF, whose range ends at 2. Without the cap, a stored 5
  // would make OnInitDialog check the special button.
  if (s_.iPrintMethod != 0 && s_.iMinWhite > 2) s_.iMinWhite = 2;
}

// The input fields 0..4 of the record are not touched. The closing copy takes 88 + 4 - 44 = 48
// bytes, the twelve fields from iTolerancePlusOne on.
void CAdvancedDlg::GetSettings(AdvancedSettings* out) const {
  out->bTransColor = s_.bTransColor;
  out->iTransColorIndex = s_.iTransColorIndex;
  // Without a loaded list the caller's crTransColor is left alone, even when the custom row is
  // selected.
  if (listLoaded_) {
    // The custom colour takes row 0 and pushes the list down by one: selection 3 means colors_[2]
    // with a custom colour, colors_[3] without.
    const int row = s_.iTransColorIndex - (hasCustom_ ? 1 : 0);
    if (customSelected_)
      out->crTransColor = int32_t(custom_);
    else if (row >= 0 && size_t(row) < colors_.size())
      out->crTransColor = int32_t(colors_[size_t(row)].color);
    // No valid row selected: the colour stays as it was.
  }
  out->bCustomSelected = customSelected_;
  out->bCustomColor = hasCustom_;
  out->crCustomColor = hasCustom_ ? int32_t(custom_) : 0;
  // Tolerance + 1 through uni-directional (indexes 11..22) as the dialog holds them.
  std::memcpy(
      &out->iTolerancePlusOne, &s_.iTolerancePlusOne,
      offsetof(AdvancedSettings, bUniDirection) + sizeof(int32_t) - offsetof(AdvancedSettings, iTolerancePlusOne));
}

bool CAdvancedDlg::OnInitDialog() {
  DialogClass::OnInitDialog();  // the three check boxes
  // Set before the hook and the subclassed colour box exist, since both static procedures find the
  // dialog through it.
  g_target = this;
  hook_ = g_hook = qp::SetMouseHook(&CAdvancedDlg::MouseHook);
  SetTexts();
  qp::ShowWindow(Item(kCoordBox), false);
  // Measured once, while the tick labels are still where the template puts them;
  // ApplyMinWhiteRange moves label 1019 of region 20 later.
  BuildHelpRects();
  FillColorBox();

  // Range first, then position, then SetBox, which reads the position back from the control. The
  // nudge first sends -6, just below the -5..5 range of the balance sliders.
  auto slider = [&](int id, int lo, int hi, int pos, bool nudge) {
    qp::WindowHandle w = Item(id);
    qp::SendMessage(w, qp::kTbmSetRange, 0, RangeParam(lo, hi));
    qp::SendMessage(w, qp::kTbmSetTicFreq, 1);
    if (nudge) qp::SendMessage(w, qp::kTbmSetPos, 1, -6);
    qp::SendMessage(w, qp::kTbmSetPos, 1, pos);
    SetBox(id);
  };
  slider(kTolerance, 0, 50, s_.iTolerancePlusOne - 1, false);
  // Replaces the tick spacing of 1 that the helper has just set.
  qp::SendMessage(Item(kTolerance), qp::kTbmSetTicFreq, 10);
  // A value of 3 or more fits only the special range, because the normal one ends at 2. The button
  // must be checked before ApplyMinWhiteRange, which reads it.
  qp::CheckDlgButton(handle(), s_.iMinWhite >= 3 ? kSpecial : kNormal, qp::kBstChecked);
  ApplyMinWhiteRange();
  // Set after the range, since ApplyMinWhiteRange puts back whatever position the slider had
  // before.
  qp::SendMessage(Item(kMinWhite), qp::kTbmSetPos, 1, s_.iMinWhite);
  qp::SendMessage(Item(kMinWhite), qp::kTbmSetTicFreq, 1);
  SetBox(kMinWhite);
  slider(kChoke, 0, 10, s_.iChoke, false);
  slider(kSaturation, 0, 40, s_.iSaturation, false);
  slider(kBrightness, 0, 40, s_.iBrightness, false);
  slider(kContrast, 0, 40, s_.iContrast, false);
  slider(kCyan, -5, 5, s_.iCyanBalance, true);
  slider(kMagenta, -5, 5, s_.iMagentaBalance, true);
  slider(kYellow, -5, 5, s_.iYellowBalance, true);
  slider(kBlack, -5, 5, s_.iBlackBalance, true);
  for (int id : {kSaturation, kBrightness, kContrast}) qp::SendMessage(Item(id), qp::kTbmSetTicFreq, 10);
  // Needs the transparent-colour check box in its final state, which the base class call at the
  // top provides.
  ApplyEnableRules();
  // The previous procedure is kept because ColorBoxProc forwards the box's messages to it.
  oldColorBoxProc_ = qp::SetWindowProc(Item(kColorBox), &CAdvancedDlg::ColorBoxProc);
  return true;
}

void CAdvancedDlg::SetTexts() {
  vt::SetLangWindowText(handle(), 102);
  for (const TextId& t : kTexts) vt::SetLangWindowText(Item(t.control), t.string);
}

// Each region becomes the bounding box of its controls, gaps between them included. Controls the
// template lacks are skipped.
void CAdvancedDlg::BuildHelpRects() {
  helpRects_.fill({999, 999, -1, -1});
  for (const HelpRegion& h : kHelpRegionControls) {
    qp::Rect& u = helpRects_[size_t(h.region)];
    for (int id : h.controls) {
      qp::WindowHandle c = Item(id);
      if (!c) continue;
      qp::Rect r = ClientRectOf(handle(), c);
      u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right), std::max(u.bottom, r.bottom)};
    }
  }
}

// Rows are added as empty strings because DrawColorRow paints them from the row number. Ten list
// colours plus a custom one make eleven rows, and iTransColorIndex counts the custom row too.
void CAdvancedDlg::FillColorBox() {
  listLoaded_ = LoadColorList(colorListPath_, &colors_) == kColorListOk;
  qp::WindowHandle box = Item(kColorBox);
  const size_t rows = colors_.size() + (hasCustom_ ? 1 : 0);
  for (size_t i = 0; i < rows; ++i) qp::SendMessage(box, qp::kCbAddString, 0, qp::LParam(u""));
  qp::SendMessage(box, qp::kCbSetCurSel, qp::WParam(s_.iTransColorIndex));
  customSelected_ = false;
}

// Runs at start and on a click on either radio button.
void CAdvancedDlg::ApplyMinWhiteRange() {
  const bool special = qp::IsDlgButtonChecked(handle(), kSpecial) == qp::kBstChecked;
  const MinWhiteRange range =
      MinWhitenessRange(special, s_.iPrintMethod != 0, img::QVR_GetCustomMode(img::kModelQvr800));
  qp::WindowHandle w = Item(kMinWhite);
  qp::SendMessage(w, qp::kTbmSetRange, 1, RangeParam(range.minimum, range.maximum));
  // The position is read after the new range is set, then moved to -1, below both possible
  // minimums, and back.
  const auto pos = qp::SendMessage(w, qp::kTbmGetPos);
  qp::SendMessage(w, qp::kTbmSetPos, 1, -1);
  qp::SendMessage(w, qp::kTbmSetPos, 1, pos);
  SetBox(kMinWhite);
  // The labels of the values in range, spread evenly between the labels "0" and "6".
  const int l0 = ClientRectOf(handle(), Item(kMinWhiteTick0)).left;
  // Labels "0" and "6" are the anchors. When shown, they are the ends of the range and land
  // exactly where they were, so repeated calls do not drift.
  const int l6 = ClientRectOf(handle(), Item(kMinWhiteTick6)).left;
  for (int v = 0; v <= 6; ++v) {
    qp::WindowHandle label = Item(kMinWhiteTick0 + v);
    const bool shown = v >= range.minimum && v <= range.maximum;
    qp::ShowWindow(label, shown);
    if (!shown) continue;
    qp::Rect r = ClientRectOf(handle(), label);
    // With anchors at 100 and 220, the range 0..2 puts its labels at 100, 160 and 220; in the
    // range 1..6, value 3 lands at 100 + 2 * 120 / 5 = 148.
    const int left = l0 + (v - range.minimum) * (l6 - l0) / (range.maximum - range.minimum);
    qp::MoveWindow(label, {left, r.top, left + r.Width(), r.bottom});
  }
}

// The ink and method flags are inputs that stay fixed while the dialog is open; only the
// transparent-colour check box is read live from its control.
void CAdvancedDlg::ApplyEnableRules() {
  const bool white = s_.bWhiteInk, colour = s_.bColorInk, black = s_.bBlackOnly, nobg = s_.bNoBlackBackground;
  const bool dtf = s_.iPrintMethod != 0;
  const bool trans = qp::IsDlgButtonChecked(handle(), kTransCheck) == qp::kBstChecked;
  auto enable = [&](int from, int to, bool on) {
    // The id ranges may have gaps, so an id without a control is passed over.
    for (int id = from; id <= to; ++id)
      if (qp::WindowHandle w = Item(id)) qp::EnableWindow(w, on);
  };
  enable(1001, 1002, white);
  enable(1003, 1012, white && trans);
  enable(1014, 1014, white && trans);
  // Minimum whiteness needs both inks and either no black background or DTF; the normal/special
  // choice below is for non-DTF only.
  enable(1015, 1023, white && colour && (nobg || dtf));
  enable(1025, 1025, white && colour && (nobg || dtf));
  enable(kNormal, kNormal, white && colour && nobg && !dtf);
  enable(kSpecial, kSpecial, white && colour && nobg && !dtf);
  enable(1026, 1038, white && colour);
  enable(1040, 1040, white && colour);
  enable(kBleedCheck, kBleedCheck, dtf);
  enable(1060, 1071, colour);
  enable(1084, 1085, colour);
  enable(1087, 1087, colour);
  // Text, slider and value box of cyan, magenta and yellow. Black-only printing turns these off,
  // while the black balance above stays available.
  for (int id : {1072, 1073, 1075, 1076, 1077, 1079, 1080, 1081, 1083}) enable(id, id, colour && !black);
  enable(1042, 1059, true);
  enable(kUniCheck, kUniCheck, true);
}

int CAdvancedDlg::SliderPos(int id) const { return int(qp::SendMessage(Item(id), qp::kTbmGetPos)); }

// The text comes from the control, not from s_, which keeps its old slider values until OnOK.
void CAdvancedDlg::SetBox(int sliderId) {
  const std::string v = std::to_string(SliderPos(sliderId));
  qp::SetDlgItemText(handle(), sliderId + 2, std::u16string(v.begin(), v.end()));
}

// Scroll messages from any other control are ignored, as SetBox would write to an unrelated id.
void CAdvancedDlg::OnSlider(qp::WindowHandle slider) {
  const int id = qp::GetDlgCtrlID(slider);
  if (std::find(std::begin(kSliders), std::end(kSliders), id) == std::end(kSliders)) return;
  SetBox(id);
  if (id == kMinWhite) ApplyEnableRules();
}

void CAdvancedDlg::OnCustom() {
  qp::ChooseColorRequest request;
  request.owner = handle();
  request.initial = qp::Rgb(0, 0, 0);
  request.flags = qp::kCcRgbInit;
  qp::ColorRef chosen = 0;
  // Cancelling the colour dialog leaves the rows, the selection and any earlier custom colour
  // unchanged.
  if (!qp::ChooseColor(request, &chosen)) return;
  qp::WindowHandle box = Item(kColorBox);
  // Only the first custom colour adds a row. Since all rows are empty strings, appending at the
  // end works like inserting at the top: the list colours are simply drawn one row lower.
  if (!hasCustom_) qp::SendMessage(box, qp::kCbAddString, 0, qp::LParam(u""));
  custom_ = chosen;
  hasCustom_ = true;
  qp::SendMessage(box, qp::kCbSetCurSel, 0);
  // Picking again while row 0 is already selected does not change the selection, so the new colour
  // needs an explicit repaint.
  qp::InvalidateRect(box, nullptr, true);
}

void CAdvancedDlg::DrawColorRow(const qp::DrawItem* di) {
  if (!di || di->controlId != uint32_t(kColorBox)) return;
  const bool selected = di->itemState & qp::kOdsSelected;
  const qp::ColorRef windowText = qp::GetSysColor(qp::kColorWindowText);
  qp::GdiHandle back = qp::CreateSolidBrush(qp::GetSysColor(selected ? qp::kColorHighlight : qp::kColorWindow));
  qp::FillRect(di->dc, di->rect, back);
  qp::DeleteObject(back);
  // The complement is masked to the 24 colour bits: black text 0x000000 turns into white 0xFFFFFF
  // on a selected row.
  qp::SetTextColor(di->dc, selected ? (~windowText & 0x00FFFFFF) : windowText);
  if (di->itemState & qp::kOdsFocus) qp::DrawFocusRect(di->dc, di->rect);
  const int row = int(di->itemId);
  // An item id of -1 stands for no row; the background and focus are already painted by then.
  if (row < 0) return;

  // A row past the end of the list keeps these defaults and shows a black swatch without a label.
  qp::ColorRef colour = 0;
  std::string label;
  const bool customRow = hasCustom_ && row == 0;
  if (customRow) {
    colour = custom_;
    char text[48];
    // Red is in the lowest byte, so 0x000080FF reads "Custom (255,128,0)".
    std::snprintf(text, sizeof text, "Custom (%d,%d,%d)", int(custom_ & 0xFF), int(custom_ >> 8 & 0xFF),
                  int(custom_ >> 16 & 0xFF));
    label = text;
  } else {
    const int index = row - (hasCustom_ ? 1 : 0);
    if (index >= 0 && size_t(index) < colors_.size()) {
      colour = colors_[size_t(index)].color;
      label = colors_[size_t(index)].label;
    }
  }
  const qp::Rect& r = di->rect;
  // For a row 140 wide, the swatch runs from left + 2 to left + 20 and the text starts at left +
  // 24.
  const qp::Rect swatch{r.left + 2, r.top + 3, r.left + r.Width() / 7, r.bottom - 3};
  const bool enabled = qp::IsWindowEnabled(di->item);
  // In a disabled box every swatch gets the inactive system colour instead of its own.
  qp::GdiHandle fill = qp::CreateSolidBrush(enabled ? colour : qp::GetSysColor(qp::kColorInactiveCaptionText));
  qp::FillRect(di->dc, swatch, fill);
  qp::DeleteObject(fill);
  qp::GdiHandle frame = qp::CreateSolidBrush(kSwatchFrame);
  qp::FrameRect(di->dc, swatch, frame);
  qp::DeleteObject(frame);
  qp::SetBkMode(di->dc, qp::kTransparent);
  // kDtNoPrefix prints an ampersand in a colour name as it is rather than as an underline mark.
  qp::DrawText(di->dc, std::u16string(label.begin(), label.end()), {swatch.right + 4, r.top + 3, r.right, r.bottom},
               qp::kDtLeft | qp::kDtSingleLine | qp::kDtNoPrefix);
}

// An unchanged region returns early, so the text is not set again on every mouse move. Region 3
// shows string 127.
void CAdvancedDlg::ShowHelp(int region) {
  if (region == helpRegion_) return;
  helpRegion_ = region;
  vt::SetLangWindowText(Item(kHelpBox), kHelpStringBase + uint32_t(region));
}

void CAdvancedDlg::OnMouseMove(qp::Point p) {
  const std::string s = "X = " + std::to_string(p.x) + "\nY = " + std::to_string(p.y);
  qp::SetDlgItemText(handle(), kCoordBox, std::u16string(s.begin(), s.end()));
  // Where regions overlap, the lowest number wins. Outside all of them the last help text stays.
  for (int i = 0; i < kHelpRegions; ++i)
    if (helpRects_[size_t(i)].Contains(p.x, p.y)) {
      ShowHelp(i);
      return;
    }
}

// Moves over a child control go to that control, so the hook converts the point to client
// coordinates and sends it to the dialog. Moves on the dialog itself are left out because it
// receives those directly. The event is passed on in every case.
qp::LResult CAdvancedDlg::MouseHook(int code, qp::WParam message, const qp::MouseHookInfo* info) {
  CAdvancedDlg* d = g_target;
  if (code == qp::kHcAction && message == qp::kWmMouseMove && d && d->handle() && info && info->window &&
      info->window != d->handle() && qp::GetDialogOf(info->window) == d->handle() && info->hitTest == qp::kHtClient) {
    qp::SendMessage(d->handle(), qp::kWmMouseMove, 0, PointParam(qp::ScreenToClient(d->handle(), info->point)));
  }
  return qp::CallNextHook(g_hook, code, message, info);
}

// Over the colour box the region is known without testing coordinates. Every message, moves
// included, still reaches the box's earlier procedure.
qp::LResult CAdvancedDlg::ColorBoxProc(qp::WindowHandle w, uint32_t message, qp::WParam wp, qp::LParam lp) {
  CAdvancedDlg* d = g_target;
  if (!d) return qp::DefWindowProc(w, message, wp, lp);
  if (message == qp::kWmMouseMove) d->ShowHelp(kColorBoxHelpRegion);
  return qp::CallWindowProc(d->oldColorBoxProc_, w, message, wp, lp);
}

void CAdvancedDlg::OnOK() {
  qp::WindowHandle box = Item(kColorBox);
  // With nothing selected this is -1, and GetSettings then leaves the colour as it was.
  s_.iTransColorIndex = int32_t(qp::SendMessage(box, qp::kCbGetCurSel));
  customSelected_ = hasCustom_ && s_.iTransColorIndex == 0;
  // Reverses the offset used at start: slider 30 is stored as 31.
  s_.iTolerancePlusOne = SliderPos(kTolerance) + 1;
  s_.iMinWhite = SliderPos(kMinWhite);
  s_.iChoke = SliderPos(kChoke);
  s_.iSaturation = SliderPos(kSaturation);
  s_.iBrightness = SliderPos(kBrightness);
  s_.iContrast = SliderPos(kContrast);
  s_.iCyanBalance = SliderPos(kCyan);
  s_.iMagentaBalance = SliderPos(kMagenta);
  s_.iYellowBalance = SliderPos(kYellow);
  s_.iBlackBalance = SliderPos(kBlack);
  // Comes last, because the controls must be read before the base class ends the dialog.
  DialogClass::OnOK();  // the check boxes, then IDOK
}

}  // namespace qv::driver::advanced
