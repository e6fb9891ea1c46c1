// The main settings page (see settings_page.h).
#include "driver/settings_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <cstddef>
#include <mutex>

#include "QvRegisterQVR800UiResources.h"
#include "driver/devmode_settings.h"
#include "driver/platen_table.h"
#include "modelapi/text.h"
#include "platform/code_page.h"
#include "platform/dynlib.h"
#include "platform/machine.h"

namespace qv::driver {

namespace unidrv = platform::unidrv;
namespace text = modelapi::text;
using ui::WindowHandle;

namespace {

// --- Sheet registry.
std::mutex& RegistryMutex() {
  // A function-local static is built on first use, so the lock works whatever order the program's
  // static objects are set up in.
  static std::mutex m;
  return m;
}
// Keyed by the devmode's address, not its contents. RegisterSheet, UnregisterSheet and FindSheet
// hold RegistryMutex for each access.
std::map<const PrivateDevmode*, SheetContext>& Registry() {
  static std::map<const PrivateDevmode*, SheetContext> r;
  return r;
}

// --- The mouse hook and its page (one settings page with its hook at a time).
struct HookTarget {
  WindowHandle page = nullptr;
  ui::HookHandle hook = nullptr;
};
// One record per thread: SettingsPageProc fills it when a page opens and clears it when the page
// goes, and HookProc reads it to find the page to notify.
thread_local HookTarget g_hook;

// --- Controls.
WindowHandle Item(const SettingsPageState& s, int id) { return ui::GetDlgItem(s.page, id); }
bool Checked(const SettingsPageState& s, int id) { return ui::IsDlgButtonChecked(s.page, id) == ui::kBstChecked; }
void Check(const SettingsPageState& s, int id, bool on) {
  ui::CheckDlgButton(s.page, id, on ? ui::kBstChecked : ui::kBstUnchecked);
}
int Pos(const SettingsPageState& s, int id) { return int(ui::SendMessage(Item(s, id), ui::kTbmGetPos)); }
void SetPos(const SettingsPageState& s, int id, int pos) { ui::SendMessage(Item(s, id), ui::kTbmSetPos, 1, pos); }
void SetRange(const SettingsPageState& s, int id, int lo, int hi, int pos) {
  // The low word carries the minimum and the high word the maximum, so 1 to 13 is sent as 1 | (13
  // << 16) = 851969.
  ui::SendMessage(Item(s, id), ui::kTbmSetRange, 1, ui::LParam(lo | (hi << 16)));
  SetPos(s, id, pos);
}
int Selection(const SettingsPageState& s, int id) { return int(ui::SendMessage(Item(s, id), ui::kCbGetCurSel)); }
void Select(const SettingsPageState& s, int id, int row) { ui::SendMessage(Item(s, id), ui::kCbSetCurSel, row); }
int Count(const SettingsPageState& s, int id) { return int(ui::SendMessage(Item(s, id), ui::kCbGetCount)); }
void Show(const SettingsPageState& s, std::initializer_list<int> ids, bool show) {
  for (int id : ids) ui::ShowWindow(Item(s, id), show);
}
void ShowRange(const SettingsPageState& s, int first, int last, bool show) {
  for (int id = first; id <= last; ++id) ui::ShowWindow(Item(s, id), show);
}
void Enable(const SettingsPageState& s, std::initializer_list<int> ids, bool on) {
  for (int id : ids) ui::EnableWindow(Item(s, id), on);
}
void EnableRange(const SettingsPageState& s, int first, int last, bool on) {
  for (int id = first; id <= last; ++id) ui::EnableWindow(Item(s, id), on);
}

int32_t Language(const SettingsPageState& s) { return s.devmode ? s.devmode->iUiLanguage : 1033; }

std::u16string LoadText(const SettingsPageState& s, uint32_t id) {
  char16_t buffer[text::kWindowTextCapacity] = {};
  if (text::LoadLangString(kUiModuleName, id, buffer, text::kWindowTextCapacity, Language(s)) != text::kOk) return {};
  return buffer;
}
void SetText(const SettingsPageState& s, int control, uint32_t id) {
  text::SetLangWindowText(kUiModuleName, Item(s, control), id, Language(s));
}
void SetNumber(const SettingsPageState& s, int control, int value) {
  ui::SetWindowText(Item(s, control), platform::Utf8ToUtf16(std::to_string(value)));
}

int InkRow(const SettingsPageState& s) { return Selection(s, kIdInkList); }
bool Dtf(const SettingsPageState& s) { return Checked(s, kIdDtf); }
// Row 0 stands for both inks, 1 for white only, 2 for colour only and 3 for black only. ColourOnly
// takes in 2 and 3, and an empty selection (-1) matches neither test, so it is handled like both
// inks.
bool WhiteOnly(const SettingsPageState& s) { return InkRow(s) == 1; }
bool ColourOnly(const SettingsPageState& s) { return InkRow(s) == 2 || InkRow(s) == 3; }

// --- Value boxes.
void RefreshInkVolume(const SettingsPageState& s) { SetNumber(s, kIdInkVolumeBox, Pos(s, kIdInkVolume)); }
void RefreshHighlight(const SettingsPageState& s) { SetNumber(s, kIdHighlightBox, Pos(s, kIdHighlight)); }
void RefreshMask(const SettingsPageState& s) { SetNumber(s, kIdMaskBox, Pos(s, kIdMask)); }
void RefreshDouble(const SettingsPageState& s) { SetNumber(s, kIdDoubleBox, Pos(s, kIdDouble)); }
void RefreshEnhance(const SettingsPageState& s) {
  const int p = Pos(s, kIdEnhance);
  char buffer[16];
  // The slider counts half steps: position 7 shows "3.5" and position 8 shows "4".
  if (p % 2 == 0)
    std::snprintf(buffer, sizeof buffer, "%d", p / 2);
  else
    std::snprintf(buffer, sizeof buffer, "%.1f", p / 2.0);
  ui::SetWindowText(Item(s, kIdEnhanceBox), platform::Utf8ToUtf16(buffer));
}
void RefreshNonBleed(const SettingsPageState& s) { SetNumber(s, kIdNonBleedBox, Pos(s, kIdNonBleed)); }
void RefreshIntervals(const SettingsPageState& s) {
  SetNumber(s, kIdDivideBox, Pos(s, kIdDivideSpan));
  SetNumber(s, kIdPauseBox, Pos(s, kIdPauseSpan));
}
void RefreshAllBoxes(const SettingsPageState& s) {
  RefreshInkVolume(s);
  RefreshHighlight(s);
  RefreshMask(s);
  RefreshDouble(s);
  RefreshEnhance(s);
  RefreshNonBleed(s);
  RefreshIntervals(s);
}

// --- Lists.
void FillPlatenList(SettingsPageState& s, const std::vector<PlatenListRow>& rows, int select) {
  WindowHandle list = Item(s, kIdPlatenList);
  ui::SendMessage(list, ui::kCbResetContent);
  for (const PlatenListRow& r : rows) ui::SendMessage(list, ui::kCbAddString, 0, ui::LParam(r.name.c_str()));
  // listRows mirrors the combo box row for row, so a selection number can serve as its index; the
  // two must change together.
  s.listRows = rows;
  Select(s, kIdPlatenList, select);
}

// The full list: the table's rows, or the fixed names when no table was read.
std::vector<PlatenListRow> FullPlatenRows(const SettingsPageState& s) {
  if (!s.tableRows.empty()) return s.tableRows;
  std::vector<PlatenListRow> rows;
  // The id -1 marks a name without a table entry; GetSelectedPlatenIndex keeps the current platen
  // for such a row.
  for (const char16_t* name : kFixedPlatenNames) rows.push_back({name, -1});
  return rows;
}

void InsertInkRow(SettingsPageState& s, int row, uint32_t id) {
  const std::u16string t = LoadText(s, id);
  ui::SendMessage(Item(s, kIdInkList), ui::kCbInsertString, row, ui::LParam(t.c_str()));
}

// The ink and platen lists (and the resolution) the print method allows: DTF keeps two
// inks and platen rows 0 and 2; the other methods get the standard resolution and the
// full lists back.
void ApplyListRules(SettingsPageState& s, bool dtf) {
  if (dtf) {
    // The count shows whether the rows are already gone, so repeated calls from ApplyPageRules do
    // not remove more.
    if (Count(s, kIdInkList) > 2) {
      const int row = InkRow(s);
      if (row == 2 || row == 3) Select(s, kIdInkList, 0);
      // Row 3 goes first; deleting row 2 first would move the old row 3 into its place.
      ui::SendMessage(Item(s, kIdInkList), ui::kCbDeleteString, 3);
      ui::SendMessage(Item(s, kIdInkList), ui::kCbDeleteString, 2);
    }
    if (s.listRows.size() > 2) {
      // Rows 0 and 2 of the full list stay; any other choice becomes row 2.
      const int sel = Selection(s, kIdPlatenList);
      const std::vector<PlatenListRow> full = s.listRows;
      std::vector<PlatenListRow> kept = {full[0], full[2]};
      // Row 0 stays row 0, no selection stays none, and rows such as 1, 2 or 5 become kept row 1,
      // which is row 2 of the full list.
      FillPlatenList(s, kept, sel < 0 ? -1 : sel == 0 ? 0 : 1);
    }
  } else {
    if (!Checked(s, kIdResStandard)) {
      Check(s, kIdResPq, false);
      Check(s, kIdResHq, false);
      Check(s, kIdResStandard, true);
    }
    if (Count(s, kIdInkList) <= 2) {
      const int row = InkRow(s);
      InsertInkRow(s, 2, 310);
      InsertInkRow(s, 3, 329);
      Select(s, kIdInkList, row);
    }
    if (s.listRows.size() <= 2) {
      // The rows the DTF rule took out come back with their names and ids.
      const std::vector<PlatenListRow> full = FullPlatenRows(s);
      const int sel = Selection(s, kIdPlatenList);
      int select = sel;
      // Kept row 1 was row 2 of the full list, so it is mapped back. With an empty listRows the
      // selection is left alone; on DTG that is also how the fixed names first get into the list
      // when InitPage found no table.
      if (s.listRows.size() == 2 && full.size() > 2) select = sel == 1 ? 2 : sel;
      FillPlatenList(s, full, select);
    }
  }
}

int32_t ResolutionOfRadios(const SettingsPageState& s) {
  if (Checked(s, kIdResPq)) return 5;
  if (Checked(s, kIdResHq)) return 4;
  return 1;
}

ui::LResult HookProc(int code, ui::WParam message, const ui::MouseHookInfo* info);

// --- Hover help.
// Regions and their controls (region i shows string 335 + i).
struct RegionControls {
  int region;
  int ids[3];
};
constexpr RegionControls kRegions[] = {
    {1, {1096, 1098, 0}},     {2, {1005, 1006, 0}},     {3, {1070, 1072, 0}},     {4, {1007, 1008, 1009}},
    {5, {1011, 1069, 0}},     {6, {1067, 0, 0}},        {7, {1066, 0, 0}},        {11, {1063, 0, 0}},
    {12, {1083, 0, 0}},       {13, {1099, 1032, 1100}}, {14, {1039, 1045, 1052}}, {15, {1054, 1055, 0}},
    {16, {1057, 1058, 0}},    {17, {1061, 0, 0}},       {18, {1068, 1075, 1089}}, {19, {1073, 0, 0}},
    {20, {1077, 0, 0}},       {21, {1074, 1079, 1081}}, {22, {1060, 0, 0}},       {27, {1104, 1112, 1113}},
    {28, {1115, 1117, 1118}}, {32, {1014, 0, 0}},       {33, {1015, 1025, 1037}}, {34, {1040, 1049, 1102}},
};

void BuildRegions(SettingsPageState& s) {
  // An inside-out rectangle contains no point, so a region without controls never matches. It also
  // lets min and max grow it: a control from 20 to 80 turns left 999 into 20 and right -1 into 80.
  for (ui::Rect& r : s.regions) r = {999, 999, -1, -1};
  for (const RegionControls& rc : kRegions) {
    ui::Rect& r = s.regions[rc.region];
    for (int id : rc.ids) {
      if (!id) continue;
      WindowHandle c = Item(s, id);
      if (!c) continue;
      const ui::Rect w = ui::GetWindowRect(c);
      const ui::Point tl = ui::ScreenToClient(s.page, {w.left, w.top});
      const ui::Rect cr{tl.x, tl.y, tl.x + w.Width(), tl.y + w.Height()};
      r.left = std::min(r.left, cr.left);
      r.top = std::min(r.top, cr.top);
      r.right = std::max(r.right, cr.right);
      r.bottom = std::max(r.bottom, cr.bottom);
    }
  }
}

void OnMouseMove(SettingsPageState& s, int x, int y) {
  char coordinates[48];
  std::snprintf(coordinates, sizeof coordinates, "X = %d\nY = %d", x, y);
  ui::SetWindowText(Item(s, kIdCoordinates), platform::Utf8ToUtf16(coordinates));
  int region = -1;
  // The first region that holds the point wins, so the lower number counts where two overlap.
  for (int i = 0; i < kHelpRegionCount; ++i) {
    const ui::Rect& r = s.regions[i];
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      region = i;
      break;
    }
  }
  if (region < 0) return;
  // BuildRegions runs once and ignores visibility, so the regions of controls that ApplyPageRules
  // hides for the chosen ink have to be filtered here.
  if (WhiteOnly(s)) {
    // Region 29 is in no row of kRegions and is reached only by this swap, which gives region 11
    // another text for white-only DTF.
    if (region == 11 && Dtf(s)) region = 29;
    if (region > 18 && region != 29) return;
  } else if (ColourOnly(s)) {
    if (region >= 12 && region <= 31) return;
  }
  // Moves within one region end here, so the help box is not rewritten for each of them.
  if (region == s.currentRegion) return;
  SetText(s, kIdHelpBox, kHelpStringBase + uint32_t(region));
  s.currentRegion = region;
}

// --- Commands.
void OnAdvanced(SettingsPageState& s) {
  const int row = InkRow(s);
  // The dialog works on s.advanced, so the page's current choices are put into it first. Row 3,
  // for example, gives no white ink, colour ink and black only.
  s.advanced.iPrintMethod = Dtf(s) ? 2 : 0;
  s.advanced.bWhiteInk = row == 2 || row == 3 ? 0 : 1;
  s.advanced.bColorInk = row == 1 ? 0 : 1;
  s.advanced.bBlackOnly = row == 3 ? 1 : 0;
  s.advanced.bNoBlackBackground = Checked(s, kIdBlackBackground) ? 0 : 1;
  const std::string path = (platform::Machine::SpoolDriverDirectory() / kAdvancedLibrary).string();
  platform::ModuleHandle module = platform::LoadModule(path);
  if (!module) return;
  if (auto fn = reinterpret_cast<AdvancedDlgFn>(platform::FindExport(module, "AdvancedDlg")))
    fn(&s.advanced, Language(s));
  platform::FreeModule(module);
  ApplyPageRules(s);
  // The estimates read s.advanced through PageToJobSettings, so they are worked out again after
  // the dialog; the devmode itself takes the new values only when the page is applied.
  UpdateEstimates(s);
}

void OnDebugDialog(SettingsPageState& s) {
  // The debug block is part of the devmode, so the dialog is not opened on a record of another
  // size.
  if (!s.devmode || s.devmode->dwSize != kPrivateDevmodeSize) return;
  // ResetPageToDefaults zeroes the whole block, its size field included, so the size is set again
  // before each dialog.
  s.devmode->debug.dwSize = kDebugBlockSize;
  // A bare name: the program's folder, then the system directory, never the
  // current folder.
  platform::ModuleHandle module = platform::LoadModule(std::string_view(kDebugLibrary));
  if (!module) return;
  if (auto fn = reinterpret_cast<VltvDebugDlgFn>(platform::FindExport(module, "VLTVDebugDlg"))) {
    img::JobSettings settings = PageToJobSettings(s);
    DebugDialogParams p{{1, ColourOnly(s) ? 1 : 0, WhiteOnly(s) ? 1 : 0, 0, Checked(s, kIdBlackBackground) ? 1 : 0,
                         s.advanced.bTransColor, s.advanced.crTransColor, s.advanced.iTolerancePlusOne,
                         s.advanced.iChoke, img::CalcWhiteness(settings)}};
    const int32_t changed = fn(&s.devmode->debug, &p);
    platform::FreeModule(module);
    if (changed) UpdateEstimates(s);
    return;
  }
  platform::FreeModule(module);
}

void OnDefault(SettingsPageState& s) {
  // GetKeyState is negative while a key is down: left Shift and Ctrl held together turn the
  // Default button into the way to the debug dialog.
  if (ui::GetKeyState(ui::kVkLShift) < 0 && ui::GetKeyState(ui::kVkControl) < 0) {
    OnDebugDialog(s);
    return;
  }
  ResetPageToDefaults(s);
}

void OnCommand(SettingsPageState& s, int id, int code) {
  if (id == kIdInkList) {
    if (code != ui::kCbnSelChange) return;
    ApplyPageRules(s);
    RefreshInkVolume(s);
    RefreshHighlight(s);
    RefreshMask(s);
    RefreshDouble(s);
    UpdateEstimates(s);
    return;
  }
  if (code != ui::kBnClicked) return;
  switch (id) {
    case kIdResStandard:
    case kIdResHq:
    case kIdResPq:
      RefreshInkVolume(s);
      RefreshHighlight(s);
      UpdateEstimates(s);
      ApplyPageRules(s);
      break;
    case kIdTwoLayer:
    case kIdFastMode:
    case kIdPause:
      ApplyPageRules(s);
      UpdateEstimates(s);
      break;
    case kIdMultiple:
      // The window's user data keeps the last clicked state apart from the check mark;
      // WritePageToDevmode stores it as bMultipleChecked.
      ui::SetWindowUserData(Item(s, kIdMultiple), Checked(s, kIdMultiple) ? 1 : 0);
      UpdateEstimates(s);
      break;
    case kIdDtg:
    case kIdDtf: OnPrintMethodChanged(s); break;
    case kIdBlackBackground: ApplyPageRules(s); break;
    case kIdDefault: OnDefault(s); break;
    case kIdAdvanced: OnAdvanced(s); break;
    default: break;
  }
}

void OnSlider(SettingsPageState& s, WindowHandle slider) {
  switch (ui::GetDlgCtrlID(slider)) {
    case kIdHighlight:
      // The rules come first because they can pull the slider back to its limit; the box and the
      // estimates then show the final position.
      ApplyPageRules(s);
      RefreshHighlight(s);
      UpdateEstimates(s);
      break;
    case kIdInkVolume:
      RefreshInkVolume(s);
      UpdateEstimates(s);
      break;
    case kIdMask: RefreshMask(s); break;
    case kIdDouble: RefreshDouble(s); break;
    case kIdDivideSpan:
    case kIdPauseSpan: RefreshIntervals(s); break;
    case kIdEnhance:
      RefreshEnhance(s);
      UpdateEstimates(s);
      // The enhance position caps the non-bleed slider, so the non-bleed box and the rules must
      // follow here as well.
      [[fallthrough]];
    case kIdNonBleed:
      RefreshNonBleed(s);
      ApplyPageRules(s);
      break;
    default: break;
  }
}

// --- Initialisation.
void LoadPageTexts(SettingsPageState& s) {
  struct Text {
    int control;
    uint32_t id;
  };
  static const Text kTexts[] = {
      {1005, 303}, {1096, 330}, {1097, 331}, {1098, 332}, {1011, 307}, {1070, 326}, {1071, 327}, {1072, 328},
      {1007, 304}, {1010, 300}, {1009, 306}, {1008, 305}, {1014, 312}, {1015, 314}, {1040, 322}, {1083, 311},
      {1099, 313}, {1039, 315}, {1104, 333}, {1115, 334}, {1054, 316}, {1057, 318}, {1073, 217}, {1061, 202},
      {1068, 204}, {1077, 203}, {1074, 205}, {1060, 320}, {1063, 323}, {1067, 325}, {1066, 324},
  };
  for (const Text& t : kTexts) SetText(s, t.control, t.id);
  WindowHandle ink = Item(s, kIdInkList);
  ui::SendMessage(ink, ui::kCbResetContent);
  // The order fixes the row numbers that InkRow, WhiteOnly and ColourOnly rely on. ApplyListRules
  // puts 310 and 329 back as rows 2 and 3.
  for (uint32_t id : {308u, 309u, 310u, 329u}) {
    const std::u16string t = LoadText(s, id);
    ui::SendMessage(ink, ui::kCbAddString, 0, ui::LParam(t.c_str()));
  }
}

// The devmode fields of indexes 5..22 of the advanced record, in order. The
// devmode is packed, so its words are copied, never bound to references.
constexpr size_t kAdvancedFieldOffsets[18] = {
    offsetof(PrivateDevmode, bTransColor),       offsetof(PrivateDevmode, iTransColorIndex),
    offsetof(PrivateDevmode, crTransColor),      offsetof(PrivateDevmode, bCustomSelected),
    offsetof(PrivateDevmode, bCustomColor),      offsetof(PrivateDevmode, crCustomColor),
    offsetof(PrivateDevmode, iTolerancePlusOne), offsetof(PrivateDevmode, iChoke),
    offsetof(PrivateDevmode, iMinWhite),         offsetof(PrivateDevmode, bBleedReduce),
    offsetof(PrivateDevmode, iSaturation),       offsetof(PrivateDevmode, iBrightness),
    offsetof(PrivateDevmode, iContrast),         offsetof(PrivateDevmode, iCyanBalance),
    offsetof(PrivateDevmode, iMagentaBalance),   offsetof(PrivateDevmode, iYellowBalance),
    offsetof(PrivateDevmode, iBlackBalance),     offsetof(PrivateDevmode, bUniDirection),
};
// The copies below treat these fields as 18 adjacent 4-byte words: from offset 20 to 88 is 68
// bytes, or 17 steps of 4. The assertion holds both ends in place; the order between them must
// match the offset table.
static_assert(offsetof(AdvancedSettings, bTransColor) == 20 && offsetof(AdvancedSettings, bUniDirection) == 88);

void CopyAdvancedFromDevmode(SettingsPageState& s) {
  auto* words = reinterpret_cast<uint8_t*>(&s.advanced.bTransColor);
  for (size_t i = 0; i < 18; ++i)
    std::memcpy(words + 4 * i, reinterpret_cast<const uint8_t*>(s.devmode) + kAdvancedFieldOffsets[i], 4);
}

void CopyAdvancedToDevmode(const SettingsPageState& s, PrivateDevmode& d) {
  const auto* words = reinterpret_cast<const uint8_t*>(&s.advanced.bTransColor);
  for (size_t i = 0; i < 18; ++i)
    std::memcpy(reinterpret_cast<uint8_t*>(&d) + kAdvancedFieldOffsets[i], words + 4 * i, 4);
}

// The paper-form item's selection among the sheet's driver items (0 without one).
int32_t FormSelection(const PrivateDevmode* devmode) {
  SheetContext context;
  if (!FindSheet(devmode, &context) || !context.commonUiParam) return 0;
  const unidrv::OemCuipParam& p = *context.commonUiParam;
  if (!p.pDrvOptItems) return 0;
  for (uint32_t i = 0; i < p.cDrvOptItems; ++i)
    if (p.pDrvOptItems[i].DMPubID == unidrv::kDmPubFormName) return int32_t(p.pDrvOptItems[i].Sel);
  return 0;
}

void ReadPlatenRows(SettingsPageState& s) {
  img::PlatenEntry* rows = nullptr;
  int32_t* ids = nullptr;
  int32_t count = 0;
  // On a failed read tableRows stays empty, and FullPlatenRows then falls back to the fixed names.
  if (ReadPlatenTable(&rows, &ids, &count) >= 0 && rows && ids) {
    for (int32_t i = 0; i < count; ++i) {
      char name[sizeof rows[i].name + 1] = {};
      std::memcpy(name, rows[i].name, sizeof rows[i].name);
      s.tableRows.push_back({platform::AnsiToUtf16(name), ids[i]});
    }
  }
  // Both arrays belong to this caller on success; on failure they are null, which free accepts.
  std::free(rows);
  std::free(ids);
}

// Returns false, with no state attached to the page, when the sheet does not deliver a valid
// request record. Otherwise it attaches the state, loads the controls from the devmode and runs
// the rules.
bool InitPage(WindowHandle page, ui::LParam lp) {
  static std::once_flag resources;
  std::call_once(resources, [] { QvRegisterQVR800UiResources(); });
  // The sheet loses its context-help button.
  WindowHandle sheet = ui::GetParent(page);
  if (sheet) {
    ui::SetWindowExStyle(sheet, ui::GetWindowExStyle(sheet) & ~ui::kWsExContextHelp);
    ui::RedrawWindow(sheet);
  }
  // The sheet's data block 1: the request record's pointer, 8 bytes.
  const auto* info = reinterpret_cast<const unidrv::PspInfo*>(lp);
  unidrv::OemUiPsParam* ps = nullptr;
  if (info && info->pfnComPropSheet) {
    uint8_t bytes[8] = {};
    unidrv::CpsuiDataBlock block{sizeof bytes, 0, bytes};
    const intptr_t got = info->pfnComPropSheet(info->hComPropSheet, unidrv::kCpsFuncQueryDataBlock,
                                               reinterpret_cast<intptr_t>(&block), 1);
    // Only a full 8-byte answer is taken as the pointer; anything else leaves ps null and ends the
    // setup.
    if (got == 8) std::memcpy(&ps, bytes, sizeof ps);
  }
  if (!ps || ps->cbSize != sizeof(unidrv::OemUiPsParam) || !ps->pOEMDM) return false;

  // Owned through the page's user data; SettingsPageProc deletes it on the destroy message.
  auto* s = new SettingsPageState();
  s->psParam = ps;
  s->devmode = static_cast<PrivateDevmode*>(ps->pOEMDM);
  s->page = page;
  s->currentRegion = kNoHelpRegion;
  s->defaultSettings = (s->devmode->dwCallerFlags & 1) != 0;
  ui::SetWindowUserData(page, reinterpret_cast<intptr_t>(s));
  BuildRegions(*s);
  PrivateDevmode& d = *s->devmode;

  LoadPageTexts(*s);
  CopyAdvancedFromDevmode(*s);
  // The form item's selection replaces the platen index stored in the devmode; it becomes 0 when
  // the sheet has no such item.
  d.iPlatenIndex = FormSelection(s->devmode);
  ReadPlatenRows(*s);
  if (!s->tableRows.empty()) {
    int select = -1;
    for (size_t i = 0; i < s->tableRows.size(); ++i)
      if (s->tableRows[i].id == kFirstPlatenId + d.iPlatenIndex) select = int(i);
    FillPlatenList(*s, s->tableRows, select);
  }
  const bool dtf = d.iPrintMethod == 2;
  Check(*s, kIdDtf, dtf);
  Check(*s, kIdDtg, !dtf);
  // Records the method in force, so that OnPrintMethodChanged can tell a real change from a click
  // on the button already chosen.
  ui::SetWindowUserData(Item(*s, kIdMethodLabel), dtf ? 1 : 0);
  // White only is tested first, and black only counts just together with colour only: white,
  // colour and black flags of 0, 1, 1 give row 3, while 0, 0, 1 give row 0.
  const int row = d.bWhiteInkOnly ? 1 : (d.bColorInkOnly && d.bBlackInkOnly) ? 3 : d.bColorInkOnly ? 2 : 0;
  Select(*s, kIdInkList, row);
  // This first pass settles the lists while the sliders are still unset; the call at the end
  // applies the limits to the loaded positions.
  ApplyPageRules(*s);
  RefreshInkVolume(*s);
  RefreshHighlight(*s);
  RefreshMask(*s);
  RefreshDouble(*s);
  Check(*s, kIdModeEco, d.bEcoMode != 0);
  Check(*s, kIdModeNormal, d.bEcoMode == 0);
  const int resolution = d.iResolution == 5 ? kIdResPq : d.iResolution == 4 ? kIdResHq : kIdResStandard;
  for (int id : {kIdResPq, kIdResHq, kIdResStandard}) Check(*s, id, id == resolution);
  Check(*s, kIdBlackBackground, d.bMaterialBlack != 0);
  SetRange(*s, kIdDouble, 0, 3, d.iDoublePrint);
  SetRange(*s, kIdEnhance, 0, 24, d.iWhiteEnhance);
  SetRange(*s, kIdNonBleed, 0, 3, d.iWhiteEnhanceNonBleed);
  RefreshDouble(*s);
  RefreshEnhance(*s);
  RefreshNonBleed(*s);
  Check(*s, kIdMultiple, d.bMultiple != 0);
  ui::SetWindowUserData(Item(*s, kIdMultiple), d.bMultipleChecked);
  Check(*s, kIdFastMode, d.bFastMode != 0);
  Check(*s, kIdTwoLayer, d.bDivide != 0);
  SetRange(*s, kIdDivideSpan, 0, 60, d.iDivideSpan);
  Check(*s, kIdPause, d.bPause != 0);
  SetRange(*s, kIdPauseSpan, 0, 60, d.iPauseSpan);
  RefreshIntervals(*s);
  // The slider starts at 1, so a stored 0 is replaced by 3, in the devmode itself.
  if (d.iMask == 0) d.iMask = 3;
  SetRange(*s, kIdMask, 1, 5, d.iMask);
  SetRange(*s, kIdHighlight, 1, 13, d.iHighlight);
  ui::SetWindowUserData(Item(*s, kIdHighlight), intptr_t(d.dwHighlightTag));
  // The devmode holds the mirrored volume; WritePageToDevmode mirrors the position again on the
  // way back.
  SetRange(*s, kIdInkVolume, 1, 10, img::MirrorInkVolume(d.iInkVolumeDown));
  RefreshAllBoxes(*s);
  UpdateEstimates(*s);
  ApplyPageRules(*s);
  ui::ShowWindow(Item(*s, kIdCoordinates), false);
  return true;
}

ui::LResult HookProc(int code, ui::WParam message, const ui::MouseHookInfo* info) {
  // The page gets no mouse moves of its own while the pointer is over a child control, so moves
  // over its direct children are passed on to it in page coordinates.
  if (code == ui::kHcAction && info && g_hook.page && message == ui::kWmMouseMove && info->hitTest == ui::kHtClient &&
      info->window && ui::GetParent(info->window) == g_hook.page) {
    const ui::Point p = ui::ScreenToClient(g_hook.page, info->point);
    // The mask keeps a negative x out of the y half: -3 becomes 0xFFFD, and SettingsPageProc's
    // cast to int16_t reads it as -3 again.
    ui::SendMessage(g_hook.page, ui::kWmMouseMove, info->extraInfo, ui::LParam((p.x & 0xFFFF) | (p.y << 16)));
  }
  return ui::CallNextHook(g_hook.hook, code, message, info);
}

}  // namespace

