// The older generation's rules (QVR2): one print method, two resolutions, a
// machine-mode list, track bars shared by two settings whose meaning follows
// the ink, and the user's remembered choices kept in the top byte of
// uiReserved1 from one dialog to the next.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "modelapi/text.h"
#include "options_dialog_frame.h"

namespace qv::modelapi::dialog::frame {
namespace {

enum : uint16_t {
  kMachineList = 1006,
  kResolution1200 = 1014,
  kResolution600 = 1015,
  kSettingsLabel = 1016,
  kBarLabel = 1017,
  kHighlightTick11 = 1023,
  kHighlightTick13 = 1024,
  kHighlightBar = 1037,
  kVolumeBar = 1038,
  kBarValue = 1039,
  kMaskLabel = 1040,
  kMaskBar = 1046,
  kMaskValue = 1047,
  kDoubleBar = 1101,
  kTimeValue = 1049,
  kWhitenessValue = 1051,
  kPauseLabel = 1052,
  kBlack = 1053,
  kTwoLayerLabel = 1054,
  kMultiple = 1055,
  kTwoLayerBar = 1183,
  kTwoLayerValue = 1184,
  kPauseBar = 1185,
  kPauseValue = 1186,
};

// The memory byte: bits 24.. of uiReserved1.
constexpr uint32_t kMemMultiple = 1u << 24;
constexpr uint32_t kMem600 = 1u << 25;
constexpr int kMemHighlightShift = 26;  // 4 bits: remembered highlight - 9
constexpr uint32_t kMemNoLargePlaten = 1u << 31;
constexpr uint32_t kMemMask = 0xFF000000u;
constexpr char16_t kMachineName[] = u"QVR-268";

bool g_noLargePlaten = false;  // the open dialog's platen list has no "16x21" (guarded by the slot)

int Remembered(WindowHandle dlg, int id) { return int(pf::GetWindowUserData(Item(dlg, id))); }
void Remember(WindowHandle dlg, int id, int v) { pf::SetWindowUserData(Item(dlg, id), intptr_t(v)); }

void SetText(WindowHandle dlg, int id, uint16_t string) {
  text::SetLangWindowText(g_state.d->resourceModule, Item(dlg, id), string, g_state.language);
}

void FillPlatenList(WindowHandle dlg) {
  WindowHandle list = Item(dlg, kPlaten);
  pf::SendMessage(list, pf::kCbResetContent);
  for (size_t i = g_noLargePlaten ? 1 : 0; i < g_state.t->platens.size(); ++i) {
    const std::u16string text(g_state.t->platens[i].text);
    pf::SendMessage(list, pf::kCbAddString, 0, pf::LParam(text.c_str()));
  }
}

void Refresh(WindowHandle dlg, int trigger);

// Print time: the passes without colour multiple pass decide whether it is
// forced on (8 passes, neither two-layer white nor the pause); then the
// passes of the settings shown, as a quarter.
void ShowPrintTime(WindowHandle dlg, int trigger, int ink) {
  if (trigger == kMultiple) Remember(dlg, kMultiple, Checked(dlg, kMultiple) ? 1 : 0);
  const uint8_t machine = uint8_t(std::max(0, Selection(dlg, kMachineList) + 1));
  const uint8_t resolution = Checked(dlg, kResolution1200) ? 1 : 0;
  const uint8_t highlight = uint8_t(std::max(0, Pos(dlg, kHighlightBar)));
  const bool twoLayer = Checked(dlg, kTwoLayer), pause = Checked(dlg, kPause);
  const auto passes = g_state.t->passCount;
  const bool special = RecordBit(kSpecialRecordBit);  // the passes of the record's own rules
  if (passes(machine, resolution, uint8_t(ink), highlight, false, false, false, special) == 8 && !twoLayer && !pause) {
    Check(dlg, kMultiple, true);
    Enable(dlg, kMultiple, false);
  } else {
    Enable(dlg, kMultiple, true);
    Check(dlg, kMultiple, Remembered(dlg, kMultiple) != 0);
  }
  const int32_t p =
      passes(machine, resolution, uint8_t(ink), highlight, Checked(dlg, kMultiple), twoLayer, pause, special);
  pf::SetWindowText(Item(dlg, kTimeValue), PrintTimeText(25 * p));  // hundredths of p / 4
}

void Refresh(WindowHandle dlg, int trigger) {
  const auto on = [&](std::initializer_list<int> triggers) {
    return trigger == kAll || std::find(triggers.begin(), triggers.end(), trigger) != triggers.end();
  };
  const int ink = Ink(dlg);
  const bool white = HasWhite(ink);
  // 1. A resolution click is remembered; only the print time follows.
  if (trigger == kResolutionLabel) {
    Remember(dlg, kResolution1200, Checked(dlg, kResolution1200) ? 1 : 0);
    ShowPrintTime(dlg, trigger, ink);
    return;
  }
  // 2. The ink: shown controls, resolution, the shared bars and their labels.
  if (on({kInk})) {
    ShowVisibilityRows(dlg, ink, 0, false);
    const bool high = white || Remembered(dlg, kResolution1200) != 0;
    Check(dlg, kResolution1200, high);
    Check(dlg, kResolution600, !high);
    Enable(dlg, kResolution600, !white);
    if (trigger == kInk) {
      Refresh(dlg, white ? kHighlightBar : kVolumeBar);
      Refresh(dlg, white ? kMaskBar : kDoubleBar);
    }
    SetText(dlg, kSettingsLabel, white ? 1215 : 1216);
    SetText(dlg, kBarLabel, white ? 1217 : 1218);
    SetText(dlg, kMaskLabel, white ? 1219 : 1222);
  }
  if (trigger != kInk) {
    // 3. Two-layer white.
    if (on({kTwoLayer})) {
      const bool twoLayer = Checked(dlg, kTwoLayer);
      for (int id : {int(kTwoLayerLabel), int(kTwoLayerBar), int(kTwoLayerValue)}) Enable(dlg, id, twoLayer);
      // A special record allows highlights up to 13 without two-layer white.
      const bool high = twoLayer || RecordBit(kSpecialRecordBit);
      for (int id : {int(kHighlightTick11), int(kHighlightTick13)}) Enable(dlg, id, high);
      EnableRange(dlg, 1194, 1200, twoLayer);
    }
    // 4. White/colour pause.
    if (on({kPause})) {
      const bool pause = Checked(dlg, kPause);
      for (int id : {kPauseLabel, kPauseBar, kPauseValue}) Enable(dlg, id, pause);
      EnableRange(dlg, 1187, 1193, pause);
    }
    // 5. Background black; its own click sets the mask to 3 and ends here.
    if (on({kBlack}) && ApplyBackgroundBlack(dlg, trigger, kBlack, true, kMaskBar, kMaskValue)) return;
  }
  // 6. Minimum-whiteness range; the ink and the radios end here.
  if (on({kInk, kMinWhiteLabel})) {
    ApplyMinWhiteRange(dlg, trigger, ink);
    if (trigger == kInk || trigger == kMinWhiteLabel) {
      ShowNumber(dlg, kMinWhiteValue, Pos(dlg, kMinWhiteBar));
      return;
    }
  }
  // 7. Transparent colour.
  if (on({kTransparent})) ApplyTransparentColour(dlg);
  // 8. Highlight: at most 9 without two-layer white; the remembered one.
  if ((trigger == kAll && white) || trigger == kHighlightBar || trigger == kTwoLayer) {
    const bool twoLayer = Checked(dlg, kTwoLayer);
    if (Pos(dlg, kHighlightBar) > 9 && !twoLayer && !RecordBit(kSpecialRecordBit)) SetPos(dlg, kHighlightBar, 9);
    if (trigger == kTwoLayer && twoLayer) SetPos(dlg, kHighlightBar, Remembered(dlg, kHighlightBar));
    if (trigger == kHighlightBar) Remember(dlg, kHighlightBar, Pos(dlg, kHighlightBar));
    ShowNumber(dlg, kBarValue, Pos(dlg, kHighlightBar));
  }
  // 9. Value boxes: the shared ones by the ink, the others for their bars.
  if (trigger == kAll) {
    ShowNumber(dlg, kBarValue, Pos(dlg, white ? kHighlightBar : kVolumeBar));
    ShowNumber(dlg, kMaskValue, Pos(dlg, white ? kMaskBar : kDoubleBar));
  }
  if (trigger == kVolumeBar) ShowNumber(dlg, kBarValue, Pos(dlg, kVolumeBar));
  if (trigger == kMaskBar || trigger == kDoubleBar) ShowNumber(dlg, kMaskValue, Pos(dlg, trigger));
  ShowValueBoxes(dlg, trigger, kHighlightBar, -1);
  // 10. Whiteness at the highlight.
  if (on({kHighlightBar, kTwoLayer})) {
    const int32_t w = g_state.t->whiteness(uint8_t(std::max(0, Pos(dlg, kHighlightBar))));
    pf::SetWindowText(Item(dlg, kWhitenessValue), Ascii((std::to_string(w) + "%").c_str()));
  }
  // 11. Print time; 12. other triggers end after their value box.
  if (on({kMachineList, kHighlightBar, kVolumeBar, kMultiple, kPause, kTwoLayer})) ShowPrintTime(dlg, trigger, ink);
}

}  // namespace

void InitByMemory(WindowHandle dlg) {
  g_noLargePlaten = (Get(g_state.record, "uiReserved1") & kMemNoLargePlaten) != 0;
  WindowHandle machines = Item(dlg, kMachineList);
  pf::SendMessage(machines, pf::kCbResetContent);
  pf::SendMessage(machines, pf::kCbAddString, 0, pf::LParam(kMachineName));
  // The 600 dpi choice is offered only in the custom mode's bit value 1.
  Show(dlg, kResolution600, (g_state.module->GetCustom() & img::kSetupModeLowResolution) != 0);
}

void DefaultByMemory(WindowHandle dlg, uint8_t* r) {
  Set(r, "byMachineMode", std::max(0, Selection(dlg, kMachineList)));
  Set(r, "byTransLayer", Get(g_state.record, "byTransLayer"));
}

void LoadByMemory(WindowHandle dlg, const uint8_t* r) {
  Select(dlg, kMachineList, int(Get(r, "byMachineMode")));
  FillPlatenList(dlg);
  Select(dlg, kPlaten, std::max(0, int(Get(r, "byPlatenSize")) - (g_noLargePlaten ? 1 : 0)));
  const bool eco = Get(r, "bEcoMode") != 0;
  Check(dlg, kEcoOff, !eco);
  Check(dlg, kEcoOn, eco);
  const uint32_t memory = uint32_t(Get(r, "uiReserved1"));
  Remember(dlg, kResolution1200, (memory & kMem600) ? 0 : 1);
  Remember(dlg, kMultiple, (memory & kMemMultiple) ? 1 : 0);
  const int above = int((memory >> kMemHighlightShift) & 0xF);
  Remember(dlg, kHighlightBar, above ? 9 + above : int(Get(r, "byHighlight")));
}

void StoreByMemory(WindowHandle dlg, uint8_t* r) {
  Set(r, "byMachineMode", std::max(0, Selection(dlg, kMachineList)));
  Set(r, "byPlatenSize", std::max(0, Selection(dlg, kPlaten)) + (g_noLargePlaten ? 1 : 0));
  const int highlight = Remembered(dlg, kHighlightBar);
  uint32_t memory = 0;
  if (Remembered(dlg, kMultiple)) memory |= kMemMultiple;
  if (!Remembered(dlg, kResolution1200)) memory |= kMem600;
  if (highlight > 9) memory |= uint32_t(std::min(highlight - 9, 15)) << kMemHighlightShift;
  if (g_noLargePlaten) memory |= kMemNoLargePlaten;
  Set(r, "uiReserved1", (uint32_t(Get(r, "uiReserved1")) & ~kMemMask) | memory);
}

void RefreshByMemory(WindowHandle dlg, int trigger) { Refresh(dlg, trigger); }

}  // namespace qv::modelapi::dialog::frame
