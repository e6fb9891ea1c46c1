// SerialNumber: writes a print head's serial number. The type passes to the
// library as given (0 colour, 1 white; the index form also 2), so a type the
// library does not know is refused by it with 1000 and nothing is sent, where
// mapping every other type to 0 would overwrite the colour head's number. The log
// shows the type under "v_rating_type" and leaves the index out. The serial number
// becomes a C text only after the open (U+0000 in it rejects); its length is the
// library's to check.
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"

namespace qv::node_bidi {

const ClassInfo kSerialNumberClass = {"SerialNumber", {0x5176'6269'6469'0045ULL, 0x5365'7269'616c'4e6fULL}};

namespace {

using namespace adjust;

constexpr Arg kType = {Kind::U8, "v_rating_type"};
constexpr Arg kNumber = {Kind::Text, "number"};

constexpr Row kRows[] = {
    {"updateSerialNumber",
     "update_serial_number",
     47,
     {{kType, kNumber}},
     false,
     [](PrinterConnection& c, const Args& a) {
       std::string number = CText(a.text(1), "serial number");
       Call<Fn::qvbidi_update_print_head_serial_number>(c, int32_t{a.u8(0)}, number.c_str());
     }},
    {"updateSerialNumberWithIndex",
     "update_serial_number_with_index",
     82,
     {{kType, {Kind::I32, nullptr}, kNumber}},
     false,
     [](PrinterConnection& c, const Args& a) {
       std::string number = CText(a.text(2), "serial number");
       Call<Fn::qvbidi_update_print_head_serial_number_with_index>(c, int32_t{a.u8(0)}, a.i32(1), number.c_str());
     }},
};

constexpr Class kClass = {&kSerialNumberClass, Unit::SerialNumber, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineSerialNumber(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