void RegisterSheet(const PrivateDevmode* devmode, const SheetContext& context) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[devmode] = context;
}

void UnregisterSheet(const PrivateDevmode* devmode) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(devmode);
}

// Copies the entry out under the lock, so the caller works on its own copy. A null context makes
// it a plain test for presence.
bool FindSheet(const PrivateDevmode* devmode, SheetContext* context) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(devmode);
  if (it == Registry().end()) return false;
  if (context) *context = it->second;
  return true;
}

SettingsPageState* PageState(WindowHandle page) {
  return reinterpret_cast<SettingsPageState*>(ui::GetWindowUserData(page));
}

std::u16string FormatPrintTime(const std::u16string& prefix, int32_t t) {
  return prefix + platform::Utf8ToUtf16(img::PrintTimeFactorText(t));
}

// Brings the whole page in line with method, ink and check boxes. The order matters: the lists may
// change the ink, the ink sets what is visible and usable, and then highlight limits white
// enhance, which limits non-bleed.
void ApplyPageRules(SettingsPageState& s) {
  const bool dtf = Dtf(s);
  // The resolution group only for DTF.
  EnableRange(s, kIdResolutionLabel, kIdResPq, dtf);
  // The lists the method and ink allow.
  ApplyListRules(s, dtf);
  // Read after ApplyListRules, which can move a colour-only choice to row 0.
  const bool whiteOnly = WhiteOnly(s);
  const bool colourOnly = ColourOnly(s);
  const bool both = !whiteOnly && !colourOnly;
  // The print mode only with colour and white.
  EnableRange(s, kIdModeLabel, kIdModeEco, both);
  // Colour controls shown unless white only, white controls unless colour only, the
  // controls of both inks only with both.
  const bool colourShown = !whiteOnly;
  ShowRange(s, 1014, 1025, colourShown);
  ShowRange(s, 1036, 1038, colourShown);
  Show(s, {1040, 1051, 1102, 1103}, colourShown);
  ShowRange(s, 1046, 1049, colourShown);
  const bool whiteShown = !colourOnly;
  Show(s, {1083, 1099, 1035, 1100, 1101, 1039, 1050, 1052, 1053}, whiteShown);
  ShowRange(s, 1026, 1032, whiteShown);
  ShowRange(s, 1041, 1045, whiteShown);
  ShowRange(s, 1054, 1059, whiteShown);
  Show(s, {1061, 1068, 1062, 1075, 1076}, whiteShown);
  ShowRange(s, 1089, 1095, whiteShown);
  ShowRange(s, 1104, 1121, both);
  Show(s, {kIdNonBleedFrame}, both);
  Show(s, {1073, 1077, 1081, 1082, 1074, 1078, 1079, 1080, 1060}, both);
  ShowRange(s, 1084, 1088, both);
  // The multiple-pass label: its white-only DTF text or the common one.
  SetText(s, kIdMultiple, whiteOnly && dtf ? 375 : 323);
  // The colour controls usable for colour only or DTF.
  const bool colourEnabled = colourOnly || dtf;
  EnableRange(s, 1014, 1025, colourEnabled);
  EnableRange(s, 1036, 1038, colourEnabled);
  // The colour-only controls.
  Enable(s, {1040, 1051, 1102, 1103}, colourOnly);
  EnableRange(s, 1046, 1049, colourOnly);
  // Multiple pass, fast mode, black background, two-layer white and pause by method and ink.
  Enable(s, {kIdMultiple}, !(whiteOnly && !dtf));
  Enable(s, {kIdFastMode, kIdBlackBackground}, !whiteOnly && !dtf);
  Enable(s, {kIdTwoLayer, kIdPause}, !dtf);
  // The two-layer white and the pause groups follow their check boxes.
  const bool divide = Checked(s, kIdTwoLayer) && !dtf;
  EnableRange(s, 1089, 1095, divide);
  Enable(s, {1068, 1062, 1075, 1076}, divide);
  const bool pause = Checked(s, kIdPause) && !dtf;
  Enable(s, {1081, 1082, 1074, 1078, 1079, 1080}, pause);
  EnableRange(s, 1084, 1088, pause);
  // The highlight limit: 13 on film, and on DTG with two-layer white, else 9; a higher highlight is lowered.
  const int maximum = dtf || Checked(s, kIdTwoLayer) ? 13 : 9;
  Enable(s, {kIdHighlightTick11}, maximum > 10);
  Enable(s, {kIdHighlightTick13}, maximum > 12);
  if (Pos(s, kIdHighlight) > maximum) {
    SetPos(s, kIdHighlight, maximum);
    RefreshHighlight(s);
    UpdateEstimates(s);
  }
  // The white enhance limit, twice what the highlight leaves; a higher value is lowered.
  const int limit = 2 * (maximum - Pos(s, kIdHighlight));
  static const int kEnhanceThresholds[6] = {0, 4, 8, 12, 16, 20};  // ticks 1107..1112
  // With maximum 9 and highlight 5 the limit is 2 * (9 - 5) = 8, shown as 4 in the box; 8 exceeds
  // 0 and 4 but not 8, so ticks 1107 and 1108 are enabled.
  for (int i = 0; i < 6; ++i) Enable(s, {1107 + i}, !dtf && limit > kEnhanceThresholds[i]);
  Enable(s, {1106, kIdEnhanceBox, kIdEnhanceLabel, kIdEnhance}, !dtf);
  if (!dtf && Pos(s, kIdEnhance) > limit) {
    SetPos(s, kIdEnhance, limit);
    RefreshEnhance(s);
  }
  // The non-bleed controls follow the white enhance; a higher non-bleed is lowered.
  const int e = Pos(s, kIdEnhance);
  Enable(s, {1118, 1119}, !dtf && e >= 1);
  Enable(s, {1120}, !dtf && e >= 2);
  Enable(s, {1121}, !dtf && e >= 3);
  Enable(s, {kIdNonBleedLabel, kIdNonBleed, kIdNonBleedBox}, !dtf && e >= 1);
  if (Pos(s, kIdNonBleed) > e) {
    SetPos(s, kIdNonBleed, e);
    RefreshNonBleed(s);
  }
}

