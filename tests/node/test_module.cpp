// qvbidi_test_bindings.node (tests only, never shipped): the whole of
// qvbidi_bindings plus a `test` object that reaches what the classes will use,
// so that conversions, the library load and the log bridge are tested from
// JavaScript on their own.
#include <napi.h>

#include <thread>
#include <vector>

#include "node/bidi/bindings/qvbidi_library.h"
#include "node/bidi/frame/frame.h"
#include "node/bidi/frame/log_format.h"
#include "node/bidi/lib.h"
#include "node/bidi/records.h"
#include "node/common/convert.h"
#include "node/logger/logger.h"

namespace {

using namespace qv::node;
using namespace qv::node_bidi;

using Reader = napi_value (*)(napi_env, napi_value);

// Each argument converter, answering the native value as JavaScript sees it.
#define QV_READER(js_name, expr)                                           \
  {                                                                        \
    js_name, [](napi_env env, napi_value v) -> napi_value { return expr; } \
  }
// Each row's lambda captures nothing, so it converts to a plain Reader pointer, and the row's
// expression uses the parameter names env and v from the macro. Rows that need statements wrap
// them in a lambda called on the spot. Commas in such a body must stay inside parentheses, because
// the preprocessor does not treat braces as grouping and would split the macro's arguments there.
const std::pair<const char*, Reader> kReaders[] = {
    QV_READER("text", FromText(env, ReadText(env, v))),
    QV_READER("optionalText",
              [&] {
                // An absent text answers null and an empty text answers "", so a test can tell the
                // two apart.
                auto t = ReadOptionalText(env, v);
                return t ? FromText(env, *t) : Null(env);
              }()),
    QV_READER("i32", FromInt32(env, ReadInt32(env, v))),
    QV_READER("u32", FromUint32(env, ReadUint32(env, v))),
    QV_READER("i16", FromInt32(env, ReadInt16(env, v))),
    QV_READER("u16", FromUint32(env, ReadUint16(env, v))),
    QV_READER("i8", FromInt32(env, ReadInt8(env, v))),
    QV_READER("u8", FromUint32(env, ReadUint8(env, v))),
    QV_READER("bool", FromBool(env, ReadBool(env, v))),
    QV_READER("textList",
              [&] {
                auto l = ReadTextList(env, v);
                return MakeArray(env, l.size(), [&](size_t i) { return FromText(env, l[i]); });
              }()),
    QV_READER("byteList",
              [&] {
                // The bytes come back as an array of plain numbers, which makes values above 127
                // easy to check for lost or added signs.
                auto l = ReadByteList(env, v);
                return MakeArray(env, l.size(), [&](size_t i) { return FromUint32(env, l[i]); });
              }()),
    QV_READER("u16List",
              [&] {
                auto l = ReadUint16List(env, v);
                return MakeArray(env, l.size(), [&](size_t i) { return FromUint32(env, l[i]); });
              }()),
    QV_READER("boolMap", FromBoolMap(env, ReadBoolMap(env, v))),
    QV_READER("humidifySchedules",
              [&] {
                // The count and the list are answered separately, so a test can compare s.count
                // with the number of schedules that were read.
                HumidifySchedules s = ReadHumidifySchedules(env, v);
                napi_value out = MakeObject(env);
                SetProperty(env, out, "count", FromUint32(env, s.count));
                SetProperty(
                    env, out, "schedules", MakeArray(env, s.schedules.size(), [&](size_t i) {
                      const HumidifySchedule& r = s.schedules[i];
                      return MakeArray(env, 5, [&](size_t k) {
                        // A schedule is flattened in this fixed order: weekday, start hours and
                        // minutes, stop hours and minutes. Weekday 1 from 8:00 to 9:30 comes out
                        // as [1, 8, 0, 9, 30]. The signed 32-bit array keeps a negative weekday
                        // negative.
                        const int32_t f[5] = {r.weekday, r.start_hours, r.start_minutes, r.stop_hours, r.stop_minutes};
                        return FromInt32(env, f[k]);
                      });
                    }));
                return out;
              }()),
};
#undef QV_READER

// Turns the reader table into an object of JavaScript functions under the rows' names. A new
// converter needs a row in kReaders and nothing here.
Napi::Object Converters(Napi::Env env) {
  Napi::Object out = Napi::Object::New(env);
  for (const auto& [name, reader] : kReaders) {
    // The init capture copies the function pointer into the closure, which outlives this loop.
    out.Set(name, Napi::Function::New(
                      env,
                      [reader = reader](const Napi::CallbackInfo& info) -> Napi::Value {
                        // With no argument passed, info[0] is undefined, so calling without
                        // arguments tests how the reader treats undefined.
                        napi_value v = info[0];
                        // The reader runs inside GuardEntry's callable, so a conversion exception
                        // reaches GuardEntry before it could leave the callback.
                        return Napi::Value(info.Env(), GuardEntry(info.Env(), [&] { return reader(info.Env(), v); }));
                      },
                      name));
  }
  return out;
}

// The result forms that need no arguments from JavaScript beyond plain values.
Napi::Object Results(Napi::Env env) {
  Napi::Object out = Napi::Object::New(env);
  out.Set("i8", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
            napi_value v = info[0];
            return Napi::Value(info.Env(), GuardEntry(info.Env(), [&] {
                                 // The cast keeps the low eight bits, so a test can reach the
                                 // whole int8_t range from any integer: 127 stays 127, while 200
                                 // becomes -56.
                                 return FromInt32(info.Env(), static_cast<int8_t>(ReadInt32(info.Env(), v)));
                               }));
          }));
  out.Set("quadruple", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
            napi_value v = info[0];
            return Napi::Value(info.Env(), GuardEntry(info.Env(), [&] {
                                 return FromByteQuadruple(info.Env(), ReadUint32(info.Env(), v));
                               }));
          }));
  out.Set("logEntry", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
            return Napi::Value(info.Env(), GuardEntry(info.Env(), [&] {
                                 return FromLogEntry(info.Env(), LogEntry{"1931-12-13T20:45:52Z", -7, 3, "middle_error",
                                                                          "0x0000ABCD", "AQID"});
                               }));
          }));
  out.Set("partsLog", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
            return Napi::Value(info.Env(), GuardEntry(info.Env(), [&] {
                                 return FromPartsLog(info.Env(), PartsLog{"123", "D18", "S1"});
                               }));
          }));
  out.Set("splitLog", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
            return Napi::Value(info.Env(), GuardEntry(info.Env(), [&] {
                                 // 4294967295 is the largest uint32_t. If the number passed
                                 // through a signed 32-bit type on its way to JavaScript, it would
                                 // arrive as -1.
                                 return FromSplitLog(info.Env(), SplitLog{"[{}]", 4294967295u});
                               }));
          }));
  out.Set("textMap", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
            return Napi::Value(
                info.Env(), GuardEntry(info.Env(), [&] {
                  // Both values contain a comma and the second is nothing else, so splitting or
                  // trimming at commas would show in the result.
                  const std::vector<std::pair<std::string, std::string>> map = {{"1", "08:00,09:00"}, {"2", ","}};
                  return FromTextMap(info.Env(), map);
                }));
          }));
  return out;
}

