// FiringAdjustment: sets and resets the firing adjustment of the colour and white
// heads, and per print head of the colour, white and special heads. The library
// takes four value arguments and puts a colour function's fourth, a white or
// special function's first, into the first value byte: `value` goes there, 0 into
// the other three. The selector is always 1 (1200); the print-head index passes
// whole (the library sends its low byte).
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"

namespace qv::node_bidi {

// Turns each row of one table into a JavaScript method that makes a single library call on a
// printer connection. A row lists the arguments to read, and its lambda picks them by position and
// arranges them in the order the library function takes. The lambdas keep no state between calls.
// Special heads have only the forms with a print-head index, while colour and white heads also
// have forms without one.
const ClassInfo kFiringAdjustmentClass = {"FiringAdjustment", {0x5176'6269'6469'0041ULL, 0x4669'7269'6e67'4164ULL}};

namespace {

using namespace adjust;

// Declared as 32 bits, so the lambdas must fetch it with a.i32, while the value below needs a.i8.
constexpr Arg kIndex = {Kind::I32, "print_head_index"};
constexpr Arg kValue = {Kind::I8, "value"};

constexpr Row kRows[] = {
    {"resetColorFiringAdjustment",
     "reset_color_firing_adjustment",
     163,
     {},
     false,
     [](PrinterConnection& c, const Args&) { Call<Fn::qvbidi_reset_color_firing_adjustment>(c, kSelector1200); }},
    {"resetColorFiringAdjustmentWithIndex",
     "reset_color_firing_adjustment_with_index",
     184,
     {{kIndex}},
     false,
     [](PrinterConnection& c, const Args& a) {
       // The index goes before the selector; the calls without an index start with the selector
       // instead.
       Call<Fn::qvbidi_reset_color_firing_adjustment_with_index>(c, a.i32(0), kSelector1200);
     }},
    {"resetSpecialFiringAdjustmentWithIndex",
     "reset_special_firing_adjustment_with_index",
     240,
     {{kIndex}},
     true,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_reset_special_firing_adjustment_with_index>(c, a.i32(0), kSelector1200);
     }},
    {"resetWhiteFiringAdjustment",
     "reset_white_firing_adjustment",
     198,
     {},
     true,
     [](PrinterConnection& c, const Args&) { Call<Fn::qvbidi_reset_white_firing_adjustment>(c, kSelector1200); }},
    {"resetWhiteFiringAdjustmentWithIndex",
     "reset_white_firing_adjustment_with_index",
     219,
     {{kIndex}},
     true,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_reset_white_firing_adjustment_with_index>(c, a.i32(0), kSelector1200);
     }},
    {"updateColorFiringAdjustment",
     "update_color_firing_adjustment",
     37,
     {{kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       // Colour order: value 5 is passed as 0, 0, 0, 5 after the selector.
       Call<Fn::qvbidi_update_color_firing_adjustment>(c, kSelector1200, int8_t{0}, int8_t{0}, int8_t{0}, a.i8(0));
     }},
    {"updateColorFiringAdjustmentWithIndex",
     "update_color_firing_adjustment_with_index",
     67,
     {{kIndex, kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       // The index takes position 0, so the value moves to a.i8(1). Index 2 and value 5 give 2,
       // selector, 0, 0, 0, 5.
       Call<Fn::qvbidi_update_color_firing_adjustment_with_index>(c, a.i32(0), kSelector1200, int8_t{0}, int8_t{0},
                                                                  int8_t{0}, a.i8(1));
     }},
    {"updateSpecialFiringAdjustmentWithIndex",
     "update_special_firing_adjustment_with_index",
     149,
     {{kIndex, kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       // Index 2 and value -3 give 2, selector, -3, 0, 0, 0. Using the colour order here would put
       // 0 into the first value byte.
       Call<Fn::qvbidi_update_special_firing_adjustment_with_index>(c, a.i32(0), kSelector1200, a.i8(1), int8_t{0},
                                                                    int8_t{0}, int8_t{0});
     }},
    {"updateWhiteFiringAdjustment",
     "update_white_firing_adjustment",
     89,
     {{kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       // With no index the value is at position 0 again: value 5 gives selector, 5, 0, 0, 0.
       Call<Fn::qvbidi_update_white_firing_adjustment>(c, kSelector1200, a.i8(0), int8_t{0}, int8_t{0}, int8_t{0});
     }},
    {"updateWhiteFiringAdjustmentWithIndex",
     "update_white_firing_adjustment_with_index",
     119,
     {{kIndex, kValue}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_white_firing_adjustment_with_index>(c, a.i32(0), kSelector1200, a.i8(1), int8_t{0},
                                                                  int8_t{0}, int8_t{0});
     }},
};

constexpr Class kClass = {&kFiringAdjustmentClass, Unit::FiringAdjustment, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineFiringAdjustment(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