void OnPrintMethodChanged(SettingsPageState& s) {
  const intptr_t now = Dtf(s) ? 1 : 0;
  WindowHandle label = Item(s, kIdMethodLabel);
  // OnCommand also comes here for a click on the method already in force; returning keeps such a
  // click from resetting the sliders.
  if (ui::GetWindowUserData(label) == now) return;
  ui::SetWindowUserData(label, now);
  if (now) {
    // ApplyPageRules greys these four boxes for DTF, so they are cleared here; otherwise they
    // would stay ticked and out of reach.
    for (int id : {kIdFastMode, kIdTwoLayer, kIdPause, kIdBlackBackground}) Check(s, id, false);
    SetPos(s, kIdDouble, 0);
    SetPos(s, kIdEnhance, 0);
    SetPos(s, kIdNonBleed, 0);
    RefreshDouble(s);
    RefreshEnhance(s);
    RefreshNonBleed(s);
    UpdateEstimates(s);
    s.advanced.iChoke = 3;
    if (s.advanced.iMinWhite > 2) s.advanced.iMinWhite = 2;
  } else {
    // Here only the choke is set on the way back to DTG; the boxes and sliders cleared for DTF
    // stay as they are.
    s.advanced.iChoke = 2;
  }
  UpdateEstimates(s);
  ApplyPageRules(s);
}

