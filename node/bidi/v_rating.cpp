// VRating: the V-rating of the heads (with and without print-head index, the
// QVR800 form with its wider rate range), the V-rating adjustment of one print
// head, and the fetch of single signed bytes from the printer's memory block
// 0x8016. The 32-bit arguments pass whole; the library uses their low bytes where
// it says so. The log shows v_rate unsigned.
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"
#include "node/bidi/frame/log_format.h"

namespace qv::node_bidi {

const ClassInfo kVRatingClass = {"VRating", {0x5176'6269'6469'0043ULL, 0x5652'6174'696e'6700ULL}};

namespace {

using namespace adjust;

constexpr uint32_t kVRatingBlock = 0x8016;

constexpr Arg kType = {Kind::I32, "v_rating_type"};
constexpr Arg kIndex = {Kind::I32, "print_head_index"};
constexpr Arg kRate = {Kind::U32, "v_rate"};

// fetchVRating(printer, offsets: u16[]) → [code, [i8...]]. An offset at or past the
// block's size reads nothing at all: [1000, []].
napi_value FetchVRating(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kVRatingClass);
    std::string printer = node::ReadText(env, call.arg(0));
    std::vector<uint16_t> offsets = node::ReadUint16List(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<results::CodeSmallNumbers>([printer = std::move(printer), offsets = std::move(offsets), logging] {
      results::CodeSmallNumbers result;
      result.code = ReadBlock(printer, kVRatingBlock, logging, At(Unit::VRating, 136), "fetch_v_rating",
                              [&](std::span<const uint8_t> data) {
                                for (uint16_t offset : offsets) {
                                  if (offset >= data.size()) return false;
                                }
                                for (uint16_t offset : offsets)
                                  result.values.push_back(static_cast<int8_t>(data[offset]));
                                return true;
                              });
      if (result.code != 0) result.values.clear();
      node::LogDebug(logging, At(Unit::VRating, 143), [&] {
        return "fetch_v_rating printer_name=" + printer + " error=" + std::to_string(result.code) + " v_rates=$" +
               DebugValue(result.values);
      });
      return result;
    });
  });
}

constexpr Row kRows[] = {
    {"fetchVRating", "fetch_v_rating", 143, {}, false, nullptr, &FetchVRating},
    {"resetVRatingAdjustment",
     "reset_v_rating_adjustment",
     121,
     {{{Kind::I32, "print_head_type"}}},
     true,
     [](PrinterConnection& c, const Args& a) { Call<Fn::qvbidi_reset_v_rating_adjustment>(c, a.i32(0)); }},
    {"updateVRating",
     "update_v_rating",
     27,
     {{kType, kRate}},
     false,
     [](PrinterConnection& c, const Args& a) { Call<Fn::qvbidi_update_v_rating>(c, a.i32(0), a.u32(1)); }},
    {"updateVRatingAdjustment",
     "update_v_rating_adjustment",
     103,
     {{{Kind::I32, "print_head"}, {Kind::I8, "value"}, {Kind::I8, "reversal_value"}}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_v_rating_adjustment>(c, a.i32(0), a.i8(1), a.i8(2));
     }},
    {"updateVRatingWithIndex",
     "update_v_rating_with_index",
     53,
     {{kType, kIndex, kRate}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_v_rating_with_index>(c, a.i32(0), a.i32(1), a.u32(2));
     }},
    {"updateVRatingWithIndexQvr800",
     "update_v_rating_with_index_qvr800",
     79,
     {{kType, kIndex, kRate}},
     false,
     [](PrinterConnection& c, const Args& a) {
       Call<Fn::qvbidi_update_v_rating_with_index_qvr800>(c, a.i32(0), a.i32(1), a.u32(2));
     }},
};

constexpr Class kClass = {&kVRatingClass, Unit::VRating, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineVRating(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
