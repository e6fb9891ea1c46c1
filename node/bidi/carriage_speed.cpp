// CarriageSpeed: starts the printer's carriage speed adjustment, or its reset.
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"

namespace qv::node_bidi {

// A single row describes the JavaScript method, and the shared frame turns it into a class whose
// call hands one boolean to the library over a printer connection.
const ClassInfo kCarriageSpeedClass = {"CarriageSpeed", {0x5176'6269'6469'0040ULL, 0x4361'7272'5370'6564ULL}};

namespace {

using namespace adjust;

// Position 0 is the row's first listed argument, not the printer name.
constexpr Row kRows[] = {
    {"executeCarriageSpeedAdjustment",
     "execute_carriage_speed_adjustment",
     25,
     {{{Kind::Bool, "reset"}}},
     false,
     [](PrinterConnection& c, const Args& a) { Call<Fn::qvbidi_execute_carriage_speed_adjustment>(c, a.flag(0)); }},
};

constexpr Class kClass = {&kCarriageSpeedClass, Unit::CarriageSpeed, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineCarriageSpeed(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
