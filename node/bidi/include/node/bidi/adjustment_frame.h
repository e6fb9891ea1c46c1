// The adjustment and maintenance classes of qvbidi_bindings (CarriageSpeed,
// Alignment, FiringAdjustment, VRating, PlatenRoll, SerialNumber, Humidify,
// CirculationSchedule) on the printer method frame.
//
// Each class is one table: a row per method, in registration order, naming the
// method, its operation name and log line, its arguments (kind and log key), the
// library call with the constants it adds, and whether the log writes " error=$".
// One generic body serves every row that makes a single library call and answers
// a code: it converts the arguments on the JavaScript thread, then on a worker
// opens the printer, calls the row's library function only after a successful
// open, closes, releases the locks and writes the Debug record
//   <operation> printer_name=<name>[ <key>=<value>]... error=[$]<code>
// with the class's fixed source unit and the row's line. Rows whose method needs
// more (the block fetches, the schedules) name their own callback.
#pragma once

#include <napi.h>
#include <node_api.h>

#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "bidi/error.h"
#include "node/bidi/frame/frame.h"
#include "node/bidi/frame/loaded_block.h"
#include "node/bidi/frame/log_format.h"
#include "node/logger/logger.h"

namespace qv::node_bidi::adjust {

// The source unit every Debug record of a class carries: fixed texts that log
// readers know, not a path of this source tree.
enum class Unit : uint8_t {
  Alignment,
  CarriageSpeed,
  CirculationSchedule,
  FiringAdjustment,
  Humidify,
  PlatenRoll,
  SerialNumber,
  VRating
};
inline constexpr std::array<const char*, 8> kSourceUnits = {
    "crates\\qvbidi-bindings\\src\\alignment",
    "crates\\qvbidi-bindings\\src\\carriage_speed",
    "crates\\qvbidi-bindings\\src\\circulation_schedule",
    "crates\\qvbidi-bindings\\src\\firing_adjustment",
    "crates\\qvbidi-bindings\\src\\humidify",
    "crates\\qvbidi-bindings\\src\\platen_roll",
    "crates\\qvbidi-bindings\\src\\serial_number",
    "crates\\qvbidi-bindings\\src\\v_rating",
};
constexpr const char* SourceUnit(Unit unit) { return kSourceUnits[static_cast<size_t>(unit)]; }
constexpr node::SourceLocation At(Unit unit, uint32_t line) { return {SourceUnit(unit), line}; }

// The library's code for a value it refuses; the classes use it for the values
// they refuse themselves after the open.
inline constexpr int32_t kInvalidArgument = qv::bidi::kErrorInvalidArgument;
// The resolution selector the heads-alignment and firing functions get: 1 (1200).
inline constexpr int32_t kSelector1200 = 1;

// Argument kinds after the printer name (a number kind reads as Node-API does:
// fraction dropped, modulo 2^32, NaN 0; the 8- and 16-bit kinds are then range
// checked). Logged: booleans as true/false, U32 and U8 unsigned, the rest signed,
// texts as given.
enum class Kind : uint8_t { None, Bool, I8, U8, I32, U32, Text };

struct Arg {
  Kind kind = Kind::None;
  const char* key = nullptr;  // the log key; nullptr: not logged
};

inline constexpr size_t kMaxArgs = 8;

// The converted arguments of one call, in argument order (the printer name apart).
struct Args {
  std::string printer;
  std::array<int64_t, kMaxArgs> numbers{};
  std::array<std::string, kMaxArgs> texts{};

