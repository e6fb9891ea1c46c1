// The running options dialog's state and the small control helpers the
// refresh rules share (one dialog per process: the state is guarded by the
// dialog slot of options_dialog_run.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modelapi/model_description.h"
#include "modelapi/module.h"
#include "modelapi/options_dialog.h"
#include "params/system_info.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace qv::modelapi::dialog::frame {

namespace pf = qv::platform;
using pf::WindowHandle;

struct State {
  const ModelModule* module = nullptr;
  const ModelDescription* d = nullptr;
  const OptionsDialogTables* t = nullptr;
  uint8_t* record = nullptr;
  int32_t language = 1033;
  pf::ColorRef colour = 0;
  pf::GdiHandle brush = nullptr;
  int lastMethod = -1;
};

extern State g_state;  // the running dialog's

// Controls every options dialog of the family has under the same id.
enum : uint16_t {
  kPlaten = 1008,
  kInk = 1069,
  kEcoOff = 1071,
  kEcoOn = 1072,
  kResolutionLabel = 1013,
  kNormal = 1093,
  kSpecial = 1094,
  kTransparent = 1102,
  kSwatch = 1103,
  kPicker = 1104,
  kMinWhiteLabel = 1121,
  kMinWhiteBar = 1122,
  kMinWhiteValue = 1123,
  kMinWhiteTick0 = 1114,
  kMinWhiteTick6 = 1120,
  kTwoLayer = 1139,
  kPause = 1138,
  kUniDirection = 1177,
  kTransLayer = 1178,
  kCopiesEdit = 1180,
  kCopiesSpin = 1181,
  kAll = 0,
};

// Caller bits of uiReserved1 that change what a model's option check
// accepts: the choke range 4..14 instead of 0..10, and the "special" record
// (DTG keeps the white-layer rules of the film methods where the model has
// them). The dialog's ranges follow them; it never changes them.
inline constexpr uint32_t kWideChokeBit = 0x10000;
inline constexpr uint32_t kSpecialRecordBit = 0x20000;
// The choke bar and its eleven tick labels (1125 is the lowest value).
inline constexpr uint16_t kChokeBar = 1136, kChokeTick0 = 1125;

inline const OptionField* Field(const ModelDescription& d, const char* key) {
  for (const OptionField& f : d.optionFields)
    if (std::strcmp(f.key, key) == 0) return &f;
  return nullptr;
}

inline int64_t Get(const uint8_t* r, const char* key) {
  const OptionField* f = Field(*g_state.d, key);
  if (!f || f->kind == OptionKind::kText || f->kind == OptionKind::kPath) return 0;
  if (f->size == 1) return r[f->offset];
  int32_t v;
  std::memcpy(&v, r + f->offset, 4);
  return f->kind == OptionKind::kUnsigned ? int64_t(uint32_t(v)) : int64_t(v);
}

inline void Set(uint8_t* r, const char* key, int64_t value) {
  const OptionField* f = Field(*g_state.d, key);
  if (!f || f->kind == OptionKind::kText || f->kind == OptionKind::kPath) return;
  if (f->size == 1) {
    r[f->offset] = uint8_t(value);
    return;
  }
  const int32_t v = int32_t(value);
  std::memcpy(r + f->offset, &v, 4);
}

// Whether the running dialog's record has a caller bit of uiReserved1.
inline bool RecordBit(uint32_t bit) { return (Get(g_state.record, "uiReserved1") & bit) != 0; }

