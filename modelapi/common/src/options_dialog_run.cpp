// The modal options dialog: its start, commands and the two update passes
// (values, then enabled and shown states), over the model's tables.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "options_dialog_frame.h"
#include "modelapi/text.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/gdi.h"

namespace qv::modelapi::dialog {

namespace frame {
// The dialog procedure receives only a window handle, so every handler finds the module, tables,
// record, colour and brush here. RunOptionsDialog fills it before the dialog opens and resets it
// on return, so its pointers hold only while the dialog runs.
State g_state;  // guarded by g_slot
}  // namespace frame

namespace {

using namespace frame;
namespace gdi = qv::platform;
using pf::LParam;
using pf::WParam;

// Controls of the family's options dialog that the mechanics drive by id
// (beside the ones every dialog has, options_dialog_frame.h).
enum : uint16_t {
  kOk = 1002,
  kCancel = 1003,
  kDefault = 1004,
  kEcoLabel = 1070,
  kMethodLabel = 1073,
  kMethodDtg = 1074,
  kMethodRoll = 1075,
  kMethodCut = 1076,
  kQualityLabel = 1077,
  kQualityNormal = 1078,
  kResolution1 = 1014,
  kResolution4 = 1015,
  kResolutionLow = 1016,
  kVolumeGroup = 1095,
  kVolumeLabel = 1018,
  kVolumeBar = 1038,
  kVolumeValue = 1096,
  kDoubleLabel = 1097,
  kDoubleBar = 1101,
  kDoubleValue = 1098,
  kHighlightBar = 1037,
  kHighlightValue = 1089,
  kHighlightTick11 = 1024,
  kHighlightTick13 = 1025,
  kWhiteEnhanceLabel = 1262,
  kWhiteEnhanceBar = 1263,
  kWhiteEnhanceValue = 1264,
  kNonBleedLabel = 1275,
  kNonBleedBar = 1276,
  kNonBleedValue = 1277,
  kNonBleedTick0 = 1279,
  kFast = 1182,
  kTwoLayerLabel = 1054,
  kTwoLayerBar = 1183,
  kTwoLayerValue = 1184,
  kPauseLabel = 1052,
  kPauseBar = 1185,
  kPauseValue = 1186,
  kBlack = 1053,
  kMultiple = 1055,
  kTimeValue = 1049,
  kWhitenessValue = 1051,
};

// String ids of the texts the mechanics choose.
enum : uint16_t { kTitleString = 1201, kMultipleString = 1225, kMultipleWhiteDtfString = 1283 };

// One dialog at a time: RunOptionsDialog enters without waiting, and a second call made while a
// dialog is open fails.
DialogSlot g_slot;

// The caller bits the estimates of the shown settings keep: a special
// record's whiteness and passes are those of its own rules.
constexpr uint32_t kEstimateBits = kWideChokeBit | kSpecialRecordBit;

// The method of the checked method radio (0 when none is).
int Method(WindowHandle dlg) {
  // The radios table holds several groups keyed by record field, so the key is tested first and
  // the value comes from the table, not from the control id.
  for (const RadioBinding& b : g_state.t->radios)
    if (std::strcmp(b.key, "byPrintMethod") == 0 && Checked(dlg, b.control)) return b.value;
  // 0 is also the DTG method, so a dialog with no method radio checked is treated as DTG
  // throughout.
  return 0;
}

// The film methods' white-layer rules hold on DTF and for a special record on DTG.
bool FilmWhiteRules(int method) { return method != 0 || RecordBit(kSpecialRecordBit); }

// The resolution the dialog returns: the checked radio's, else the record's.
int ShownResolution(WindowHandle dlg) {
  for (const RadioBinding& b : g_state.t->radios)
    if (std::strcmp(b.key, "byResolution") == 0 && Checked(dlg, b.control)) return b.value;
  return int(Get(g_state.record, "byResolution"));
}

// The white-enhance limit of the option check for the shown settings: on DTG
// without the film rules 2 x (base - highlight) with the check's base for the
// resolution (1: 13 with 2 layer white, else 9; 2: 3; 4 and 5: 5; others 1),
// 24 above the base and at most 24. Inks other than colour and white and a
// special record have no limit on DTG; on DTF the limit is below 0 (the bar
// is disabled there).
int EnhanceLimit(WindowHandle dlg, int method) {
  const int highlight = Pos(dlg, kHighlightBar);
  // The highlight bar starts at 1, so this is -2 or lower, below the -1 that even the lowest
  // white-enhance tick asks for in UpdateDialogStates: on DTF all those ticks are off.
  if (method != 0) return -2 * highlight;
  if (RecordBit(kSpecialRecordBit) || Ink(dlg) != 2) return 24;
  int base = 1;
  switch (ShownResolution(dlg)) {
    case 1: base = Checked(dlg, kTwoLayer) ? 13 : 9; break;
    case 2: base = 3; break;
    case 4:
    case 5: base = 5; break;
    default: break;
  }
  // At resolution 2 the base is 3: highlight 1 gives 2 x (3 - 1) = 4, highlight 3 gives 0, and
  // highlight 4 is above the base and gives 24. The largest base, 13, gives exactly 24 at
  // highlight 1.
  return highlight > base ? 24 : std::min(2 * (base - highlight), 24);
}

// The ranges a record's caller bits set: the choke bar 4..14 with the wide
// choke (its tick labels follow), else 0..10.
void ApplyRecordRanges(WindowHandle dlg) {
  // OnInit calls this after the table's ranges, which would otherwise overwrite 4..14, and before
  // the record's values are loaded, so that a choke of 12 finds a range that holds it.
  if (!RecordBit(kWideChokeBit)) return;
  SetRange(dlg, kChokeBar, 4, 14);
  for (int i = 0; i <= 10; ++i) ShowNumber(dlg, kChokeTick0 + i, 4 + i);
}

void FillPlatens(WindowHandle dlg, int method) {
  WindowHandle list = Item(dlg, kPlaten);
  pf::SendMessage(list, pf::kCbResetContent);
  // PlatenAt counts only the entries of the given method, so a list position is the index to pass
  // back to it with that same method; with another method the same index can name another platen.
  for (size_t i = 0, n = PlatenCount(*g_state.t, uint8_t(method)); i < n; ++i) {
    std::u16string text(PlatenAt(*g_state.t, uint8_t(method), i)->text);
    pf::SendMessage(list, pf::kCbAddString, 0, LParam(text.c_str()));
  }
}

// Entries are added in table order and whatever the load returns, so a list position equals the
// index in the inks table. A count of 2 gives the shortened list of the film methods.
void FillInks(WindowHandle dlg, size_t count) {
  WindowHandle list = Item(dlg, kInk);
  pf::SendMessage(list, pf::kCbResetContent);
  for (size_t i = 0; i < count && i < g_state.t->inks.size(); ++i) {
    char16_t text[text::kWindowTextCapacity] = {};
    g_state.module->LoadLangString(g_state.t->inks[i].string, text, text::kWindowTextCapacity, g_state.language);
    pf::SendMessage(list, pf::kCbAddString, 0, LParam(text));
  }
}

// Loads a record into the controls without applying the rules between them, so a caller must
// follow it with Update(dlg, kAll). Method comes first because the platen and ink lists depend on
// it, and their selections can be set only once they are filled.
void SetDialogFromOptions(WindowHandle dlg, const uint8_t* r) {
  pf::SetWindowText(Item(dlg, kCopiesEdit), Ascii(std::to_string(Get(r, "uiCopies")).c_str()));
  for (const RadioBinding& b : g_state.t->radios) Check(dlg, b.control, Get(r, b.key) == b.value);
  const int method = int(Get(r, "byPrintMethod"));
  // The lists follow the method the record names.
  FillPlatens(dlg, method);
  FillInks(dlg, method == 0 ? g_state.t->inks.size() : 2);
  // Both callers put their own value here afterwards, so that the update that follows can tell
  // whether the method really changed.
  g_state.lastMethod = method;
  Select(dlg, kPlaten, int(PlatenPosition(*g_state.t, uint8_t(method), uint8_t(Get(r, "byPlatenSize")))));
  // An ink the table does not have selects the first entry. So does one beyond a shortened list:
  // the third ink is position 2, which a film list of 2 entries cannot show.
  int inkPos = 0;
  for (size_t i = 0; i < g_state.t->inks.size(); ++i)
    if (g_state.t->inks[i].ink == Get(r, "byInk")) inkPos = int(i);
  Select(dlg, kInk, inkPos < Count(dlg, kInk) ? inkPos : 0);
  for (const CheckBinding& b : g_state.t->checks) Check(dlg, b.control, Get(r, b.key) != 0);
  const int64_t layer = Get(r, "byTransLayer");
  // The three-state box carries the whole value through the dialog: 0 unchecked, 1 checked,
  // anything else indeterminate, which ReadOptionsFromDialog turns back into 2.
  pf::CheckDlgButton(dlg, kTransLayer,
                     layer == 0   ? pf::kBstUnchecked
                     : layer == 1 ? pf::kBstChecked
                                  : pf::kBstIndeterminate);
  // The normal range ends at 2, so a larger value can only be shown with kSpecial. A record with 4
  // checks kSpecial and needs the range up to 6 before the track loop sets the position.
  const bool special = Get(r, "byMinWhite") > 2;
  Check(dlg, kSpecial, special);
  Check(dlg, kNormal, !special);
  if (special) SetRange(dlg, kMinWhiteBar, 0, 6);  // room for the record's value before the update
  for (const TrackBinding& b : g_state.t->tracks) SetPos(dlg, b.bar, int(Get(r, b.key)));
  g_state.colour = gdi::ColorRef(Get(r, "colorTrans"));
  // The dialog owns the brush. The old one is deleted before its handle is overwritten, or each
  // load would leak a GDI object.
  if (g_state.brush) gdi::DeleteObject(g_state.brush);
  g_state.brush = gdi::CreateSolidBrush(g_state.colour);
  pf::InvalidateRect(Item(dlg, kSwatch), nullptr, true);
  if (g_state.t->refresh == RefreshRules::kRememberedResolution) {
    // 1014 is byResolution 4 (HQ), 1015 every other value; the choice is
    // remembered in 1015's user data (0 HQ, 1 normal).
    const bool hq = Get(r, "byResolution") == 4;
    Check(dlg, kResolution1, hq);
    Check(dlg, kResolution4, !hq);
    pf::SetWindowUserData(Item(dlg, kResolution4), hq ? 0 : 1);
    const bool eco = Get(r, "bEcoMode") != 0;
    Check(dlg, kEcoOff, !eco);
    Check(dlg, kEcoOn, eco);
  } else if (g_state.t->refresh == RefreshRules::kByResolution) {
    LoadByResolution(dlg, r);
  } else if (g_state.t->refresh == RefreshRules::kMemoryByte) {
    LoadByMemory(dlg, r);
  }
}

// Writes only the fields bound to controls; the others in r keep what they had. On OK r is the
// working copy of the caller's record, so unbound fields come back unchanged, while the estimates
// pass a zero-filled record.
void ReadOptionsFromDialog(WindowHandle dlg, uint8_t* r) {
  int64_t copies = 0;
  for (char16_t c : pf::GetWindowText(Item(dlg, kCopiesEdit))) copies = copies * 10 + (c - u'0');  // checked digits
  Set(r, "uiCopies", copies);
  // A group with no radio checked writes nothing, and r keeps its value for that field.
  for (const RadioBinding& b : g_state.t->radios)
    if (Checked(dlg, b.control)) Set(r, b.key, b.value);
  const int method = Method(dlg);
  // A list without a selection reports a negative position, which is read as the first entry.
  const PlatenEntry* platen = PlatenAt(*g_state.t, uint8_t(method), size_t(std::max(0, Selection(dlg, kPlaten))));
  Set(r, "byPlatenSize", platen ? platen->platenSize : 0);
  const int ink = Ink(dlg);
  Set(r, "byInk", ink);
  for (const CheckBinding& b : g_state.t->checks) Set(r, b.key, Checked(dlg, b.control) ? 1 : 0);
  // Runs after the checks loop so that it has the last word: an ink without white never returns a
  // transparent colour, even with the box still checked.
  if (!HasWhite(ink)) Set(r, "bTransColor", 0);
  for (const TrackBinding& b : g_state.t->tracks) Set(r, b.key, Pos(dlg, b.bar));
  Set(r, "colorTrans", g_state.colour);
  // The box is hidden: it keeps the caller's transfer-layer value (0, 1 or 2).
  const int layer = pf::IsDlgButtonChecked(dlg, kTransLayer);
  Set(r, "byTransLayer", layer == pf::kBstIndeterminate ? 2 : layer);
  // Overrides what the radio loop wrote. A record that came in with 2 was shown on 1015 and
  // returns 1. The refresh also checks 1015 for every method but cut, so those return 1 as well.
  if (g_state.t->refresh == RefreshRules::kRememberedResolution)
    Set(r, "byResolution", Checked(dlg, kResolution4) ? 1 : 4);
  else if (g_state.t->refresh == RefreshRules::kByResolution)
    StoreByResolution(dlg, r);
  else if (g_state.t->refresh == RefreshRules::kMemoryByte)
    StoreByMemory(dlg, r);
}

std::u16string Format(const char16_t* format, int v) {
  char f[64], out[96];
  size_t i = 0;
  // The text is narrowed for snprintf: a character outside ASCII becomes '?', and at most 63 are
  // kept to leave room for the closing zero.
  for (; format[i] && i + 1 < sizeof f; ++i) f[i] = format[i] < 0x80 ? char(format[i]) : '?';
  f[i] = 0;
  // Only the number conversions of a format reach snprintf; others show as they are.
  if (std::strstr(f, "%s") || std::strstr(f, "%n")) return std::u16string(format);
  std::snprintf(out, sizeof out, f, v);
  return Ascii(out);
}

// First pass of the two-pass update. Each step uses what the earlier ones settled: lists,
// whiteness range, method resets, highlight range, enhance limit, and only then the texts and
// estimates, so these show corrected positions. UpdateDialogStates relies on the range and
// positions left here.
void UpdateDialogValues(WindowHandle dlg, int trigger) {
  const int method = Method(dlg);
  const bool dtf = method != 0;
  bool methodChanged = false;
  // 1. The lists follow a method change.
  if (trigger == kAll || trigger == kMethodLabel) {
    // A full refresh with the method unchanged must not count as a change, or step 3 would
    // overwrite the settings just loaded from a record.
    methodChanged = method != g_state.lastMethod;
    if (methodChanged) {
      const bool wasDtg = g_state.lastMethod == 0;
      g_state.lastMethod = method;
      if (dtf && wasDtg) {
        // Keep the first two inks; the DTF platens are "16x21" and "14x16.5".
        WindowHandle inks = Item(dlg, kInk);
        // The selection moves off the entries about to go, since deleting the selected entry would
        // leave the list with no selection and no ink to read.
        if (Selection(dlg, kInk) > 1) Select(dlg, kInk, 0);
        while (Count(dlg, kInk) > 2) pf::SendMessage(inks, pf::kCbDeleteString, WParam(Count(dlg, kInk) - 1));
        const int was = Selection(dlg, kPlaten);
        WindowHandle list = Item(dlg, kPlaten);
        // Going from the end keeps the table index i equal to the list position of the entries
        // still to be removed from a full list; going forward, each deletion would shift the ones
        // after it.
        for (int i = int(g_state.t->platens.size()) - 1; i >= 0; --i)
          if (!g_state.t->platens[size_t(i)].onDtf) pf::SendMessage(list, pf::kCbDeleteString, WParam(i));
        // The first platen stays first; any other becomes the second of the two left.
        Select(dlg, kPlaten, was == 0 ? 0 : 1);
      } else if (!dtf) {
        // Put the DTG-only entries back in their places.
        WindowHandle inks = Item(dlg, kInk);
        // Starts at the present count, so only missing inks are appended: a list of 2 continues
        // with table index 2, and a full list gets nothing.
        for (size_t i = size_t(Count(dlg, kInk)); i < g_state.t->inks.size(); ++i) {
          char16_t text[text::kWindowTextCapacity] = {};
          g_state.module->LoadLangString(g_state.t->inks[i].string, text, text::kWindowTextCapacity, g_state.language);
          pf::SendMessage(inks, pf::kCbAddString, 0, LParam(text));
        }
        WindowHandle list = Item(dlg, kPlaten);
        const int was = Selection(dlg, kPlaten);
        // Looked up before the inserts, while the position still counts film platens. Afterwards
        // the same platen is found again by its size among the DTG entries.
        const PlatenEntry* selected = PlatenAt(*g_state.t, 1, size_t(std::max(0, was)));
        // The list can already be full here: when defaults or the hidden-method rule turn a film
        // method to DTG, SetDialogFromOptions has filled it while lastMethod still names the film
        // method. Inserting then would double the entries.
        if (Count(dlg, kPlaten) < int(g_state.t->platens.size())) {
          for (size_t i = 0; i < g_state.t->platens.size(); ++i) {
            const PlatenEntry& e = g_state.t->platens[i];
            if (e.onDtf) continue;
            std::u16string text(e.text);
            pf::SendMessage(list, pf::kCbInsertString, WParam(i), LParam(text.c_str()));
          }
          if (selected) Select(dlg, kPlaten, int(PlatenPosition(*g_state.t, 0, selected->platenSize)));
        }
      }
    }
  }
  // 2. Minimum whiteness range and its tick labels.
  if (trigger == kAll || trigger == kInk || trigger == kMethodLabel || trigger == kMinWhiteLabel) {
    const bool setupBit = (g_state.module->GetCustom() & img::kSetupModeMinWhiteZero) != 0;
    const bool film = FilmWhiteRules(method);
    // The resulting ranges are 0..2 with the film rules, 1..2 on DTG with kNormal and 1..6 with
    // kSpecial; the setup bit lowers the 1 to 0.
    const int lo = (film || setupBit) ? 0 : 1;
    const int hi = film ? 2 : (Checked(dlg, kSpecial) ? 6 : 2);
    SetRange(dlg, kMinWhiteBar, lo, hi);
    // The labels of 0 and 6 mark the two ends of the scale. Label 0 is moved only when lo is 0 and
    // label 6 only when hi is 6, each to its own place, so the ends stay put however often this
    // runs.
    const pf::Rect first = pf::GetWindowRect(Item(dlg, kMinWhiteTick0));
    const pf::Rect last = pf::GetWindowRect(Item(dlg, kMinWhiteTick6));
    const int span = hi - lo;
    const bool colourWhite = Selection(dlg, kInk) == 0;
    for (int v = 0; v <= 6; ++v) {
      WindowHandle tick = Item(dlg, kMinWhiteTick0 + v);
      const bool inRange = v >= lo && v <= hi;
      if (inRange && span > 0 && tick) {
        pf::Rect r = pf::GetWindowRect(tick);
        // With the ends at x 100 and 340, the range 1..6 puts label 3 at 100 + 240 x 2 / 5 = 196,
        // and the range 1..2 puts label 1 at 100 and label 2 at 340.
        const int x = first.left + (last.left - first.left) * (v - lo) / span;
        const pf::Point origin = pf::ScreenToClient(dlg, pf::Point{x, r.top});
        pf::MoveWindow(tick, pf::Rect{origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height()});
      }
      pf::ShowWindow(tick, inRange && colourWhite);
    }
  }
  // 3. A method change resets what the method cannot use.
  if (methodChanged) {
    if (method == 1) Select(dlg, kPlaten, 0);
    // UpdateDialogStates enables the resolution radios only for method 2, so for the others the
    // choice is settled here, where the user can no longer make it.
    if (method != 2) {
      for (int id : {kResolution1, kResolution4}) Check(dlg, id, false);
      Check(dlg, kResolutionLow, true);
    }
    // Clearing kSpecial after step 2 does not upset the whiteness range, because the film rules
    // already hold it at 0..2 whichever radio is checked.
    if (dtf) {
      for (int id : {int(kFast), int(kTwoLayer), int(kPause), int(kBlack)}) Check(dlg, id, false);
      Check(dlg, kNormal, true);
      Check(dlg, kSpecial, false);
      for (int bar : {kDoubleBar, kWhiteEnhanceBar, kNonBleedBar}) SetPos(dlg, bar, 0);
      SetPos(dlg, kChokeBar, 3);
      if (Pos(dlg, kMinWhiteBar) > 2) SetPos(dlg, kMinWhiteBar, 2);
    } else {
      SetPos(dlg, kChokeBar, 2);
    }
  }
  // 4. Highlight maximum: 13 with the film rules (DTF, a special record) or
  //    2 layer white, else 9.
  const int highlightMax = (FilmWhiteRules(method) || Checked(dlg, kTwoLayer)) ? 13 : 9;
  // Must come before step 5: the enhance limit is computed from the highlight position, which has
  // to lie in its new range by then.
  SetRange(dlg, kHighlightBar, 1, highlightMax);
  // 5. White enhance limit.
  const int limit = EnhanceLimit(dlg, method);
  // Colour and white ink at resolution 1 without 2 layer white and with highlight 7 has the limit
  // 2 x (9 - 7) = 4, so an enhance of 8 drops to 4.
  if (!dtf && Pos(dlg, kWhiteEnhanceBar) > limit) SetPos(dlg, kWhiteEnhanceBar, std::max(0, limit));
  const int enhance = Pos(dlg, kWhiteEnhanceBar);
  // Non-bleed may not exceed the enhance value, nor 3: enhance 2 brings a non-bleed of 3 down to
  // 2, enhance 4 leaves it. It uses the enhance position read after the limit was applied.
  if (!dtf && Pos(dlg, kNonBleedBar) > std::min(enhance, 3)) SetPos(dlg, kNonBleedBar, std::min(enhance, 3));
  // 6. Value texts.
  for (const TrackBinding& b : g_state.t->tracks)
    if (b.value) pf::SetWindowText(Item(dlg, b.value), Ascii(std::to_string(Pos(dlg, b.bar)).c_str()));
  // Written after the loop so that the half-step text stands even where the table also binds this
  // box to a bar.
  pf::SetWindowText(Item(dlg, kWhiteEnhanceValue), HalfStepText(enhance));
  // 7. Estimates of the shown settings.
  std::vector<uint8_t> r(g_state.d->optionsSize, 0);
  for (const RadioBinding& b : g_state.t->radios)
    if (Checked(dlg, b.control)) Set(r.data(), b.key, b.value);
  const PlatenEntry* platen = PlatenAt(*g_state.t, uint8_t(method), size_t(std::max(0, Selection(dlg, kPlaten))));
  Set(r.data(), "byPlatenSize", platen ? platen->platenSize : 0);
  Set(r.data(), "byInk", Ink(dlg));
  for (const CheckBinding& b : g_state.t->checks) Set(r.data(), b.key, Checked(dlg, b.control) ? 1 : 0);
  for (const TrackBinding& b : g_state.t->tracks) Set(r.data(), b.key, Pos(dlg, b.bar));
  // The estimates are for one copy, whatever the edit box holds, so a number still being typed has
  // no effect on them.
  Set(r.data(), "uiCopies", 1);
  Set(r.data(), "uiReserved1", Get(g_state.record, "uiReserved1") & kEstimateBits);
  int32_t time = 0, whiteness = 0;
  g_state.d->estimate(r.data(), &time, &whiteness);
  char16_t format[text::kWindowTextCapacity] = {};
  // A load result of 0 means success; on any other the box keeps its previous text.
  if (g_state.module->LoadLangString(g_state.t->whitenessFormat, format, text::kWindowTextCapacity, g_state.language) ==
      0)
    pf::SetWindowText(Item(dlg, kWhitenessValue), Format(format, whiteness));
  pf::SetWindowText(Item(dlg, kTimeValue), PrintTimeText(time));
}

// Second pass: enables and shows controls from what UpdateDialogValues left behind. Run first, it
// would judge the highlight ticks by the old range and the non-bleed controls by the old enhance
// position.
void UpdateDialogStates(WindowHandle dlg, int trigger) {
  const int method = Method(dlg);
  const bool dtg = method == 0, dtf = !dtg;
  const int ink = Ink(dlg);
  // 1. Texts and visibility.
  if (trigger == kAll || trigger == kInk || trigger == kMethodLabel) {
    text::SetLangWindowText(g_state.d->resourceModule, Item(dlg, kMultiple),
                            dtf && ink == 1 ? kMultipleWhiteDtfString : kMultipleString, g_state.language);
    for (WindowHandle c : pf::GetChildren(dlg)) {
      const int id = pf::GetDlgCtrlID(c);
      // Whiteness labels are only ever hidden here. Without the continue, a visibility row
      // covering them would show labels outside the current range again.
      if (id == kMinWhiteTick0 || (id > kMinWhiteTick0 && id <= kMinWhiteTick6)) {
        if (!ControlVisible(*g_state.t, uint16_t(id), uint8_t(ink), uint8_t(method))) pf::ShowWindow(c, false);
        continue;  // shown by the range step
      }
      for (const VisibilityGroup& g : g_state.t->visibility)
        for (const IdRange& r : g.controls)
          if (id >= r.first && id <= r.last)
            pf::ShowWindow(c, ControlVisible(*g_state.t, uint16_t(id), uint8_t(ink), uint8_t(method)));
    }
  }
  if (trigger == kAll || trigger == kMethodLabel) {
    EnableRange(dlg, kResolutionLabel, kResolutionLow, method == 2);
    Enable(dlg, kPlaten, method != 1);
    Enable(dlg, kBlack, method != 2);
    Enable(dlg, kFast, dtg);
  }
  // 2. Ink volume and double print.
  const bool noWhite = !HasWhite(ink);
  for (int id : {kVolumeGroup, kVolumeLabel, kVolumeBar, kVolumeValue}) Enable(dlg, id, noWhite || dtf);
  EnableRange(dlg, 1027, 1036, noWhite || dtf);
  for (int id : {kDoubleLabel, kDoubleBar, kDoubleValue}) Enable(dlg, id, noWhite);
  EnableRange(dlg, 1056, 1059, noWhite);
  // 3. Pause and 2 layer white.
  Enable(dlg, kPause, dtg);
  const bool pauseOn = dtg && Checked(dlg, kPause);
  EnableRange(dlg, 1187, 1193, pauseOn);
  for (int id : {kPauseLabel, kPauseBar, kPauseValue}) Enable(dlg, id, pauseOn);
  Enable(dlg, kTwoLayer, dtg);
  const bool twoLayerOn = dtg && Checked(dlg, kTwoLayer);
  EnableRange(dlg, 1194, 1200, twoLayerOn);
  for (int id : {kTwoLayerLabel, kTwoLayerBar, kTwoLayerValue}) Enable(dlg, id, twoLayerOn);
  // 4. Minimum whiteness.
  const bool black = dtg && Checked(dlg, kBlack);
  for (int id : {kMinWhiteLabel, kMinWhiteBar, kMinWhiteValue}) Enable(dlg, id, !black);
  EnableRange(dlg, kMinWhiteTick0, kMinWhiteTick6, !black);
  // With the film rules both choices would give the same 0..2 range, so the pair is disabled.
  for (int id : {kNormal, kSpecial}) Enable(dlg, id, dtg && !black && !FilmWhiteRules(method));
  // 5. Transparent colour.
  EnableRange(dlg, kSwatch, 1113, Checked(dlg, kTransparent));
  // 6. Colour multiple pass.
  Enable(dlg, kMultiple, method == 2 || (dtg && ink != 1));
  // 7. Highlight ticks.
  const int highlightMax = RangeMax(dlg, kHighlightBar);
  Enable(dlg, kHighlightTick11, highlightMax >= 11);
  Enable(dlg, kHighlightTick13, highlightMax >= 13);
  // 8. White enhance ticks.
  const int limit = EnhanceLimit(dlg, method);
  // DTG limits are even, so the test amounts to limit >= 22 - 4 * i: ids 1271 down to 1266 need
  // 22, 18, 14, 10, 6 and 2. A limit of 8 enables 1266 and 1267 only; 1268 would pass the >= 7
  // part but is ruled out as 20 - 4 x 3 = 8.
  for (int i = 0; i <= 5; ++i) Enable(dlg, 1271 - i, limit >= 19 - 4 * i && limit != 20 - 4 * i);
  for (int id : {kWhiteEnhanceLabel, kWhiteEnhanceBar, kWhiteEnhanceValue}) Enable(dlg, id, dtg);
  // 9. Non-bleed.
  const int enhance = Pos(dlg, kWhiteEnhanceBar);
  // Matches the cap in the values pass: a non-bleed tick is usable only once the enhance value
  // reaches it, and with enhance 0 the whole group is off.
  for (int id : {int(kNonBleedLabel), int(kNonBleedBar), int(kNonBleedValue), int(kNonBleedTick0), kNonBleedTick0 + 1})
    Enable(dlg, id, dtg && enhance >= 1);
  Enable(dlg, kNonBleedTick0 + 2, dtg && enhance >= 2);
  Enable(dlg, kNonBleedTick0 + 3, dtg && enhance >= 3);
}

// Controls of the dialogs with the remembered cut-sheet resolution.
enum : uint16_t {
  // These ids overlap the first enum: 1024 is the tick of 13 here but the tick of 11 there. Code
  // for this refresh must use the names of this set for the highlight ticks.
  kMaxVolumeLabel = 1017,
  kMaxHighlightTick11 = 1023,
  kMaxHighlightTick13 = 1024,
  kMaskBar = 1046,
  kMaskValue = 1047,
};

// The refresh after a change (trigger: the changed control or group; 0 all),
// step by step, each step only for its triggers.
void RefreshRemembered(WindowHandle dlg, int trigger) {
  // A full refresh passes every such test; any other trigger runs only the steps that list it.
  const auto on = [&](std::initializer_list<int> triggers) {
    return trigger == kAll || std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
  };
  const bool roll = Checked(dlg, kMethodRoll), cut = Checked(dlg, kMethodCut), dtf = roll || cut, dtg = !dtf;
  const int method = Method(dlg);
  // 1. Print method: platen list, background black, the DTF ink list, fast mode.
  if (on({kMethodLabel})) {
    Enable(dlg, kPlaten, !roll);
    if (roll) Select(dlg, kPlaten, 0);
    Enable(dlg, kBlack, !cut);
    if (dtf) {
      Check(dlg, kNormal, true);
      Check(dlg, kSpecial, false);
    }
    FitInkList(dlg, dtf);
    Enable(dlg, kFast, dtg);
  }
  // 2. The ink the list shows.
  const int ink = Ink(dlg);
  const bool white = HasWhite(ink);
  // 3. Visibility, resolution, the colour-ink and double-printing groups.
  if (on({kInk, kMethodLabel})) {
    ShowVisibilityRows(dlg, ink, method, false);
    EnableRange(dlg, kResolutionLabel, kResolution4, cut);
    // The choice comes from the user data, not from the radios: leaving the cut method checks
    // 1015, and the remembered value brings the earlier choice back when cut is selected again.
    const bool hq = cut && pf::GetWindowUserData(Item(dlg, kResolution4)) == 0;
    Check(dlg, kResolution1, hq);
    Check(dlg, kResolution4, !hq);
    for (int id : {int(kVolumeGroup), int(kMaxVolumeLabel), int(kVolumeBar), int(kVolumeValue)})
      Enable(dlg, id, !white || dtf);
    EnableRange(dlg, 1027, 1036, !white || dtf);
    for (int id : {kDoubleLabel, kDoubleBar, kDoubleValue}) Enable(dlg, id, !white);
    EnableRange(dlg, 1056, 1059, !white);
  }
  // 4. A resolution click is remembered; the estimates follow.
  const bool resolution = trigger == kResolutionLabel;
  if (resolution) pf::SetWindowUserData(Item(dlg, kResolution4), Checked(dlg, kResolution1) ? 0 : 1);
  // A resolution click skips steps 5 to 12, as none of them depends on the resolution, and goes
  // straight to the estimates.
  if (!resolution) {
    // 5. Two-layer white.
    if (on({kMethodLabel, kTwoLayer})) {
      Enable(dlg, kTwoLayer, dtg);
      const bool twoLayer = dtg && Checked(dlg, kTwoLayer);
      EnableRange(dlg, 1194, 1200, twoLayer);
      for (int id : {kTwoLayerLabel, kTwoLayerBar, kTwoLayerValue}) Enable(dlg, id, twoLayer);
    }
    // 6. White/colour pause.
    if (on({kMethodLabel, kPause})) {
      Enable(dlg, kPause, dtg);
      const bool pause = dtg && Checked(dlg, kPause);
      EnableRange(dlg, 1187, 1193, pause);
      for (int id : {kPauseLabel, kPauseBar, kPauseValue}) Enable(dlg, id, pause);
    }
    // 7. Background black; its own click sets the mask to 3 and ends here.
    if (on({kBlack, kMethodLabel}) && ApplyBackgroundBlack(dlg, trigger, kBlack, dtg, kMaskBar, kMaskValue)) return;
    // 8. Minimum-whiteness range and its tick labels spread between "0" and "6".
    if (on({kInk, kMethodLabel, kMinWhiteLabel})) ApplyMinWhiteRange(dlg, trigger, ink);
    // 9. Transparent colour.
    if (on({kTransparent})) ApplyTransparentColour(dlg);
    // 10. Highlight limit.
    if (on({kHighlightBar, kMethodLabel, kTwoLayer})) {
      const int max = (dtf || Checked(dlg, kTwoLayer) || RecordBit(kSpecialRecordBit)) ? 13 : 9;
      Enable(dlg, kMaxHighlightTick11, max > 10);
      Enable(dlg, kMaxHighlightTick13, max > 12);
      // The bar's range is not changed in this step, so the position is pulled back instead: 12
      // becomes 9 when 2 layer white is cleared on DTG. Since the bar is itself a trigger,
      // dragging beyond the limit is undone too.
      if (Pos(dlg, kHighlightBar) > max) SetPos(dlg, kHighlightBar, max);
      ShowNumber(dlg, kHighlightValue, Pos(dlg, kHighlightBar));
    }
    // 11. Value boxes of their own bars (balances signed).
    ShowValueBoxes(dlg, trigger, kHighlightBar, kMethodLabel);
    // 12. Only the listed triggers recalculate.
    if (!on({kHighlightBar, kVolumeBar, kMultiple, kInk, kMethodLabel, kQualityLabel, kPause, kTwoLayer, 1177, kFast}))
      return;
  }
  // 13. Estimates of the shown settings on a zero-filled record.
  Enable(dlg, kMultiple, cut || (dtg && ink != 1));
  ShowEstimates(dlg, kTimeValue, kWhitenessValue);
}

// Three of the refresh rules bring their own complete refresh; the rest use the two passes, values
// before states. The trigger is a control id, or a label id standing for its whole group.
void Update(WindowHandle dlg, int trigger) {
  if (g_state.t->refresh == RefreshRules::kRememberedResolution) {
    RefreshRemembered(dlg, trigger);
    return;
  }
  if (g_state.t->refresh == RefreshRules::kByResolution) {
    RefreshByResolution(dlg, trigger);
    return;
  }
  if (g_state.t->refresh == RefreshRules::kMemoryByte) {
    RefreshByMemory(dlg, trigger);
    return;
  }
  UpdateDialogValues(dlg, trigger);
  UpdateDialogStates(dlg, trigger);
}

// The order matters: ranges first, then the record's values, then a full update. A position set
// before its range could be cut to the old one.
void OnInit(WindowHandle dlg) {
  g_state.language = g_state.module->GetUiLanguage();
  text::SetLangWindowText(g_state.d->resourceModule, dlg, kTitleString, g_state.language);
  for (const ControlText& c : g_state.t->texts)
    text::SetLangWindowText(g_state.d->resourceModule, Item(dlg, c.control), c.string, g_state.language);
  // The same 1..999 that CopiesValid accepts; typing in the edit box bypasses the spin control, so
  // OK checks the text again.
  pf::SendMessage(Item(dlg, kCopiesSpin), pf::kUdmSetRange32, 1, 999);
  Show(dlg, kTransLayer, false);
  for (const TrackBinding& b : g_state.t->tracks) SetRange(dlg, b.bar, b.min, b.max);
  ApplyRecordRanges(dlg);
  if (g_state.t->refresh == RefreshRules::kByResolution) InitByResolution(dlg);
  if (g_state.t->refresh == RefreshRules::kMemoryByte) InitByMemory(dlg);
  uint8_t* r = g_state.record;
  // The remembered method is the record's: opening the dialog is no method
  // change, so the record's settings stay as they are. Only the hidden-method
  // rule, which opens a DTF record on DTG, changes the method.
  const int recorded = int(Get(r, "byPrintMethod"));
  // Changes only the working copy, so cancelling drops it. With the method radios hidden the user
  // cannot go back to the recorded film method.
  if (g_state.t->hiddenMethodRule && (Get(r, "uiReserved1") & 0x40000)) {
    Set(r, "byPrintMethod", 0);
    for (int id : {kMethodLabel, kMethodDtg, kMethodRoll, kMethodCut}) Show(dlg, id, false);
  }
  SetDialogFromOptions(dlg, r);
  // With the rule applied to a method 2 record, this holds 2 while the dialog shows 0, so the
  // two-pass update sees a change and runs its resets. Without the rule both values agree and
  // nothing is reset.
  g_state.lastMethod = recorded;
  Update(dlg, kAll);
}

bool CopiesValid(WindowHandle dlg) {
  const std::u16string s = pf::GetWindowText(Item(dlg, kCopiesEdit));
  // At most three characters also keeps the sum below from overflowing. "007" passes as 7; "000"
  // has only digits but fails the final range check.
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  return v >= 1 && v <= 999;
}

void OnOk(WindowHandle dlg) {
  // On a bad number the dialog stays open with nothing written to the record, and the whole text
  // is selected so that typing replaces it.
  if (!CopiesValid(dlg)) {
    g_state.module->ShowLangMessage(g_state.t->copiesMessage, g_state.language, pf::kMbOk);
    WindowHandle edit = Item(dlg, kCopiesEdit);
    pf::SetFocus(edit);
    pf::SendMessage(edit, pf::kEmSetSel, 0, -1);
    return;
  }
  ReadOptionsFromDialog(dlg, g_state.record);
  // The result 1 is what tells RunOptionsDialog to copy the edited record back to the caller.
  pf::EndDialog(dlg, 1);
}

void OnPicker(WindowHandle dlg) {
  pf::ChooseColorRequest request;
  request.owner = dlg;
  request.initial = g_state.colour;
  request.flags = pf::kCcRgbInit | pf::kCcFullOpen;  // the picker keeps the process's 16 custom colours
  gdi::ColorRef chosen = 0;
  // Cancelling the picker leaves colour and brush as they were. Otherwise both change together,
  // since the brush paints the swatch and the colour is what the record receives.
  if (!pf::ChooseColor(request, &chosen)) return;
  g_state.colour = chosen;
  if (g_state.brush) gdi::DeleteObject(g_state.brush);
  g_state.brush = gdi::CreateSolidBrush(chosen);
  pf::InvalidateRect(Item(dlg, kSwatch), nullptr, true);
  pf::RedrawWindow(Item(dlg, kSwatch));
}

void OnCommand(WindowHandle dlg, int id) {
  // A dialog with a command table takes all its triggers from there, apart from the four buttons
  // handled by the switch below. An id without a row does nothing.
  if (!g_state.t->commands.empty() && id != kOk && id != kCancel && id != kDefault && id != kPicker) {
    if (id == kNormal || id == kSpecial) SetPos(dlg, kMinWhiteBar, 1);  // a switch starts again at 1
    // There is no break, so a control with several rows runs one update for each, in table order.
    for (const CommandTrigger& c : g_state.t->commands)
      if (c.control == id) Update(dlg, c.trigger);
    return;
  }
  switch (id) {
    case kOk: OnOk(dlg); return;
    case kCancel: pf::EndDialog(dlg, 0); return;
    case kDefault: {
      // The defaults go into the controls through a scratch record; the working copy changes only
      // on OK, so Cancel still discards them.
      std::vector<uint8_t> r(g_state.d->optionsSize, 0);
      if (g_state.t->defaults.empty()) DefaultOptions(*g_state.d, r.data());
      for (const FieldValue& v : g_state.t->defaults) Set(r.data(), v.key, v.value);
      if (g_state.t->refresh == RefreshRules::kMemoryByte) DefaultByMemory(dlg, r.data());
      // The defaults count as a method change only when they change the method shown.
      const int shown = g_state.lastMethod;
      SetDialogFromOptions(dlg, r.data());
      g_state.lastMethod = shown;
      Update(dlg, kAll);
      return;
    }
    case kPicker: OnPicker(dlg); return;
    // Each radio of a group reports the id of the group's label, the name under which the update
    // steps test for that group.
    case kResolution1:
    case kResolution4:
    case kResolutionLow: Update(dlg, kResolutionLabel); return;
    case kMethodDtg:
    case kMethodRoll:
    case kMethodCut: Update(dlg, kMethodLabel); return;
    case kQualityNormal:
    case kQualityNormal + 1:
    case kQualityNormal + 2: Update(dlg, kQualityLabel); return;
    case kNormal:
    case kSpecial:
      // A switch between the ranges starts again at 1.
      if (g_state.t->refresh != RefreshRules::kQvr800) SetPos(dlg, kMinWhiteBar, 1);
      Update(dlg, kMinWhiteLabel);
      return;
    case kBlack:
    case kMultiple:
    case kTransparent:
    case kPause:
    case kTwoLayer:
    case 1177:
    case kFast: Update(dlg, id); return;
    case kInk: Update(dlg, kInk); return;
    default: return;
  }
}

intptr_t Proc(WindowHandle dlg, uint32_t message, pf::WParam w, pf::LParam l) {
  switch (message) {
    case pf::kWmInitDialog: OnInit(dlg); return 1;
    case pf::kWmCommand: {
      const int id = pf::LowWord(w), code = pf::HighWord(w);
      // The ink list also sends notifications for opening, closing and focus; only a new selection
      // may start a refresh.
      if (id == kInk && code != pf::kCbnSelChange) return 1;
      OnCommand(dlg, id);
      return 1;
    }
    case pf::kWmHScroll: {
      // The message carries the bar's handle, and its id becomes the trigger, so a refresh can
      // limit itself to the moved bar and its value box.
      const int id = pf::GetDlgCtrlID(reinterpret_cast<WindowHandle>(l));
      Update(dlg, id);
      return 1;
    }
    case pf::kWmCtlColorStatic:
      // The chosen colour shows only while the swatch is enabled; a disabled one gets the default
      // background. The brush returned here stays owned by the dialog, so it must live until it is
      // replaced or the window is destroyed.
      if (reinterpret_cast<WindowHandle>(l) == Item(dlg, kSwatch) && pf::IsWindowEnabled(Item(dlg, kSwatch)))
        return intptr_t(g_state.brush);
      return 0;
    case pf::kWmDestroy:
      if (g_state.brush) gdi::DeleteObject(g_state.brush);
      g_state.brush = nullptr;
      return 0;
  }
  return 0;
}

}  // namespace

namespace frame {

bool SpecialCapsMinWhite() { return g_state.t->specialRecordCapsMinWhite && RecordBit(kSpecialRecordBit); }

// Works from the list's length rather than the last method, so it can be called on every refresh:
// a short list is not cut again, and inks are added only when exactly two are left.
void FitInkList(WindowHandle dlg, bool dtf) {
  WindowHandle list = Item(dlg, kInk);
  if (dtf) {
    if (Count(dlg, kInk) > 2) {
      if (Selection(dlg, kInk) > 1) Select(dlg, kInk, 0);
      while (Count(dlg, kInk) > 2) pf::SendMessage(list, pf::kCbDeleteString, WParam(Count(dlg, kInk) - 1));
    }
    return;
  }
  if (Count(dlg, kInk) != 2) return;
  for (size_t i = 2; i < g_state.t->inks.size(); ++i) {
    char16_t text[text::kWindowTextCapacity] = {};
    g_state.module->LoadLangString(g_state.t->inks[i].string, text, text::kWindowTextCapacity, g_state.language);
    pf::SendMessage(list, pf::kCbAddString, 0, LParam(text));
  }
}

// Goes through all ids of the rows. Where a row covers whiteness labels, RefreshRemembered runs
// ApplyMinWhiteRange later for the same triggers, and that decides whether they show.
void ShowVisibilityRows(WindowHandle dlg, int ink, int method, bool extraColours) {
  for (const VisibilityGroup& g : g_state.t->visibility)
    for (const IdRange& r : g.controls)
      for (int id = r.first; id <= r.last; ++id)
        Show(dlg, id, ControlVisible(*g_state.t, uint16_t(id), uint8_t(ink), uint8_t(method), extraColours));
}

// The enabling part runs on every call. The mask is set only for the box's own click, whether that
// checked or cleared it, and the true result tells the caller to stop its refresh there.
bool ApplyBackgroundBlack(WindowHandle dlg, int trigger, int blackBox, bool dtg, int maskBar, int maskValue) {
  const bool black = Checked(dlg, blackBox);
  for (int id : {kMinWhiteLabel, kMinWhiteBar, kMinWhiteValue}) Enable(dlg, id, !black);
  EnableRange(dlg, kMinWhiteTick0, kMinWhiteTick6, !black);
  for (int id : {kNormal, kSpecial}) Enable(dlg, id, !black && dtg && !SpecialCapsMinWhite());
  if (trigger != blackBox) return false;
  SetPos(dlg, maskBar, 3);
  ShowNumber(dlg, maskValue, Pos(dlg, maskBar));
  return true;
}

void ApplyMinWhiteRange(WindowHandle dlg, int trigger, int ink) {
  const int lo = (g_state.module->GetCustom() & img::kSetupModeMinWhiteZero) ? 0 : 1;
  const bool capped = SpecialCapsMinWhite();
  // A capped special record stays at 2 even with kSpecial checked; the two radios are then
  // disabled as they have no effect.
  const int hi = Checked(dlg, kSpecial) && !capped ? 6 : 2;
  if (capped) EnableRange(dlg, kNormal, kSpecial, false);
  SetRange(dlg, kMinWhiteBar, lo, hi);
  const pf::Rect first = pf::GetWindowRect(Item(dlg, kMinWhiteTick0));
  const pf::Rect last = pf::GetWindowRect(Item(dlg, kMinWhiteTick6));
  for (int k = 0; k <= 6; ++k) {
    WindowHandle tick = Item(dlg, kMinWhiteTick0 + k);
    const bool inRange = k >= lo && k <= hi;
    if (inRange && tick) {
      const pf::Rect r = pf::GetWindowRect(tick);
      // hi is 2 or 6 and lo is 0 or 1, so the divisor is at least 1. In the range 0..2 label 1
      // lands halfway between the ends. All labels take the height of label 6.
      const int x = first.left + ((k - lo) * (last.left - first.left)) / (hi - lo);
      const pf::Point origin = pf::ScreenToClient(dlg, pf::Point{x, last.top});
      pf::MoveWindow(tick, pf::Rect{origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height()});
    }
    pf::ShowWindow(tick, inRange && ink == 2);
  }
  if (trigger == kMinWhiteLabel) ShowNumber(dlg, kMinWhiteValue, Pos(dlg, kMinWhiteBar));
}

void ApplyTransparentColour(WindowHandle dlg) { EnableRange(dlg, kSwatch, 1113, Checked(dlg, kTransparent)); }

void ShowValueBoxes(WindowHandle dlg, int trigger, int highlightBar, int methodTrigger) {
  for (const TrackBinding& b : g_state.t->tracks) {
    // The highlight box is left to the caller, which writes it after applying its own limit.
    if (!b.value || b.bar == highlightBar) continue;
    // The whiteness box also follows the method and the range choice, because those can move its
    // bar without the user touching it.
    const bool own = trigger == kAll || trigger == b.bar ||
                     (b.bar == kMinWhiteBar && (trigger == methodTrigger || trigger == kMinWhiteLabel));
    if (own) ShowNumber(dlg, b.value, Pos(dlg, b.bar));
  }
}

// Estimates the settings shown without touching the working copy, and returns the record it built
// so that a caller can go on using those values. Only the reserved bits the estimate needs are
// taken over from the working copy.
std::vector<uint8_t> ShowEstimates(WindowHandle dlg, int timeBox, int whitenessBox) {
  std::vector<uint8_t> r(g_state.d->optionsSize, 0);
  Set(r.data(), "uiReserved1", Get(g_state.record, "uiReserved1") & kEstimateBits);
  ReadOptionsFromDialog(dlg, r.data());
  int32_t time = 0, whiteness = 0;
  g_state.d->estimate(r.data(), &time, &whiteness);
  char16_t format[16] = {};  // the format is at most 16 characters
  if (g_state.module->LoadLangString(g_state.t->whitenessFormat, format, 16, g_state.language) == 0)
    pf::SetWindowText(Item(dlg, whitenessBox), Format(format, whiteness));
  pf::SetWindowText(Item(dlg, timeBox), PrintTimeText(time));
  return r;
}

}  // namespace frame

int32_t RunOptionsDialog(const ModelModule& module, const ModelDescription& d, const OptionsDialogTables& t,
                         uint16_t templateId, WindowHandle owner, uint8_t* record) {
  if (!pf::IsWindow(owner)) return kNotAWindow;
  if (!record) return kDialogFailed;
  // The record must hold optionsSize bytes. The check runs on the copy, so anything it might
  // adjust does not reach the caller; a negative result is returned before a window opens.
  std::vector<uint8_t> copy(record, record + d.optionsSize);
  const int32_t rc = d.checkOptions(copy.data());
  if (rc < 0) return rc;
  if (!g_slot.TryEnter()) return kDialogFailed;
  // The state is cleared before the slot is released. The other way round, another thread could
  // enter and fill the state, only to have it wiped here.
  struct Leave {
    ~Leave() {
      g_state = State{};
      g_slot.Leave();
    }
  } leave;
  g_state.module = &module;
  g_state.d = &d;
  g_state.t = &t;
  // The picker's custom colours start from the model's once per process.
  static std::vector<const OptionsDialogTables*> seeded;  // guarded by the slot
  // Each table seeds the colours on its first use only, known by its address, so later dialogs
  // keep what the user put into the picker. A table without exactly 16 colours is passed over.
  if (t.customColours.size() == 16 && std::find(seeded.begin(), seeded.end(), &t) == seeded.end()) {
    std::array<gdi::ColorRef, 16> colours{};
    std::copy(t.customColours.begin(), t.customColours.end(), colours.begin());
    pf::SetCustomColors(colours);
    seeded.push_back(&t);
  }
  // The dialog edits a copy; the caller's record changes only on OK (and,
  // for the models that say so, by the hidden-method rule at once).
  if (t.methodRuleReachesCaller && (Get(record, "uiReserved1") & 0x40000)) Set(record, "byPrintMethod", 0);
  g_state.record = copy.data();
  const intptr_t end = pf::DialogBox(d.resourceModule, templateId, owner, Proc);
  if (end == 1) {
    std::memcpy(record, copy.data(), d.optionsSize);
    return 1;
  }
  // 0 comes from the Cancel button and counts, like the system's cancel id, as a normal end
  // without changes. Anything else, such as the -1 of a dialog that could not be created, is a
  // failure.
  return end == 0 || end == pf::kIdcCancel ? 0 : kDialogFailed;
}

}  // namespace qv::modelapi::dialog