// Describes a load outcome for JavaScript. A null library pointer means failure; the failure's
// code and message are copied either way, but `entries` and `table` exist only after a successful
// load.
Napi::Object OutcomeObject(Napi::Env env, const LoadOutcome& outcome) {
  Napi::Object out = Napi::Object::New(env);
  out.Set("ok", outcome.library != nullptr);
  out.Set("code", outcome.failure.code);
  out.Set("message", outcome.failure.message);
  if (outcome.library != nullptr) {
    Napi::Array entries = Napi::Array::New(env, kBoundFunctionCount);
    for (size_t i = 0; i < kBoundFunctionCount; ++i) {
      Napi::Object e = Napi::Object::New(env);
      // The name and the entry are matched by index alone, so kBoundFunctionNames and
      // library->entries must keep the same order.
      e.Set("name", kBoundFunctionNames[i]);
      // A loaded library can still have an entry without an address, so this is answered per
      // function, together with that entry's own error text.
      e.Set("bound", outcome.library->entries[i].address != nullptr);
      e.Set("error", outcome.library->entries[i].error);
      entries.Set(static_cast<uint32_t>(i), e);
    }
    out.Set("entries", entries);
    // The table's address lets a test see whether several loads answered the same table. A double
    // holds integers exactly up to 2^53, so addresses below that compare without rounding.
    out.Set("table", Napi::Number::New(env, static_cast<double>(reinterpret_cast<uintptr_t>(outcome.library))));
  }
  return out;
}

Napi::Value LoadLibrary(const Napi::CallbackInfo& info) { return OutcomeObject(info.Env(), LoadQvbidiLibrary()); }

