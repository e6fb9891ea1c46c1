// Job property texts and the rows of the details list.
#include "viewer/job_details.h"

#include <cstdio>
#include <cstring>

#include "params/job_settings.h"
#include "platform/code_page.h"
#include "viewer/messages.h"
#include "viewer/text.h"

namespace qv::viewer {

namespace {

// Widens byte by byte, so it suits only ASCII such as formatted numbers. The step through uint8_t
// keeps a negative char from being sign-extended into a wrong UTF-16 unit.
std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out += char16_t(uint8_t(*s));
  return out;
}

// A field of a print file up to its zero or its end, as the screen shows it.
std::u16string FieldText(const uint8_t* field, size_t size) {
  // A field filled to its last byte has no terminating zero, so strnlen stops at the field's size;
  // the string copy then supplies the zero that Utf8ToDisplayText needs.
  const std::string bytes(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
  std::u16string out;
  // The result code can be dropped: when memory runs out the text is left as it was, which here is
  // empty.
  Utf8ToDisplayText(bytes.c_str(), &out);
  return out;
}

// A string with one "%d" and any "%%".
std::u16string WithNumber(const std::u16string& pattern, int32_t v) {
  // Scans the pattern by hand, so a string-table text never serves as a printf format. With 85,
  // "%d%%" becomes "85%"; a "%" at the end or before another character is copied unchanged.
  std::u16string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == u'd') {
        out += FormatInt(v);
        ++i;
        continue;
      }
      if (pattern[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::u16string Printf(const char* format, double v) {
  // The longest ink amount, 4294967295 hundredths, prints as "42949672.95 cc", 14 characters, and
  // fits easily.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return Ascii(buf);
}

}  // namespace

// The ink set carries white in its low nibble and colour in the bits above it: 0x10 is colour
// only, 0x01 white only and 0x11 both.
bool HasColourInk(const CTvpFile& f) { return f.inkSet() > 15; }
bool HasWhiteInk(const CTvpFile& f) { return (f.inkSet() & 0x0F) != 0; }
bool HasColourAndWhite(const CTvpFile& f) { return HasColourInk(f) && HasWhiteInk(f); }
bool IsBlackOnly(const CTvpFile& f) { return f.inkSet() == 16 && (f.Settings(12) & 2) != 0; }
bool IsRollWhite(const CTvpFile& f) { return f.inkKind() == 3; }
bool IsRollJob(const CTvpFile& f) { return f.Settings2(16) != 0 && f.Settings2(16) != 254; }
bool IsFullCutSheet(const CTvpFile& f) { return f.Settings2(14) == 2; }
bool HasDots(const CTvpFile& f) { return f.hasDots(); }

std::u16string StringText(uint32_t id) {
  std::u16string s;
  text::LoadLangText(id, &s);
  return s;
}

std::u16string FormatInt(int32_t v) { return Ascii(std::to_string(v).c_str()); }
std::u16string FormatOnOff(bool on) { return StringText(on ? 558 : 559); }
// Takes hundredths: 1234 gives "12.34 cc" and 5 gives "0.05 cc".
std::u16string FormatInkAmount(uint32_t hundredths) { return Printf("%4.2f cc", hundredths / 100.0); }

// Red is the lowest byte: 0x00FF8000 gives "R=0, G=128, B=255".
std::u16string FormatRgb(uint32_t colour) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "R=%d, G=%d, B=%d", int(colour & 0xFF), int(colour >> 8 & 0xFF),
                int(colour >> 16 & 0xFF));
  return Ascii(buf);
}

std::u16string FormatDate(const std::optional<std::tm>& time) {
  if (!time) return {};
  char buf[256];
  const size_t n = std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M", &*time);
  // When the text does not fit, strftime returns 0 and leaves the buffer's contents unspecified;
  // the zero written at n then makes the result empty.
  buf[n] = 0;
  return Ascii(buf);
}

// The text is an argument, so the caller has already formatted it even when the dash is shown.
// Formatters must therefore cope with the values of jobs the property does not apply to.
std::u16string ValueOrDash(bool applies, std::u16string text) { return applies ? std::move(text) : u"-"; }

uint32_t PropertyLabelId(Property p, const CTvpFile& f) {
  switch (p) {
    case Property::kJobName: return 519;
    case Property::kDate: return 520;
    case Property::kJobComment: return 0;
    case Property::kPlatenSize: return 522;
    case Property::kPrintingMethod: return 586;
    case Property::kMode: return 578;
    case Property::kResolution: return 523;
    case Property::kInkSet: return 524;
    case Property::kWhiteInkVersion: return 619;
    case Property::kHighlight: return 525;
    case Property::kMask: return 526;
    case Property::kWhiteEnhance: return 604;
    case Property::kPrintTime: return 527;
    case Property::kWhiteness: return 528;
    case Property::kNonBleed: return 617;
    case Property::kColourInkVolume: return 529;
    case Property::kDoublePrinting: return 530;
    case Property::kBackgroundBlack: return 531;
    // The one label that depends on the job: roll white without colour ink takes 595, every other
    // job 533.
    case Property::kMultiplePass: return !HasColourInk(f) && IsRollWhite(f) ? 595 : 533;
    case Property::kPrintQuality: return 589;
    case Property::kFastWhite: return 584;
    case Property::kTwoLayerWhite: return 583;
    case Property::kTwoLayerInterval: return 582;
    case Property::kPause: return 541;
    case Property::kPauseInterval: return 582;
    case Property::kTransparentColour: return 537;
    case Property::kTolerance: return 538;
    case Property::kMinimumWhiteness: return 539;
    case Property::kChokeWidth: return 540;
    case Property::kBleedingReduction: return 621;
    case Property::kSaturation: return 542;
    case Property::kBrightness: return 543;
    case Property::kContrast: return 544;
    case Property::kCyanBalance: return 545;
    case Property::kMagentaBalance: return 546;
    case Property::kYellowBalance: return 547;
    case Property::kBlackBalance: return 548;
    case Property::kUniDirectional: return 549;
    case Property::kColourInk: return 534;
    case Property::kWhiteInk: return 535;
    case Property::kPrintCount: return 536;
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new property lacks its case.
  return 0;
}

std::u16string PropertyText(Property p, const CTvpFile& f) {
  // The balance settings are stored as bytes but hold signed values: 0xFB is shown as -5, not 251.
  auto signedByte = [&](int i) { return int32_t(int8_t(f.Settings(i))); };
  switch (p) {
    case Property::kJobName: return FieldText(f.jobName(), 128);
    case Property::kDate: return FormatDate(f.jobTime());
    case Property::kJobComment: return FieldText(f.jobComment(), 128);
    case Property::kPlatenSize: return FieldText(f.platenName(), 32);
    case Property::kPrintingMethod: {
      const uint8_t cut = f.Settings2(14), roll = f.Settings2(16);
      // The cut-sheet value is tested before the roll value, so cut 1 with roll 2 gives 594, not
      // 588. A roll value other than 1 and 2, 254 included, ends at 587 when the cut value is
      // neither 1 nor 2.
      return StringText(cut == 2 ? 597 : cut == 1 ? 594 : roll == 2 ? 588 : roll == 1 ? 596 : 587);
    }
    case Property::kMode: return StringText((f.Settings(30) & 2) ? 580 : 579);
    case Property::kResolution: {
      const uint8_t m = f.resolutionMode();
      return StringText(m == 0 ? 560 : m == 1 ? 561 : m == 5 ? 598 : 562);
    }
    case Property::kInkSet:
      // The order matters: a black-only job has ink set 16 and would also pass HasColourInk, so it
      // has to be tested first. What remains for 556 is a job without colour ink.
      return StringText(HasColourAndWhite(f) ? 557 : IsBlackOnly(f) ? 581 : HasColourInk(f) ? 555 : 556);
    case Property::kWhiteInkVersion: return FormatInt(f.Settings2(21));
    case Property::kHighlight: return FormatInt(f.Settings(15));
    case Property::kMask: return FormatInt(f.Settings(13));
    case Property::kWhiteEnhance: {
      const int v = f.Settings2(20);
      // The byte counts halves: 5 is shown as "2.5", and 4 as "2" without a decimal.
      return ValueOrDash(HasColourAndWhite(f) && !IsRollWhite(f), v % 2 ? Printf("%.1f", v * 0.5) : FormatInt(v / 2));
    }
    case Property::kPrintTime: {
      return StringText(563) + platform::Utf8ToUtf16(img::PrintTimeFactorText(f.CalcPrintTimeFactor()));
    }
    case Property::kWhiteness: return WithNumber(StringText(585), f.whiteness());
    case Property::kNonBleed: {
      const uint8_t enhance = f.Settings2(20);
      // Byte 20 only decides whether the row applies, with 254 treated like 0; the number shown
      // comes from byte 19.
      return ValueOrDash(enhance > 0 && enhance != 254 && !IsRollWhite(f), FormatInt(f.Settings2(19)));
    }
    case Property::kColourInkVolume: return ValueOrDash(HasColourInk(f), FormatInt(f.Settings(8)));
    case Property::kDoublePrinting: return FormatInt(f.doublePrintLevel());
    case Property::kBackgroundBlack:
      // Byte 11 works in reverse: 0 is shown as on. The minimum whiteness tests the same byte for
      // non-zero, so it has a value only where this byte does not say on.
      return ValueOrDash(HasColourAndWhite(f) && !IsFullCutSheet(f), FormatOnOff(f.Settings(11) == 0));
    case Property::kMultiplePass:
      return ValueOrDash(HasColourInk(f) || IsRollWhite(f), FormatOnOff(f.multiplePass() > 1));
    case Property::kPrintQuality: {
      const uint8_t q = f.Settings2(17);
      // Values 0 and 1 select strings 590 and 591. A larger value on a roll job gives an empty
      // text, while a job that is not a roll job gets the dash.
      return ValueOrDash(IsRollJob(f), q <= 1 ? StringText(590 + q) : std::u16string());
    }
    case Property::kFastWhite: return ValueOrDash(!IsRollWhite(f), FormatOnOff(f.fastMode() != 0));
    case Property::kTwoLayerWhite: return FormatOnOff(f.twoLayerPauseFlag() != 0);
    case Property::kTwoLayerInterval:
      return ValueOrDash(f.twoLayerPauseFlag() != 0, FormatInt(f.twoLayerPauseInterval()));
    case Property::kPause: return FormatOnOff(f.whiteColourPauseFlag() != 0);
    case Property::kPauseInterval:
      return ValueOrDash(f.whiteColourPauseFlag() != 0, FormatInt(f.whiteColourPauseInterval()));
    // Byte 16 is the switch for the colour. When it is 0 this row shows the off text, whereas the
    // tolerance that depends on it shows a dash.
    case Property::kTransparentColour: return f.Settings(16) != 0 ? FormatRgb(f.transparentColour()) : StringText(559);
    case Property::kTolerance: return ValueOrDash(f.Settings(16) != 0, FormatInt(f.Settings(20)));
    case Property::kMinimumWhiteness:
      return ValueOrDash(HasColourAndWhite(f) && f.Settings(11) != 0, FormatInt(f.Settings(29)));
    case Property::kChokeWidth: return ValueOrDash(HasColourAndWhite(f), FormatInt(f.Settings(21)));
    case Property::kBleedingReduction:
      return ValueOrDash(IsRollWhite(f) && f.Settings2(23) != 254, FormatOnOff(f.Settings2(23) != 0));
    case Property::kSaturation: return FormatInt(f.Settings(6));
    case Property::kBrightness: return FormatInt(f.Settings(28));
    case Property::kContrast: return FormatInt(f.Settings(7));
    case Property::kCyanBalance: return FormatInt(signedByte(25));
    case Property::kMagentaBalance: return FormatInt(signedByte(26));
    case Property::kYellowBalance: return FormatInt(signedByte(27));
    case Property::kBlackBalance: return FormatInt(signedByte(31));
    case Property::kUniDirectional: return FormatOnOff(f.Settings(10) != 0);
    case Property::kColourInk: return ValueOrDash(HasColourInk(f), FormatInkAmount(f.colourInk()));
    case Property::kWhiteInk: return FormatInkAmount(f.whiteInk());
    case Property::kPrintCount: {
      const int32_t n = f.copies();
      return FormatInt(n) + u" " + StringText(n <= 1 ? 564 : 565);
    }
  }
  return {};
}

std::vector<std::u16string> DetailColumns() { return {StringText(550), StringText(551)}; }

// The tests here decide which rows are listed, while PropertyText decides whether a listed row has
// a value. A row can therefore be present and still show "-", as the white enhancement does for a
// job with white ink only.
std::vector<DetailRow> DetailRows(const CTvpFile* file) {
  std::vector<DetailRow> rows;
  if (!file) return rows;
  const CTvpFile& f = *file;
  auto add = [&](Property p) { rows.push_back({StringText(PropertyLabelId(p, f)), PropertyText(p, f)}); };
  auto addIf = [&](bool when, std::initializer_list<Property> ps) {
    if (when)
      for (Property p : ps) add(p);
  };
  using P = Property;
  const bool both = HasColourAndWhite(f), white = HasWhiteInk(f), colour = HasColourInk(f);
  addIf(true, {P::kJobName, P::kDate, P::kPlatenSize, P::kPrintingMethod});
  addIf(both, {P::kMode});
  addIf(true, {P::kResolution, P::kInkSet});
  // The colour ink volume is added at two places whose conditions exclude each other: here the job
  // has white ink, further down it must have none. The row cannot appear twice.
  addIf(IsRollWhite(f) && both, {P::kColourInkVolume});
  addIf(white,
        {P::kWhiteInkVersion, P::kHighlight, P::kMask, P::kWhiteEnhance, P::kPrintTime, P::kWhiteness, P::kNonBleed});
  // For a roll job the print quality row replaces this whole group, so the pause, double printing
  // and multiple pass rows are not listed for it.
  if (IsRollJob(f)) {
    add(P::kPrintQuality);
  } else {
    addIf(both, {P::kFastWhite});
    addIf(!white, {P::kColourInkVolume, P::kDoublePrinting});
    addIf(white, {P::kTwoLayerWhite, P::kTwoLayerInterval});
    addIf(both, {P::kPause, P::kPauseInterval});
    addIf(white, {P::kBackgroundBlack});
    add(P::kMultiplePass);
  }
  // An empty label and value make a blank line between groups, so row numbers in the list do not
  // count properties alone.
  rows.push_back({});
  addIf(white, {P::kTransparentColour, P::kTolerance, P::kMinimumWhiteness, P::kChokeWidth});
  addIf(true, {P::kBleedingReduction, P::kSaturation, P::kBrightness, P::kContrast});
  // A black-only job passes the colour test too; the extra condition leaves it with the black
  // balance as its only balance row.
  addIf(colour && !IsBlackOnly(f), {P::kCyanBalance, P::kMagentaBalance, P::kYellowBalance});
  addIf(colour, {P::kBlackBalance});
  add(P::kUniDirectional);
  rows.push_back({});
  add(P::kColourInk);
  addIf(white, {P::kWhiteInk});
  add(P::kPrintCount);
  return rows;
}

}  // namespace qv::viewer
