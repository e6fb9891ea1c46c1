/*
 * Answers the options dialog's questions from its tables and formats its values, without touching
 * a window or keeping state. Visibility comes from matching ink and method bits against control
 * ranges. The platen functions share one filter, method 0 listing all entries and other methods
 * only the onDtf ones, so their positions agree.
 */
#include "modelapi/options_dialog.h"

#include <cstdio>
#include <string>

#include "params/job_settings.h"

namespace qv::modelapi::dialog {

namespace {

// Values of 8 and above give an empty mask, which matches no group.
uint8_t Bit(uint8_t value) { return value < 8 ? uint8_t(1u << value) : 0; }

std::u16string Widen(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(char16_t(static_cast<unsigned char>(*s)));
  return out;
}

}  // namespace

size_t VisibilityRowCount(const OptionsDialogTables& t) {
  size_t rows = 0;
  for (const VisibilityGroup& g : t.visibility)
    for (const IdRange& r : g.controls) rows += size_t(r.last - r.first) + 1;
  return rows;
}

// The first range holding id decides; an id in no range is visible. extraInks widens only the ink
// test, so the method must match either way.
bool ControlVisible(const OptionsDialogTables& t, uint16_t id, uint8_t ink, uint8_t method, bool extraColours) {
  for (const VisibilityGroup& g : t.visibility)
    for (const IdRange& r : g.controls)
      if (id >= r.first && id <= r.last)
        return ((g.inks & Bit(ink)) || (extraColours && (g.extraInks & Bit(ink)))) && (g.methods & Bit(method));
  return true;
}

size_t PlatenCount(const OptionsDialogTables& t, uint8_t method) {
  size_t n = 0;
  for (const PlatenEntry& e : t.platens) n += (method == 0 || e.onDtf) ? 1 : 0;
  return n;
}

// position counts only entries listed for the method; past the end gives nullptr.
const PlatenEntry* PlatenAt(const OptionsDialogTables& t, uint8_t method, size_t position) {
  for (const PlatenEntry& e : t.platens) {
    if (method != 0 && !e.onDtf) continue;
    if (position-- == 0) return &e;
  }
  return nullptr;
}

size_t PlatenPosition(const OptionsDialogTables& t, uint8_t method, uint8_t platenSize) {
  const size_t n = PlatenCount(t, method);
  for (size_t i = 0; i < n; ++i)
    if (PlatenAt(t, method, i)->platenSize == platenSize) return i;
  // Sizes the list does not hold (the small DTF platens) select the second
  // DTF entry, wherever the list shows it.
  size_t position = 0, dtf = 0;
  // With onDtf set only at table indexes 1 and 2, method 0 answers 2 and other methods 1.
  for (const PlatenEntry& e : t.platens) {
    if (method == 0 || e.onDtf) {
      if (e.onDtf && dtf++ == 1) return position;
      ++position;
    }
  }
  return 0;
}

std::u16string PrintTimeText(int32_t t) { return Widen(("x " + img::PrintTimeFactorText(t)).c_str()); }

// 3 gives "1.5", 4 gives "2".
std::u16string HalfStepText(int32_t v) {
  char text[32];
  if (v % 2 == 0)
    std::snprintf(text, sizeof text, "%d", int(v / 2));
  else
    std::snprintf(text, sizeof text, "%.1f", double(v) / 2.0);
  return Widen(text);
}

// One unit is kept for the terminator, so capacity 5 takes at most four. Text that does not fit is
// not cut: the whole buffer is zeroed.
int32_t WriteJsonBack(std::u16string_view json, char16_t* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return kJsonTooLong;
  const bool fits = json.size() < capacity;
  size_t i = 0;
  if (fits)
    for (; i < json.size(); ++i) buffer[i] = json[i];
  for (; i < capacity; ++i) buffer[i] = 0;
  return fits ? 0 : kJsonTooLong;
}

}  // namespace qv::modelapi::dialog