// load_qvbidi_library from n threads at once, as n first printer operations would.
Napi::Value LoadConcurrently(const Napi::CallbackInfo& info) {
  const uint32_t n = info[0].As<Napi::Number>().Uint32Value();
  // Sized before any thread starts: each thread writes its own element, so no lock is needed as
  // long as the vector is not resized while they run.
  std::vector<LoadOutcome> outcomes(n);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing i while the threads start.
  for (uint32_t i = 0; i < n; ++i) threads.emplace_back([&outcomes, i] { outcomes[i] = LoadQvbidiLibrary(); });
  // All threads must have finished before the outcomes are read. The JavaScript objects are built
  // afterwards on the calling thread, since worker threads may not use its napi_env.
  for (auto& t : threads) t.join();
  Napi::Array out = Napi::Array::New(info.Env(), n);
  for (uint32_t i = 0; i < n; ++i) out.Set(i, OutcomeObject(info.Env(), outcomes[i]));
  return out;
}

Napi::Value Counters(const Napi::CallbackInfo& info) {
  DeploymentCounters c = GetDeploymentCounters();
  Napi::Object out = Napi::Object::New(info.Env());
  out.Set("attempts", static_cast<double>(c.attempts));
  out.Set("writes", static_cast<double>(c.writes));
  out.Set("loads", static_cast<double>(c.loads));
  return out;
}

// Opens and closes a printer through the binding table: the fake's journal then
// shows what the table called.
Napi::Value OpenClose(const Napi::CallbackInfo& info) {
  std::string name = info[0].As<Napi::String>();
  LoadOutcome outcome = LoadQvbidiLibrary();
  // Throws before the table is touched, because a failed load has no library to take functions
  // from.
  if (outcome.library == nullptr) throw Napi::Error::New(info.Env(), outcome.failure.message);
  auto open = outcome.library->get<Fn::qvbidi_open_printer>();
  auto close = outcome.library->get<Fn::qvbidi_close_printer>();
  // The code starts at 0 and is handed to open alone, so the number answered at the end is what
  // open left there.
  qvbidi_error_tag error{0, ""};
  qvbidi_printer_tag* printer = open(name.c_str(), &error);
  close(printer);
  return Napi::Number::New(info.Env(), error.code);
}

// post_log_record from a worker thread of its own (the thread ends before the call returns).
Napi::Value PostFromThread(const Napi::CallbackInfo& info) {
  // The arguments are turned into native values here, on the JavaScript thread, because the worker
  // may not read them from JavaScript itself.
  std::string file = info[0].As<Napi::String>();
  uint32_t line = info[1].As<Napi::Number>().Uint32Value();
  std::string message = info[2].As<Napi::String>();
  // Without a fourth argument one record is posted.
  uint32_t count = info.Length() > 3 ? info[3].As<Napi::Number>().Uint32Value() : 1;
  // Capturing by reference works because join() is part of the same statement, so the locals
  // outlive the thread. One thread posts all the records, one after another.
  std::thread([&] {
    for (uint32_t i = 0; i < count; ++i) PostLogRecord(LogLevel::Debug, file, line, message);
  }).join();
  return info.Env().Undefined();
}

// An operation's log line: answers whether the message was formatted at all.
Napi::Value LogLine(const Napi::CallbackInfo& info) {
  bool logging = info[0].As<Napi::Boolean>();
  std::string message = info[1].As<Napi::String>();
  // Set from inside the formatting callback, so it stays false when LogDebug does not ask for the
  // message. It is read right after the call, so the callback counts only if it runs before
  // LogDebug returns.
  bool formatted = false;
  LogDebug(logging, QV_NODE_HERE, [&] {
    formatted = true;
    return message;
  });
  return Napi::Boolean::New(info.Env(), formatted);
}