img::JobSettings PageToJobSettings(const SettingsPageState& s) {
  // Works on a copy, so an estimate never changes the sheet's devmode. The zeroed start matters
  // without a devmode, as InitPrivateDevmode keeps the old port flag and padding.
  PrivateDevmode d{};
  if (s.devmode)
    d = *s.devmode;
  else
    InitPrivateDevmode(&d);
  WritePageToDevmode(s, d);
  return JobSettingsOfDevmode(d, kFirstPlatenId + d.iPlatenIndex);
}

void UpdateEstimates(SettingsPageState& s) {
  const img::JobSettings j = PageToJobSettings(s);
  ui::SetWindowText(Item(s, kIdTimeBox), FormatPrintTime(LoadText(s, 317), img::CalcPrintTime(j)));
  // String 319 ("%d %%") is filled here rather than handed to a formatter.
  const std::u16string format = LoadText(s, 319);
  const std::u16string number = platform::Utf8ToUtf16(std::to_string(img::CalcWhiteness(j)));
  std::u16string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // With format "%d %%" and a whiteness of 250 the result is "250 %". A percent sign followed by
    // anything else is copied as it is.
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd') {
      out += number;
      ++i;
    } else if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else {
      out += format[i];
    }
  }
  ui::SetWindowText(Item(s, kIdWhitenessBox), out);
}

