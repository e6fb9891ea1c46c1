// The options dialog of the model interfaces: its data tables (which controls
// each ink and print method shows, the platen list), the texts it shows for
// its estimates and values, the JSON write-back and the one-dialog-at-a-time
// slot. Each model gives its own tables; the mechanics are shared.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "modelapi/model_description.h"
#include "modelapi/module.h"
#include "platform/ui/window.h"

namespace qv::modelapi::dialog {

// The dialog's codes (kNotAWindow -1201, kDialogFailed -1202, kJsonTooLong -1203)
// are rows of the model interfaces' table (modelapi/codes.h).
using namespace code::dialog;

// Inks by byInk value (0 colour, 1 white, 2 colour+white, 3 black) as bits.
inline constexpr uint8_t kInkColour = 1u << 0;
inline constexpr uint8_t kInkWhite = 1u << 1;
inline constexpr uint8_t kInkColourWhite = 1u << 2;
inline constexpr uint8_t kInkBlack = 1u << 3;
inline constexpr uint8_t kAllInks = 0x0F;
// Print methods by byPrintMethod value (0 DTG, 1 DTF-Roll, 2 DTF Cut Sheet).
inline constexpr uint8_t kMethodDtg = 1u << 0;
inline constexpr uint8_t kMethodDtfRoll = 1u << 1;
inline constexpr uint8_t kMethodDtfCut = 1u << 2;
inline constexpr uint8_t kAllMethods = 0x07;

struct IdRange {
  uint16_t first;
  uint16_t last;  // inclusive
};

// Controls shown only for some inks and methods: for the inks of `inks`, and
// for those of `extraInks` while the extra colours are checked.
struct VisibilityGroup {
  std::span<const IdRange> controls;
  uint8_t inks;
  uint8_t methods;
  uint8_t extraInks = 0;
};

struct PlatenEntry {
  std::u16string_view text;
  uint8_t platenSize;  // the record's byPlatenSize
  bool onDtf;          // also listed for the DTF methods
};

// A control's text: its string id in the interface's table.
struct ControlText {
  uint16_t control;
  uint16_t string;
};
// A track bar, the static that shows its position and the field it edits.
struct TrackBinding {
  uint16_t bar;
  uint16_t value;
  const char* key;
  int16_t min, max;
};
// The track bars every options dialog of the family has under the same ids:
// both intervals, tolerance, minimum whiteness (its range set by the
// refresh), choke, saturation, brightness, contrast and the CMYK balances.
inline constexpr std::array<TrackBinding, 12> kFamilyTracks = {{
    {1183, 1184, "byDivideSpan", 0, 60},
    {1185, 1186, "byPauseSpan", 0, 60},
    {1112, 1113, "byTolerance", 0, 50},
    {1122, 1123, "byMinWhite", 0, 6},
    {1136, 1137, "byChoke", 0, 10},
    {1146, 1147, "bySaturation", 0, 40},
    {1149, 1150, "byBrightness", 0, 40},
    {1152, 1153, "byContrast", 0, 40},
    {1166, 1167, "iCyanBalance", -5, 5},
    {1169, 1170, "iMagentaBalance", -5, 5},
    {1172, 1173, "iYellowBalance", -5, 5},
    {1175, 1176, "iBlackBalance", -5, 5},
}};

// Two constant tables one after the other (a model's own rows and the
// family's, or a sister model's part and its additions).
template <typename T, size_t A, size_t B>
constexpr std::array<T, A + B> Join(const std::array<T, A>& a, const std::array<T, B>& b) {
  std::array<T, A + B> out{};
  for (size_t i = 0; i < A; ++i) out[i] = a[i];
  for (size_t i = 0; i < B; ++i) out[A + i] = b[i];
  return out;
}

// A check box and its field (0 or 1).
struct CheckBinding {
  uint16_t control;
  const char* key;
};
// A radio button and the field value it selects.
struct RadioBinding {
  uint16_t control;
  const char* key;
  uint8_t value;
};

// An entry of the ink list: its text and the byInk value it selects.
struct InkEntry {
  uint16_t string;
  uint8_t ink;
};

// A field value of the Default button's record.
struct FieldValue {
  const char* key;
  int64_t value;
};

// How the dialog follows a change: QVR800's rules, those of the models that
// keep their platen list and remember the cut-sheet resolution (QVRmax), or
// those of the generation whose dependencies turn on four resolutions, with
// the remembered resolution and highlight (QVR5SP and QVR5).
enum class RefreshRules : uint8_t { kQvr800, kRememberedResolution, kByResolution, kMemoryByte };
// kMemoryByte is the older generation's (QVR2): one method, two resolutions,
// the machine-mode list, track bars shared by the ink's two settings and the
// remembered choices in the top byte of uiReserved1.

// A click on `control` refreshes with `trigger` (kByResolution's commands;
// controls not listed cause no refresh).
struct CommandTrigger {
  uint16_t control;
  uint16_t trigger;
};

struct OptionsDialogTables {
  std::span<const VisibilityGroup> visibility;
  std::span<const PlatenEntry> platens;  // in DTG order
  std::span<const ControlText> texts;
  std::span<const TrackBinding> tracks;
  std::span<const CheckBinding> checks;
  std::span<const RadioBinding> radios;
  std::span<const InkEntry> inks;  // the ink list in order
  RefreshRules refresh = RefreshRules::kQvr800;
  // The Default button's record: zero-filled with these values; empty: the
  // fields' own defaults.
  std::span<const FieldValue> defaults = {};
  // The colour picker's 16 custom colours as the process starts (kept by the
  // process afterwards); empty: the platform's.
  std::span<const uint32_t> customColours = {};
  // Bit 0x40000 of uiReserved1 sets the caller's byPrintMethod to 0 as the
  // dialog opens, whatever button ends it (else only OK brings it back).
  bool methodRuleReachesCaller = false;
  // Bit 0x40000 of uiReserved1 hides the method row and opens on DTG.
  bool hiddenMethodRule = true;
  // The message of a bad number of prints and the whiteness format.
  uint16_t copiesMessage = 1242;
  uint16_t whitenessFormat = 1253;
  // kByResolution: the click triggers, the platen list position by
  // byPlatenSize, the resolution radio (offset from 1014) by byResolution,
  // and whether the model has the extra colours (their check box, colour
  // mode, bleeding reduction and balances).
  std::span<const CommandTrigger> commands = {};
  std::span<const uint8_t> platenPositions = {};
  std::span<const uint8_t> resolutionOffsets = {};
  bool extraInks = false;
  // kMemoryByte: the passes of the shown settings (machine row, resolution,
  // ink, highlight, multiple pass, two-layer white, pause, special) and the
  // whiteness at a highlight.
  int32_t (*passCount)(uint8_t, uint8_t, uint8_t, uint8_t, bool, bool, bool, bool) = nullptr;
  int32_t (*whiteness)(uint8_t highlight) = nullptr;
  // The model's check holds a special record (uiReserved1 bit 0x20000) on
  // DTG to the film methods' minimum whiteness (at most 2).
  bool specialRecordCapsMinWhite = false;
};

// The number of (control, condition) rows of the visibility table.
size_t VisibilityRowCount(const OptionsDialogTables& t);
// Whether a control is shown for byInk ink and byPrintMethod method; controls
// the table does not name are always shown.
bool ControlVisible(const OptionsDialogTables& t, uint16_t id, uint8_t ink, uint8_t method, bool extraColours = false);

// The platen entries a method lists, in order (indices into t.platens).
size_t PlatenCount(const OptionsDialogTables& t, uint8_t method);
const PlatenEntry* PlatenAt(const OptionsDialogTables& t, uint8_t method, size_t position);
// The list position of byPlatenSize under method; sizes the list does not
// hold select the first DTF entry after the first ("14x16.5"), or 0.
size_t PlatenPosition(const OptionsDialogTables& t, uint8_t method, uint8_t platenSize);

// A print time t (hundredths) as "x %1.0f", "x %3.1f" or "x %4.2f" of t / 100
// for multiples of 100, of 10, and others.
std::u16string PrintTimeText(int32_t t);
// A white-enhance position v shown as v / 2 ("%d" when even, "%.1f" when odd).
std::u16string HalfStepText(int32_t v);

// Writes json with its terminator into buffer (capacity characters, the rest
// zero-filled). A text that does not fit leaves an empty text and answers
// kJsonTooLong; else 0.
int32_t WriteJsonBack(std::u16string_view json, char16_t* buffer, size_t capacity);

// Runs the modal options dialog `templateId` over owner on record:
// -1201 when the owner is not a window, the option check's code for a record
// it refuses, 1 after OK (the record holds the dialog's values), 0 after
// Cancel (the record untouched), -1202 when the dialog cannot be made or
// another one runs in the process.
int32_t RunOptionsDialog(const ModelModule& module, const ModelDescription& d, const OptionsDialogTables& t,
                         uint16_t templateId, platform::WindowHandle owner, uint8_t* record);

// One options dialog at a time in a process: the state of a running dialog is
// never shared with a second one.
class DialogSlot {
 public:
  bool TryEnter() { return !busy_.exchange(true, std::memory_order_acquire); }
  void Leave() { busy_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy_{false};
};

}  // namespace qv::modelapi::dialog