inline WindowHandle Item(WindowHandle dlg, int id) { return pf::GetDlgItem(dlg, id); }
inline bool Checked(WindowHandle dlg, int id) { return pf::IsDlgButtonChecked(dlg, id) != 0; }
inline void Check(WindowHandle dlg, int id, bool on) {
  pf::CheckDlgButton(dlg, id, on ? pf::kBstChecked : pf::kBstUnchecked);
}
inline void Show(WindowHandle dlg, int id, bool on) { pf::ShowWindow(Item(dlg, id), on); }
inline void Enable(WindowHandle dlg, int id, bool on) { pf::EnableWindow(Item(dlg, id), on); }
inline void EnableRange(WindowHandle dlg, int first, int last, bool on) {
  for (int id = first; id <= last; ++id) Enable(dlg, id, on);
}
inline int Pos(WindowHandle dlg, int bar) { return int(pf::SendMessage(Item(dlg, bar), pf::kTbmGetPos)); }
inline void SetPos(WindowHandle dlg, int bar, int v) { pf::SendMessage(Item(dlg, bar), pf::kTbmSetPos, 1, v); }
inline int RangeMax(WindowHandle dlg, int bar) { return int(pf::SendMessage(Item(dlg, bar), pf::kTbmGetRangeMax)); }
inline void SetRange(WindowHandle dlg, int bar, int lo, int hi) {
  pf::SendMessage(Item(dlg, bar), pf::kTbmSetRangeMin, 0, lo);
  pf::SendMessage(Item(dlg, bar), pf::kTbmSetRangeMax, 1, hi);
}
inline int Selection(WindowHandle dlg, int id) { return int(pf::SendMessage(Item(dlg, id), pf::kCbGetCurSel)); }
inline void Select(WindowHandle dlg, int id, int i) { pf::SendMessage(Item(dlg, id), pf::kCbSetCurSel, pf::WParam(i)); }
inline int Count(WindowHandle dlg, int id) { return int(pf::SendMessage(Item(dlg, id), pf::kCbGetCount)); }

inline std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(char16_t(static_cast<unsigned char>(*s)));
  return out;
}
inline void ShowNumber(WindowHandle dlg, int id, int v) {
  pf::SetWindowText(Item(dlg, id), Ascii(std::to_string(v).c_str()));
}

inline bool HasWhite(int ink) { return ink == 1 || ink == 2; }

// The byInk value the ink list shows.
inline int Ink(WindowHandle dlg) {
  const int i = Selection(dlg, kInk);
  return i >= 0 && size_t(i) < g_state.t->inks.size() ? g_state.t->inks[size_t(i)].ink : 0;
}

// Steps the refresh rules share (options_dialog_run.cpp).

// The method's ink list: DTF keeps the first two entries (a selection below
// them moves to the first), DTG has them all.
void FitInkList(WindowHandle dlg, bool dtf);
// Shows or hides every control of the visibility table.
void ShowVisibilityRows(WindowHandle dlg, int ink, int method, bool extraColours);
// Background black checked disables the minimum whiteness (its radios are
// enabled on DTG only); answers true when the trigger was the box itself,
// which sets the mask to 3 and ends the refresh.
bool ApplyBackgroundBlack(WindowHandle dlg, int trigger, int blackBox, bool dtg, int maskBar, int maskValue);
// The minimum-whiteness range (lower bound 0 with SetupMode bit value 2, the
// upper 2 or 6 by the radios; 2 on a special record of a model whose check
// says so, with the radios disabled) and its tick labels spread between "0"
// and "6", shown for colour and white ink.
void ApplyMinWhiteRange(WindowHandle dlg, int trigger, int ink);
// Whether the record is special and the model's check holds it to at most 2.
bool SpecialCapsMinWhite();
// The transparent-colour group follows its check box.
void ApplyTransparentColour(WindowHandle dlg);
// The value boxes of the bindings for their own bars (all for trigger 0; the
// minimum whiteness's also for methodTrigger and 1121), but the highlight's.
void ShowValueBoxes(WindowHandle dlg, int trigger, int highlightBar, int methodTrigger);
// The dialog's settings as a zero-filled record, normalised by the estimate:
// the whiteness and print time shown in their boxes. Answers the record.
std::vector<uint8_t> ShowEstimates(WindowHandle dlg, int timeBox, int whitenessBox);

// The QVR-5 generation's rules (options_dialog_resolution.cpp).
void LoadByResolution(WindowHandle dlg, const uint8_t* r);
void StoreByResolution(WindowHandle dlg, uint8_t* r);
void InitByResolution(WindowHandle dlg);
void RefreshByResolution(WindowHandle dlg, int trigger);

// The older generation's rules (options_dialog_memory.cpp).
void InitByMemory(WindowHandle dlg);
void LoadByMemory(WindowHandle dlg, const uint8_t* r);
void StoreByMemory(WindowHandle dlg, uint8_t* r);
// The Default record keeps the machine-mode selection and the caller's
// transfer layer.
void DefaultByMemory(WindowHandle dlg, uint8_t* r);
void RefreshByMemory(WindowHandle dlg, int trigger);

}  // namespace qv::modelapi::dialog::frame