int32_t SelectedResolution(const SettingsPageState& s) { return ResolutionOfRadios(s); }

int32_t GetSelectedPlatenIndex(const SettingsPageState& s, int32_t current) {
  const int sel = Selection(s, kIdPlatenList);
  // The current index stays when nothing is selected or the row has no table id; otherwise the id
  // kFirstPlatenId + 3 gives index 3.
  if (sel < 0 || sel >= int(s.listRows.size()) || s.listRows[size_t(sel)].id < 0) return current;
  return s.listRows[size_t(sel)].id - kFirstPlatenId;
}

// Fields without a control on the page keep their values in d, so callers must pass a filled
// record. The platen index is an input too, as the fallback when no row with an id is selected.
void WritePageToDevmode(const SettingsPageState& s, PrivateDevmode& d) {
  const int row = InkRow(s);
  d.iPrintMethod = Dtf(s) ? 2 : 0;
  d.bWhiteInkOnly = row == 1;
  d.bColorInkOnly = row == 2 || row == 3;
  d.bBlackInkOnly = row == 3;
  d.bEcoMode = Checked(s, kIdModeEco);
  d.iResolution = d.iResolutionCopy = ResolutionOfRadios(s);
  d.iPlatenIndex = GetSelectedPlatenIndex(s, d.iPlatenIndex);
  d.iInkVolumeDown = img::MirrorInkVolume(Pos(s, kIdInkVolume));
  d.iDoublePrint = Pos(s, kIdDouble);
  d.iHighlight = Pos(s, kIdHighlight);
  d.dwHighlightTag = uint32_t(ui::GetWindowUserData(Item(s, kIdHighlight)));
  d.iMask = Pos(s, kIdMask);
  d.iWhiteEnhance = Pos(s, kIdEnhance);
  d.iWhiteEnhanceNonBleed = Pos(s, kIdNonBleed);
  d.bFastMode = Checked(s, kIdFastMode);
  d.bDivide = Checked(s, kIdTwoLayer);
  d.iDivideSpan = Pos(s, kIdDivideSpan);
  d.bPause = Checked(s, kIdPause);
  d.iPauseSpan = Pos(s, kIdPauseSpan);
  d.bMaterialBlack = Checked(s, kIdBlackBackground);
  d.bMultiple = Checked(s, kIdMultiple);
  d.bMultipleChecked = int32_t(ui::GetWindowUserData(Item(s, kIdMultiple)));
  CopyAdvancedToDevmode(s, d);
}

