// The options dialog of the generation whose dependencies turn on four
// resolutions as well as on the ink and the method (QVR5SP and QVR5): DTG
// and DTF Cut Sheet, a platen-height list, the remembered resolution and
// highlight, and, where the model has them, the extra colours with their
// colour mode, bleeding reduction and two balances. Both models run this one
// procedure over their own tables; a model without the extra colours simply
// has none of their controls.
#include <algorithm>
#include <initializer_list>

#include "modelapi/text.h"
#include "options_dialog_frame.h"

namespace qv::modelapi::dialog::frame {

namespace {

// The generation's control ids.
enum : uint16_t {
  kMethodGroup = 1090,
  kDtg = 1091,
  kCut = 1092,
  kHeightLabel = 1073,
  kHeightList = 1074,
  kExtraColours = 1075,
  kWhiteMode = 1070,
  kBleed = 1080,
  kHq = 1014,
  kFull = 1015,
  k900 = 1016,
  k600 = 1017,
  kVolumeGroup = 1095,
  kVolumeLabel = 1019,
  kVolumeBar = 1039,
  kVolumeValue = 1096,
  kDoubleLabel = 1097,
  kDoubleBar = 1101,
  kDoubleValue = 1098,
  kHighlightBar = 1038,
  kHighlightValue = 1089,
  kMaskBar = 1047,
  kMaskValue = 1048,
  kTimeBox = 1050,
  kWhitenessBox = 1052,
  kTwoLayerLabel = 1056,
  kTwoLayerBar = 1183,
  kTwoLayerValue = 1184,
  kPauseLabel = 1053,
  kPauseBar = 1185,
  kPauseValue = 1186,
  kBlack = 1054,
  kMultiple = 1057,
};

// The platen-height list: "Unspecified", then one entry a letter.
enum : uint16_t { kUnspecifiedString = 1260, kHeightLettersString = 1261 };

// The resolution radios by offset (HQ, 1200 x 1200, 1200 x 900, 1200 x 600).
constexpr int kResolutionRadios[] = {kHq, kFull, k900, k600};
constexpr int kHqOffset = 0;
constexpr int kNoResolution = -1;  // no radio checked

// The highlight's tick labels "3" .. "13" and the maximum each needs to exceed.
constexpr std::pair<int, int> kHighlightTicks[] = {{1021, 2}, {1022, 4}, {1023, 6}, {1024, 8}, {1025, 10}, {1027, 12}};

int CheckedResolution(WindowHandle dlg) {
  for (int i = 0; i < 4; ++i)
    if (Checked(dlg, kResolutionRadios[i])) return i;
  return kNoResolution;
}

void CheckResolution(WindowHandle dlg, int offset) {
  for (int i = 0; i < 4; ++i) Check(dlg, kResolutionRadios[i], i == offset);
}

int RememberedResolution(WindowHandle dlg) { return int(pf::GetWindowUserData(Item(dlg, kFull))); }
int RememberedHighlight(WindowHandle dlg) { return int(pf::GetWindowUserData(Item(dlg, kHighlightBar))); }

bool ExtraColours(WindowHandle dlg) { return g_state.t->extraInks && Checked(dlg, kExtraColours); }

}  // namespace

void InitByResolution(WindowHandle dlg) {
  WindowHandle list = Item(dlg, kHeightList);
  char16_t text[text::kWindowTextCapacity] = {};
  g_state.module->LoadLangString(kUnspecifiedString, text, text::kWindowTextCapacity, g_state.language);
  pf::SendMessage(list, pf::kCbAddString, 0, pf::LParam(text));
  char16_t letters[text::kWindowTextCapacity] = {};
  g_state.module->LoadLangString(kHeightLettersString, letters, text::kWindowTextCapacity, g_state.language);
  for (const char16_t* c = letters; *c; ++c) {
    const char16_t entry[2] = {*c, 0};
    pf::SendMessage(list, pf::kCbAddString, 0, pf::LParam(entry));
  }
}

void LoadByResolution(WindowHandle dlg, const uint8_t* r) {
  const bool cut = Get(r, "byPrintMethod") != 0;
  Check(dlg, kDtg, !cut);
  Check(dlg, kCut, cut);
  const size_t platen = size_t(Get(r, "byPlatenSize"));
  const auto& positions = g_state.t->platenPositions;
  Select(dlg, kPlaten, platen < positions.size() ? positions[platen] : 0);
  // A height the list does not hold selects nothing, and the record keeps it.
  Select(dlg, kHeightList, Get(r, "bPlatenHeight") != 0 ? int(Get(r, "byPlatenHeight")) + 1 : 0);
  const size_t resolution = size_t(Get(r, "byResolution"));
  const auto& offsets = g_state.t->resolutionOffsets;
  const int offset = resolution < offsets.size() ? offsets[resolution] : 1;
  CheckResolution(dlg, offset);
  pf::SetWindowUserData(Item(dlg, kFull), offset);
  pf::SetWindowUserData(Item(dlg, kHighlightBar), intptr_t(Get(r, "byHighlight")));
  const bool eco = Get(r, "bEcoMode") != 0;
  Check(dlg, kEcoOff, !eco);
  Check(dlg, kEcoOn, eco);
}

void StoreByResolution(WindowHandle dlg, uint8_t* r) {
  Set(r, "byPrintMethod", Checked(dlg, kDtg) ? 0 : 2);
  const int height = Selection(dlg, kHeightList);
  if (height >= 0) {
    Set(r, "bPlatenHeight", height > 0 ? 1 : 0);
    Set(r, "byPlatenHeight", height > 0 ? height - 1 : 0);
  }
}

void RefreshByResolution(WindowHandle dlg, int trigger) {
  const auto on = [&](std::initializer_list<int> triggers) {
    return trigger == kAll || std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
  };
  const bool dtf = Checked(dlg, kCut), dtg = !dtf;
  const int method = dtf ? 2 : 0;
  // 1. Print method: platen height, background black and bleeding reduction
  //    on DTG only; DTF takes the normal minimum whiteness and two inks.
  if (on({kMethodGroup})) {
    for (int id : {int(kHeightLabel), int(kHeightList), int(kBlack)}) Enable(dlg, id, dtg);
    if (g_state.t->extraInks) Enable(dlg, kBleed, dtg);
    if (dtf) {
      Check(dlg, kNormal, true);
      Check(dlg, kSpecial, false);
    }
    FitInkList(dlg, dtf);
  }
  // 2. The ink and the extra colours.
  const int ink = Ink(dlg);
  const bool white = HasWhite(ink);
  const bool extra = ExtraColours(dlg);
  // 3. White mode: bleeding reduction only in the normal mode.
  if (g_state.t->extraInks && on({kWhiteMode})) Enable(dlg, kBleed, Checked(dlg, kEcoOff));
  // 4. A resolution click is remembered; the refresh goes on with step 6.
  if (trigger == kResolutionLabel) pf::SetWindowUserData(Item(dlg, kFull), std::max(0, CheckedResolution(dlg)));
  // 5. Visibility and the resolutions the method and ink allow; from here
  //    on the refresh runs as a full one.
  if (on({kInk, kExtraColours, kMethodGroup})) {
    ShowVisibilityRows(dlg, ink, method, extra);
    const int checked = CheckedResolution(dlg);
    if (dtf && (checked == 2 || checked == 3)) CheckResolution(dlg, 1);
    if (!white && checked == kHqOffset) CheckResolution(dlg, 1);
    const int remembered = RememberedResolution(dlg);
    if ((dtg && remembered != kHqOffset) || (white && remembered == kHqOffset)) CheckResolution(dlg, remembered);
    for (int id : {int(kResolutionLabel), int(k900), int(k600)}) Enable(dlg, id, dtg);
    Enable(dlg, kHq, white);
    Enable(dlg, kFull, true);
    trigger = kAll;
  }
  const int resolution = CheckedResolution(dlg);
  const bool full = resolution == 0 || resolution == 1;  // 1200 x 1200 or HQ
  // 6. Colour-ink group.
  if (on({kResolutionLabel, kMinWhiteLabel})) {
    for (int id : {int(kVolumeGroup), int(kVolumeLabel), int(kVolumeBar), int(kVolumeValue)})
      Enable(dlg, id, !white || dtf);
    EnableRange(dlg, 1028, 1037, !white || dtf);
  }
  // 7. Double printing and uni-directional printing.
  if (on({kResolutionLabel, kMethodGroup, kMinWhiteLabel})) {
    for (int id : {kDoubleLabel, kDoubleBar, kDoubleValue}) Enable(dlg, id, full && !white);
    EnableRange(dlg, 1058, 1061, full && !white);
    Enable(dlg, kUniDirection, full);
  }
  // 8. Two-layer white.
  if (on({kResolutionLabel, kMethodGroup, kTwoLayer})) {
    Enable(dlg, kTwoLayer, full && dtg);
    const bool twoLayer = full && dtg && Checked(dlg, kTwoLayer);
    EnableRange(dlg, 1194, 1200, twoLayer);
    for (int id : {kTwoLayerLabel, kTwoLayerBar, kTwoLayerValue}) Enable(dlg, id, twoLayer);
  }
  // 9. White/colour pause.
  if (on({kResolutionLabel, kMethodGroup, kPause})) {
    Enable(dlg, kPause, full && dtg);
    const bool pause = full && dtg && Checked(dlg, kPause);
    EnableRange(dlg, 1187, 1193, pause);
    for (int id : {kPauseLabel, kPauseBar, kPauseValue}) Enable(dlg, id, pause);
  }
  // 10. Background black; its own click sets the mask to 3 and ends here.
  if (on({kBlack}) && ApplyBackgroundBlack(dlg, trigger, kBlack, dtg, kMaskBar, kMaskValue)) return;
  // 11. Minimum-whiteness range.
  if (on({kMethodGroup, kMinWhiteLabel})) ApplyMinWhiteRange(dlg, trigger, ink);
  // 12. Transparent colour.
  if (on({kTransparent})) ApplyTransparentColour(dlg);
  // 13. Highlight limit by method and resolution; the remembered highlight
  //    comes back when the resolution or two-layer white changes.
  if (on({kResolutionLabel, kHighlightBar, kTwoLayer})) {
    int max = 13;
    if (dtg && RecordBit(kSpecialRecordBit)) {
      // A special record keeps the film methods' maxima on DTG.
      constexpr int kSpecialByResolution[] = {13, 13, 11, 7};
      max = resolution < 0 ? 13 : kSpecialByResolution[resolution];
    } else if (dtg) {
      constexpr int kByResolution[] = {5, 9, 3, 1};
      max = resolution < 0 ? 9 : kByResolution[resolution];
      if (resolution == 1 && Checked(dlg, kTwoLayer)) max = 13;
    }
    for (auto [tick, above] : kHighlightTicks) Enable(dlg, tick, max > above);
    if (trigger == kResolutionLabel || trigger == kTwoLayer) SetPos(dlg, kHighlightBar, RememberedHighlight(dlg));
    if (Pos(dlg, kHighlightBar) > max) SetPos(dlg, kHighlightBar, max);
    if (trigger == kHighlightBar) pf::SetWindowUserData(Item(dlg, kHighlightBar), Pos(dlg, kHighlightBar));
    ShowNumber(dlg, kHighlightValue, Pos(dlg, kHighlightBar));
  }
  // 14. Value boxes of their own bars (balances signed).
  ShowValueBoxes(dlg, trigger, kHighlightBar, kMethodGroup);
  // 15. Estimates for the listed triggers. On DTG the normalised resolution
  //     is the checked one, so multiple pass follows the radios there.
  if (!on({kResolutionLabel, kHighlightBar, kVolumeBar, kMultiple, kPause, kTwoLayer, kUniDirection})) return;
  ShowEstimates(dlg, kTimeBox, kWhitenessBox);
  Enable(dlg, kMultiple, dtf || (ink != 1 && full));
}

}  // namespace qv::modelapi::dialog::frame
