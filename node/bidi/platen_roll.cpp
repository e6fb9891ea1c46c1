// PlatenRoll: the carriage round-trip misalignment correction (rvs, fwd; update
// and reset) and the belt-pitch and print-head-length correction (four values, or
// eight in the QVR800 form, which alone has a reset). Values pass as signed 8-bit
// arguments in argument order.
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"

namespace qv::node_bidi {

// Describes five printer commands as rows of a constant table, from which DefineClass builds the
// JavaScript class. Each row joins a method name, its argument list and a lambda that makes one
// library call on the connection it is given. Slot n of a row's argument list is what a.i8(n)
// reads in its lambda, so the two must change together.
const ClassInfo kPlatenRollClass = {"PlatenRoll", {0x5176'6269'6469'0044ULL, 0x506c'6174'656e'526fULL}};

namespace {

using namespace adjust;

// The kind must match the accessor used in the lambdas, here i8, which keeps -1 as -1 rather than
// 255.
constexpr Arg P(const char* key) { return {Kind::I8, key}; }

constexpr Row kRows[] = {
    {"resetBeltPitchPrintHeadLengthQvr800",
     "reset_belt_pitch_print_head_length_qvr800",
     107,
     {},
     false,
     [](PrinterConnection& c, const Args&) {
       Call<Fn::qvbidi_reset_belt_pitch_print_head_length_correction_qvr800>(c);
     }},
    {"resetCarriageRoundtrip",
     "reset_carriage_roundtrip",
     39,
     {},
     false,
     [](PrinterConnection& c, const Args&) { Call<Fn::qvbidi_reset_carriage_round_trip_misalignment_correction>(c); }},
    {"updateBeltPitchPrintHeadLength",
     "update_belt_pitch_print_head_length",
     62,
     {{P("param_1"), P("param_2"), P("param_3"), P("param_4")}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_belt_pitch_print_head_length_correction>(c, a.i8(0), a.i8(1), a.i8(2), a.i8(3));
     }},
    {"updateBeltPitchPrintHeadLengthQvr800",
     "update_belt_pitch_print_head_length_qvr800",
     91,
     {{P("param_1"), P("param_2"), P("param_3"), P("param_4"), P("param_5"), P("param_6"), P("param_7"), P("param_8")}},
     false,
     [](PrinterConnection& c, const Args& a) {
       // Slots count from 0 and keys from 1, so param_5 is a.i8(4) and param_8 is a.i8(7).
       Call<Fn::qvbidi_update_belt_pitch_print_head_length_correction_qvr800>(c, a.i8(0), a.i8(1), a.i8(2), a.i8(3),
                                                                              a.i8(4), a.i8(5), a.i8(6), a.i8(7));
     }},
    {"updateCarriageRoundtrip",
     "update_carriage_roundtrip",
     25,
     {{P("rvs"), P("fwd")}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_carriage_round_trip_misalignment_correction>(c, a.i8(0), a.i8(1));
     }},
};

// The row count comes from the array itself, so a new row needs no edit here. DefineClass takes
// this object as a template argument, which is why it must be constexpr.
constexpr Class kClass = {&kPlatenRollClass, Unit::PlatenRoll, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefinePlatenRoll(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