// Applies the page to the sheet's devmode, which must exist, unlike in PageToJobSettings. The
// estimates are computed from the record just written, so they match the stored settings.
intptr_t PageToDevmode(SettingsPageState& s) {
  PrivateDevmode& d = *s.devmode;
  WritePageToDevmode(s, d);
  const img::JobSettings j = JobSettingsOfDevmode(d, kFirstPlatenId + d.iPlatenIndex);
  d.iWhitenessEstimate = img::CalcWhiteness(j);
  d.iPassCountEstimate = img::CalcPassCount(j);
  d.dwPageApplied = 1;
  return unidrv::kCpsuiCbActionItemsApplied;
}

// Changes the controls and s.advanced; the devmode gets only its debug block cleared, and the
// other defaults reach it when the page is applied.
void ResetPageToDefaults(SettingsPageState& s) {
  Check(s, kIdDtg, true);
  Check(s, kIdDtf, false);
  // Set by hand because the buttons are changed here without OnPrintMethodChanged; a stale 1 would
  // make the next click on DTF look like no change.
  ui::SetWindowUserData(Item(s, kIdMethodLabel), 0);
  Select(s, kIdInkList, 0);
  Check(s, kIdModeNormal, true);
  Check(s, kIdModeEco, false);
  for (int id : {kIdFastMode, kIdTwoLayer, kIdPause, kIdBlackBackground, kIdMultiple}) Check(s, id, false);
  ui::SetWindowUserData(Item(s, kIdMultiple), 0);
  AdvancedSettings& a = s.advanced;
  a.bTransColor = a.iTransColorIndex = a.crTransColor = a.bCustomSelected = a.bCustomColor = a.crCustomColor = 0;
  a.iTolerancePlusOne = 31;
  a.iChoke = 2;
  a.iMinWhite = 1;
  a.bBleedReduce = 1;
  a.iSaturation = a.iBrightness = a.iContrast = 5;
  a.iCyanBalance = a.iMagentaBalance = a.iYellowBalance = a.iBlackBalance = a.bUniDirection = 0;
  if (s.devmode) std::memset(&s.devmode->debug, 0, sizeof s.devmode->debug);
  SetPos(s, kIdHighlight, 5);
  SetPos(s, kIdInkVolume, 10);
  SetPos(s, kIdDouble, 1);
  SetPos(s, kIdEnhance, 0);
  SetPos(s, kIdNonBleed, 0);
  SetPos(s, kIdDivideSpan, 20);
  SetPos(s, kIdPauseSpan, 20);
  SetPos(s, kIdMask, 3);
  RefreshAllBoxes(s);
  ApplyPageRules(s);
  // Comes after ApplyPageRules, which restores the full platen list; coming from DTF the list has
  // only two rows before that, and row 2 would not exist.
  Select(s, kIdPlatenList, 2);
  UpdateEstimates(s);
}