// FrameProbe: a class of its own (own type tag) whose `deliver(kind)` runs the
// method frame without a printer and resolves with a sample of each result kind,
// and whose `fail(message)` rejects as a frame failure does.
const ClassInfo kProbeClass = {"FrameProbe", {0x5176'7465'7374'0001ULL, 0x50726f6265ULL}};

// Deduces the result type from the sample, so that ProbeDeliver need not repeat it for Start. The
// sample moves into the closure, and running the closure answers a copy of it.
template <class Result>
napi_value StartSample(MethodCall& call, Result sample) {
  return call.Start<Result>([sample = std::move(sample)] { return sample; });
}

// Picks a fixed sample by name and sends it through the same Start path as a method's real result.
// The name is read before Start, so a bad argument or an unknown kind throws inside MethodEntry
// with no work started.
napi_value ProbeDeliver(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&]() -> napi_value {
    MethodCall call(env, info, 1, kProbeClass);
    std::string kind = ReadText(env, call.arg(0));
    using namespace results;
    const LogEntry entry{"2026-01-02T03:04:05Z", -7, 2, "warn", "E1", "AAE="};
    const PartsLog head{"12", "D18", "SN1"};
    const std::vector<SplitLog> batches{{"[1]", 10}, {"[2]", 4294967295u}};
    // A negative code is returned as an ordinary value, not thrown, unlike the failure in
    // ProbeFail.
    if (kind == "code") return StartSample(call, Code{-5});
    // Three bytes but two characters, so a mix-up of byte length and character count would show.
    if (kind == "text") return StartSample(call, CodeText{1, "h\xC3\xA9"});
    if (kind == "textList") return StartSample(call, CodeTextList{0, {"a", "b", "c"}});
    if (kind == "twoTextLists") return StartSample(call, CodeTwoTextLists{0, {"a"}, {"b", "c"}});
    if (kind == "threeTexts") return StartSample(call, CodeThreeTexts{0, "d", "s", "m"});
    // The smallest int32_t, written as a subtraction because 2147483648 does not fit in an int and
    // the minus sign applies to the finished literal.
    if (kind == "number") return StartSample(call, CodeNumber{0, -2147483647 - 1});
    if (kind == "twoNumbers") return StartSample(call, CodeTwoNumbers{0, 1700000000, -540});
    // The -1 would turn into 65535 if its sign were lost, and 32767 is the upper end of int16_t.
    if (kind == "twoShorts") return StartSample(call, CodeTwoShorts{0, -1, 32767});
    if (kind == "threeQuadruples") {
      // From the lowest byte up, the first number holds 192, 168, 0 and 10. All four differ, so a
      // wrong byte order is visible. The second holds 0 and then 255 three times.
      return StartSample(call, CodeThreeQuadruples{0, 192u + 168u * 256u + 10u * 16777216u, 0xFFFFFF00u, 0});
    }
    // Both ends of int8_t with a zero between them, so a list cut short at a zero would lose 127.
    if (kind == "smallNumbers") return StartSample(call, CodeSmallNumbers{0, {-128, 0, 127}});
    if (kind == "textMap") return StartSample(call, CodeTextMap{0, {{"a", "1"}, {"b", "2"}}});
    if (kind == "flagMap") return StartSample(call, CodeFlagMap{0, {{"x", true}, {"y", false}}});
    if (kind == "entries") return StartSample(call, CodeEntries{0, std::vector<LogEntry>{entry, entry}});
    // Passes no list at all, which is a different value from an empty list, along with a non-zero
    // code.
    if (kind == "noEntries") return StartSample(call, CodeEntries{3, std::nullopt});
    if (kind == "entriesHead") return StartSample(call, CodeEntriesHead{0, std::vector<LogEntry>{entry}, head});
    if (kind == "batches") return StartSample(call, CodeBatches{0, batches});
    // An empty list of batches next to a filled head shows that the head does not depend on there
    // being batches.
    if (kind == "batchesHead") return StartSample(call, CodeBatchesHead{0, {}, head});
    // The initial values every kind delivers after a failed operation.
    if (kind.starts_with("initial:")) {
      // "initial:" is eight characters long, so "initial:text" leaves "text". The empty braces
      // below take the members' defaults from the result types, so a changed default shows up here
      // without editing the probe.
      std::string k = kind.substr(8);
      if (k == "code") return StartSample(call, Code{});
      if (k == "text") return StartSample(call, CodeText{});
      if (k == "textList") return StartSample(call, CodeTextList{});
      if (k == "twoTextLists") return StartSample(call, CodeTwoTextLists{});
      if (k == "threeTexts") return StartSample(call, CodeThreeTexts{});
      if (k == "number") return StartSample(call, CodeNumber{});
      if (k == "twoNumbers") return StartSample(call, CodeTwoNumbers{});
      if (k == "twoShorts") return StartSample(call, CodeTwoShorts{});
      if (k == "threeQuadruples") return StartSample(call, CodeThreeQuadruples{});
      if (k == "smallNumbers") return StartSample(call, CodeSmallNumbers{});
      if (k == "textMap") return StartSample(call, CodeTextMap{});
      if (k == "flagMap") return StartSample(call, CodeFlagMap{});
      if (k == "entries") return StartSample(call, CodeEntries{});
      if (k == "entriesHead") return StartSample(call, CodeEntriesHead{});
      if (k == "batches") return StartSample(call, CodeBatches{});
      if (k == "batchesHead") return StartSample(call, CodeBatchesHead{});
    }
    // Also reached by an "initial:" name without a match, such as "initial:noEntries". The message
    // then quotes the name with its prefix.
    throw ConversionError(napi_invalid_arg, "unknown result kind " + kind);
  });
}