  bool flag(size_t i) const { return numbers[i] != 0; }
  int8_t i8(size_t i) const { return static_cast<int8_t>(numbers[i]); }
  uint8_t u8(size_t i) const { return static_cast<uint8_t>(numbers[i]); }
  int32_t i32(size_t i) const { return static_cast<int32_t>(numbers[i]); }
  uint32_t u32(size_t i) const { return static_cast<uint32_t>(numbers[i]); }
  const std::string& text(size_t i) const { return texts[i]; }
};

// The operation of a row, run only after a successful open.
using Invoke = void (*)(PrinterConnection& connection, const Args& args);

struct Row {
  const char* method;     // the JavaScript name
  const char* operation;  // the log's operation name
  uint32_t line;          // the log record's line
  std::array<Arg, kMaxArgs> args{};
  bool dollar = false;  // the log writes " error=$" before the code
  Invoke invoke = nullptr;
  napi_callback own = nullptr;  // a method with a body of its own

  constexpr size_t argc() const {
    size_t n = 0;
    while (n < args.size() && args[n].kind != Kind::None) ++n;
    return n;
  }
};

struct Class {
  const ClassInfo* info;
  Unit unit;
  const Row* rows;
  size_t count;
};

// Calls library row F with the connection's handle first and its error record last.
template <Fn F, class... A>
void Call(PrinterConnection& connection, A... arguments) {
  connection.Need<F>()(connection.handle(), arguments..., connection.error());
}

// Refuses the call after the open, with nothing sent: the library's 1000.
inline void Refuse(PrinterConnection& connection) { connection.error()->code = kInvalidArgument; }

// The connection of a memory-block fetch: open, load block `id`, the record
// "<operation> data=<masked address>" at `data_line` while the printer is open,
// then `read(data)`, which answers false when an offset leaves the block (the code
// becomes 1000 and nothing may have been kept), the block given back (also after a
// failed load), close. Answers the code. The body reads nothing after a failed
// open or load.
int32_t ReadBlock(const std::string& printer, uint32_t id, bool logging, node::SourceLocation dataRecord,
                  const char* operation, const std::function<bool(std::span<const uint8_t>)>& read);

// The library's code for an answer it cannot use.
inline constexpr int32_t kInvalidAnswer = qv::bidi::kErrorInvalidAnswer;

// The JSON text a schedule fetch returned. When it parses, the record
// "<operation> json=<compact, members sorted>" goes out at `jsonRecord` (now,
// while the printer is open); an object whose members are all texts is handed to
// `put` member by member. Text that does not parse, a value that is no object or
// a member that is no text set the code 1006 (the caller then answers no map).
void ReadScheduleText(PrinterConnection& connection, const std::string& text, bool logging,
                      node::SourceLocation jsonRecord, const char* operation,
                      const std::function<void(const std::string& name, const std::string& value)>& put);

// A map in a log text: {"key": value, ...} with keys in their debug form, in the
// map's iteration order.
template <class Map, class Value>
std::string MapText(const Map& map, Value&& value) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, v] : map) {
    if (!first) out += ", ";
    first = false;
    out += DebugValue(key) + ": " + value(v);
  }
  return out + "}";
}

// The generic body of one row.
napi_value RunRow(napi_env env, napi_callback_info info, const Class& cls, const Row& row);

// The Debug message of a row: operation, printer, logged arguments, code.
std::string RowMessage(const Row& row, const Args& args, int32_t code);

// Reads the arguments of `row` (after the printer name) from `call`.
Args ReadArgs(napi_env env, const MethodCall& call, const Row& row);

template <const Class& C, size_t I>
napi_value RowMethod(napi_env env, napi_callback_info info) {
  return RunRow(env, info, C, C.rows[I]);
}

template <const Class& C, size_t... I>
std::array<MethodRow, sizeof...(I)> MethodRows(std::index_sequence<I...>) {
  return {{{C.rows[I].method, C.rows[I].own != nullptr ? C.rows[I].own : &RowMethod<C, I>}...}};
}

// Defines class C: its constructor, then its rows in order.
template <const Class& C>
Napi::Function DefineClass(Napi::Env env) {
  auto methods = MethodRows<C>(std::make_index_sequence<C.count>{});
  return Napi::Function(env, DefineFrameClass(env, *C.info, methods));
}

}  // namespace qv::node_bidi::adjust