// Returns 1 for the messages it handles and 0 for the rest. PageState is null when setup attached
// no state and after the page is destroyed, so the handlers test it first.
intptr_t SettingsPageProc(WindowHandle page, uint32_t message, ui::WParam w, ui::LParam l) {
  switch (message) {
    case ui::kWmInitDialog:
      InitPage(page, l);
      g_hook.page = page;
      if (!g_hook.hook) g_hook.hook = ui::SetMouseHook(HookProc);
      return 1;
    case ui::kWmCommand:
      if (SettingsPageState* s = PageState(page)) OnCommand(*s, ui::LowWord(w), ui::HighWord(w));
      return 1;
    case ui::kWmHScroll:
      if (SettingsPageState* s = PageState(page)) OnSlider(*s, reinterpret_cast<WindowHandle>(l));
      return 1;
    case ui::kWmMouseMove:
      if (SettingsPageState* s = PageState(page))
        OnMouseMove(*s, int16_t(ui::LowWord(uintptr_t(l))), int16_t(ui::HighWord(uintptr_t(l))));
      return 1;
    case ui::kWmDestroy:
      // The hook goes before the state is deleted, so no mouse move is forwarded to a page without
      // its state; clearing the user data afterwards lets a later message find null.
      if (g_hook.hook) ui::UnhookMouseHook(g_hook.hook);
      g_hook = {};
      delete PageState(page);
      ui::SetWindowUserData(page, 0);
      return 1;
    default: return 0;
  }
}

}  // namespace qv::driver