napi_value ProbeFail(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&]() -> napi_value {
    MethodCall call(env, info, 1, kProbeClass);
    std::string message = ReadText(env, call.arg(0));
    // The exception comes from the work given to Start, not from the method's entry. The lambda
    // needs its explicit return type, since a body that only throws would be deduced as void. The
    // message is copied in, so the work does not depend on this function's locals.
    return call.Start<results::Code>([message]() -> results::Code { throw FrameFailure(message); });
  });
}

// The names JavaScript calls. DefineFrameClass must get these together with kProbeClass, the same
// class the two methods hand to MethodCall.
constexpr MethodRow kProbeMethods[] = {{"deliver", ProbeDeliver}, {"fail", ProbeFail}};

// The debug form of log values, for the formatter's table.
Napi::Value DebugForm(const Napi::CallbackInfo& info) {
  std::string text = info[0].As<Napi::String>();
  return Napi::String::New(info.Env(), DebugText(text));
}

// Registers the real module on exports first and then adds `test` beside it. The object is
// attached last, so an exception while it is being filled leaves exports without a partial `test`.
Napi::Object Init(Napi::Env env, Napi::Object exports) {
  RegisterModule(env, exports);
  Napi::Object test = Napi::Object::New(env);
  test.Set("convert", Converters(env));
  test.Set("results", Results(env));
  test.Set("loadQvbidiLibrary", Napi::Function::New(env, LoadLibrary));
  test.Set("loadQvbidiLibraryConcurrently", Napi::Function::New(env, LoadConcurrently));
  test.Set("deploymentCounters", Napi::Function::New(env, Counters));
  test.Set("openClose", Napi::Function::New(env, OpenClose));
  test.Set("postLogRecordFromThread", Napi::Function::New(env, PostFromThread));
  test.Set("logLine", Napi::Function::New(env, LogLine));
  test.Set("FrameProbe", Napi::Value(env, DefineFrameClass(env, kProbeClass, kProbeMethods)));
  test.Set("debugForm", Napi::Function::New(env, DebugForm));
  test.Set("statusName", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
             // The number is cast without a lookup, so the name answered depends on StatusName
             // alone.
             return Napi::String::New(info.Env(),
                                      StatusName(static_cast<napi_status>(info[0].As<Napi::Number>().Int32Value())));
           }));
  // "write", "read" or "none": the next writes or read-backs of every listener
  // stream's temporary file fail.
  test.Set(
      "setSpillFault", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
        const std::string fault = info[0].As<Napi::String>();
        // Any text other than "write" or "read" turns the fault off, a misspelled one included.
        SetSpillFault(fault == "write" ? SpillFault::kWrite : fault == "read" ? SpillFault::kRead : SpillFault::kNone);
        return info.Env().Undefined();
      }));
  // {written, faults}: the chunks spilled to the streams' temporary files and
  // the writes or read-backs the fault failed, so far.
  test.Set("spillCounters", Napi::Function::New(env, [](const Napi::CallbackInfo& info) -> Napi::Value {
             const SpillCounts counts = SpillCounters();
             Napi::Object out = Napi::Object::New(info.Env());
             out.Set("written", static_cast<double>(counts.written));
             out.Set("faults", static_cast<double>(counts.faults));
             return out;
           }));
  // A plain number taken once while the module loads, unlike the functions around it.
  test.Set("embeddedSize", static_cast<double>(EmbeddedQvbidiLibrary().size()));
  exports.Set("test", test);
  return exports;
}

}  // namespace

NAPI_MODULE_INIT() {
  // The macro supplies env and exports. Running Init inside GuardEntry covers exceptions thrown
  // during registration as well as those from later calls.
  return GuardEntry(env, [&]() -> napi_value { return Init(Napi::Env(env), Napi::Object(env, exports)); });
}
