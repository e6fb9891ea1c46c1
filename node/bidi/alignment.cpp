// Alignment: the heads alignment of the colour, white and special heads (selector
// 1), the white/colour and white/special alignment per resolution, and the fetch
// of the white/colour alignment from the printer's memory block 0x8013.
//
// The two white alignment updates hand the library (resolution, yoko, tate): the
// printer takes yoko in byte 2 and tate in byte 3. The log keeps the JavaScript
// order (tate, yoko).
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"

namespace qv::node_bidi {

const ClassInfo kAlignmentClass = {"Alignment", {0x5176'6269'6469'0042ULL, 0x416c'6967'6e6d'656eULL}};

namespace {

using namespace adjust;

constexpr uint32_t kWhiteColorBlock = 0x8013;

constexpr Arg kValue = {Kind::I8, "value"};
constexpr Arg kResolution = {Kind::I32, "resolution"};
constexpr Arg kTate = {Kind::I8, "tate"};
constexpr Arg kYoko = {Kind::I8, "yoko"};

// The signed big-endian 16-bit value at `offset`; the caller checked offset + 2 <= size.
int16_t ReadShort(std::span<const uint8_t> data, size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]));
}

// fetchWhiteColorAlignment(printer, tateOffset: u16, yokoOffset: u16) → [code, tate, yoko].
// An offset that leaves fewer than two data bytes reads nothing: [1000, 0, 0].
napi_value FetchWhiteColorAlignment(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 3, kAlignmentClass);
    std::string printer = node::ReadText(env, call.arg(0));
    size_t tateOffset = node::ReadUint16(env, call.arg(1));
    size_t yokoOffset = node::ReadUint16(env, call.arg(2));
    bool logging = call.instance().logging;
    return call.Start<results::CodeTwoShorts>([printer = std::move(printer), tateOffset, yokoOffset, logging] {
      results::CodeTwoShorts result;
      result.code = ReadBlock(printer, kWhiteColorBlock, logging, At(Unit::Alignment, 215),
                              "fetch_white_color_alignment", [&](std::span<const uint8_t> data) {
                                if (tateOffset + 2 > data.size() || yokoOffset + 2 > data.size()) return false;
                                result.first = ReadShort(data, tateOffset);
                                result.second = ReadShort(data, yokoOffset);
                                return true;
                              });
      if (result.code != 0) result.first = result.second = 0;
      node::LogDebug(logging, At(Unit::Alignment, 223), [&] {
        return "fetch_white_color_alignment printer_name=" + printer + " error=" + std::to_string(result.code) +
               " tate=" + std::to_string(result.first) + " yoko=" + std::to_string(result.second);
      });
      return result;
    });
  });
}

// Registered in ASCII order of the names.
constexpr Row kRows[] = {
    {"fetchWhiteColorAlignment", "fetch_white_color_alignment", 223, {}, false, nullptr, &FetchWhiteColorAlignment},
    {"resetColorHeadsAlignment",
     "reset_color_heads_alignment",
     168,
     {},
     true,
     [](PrinterConnection& c, const Args&) { Call<Fn::qvbidi_reset_color_heads_alignment>(c, kSelector1200); }},
    {"resetSpecialHeadsAlignment",
     "reset_special_heads_alignment",
     196,
     {},
     true,
     [](PrinterConnection& c, const Args&) { Call<Fn::qvbidi_reset_special_heads_alignment>(c, kSelector1200); }},
    {"resetWhiteColorAlignment",
     "reset_white_color_alignment",
     51,
     {{kResolution}},
     false,
     [](PrinterConnection& c, const Args& a) { Call<Fn::qvbidi_reset_white_color_alignment>(c, a.i32(0)); }},
    {"resetWhiteHeadsAlignment",
     "reset_white_heads_alignment",
     182,
     {},
     true,
     [](PrinterConnection& c, const Args&) { Call<Fn::qvbidi_reset_white_heads_alignment>(c, kSelector1200); }},
    {"resetWhiteSpecialAlignment",
     "reset_white_special_alignment",
     95,
     {{kResolution}},
     false,
     [](PrinterConnection& c, const Args& a) { Call<Fn::qvbidi_reset_white_special_alignment>(c, a.i32(0)); }},
    {"updateColorHeadsAlignment",
     "update_color_heads_alignment",
     116,
     {{kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_color_heads_alignment>(c, kSelector1200, a.i8(0));
     }},
    {"updateSpecialHeadsAlignment",
     "update_special_heads_alignment",
     154,
     {{kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_special_heads_alignment>(c, kSelector1200, a.i8(0));
     }},
    {"updateWhiteColorAlignment",
     "update_white_color_alignment",
     32,
     {{kResolution, kTate, kYoko}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_white_color_alignment>(c, a.i32(0), a.i8(2), a.i8(1));  // yoko, then tate
     }},
    {"updateWhiteHeadsAlignment",
     "update_white_heads_alignment",
     135,
     {{kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_white_heads_alignment>(c, kSelector1200, a.i8(0));
     }},
    // Its log has no resolution.
    {"updateWhiteSpecialAlignment",
     "update_white_special_alignment",
     76,
     {{{Kind::I32, nullptr}, kTate, kYoko}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_white_special_alignment>(c, a.i32(0), a.i8(2), a.i8(1));  // yoko, then tate
     }},
};

constexpr Class kClass = {&kAlignmentClass, Unit::Alignment, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineAlignment(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
