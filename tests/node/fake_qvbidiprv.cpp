// A scripted stand-in of the communication library for the Node module's tests.
// It exports the 73 functions that the module binds (the thin variant, built with
// QV_FAKE_THIN, lacks qvbidi_get_ieee1284_device_id, qvbidi_fetch_hostname and
// qvbidi_execute_carriage_speed_adjustment).
//
// Script: the JSON file named by QV_FAKE_QVBIDI_SCRIPT, read afresh on every call:
//   {"functions": {"<name>": {"code": 1003, "detail": "...", "text": "...", "text_hex": "ff00",
//                             "value": 1, "block": "<hex>", "attribute": 0,
//                             "chunks": ["<hex>", ...], "delay_ms": 300, "delay_us": 200,
//                             "static_detail": true, "block_on_failure": true}},
//    "printers": {"<printer name>": {"open_code": 1001}}}
// A scripted failure sets "detail" (kept for the life of the library) or, with
// "static_detail", a text in the library's read-only data: a caller that frees
// either corrupts the heap. A memory block's data is allocated at exactly its
// size, so a read past it is a heap overflow; "block_on_failure" returns the
// block beside the scripted failure code (the caller must free it and not read it).
// Journal: one JSON line per call appended to QV_FAKE_QVBIDI_JOURNAL: the name,
// whether the handle was NULL, the arguments as C sees them (image hashes for
// firmware), the thread, start and end times and the resulting code. Loading the
// library writes a line {"event": "loaded"}.
//
// It keeps the library's argument rules that callers rely on: a NULL handle gives
// 1000 "printer", a NULL name 1000 "printer_name"; the host name goes to the
// printer as a 32-byte field (cut after byte 32, also inside a character);
// firmware records need ids 1-8 (1-9 for the QVR800 form), reserved 0, a length
// and data; the IP assignment is 0 or 1 in both directions.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "bidi/qvbidi.h"

// What a caller holds as a printer handle. The name is a copy of its own, so the caller's string
// may go away after the open call, and every later call can journal it.
struct qvbidi_printer_tag {
  std::string name;
};

namespace {

using json = nlohmann::json;

// The code for each argument the fake itself refuses. Scripted failures bring their own codes.
constexpr int32_t kInvalidArgument = 1000;

// Wall-clock time, so the lines of several processes share one time scale. It can jump if the
// system clock is set.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Best effort: without a path, or if the file cannot be opened, the line is dropped and the call
// being journalled goes on unchanged.
void Journal(const json& line) {
  const char* path = std::getenv("QV_FAKE_QVBIDI_JOURNAL");
  if (path == nullptr || *path == '\0') return;
  // Arguments may hold bytes that are not UTF-8, on which dump would throw by default. The replace
  // handler writes a substitution character instead, so nothing is thrown through a C export.
  std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  // O_APPEND moves to the end of the file as part of each write, so threads and processes with
  // descriptors of their own do not overwrite each other's lines.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text.data(), text.size());  // one write: lines never interleave
  (void)ignored;
  ::close(fd);
}

// An unset path, an unreadable file and malformed JSON all give an empty object, with which calls
// succeed and return their fallbacks.
json Script() {
  const char* path = std::getenv("QV_FAKE_QVBIDI_SCRIPT");
  if (path == nullptr || *path == '\0') return json::object();
  std::ifstream in(path);
  if (!in) return json::object();
  // With exceptions turned off, a syntax error yields a discarded value, which the is_object check
  // below turns into the empty script.
  json script = json::parse(in, nullptr, false);
  return script.is_object() ? script : json::object();
}

// Returns a copy, not a reference, because callers pass the temporary that Script() returns and it
// is gone after the statement.
json Section(const json& script, const char* section, const std::string& key) {
  auto s = script.find(section);
  if (s == script.end() || !s->is_object()) return json::object();
  auto k = s->find(key);
  return k != s->end() && k->is_object() ? *k : json::object();
}

// Detail texts live as long as the library, as the real library's do.
const char* Keep(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> kept;
  std::lock_guard lock(mutex);
  // Elements of a std::set do not move when others are inserted, and none is erased here, so the
  // pointer stays valid. The same text given twice yields the same pointer.
  return kept.insert(text).first->c_str();
}

std::string Hex(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Pairs of hex digits; anything else in the script text is skipped.
std::vector<uint8_t> FromHex(const std::string& hex) {
  // Gives the digit's value from 0 to 15, or -1 for a character to be skipped.
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  // Holds the first digit of a pair until the second arrives, and is -1 between pairs. For "f f0"
  // the space is skipped and the result is ff, with the lone last digit dropped.
  int high = -1;
  for (char c : hex) {
    int d = digit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

// Script values of the wrong type read as the fallback: a C export never throws.
template <class T>
T Get(const json& object, const char* key, T fallback) {
  // A missing key and a value of another type are treated alike. For the integer form a script
  // value of 1.5 or "1" therefore reads as the fallback, while 1 is taken.
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->template get<std::string>() : fallback;
  } else {
    return it->is_number_integer() ? it->template get<T>() : fallback;
  }
}

// FNV-1a, 64 bits, as 16 hex digits: enough to tell images apart in a journal.
std::string ImageHash(const uint8_t* data, size_t size) {
  // An empty image hashes to this starting value, so its journal entry differs from the empty text
  // that stands for a null data pointer.
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  // Sixteen digits and the terminating zero. The %016llx below pads with leading zeros, so the
  // length is the same for every hash.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The text must come from malloc because qvbidi_free_string releases it with free. The extra byte
// copies the terminating zero along.
char* NewText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// One call: clears the error record, applies the script and writes the journal
// line when it ends.
class Call {
 public:
  // The script is read here, once per call, so a test can change the file between two calls. The
  // error record is optional, and it is cleared at the start so that a successful call leaves code
  // 0 and a null detail whatever it held before.
  Call(const char* fn, bool takes_printer, const qvbidi_printer_tag* printer, qvbidi_error_tag* error,
       json args = json::object())
      : error_(error), script_(Section(Script(), "functions", fn)) {
    line_ = {{"fn", fn},
             {"thread", static_cast<long>(::syscall(SYS_gettid))},
             {"start_ns", NowNs()},
             {"args", std::move(args)}};
    // Written only for functions that take a handle, so that a null handle is not confused with a
    // function that has none.
    if (takes_printer) line_["null_handle"] = printer == nullptr;
    // Reads the name while the handle is still alive and copies it into the line. This is why the
    // line of a closing call can be written after the handle has been deleted.
    if (printer != nullptr) line_["printer"] = printer->name;
    if (error_ != nullptr) {
      error_->code = 0;
      error_->detail = nullptr;
    }
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // Writing the line in the destructor covers each return path, including refusals, with the final
  // code and an end time that includes the scripted delay.
  ~Call() {
    line_["end_ns"] = NowNs();
    line_["code"] = code_;
    Journal(line_);
  }

  // Remembers the code even when the caller passed no error record, so the journal shows it
  // anyway. The detail pointer is stored as it is and must outlive the call: a literal, a text
  // from Keep or null.
  void Set(int32_t code, const char* detail) {
    code_ = code;
    if (error_ != nullptr) {
      error_->code = code;
      error_->detail = detail;
    }
  }
  // Returns false so that a bool export can return the refusal directly. The other exports discard
  // the result, by a comma or a cast, and return null, 0 or nothing.
  bool Refuse(const char* detail) {
    Set(kInvalidArgument, detail);
    return false;
  }
  // The scripted delay, then the scripted code; true when the call succeeds.
  bool Succeeds() {
    // The delays come before the code is looked at, so a scripted failure takes as long as a
    // success. If both keys are given, the two waits add up.
    if (auto d = script_.find("delay_ms"); d != script_.end() && d->is_number()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(d->get<int64_t>()));
    }
    if (auto d = script_.find("delay_us"); d != script_.end() && d->is_number()) {
      std::this_thread::sleep_for(std::chrono::microseconds(d->get<int64_t>()));
    }
    // Without a "code" entry, or with 0, the call succeeds and the error record stays as the
    // constructor cleared it.
    int32_t code = Get<int32_t>(script_, "code", 0);
    if (code == 0) return true;
    auto detail = script_.find("detail");
    if (script_.value("static_detail", false)) {
      // A string literal sits in the library's own data and not on the heap.
      Set(code, "scripted failure");
    } else {
      // Keep gives the text the lifetime that Set needs. A detail that is absent or not a string
      // leaves a null detail beside the failure code.
      Set(code, detail != script_.end() && detail->is_string() ? Keep(detail->get<std::string>()) : nullptr);
    }
    return false;
  }
  const json& script() const { return script_; }
  // Lets a function add results, such as sizes, to the journal line before the destructor writes
  // it.
  json& line() { return line_; }

 private:
  // Belongs to the caller and may be null.
  qvbidi_error_tag* error_;
  // This function's own entry, copied out of the script, so later changes to the file do not
  // affect a call that is already running.
  json script_;
  json line_;
  // What the journal reports. It stays 0 unless Set is called.
  int32_t code_ = 0;
};

// The scripted answer text: "text_hex" (exact bytes, for texts that are not
// UTF-8), else "text", else the fallback.
char* ScriptedText(const json& script, const std::string& fallback) {
  // A "text_hex" that is not a string is passed over, and "text" is tried next.
  if (auto hex = script.find("text_hex"); hex != script.end() && hex->is_string()) {
    std::vector<uint8_t> bytes = FromHex(hex->get<std::string>());
    // The bytes go out unchecked, for example "ff00" as ff, 00 and the added terminator. A C
    // caller that measures with strlen sees one byte of it.
    return NewText(std::string(bytes.begin(), bytes.end()));
  }
  auto text = script.find("text");
  return NewText(text != script.end() && text->is_string() ? text->get<std::string>() : fallback);
}

// The common body of the text exports. The null handle is refused first, without any scripted
// delay, and on success the caller owns the returned text and gives it back through
// qvbidi_free_string.
char* FetchText(const char* fn, qvbidi_printer_tag* printer, qvbidi_error_tag* error, const char* fallback) {
  Call call(fn, true, printer, error);
  if (printer == nullptr) return call.Refuse("printer"), nullptr;
  if (!call.Succeeds()) return nullptr;
  return ScriptedText(call.script(), fallback);
}

// The common body of exports without a result. The arguments are journalled even when the handle
// is null and the call is refused.
void Operation(const char* fn, qvbidi_printer_tag* printer, qvbidi_error_tag* error, json args) {
  Call call(fn, true, printer, error, std::move(args));
  if (printer == nullptr) return (void)call.Refuse("printer");
  // The result is not needed: a failure has already been stored in the error record, which is the
  // only way these exports report one.
  call.Succeeds();
}

// Failure also returns 0, so a caller tells it from a real 0 by the error record. Any scripted
// integer that is present is handed back without a range check.
int32_t FetchValue(const char* fn, qvbidi_printer_tag* printer, qvbidi_error_tag* error, int32_t fallback) {
  Call call(fn, true, printer, error);
  if (printer == nullptr) return call.Refuse("printer"), 0;
  if (!call.Succeeds()) return 0;
  return Get<int32_t>(call.script(), "value", fallback);
}

// Hands the scripted chunks to the callback on the calling thread, in order.
uint64_t StreamChunks(Call& call, qvbidi_log_callback callback, void* user) {
  uint64_t total = 0;
  json sizes = json::array();
  if (auto chunks = call.script().find("chunks"); chunks != call.script().end() && chunks->is_array()) {
    for (const auto& chunk : *chunks) {
      // An entry that is not a string becomes an empty chunk. The callback is still called for it,
      // with size 0, and it is counted in the sizes.
      std::vector<uint8_t> bytes = FromHex(chunk.is_string() ? chunk.get<std::string>() : "");
      // The buffer lives only until the end of this round, so a callback that wants to keep the
      // bytes must copy them before it returns.
      callback(user, bytes.data(), bytes.size());
      sizes.push_back(bytes.size());
      total += bytes.size();
    }
  }
  // "generated_chunks": {"count": n, "size": s}: n chunks of s bytes of filler, for
  // streams too long to script byte by byte.
  if (auto generated = call.script().find("generated_chunks");
      generated != call.script().end() && generated->is_object()) {
    const auto count = Get<uint64_t>(*generated, "count", 0);
    // One buffer serves all the generated chunks, so memory use stays at a single chunk however
    // large the count is.
    std::vector<uint8_t> bytes(Get<uint64_t>(*generated, "size", 0), 0x5a);
    for (uint64_t i = 0; i < count; ++i) callback(user, bytes.data(), bytes.size());
    // One summary entry instead of one per chunk keeps the journal line short for long streams.
    sizes.push_back({{"generated", count}, {"size", bytes.size()}});
    // A count of 3 with size 1000 adds 3000 to the total.
    total += count * bytes.size();
  }
  call.line()["chunk_sizes"] = sizes;
  return total;
}

// The common body of the parts log exports. The chunks go out before the delay and the scripted
// code are applied, so a scripted failure reaches the caller after it has received data, as in a
// transfer that breaks off late.
char* FetchPartsLog(const char* fn, qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                    qvbidi_log_callback callback, void* user, qvbidi_error_tag* error) {
  Call call(fn, true, printer, error,
            {{"specified_time", specified_time}, {"size", size}, {"callback", callback != nullptr}});
  if (printer == nullptr) return call.Refuse("printer"), nullptr;
  if (callback == nullptr) return call.Refuse("callback"), nullptr;
  uint64_t total = StreamChunks(call, callback, user);
  if (!call.Succeeds()) return nullptr;
  // Unless the script gives a text, the summary states the bytes really streamed: the chunks
  // "ff00" and "01" give a log_size of 3.
  return ScriptedText(call.script(), json{{"digits_18_code", ""}, {"log_size", total}, {"serial_number", ""}}.dump());
}

// Journals all records first and checks them afterwards, so a refused call still shows what the
// caller passed. The limit on ids is the only difference between the two exports that use it.
void UpdateFirmware(const char* fn, uint32_t max_id, qvbidi_printer_tag* printer,
                    const qvbidi_firmware_component_tag* components, uint64_t count, qvbidi_error_tag* error) {
  json records = json::array();
  // A null array is not walked, whatever the count says, and gives an empty list of records.
  for (uint64_t i = 0; components != nullptr && i < count; ++i) {
    const auto& c = components[i];
    records.push_back({{"id", c.id},
                       {"reserved", c.reserved},
                       {"version", c.version},
                       {"size", c.size},
                       {"hash", c.data != nullptr ? ImageHash(c.data, c.size) : ""}});
  }
  Call call(fn, true, printer, error, {{"count", count}, {"records", records}});
  if (printer == nullptr) return (void)call.Refuse("printer");
  // A null array is accepted together with a count of 0. The call then has nothing to check and
  // goes on to the script.
  if (count != 0 && components == nullptr) return (void)call.Refuse(nullptr);
  for (uint64_t i = 0; i < count; ++i) {
    const auto& c = components[i];
    // With max_id 8 a record with id 9 is refused, with max_id 9 it passes. Order and repeated ids
    // are not checked.
    if (c.id < 1 || c.id > max_id || c.reserved != 0 || c.size == 0 || c.data == nullptr) {
      return (void)call.Refuse(nullptr);  // the whole call fails before anything is sent
    }
  }
  call.Succeeds();
}

// Both overloads journal the count as the caller set it and all eight slots beside it, so a test
// can see a wrong count as well as values left in unused slots. A null schedule gives count 0 and
// no records.
json ScheduleArgs(const qvbidi_humidify_schedules_tag* s) {
  json records = json::array();
  for (uint32_t i = 0; s != nullptr && i < 8; ++i) {  // every slot, also those past count
    const auto& r = s->schedules[i];
    records.push_back({r.weekday, r.start_hours, r.start_minutes, r.stop_hours, r.stop_minutes});
  }
  return {{"count", s != nullptr ? s->count : 0}, {"schedules", records}};
}

// Same form as the humidify overload, with three numbers per slot. The argument type picks the
// overload, so both schedule exports can pass their pointer on in the same way.
json ScheduleArgs(const qvbidi_circulation_schedules_tag* s) {
  json records = json::array();
  for (uint32_t i = 0; s != nullptr && i < 8; ++i) {  // every slot, also those past count
    const auto& r = s->schedules[i];
    records.push_back({r.hours, r.minutes, r.type});
  }
  return {{"count", s != nullptr ? s->count : 0}, {"schedules", records}};
}

// The allocation behind a memory block that is handed to a caller, who sees only the head.
struct Block {
  // Must stay the first member: the load function returns its address and the free function casts
  // that address back to Block.
  qvbidi_eeprom_block_data_tag head;
  std::unique_ptr<uint8_t[]> data;  // exactly head.size bytes
};

// Runs when the dynamic loader maps the library, before any export can be called. A test can count
// these lines to see how often it was loaded, and the process id tells which process did it.
__attribute__((constructor)) void OnLoad() {
  Journal({{"event", "loaded"}, {"pid", ::getpid()}, {"time_ns", NowNs()}});
}

// QV_FAKE_EXIT_PAUSE_MS=<ms> with the fake preloaded into a host
// (LD_PRELOAD): its exit handler, registered before anything the host loads
// later and so run after their exit handlers, pauses that long, standing for a
// host whose other exit handlers take time. The variable is consumed, so the
// copy the module loads as its library adds no pause.
__attribute__((constructor)) void RegisterExitPause() {
  // Static, because the exit handler is a lambda without captures that runs long after this
  // function has returned.
  static long pause_ms = 0;
  const char* value = std::getenv("QV_FAKE_EXIT_PAUSE_MS");
  if (value == nullptr) return;
  // Text that does not start with a number gives 0, and the handler then does not pause.
  pause_ms = std::strtol(value, nullptr, 10);
  ::unsetenv("QV_FAKE_EXIT_PAUSE_MS");
  std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms)); });
}

}  // namespace

extern "C" {

// ---- handles and memory ----

qvbidi_printer_tag* qvbidi_open_printer(const char* printer_name, qvbidi_error_tag* error) {
  // There is no handle yet, so the line carries the requested name as an argument and has no
  // null_handle entry. A null name is journalled as JSON null.
  Call call("qvbidi_open_printer", false, nullptr, error,
            {{"printer_name", printer_name != nullptr ? json(printer_name) : json(nullptr)}});
  if (printer_name == nullptr) return call.Refuse("printer_name"), nullptr;
  if (!call.Succeeds()) return nullptr;
  // Per-printer settings are in another section than the one Call keeps, so the script is read a
  // second time here.
  json printer = Section(Script(), "printers", printer_name);
  // Lets one printer fail to open while others succeed. It is looked at only after the function's
  // own scripted code, which applies to all names, and it sets no detail text.
  if (int32_t code = Get<int32_t>(printer, "open_code", 0); code != 0) return call.Set(code, nullptr), nullptr;
  // The caller owns the handle until it passes it to qvbidi_close_printer.
  return new qvbidi_printer_tag{printer_name};
}

// Has no error record to fill. A null handle is allowed: it is journalled as such, and deleting a
// null pointer does nothing.
void qvbidi_close_printer(qvbidi_printer_tag* printer) {
  Call call("qvbidi_close_printer", true, printer, nullptr);
  delete printer;
}

// Counterpart of NewText. The journal notes only whether the pointer was null, and freeing null
// has no effect.
void qvbidi_free_string(void* text) {
  Call call("qvbidi_free_string", false, nullptr, nullptr, {{"null_pointer", text == nullptr}});
  std::free(text);
}

qvbidi_eeprom_block_data_tag* qvbidi_load_eeprom_block_data(qvbidi_printer_tag* printer, uint32_t id,
                                                            qvbidi_error_tag* error) {
  Call call("qvbidi_load_eeprom_block_data", true, printer, error, {{"id", id}});
  if (printer == nullptr) return call.Refuse("printer"), nullptr;
  // Succeeds has already stored the failure code at this point. With block_on_failure set, the
  // function goes on to return a block beside that code, and without it a failure returns null.
  if (!call.Succeeds() && !call.script().value("block_on_failure", false)) return nullptr;
  std::vector<uint8_t> bytes = FromHex(Get<std::string>(call.script(), "block", ""));
  auto* block = new Block;
  // With no scripted data this allocates zero bytes. The pointer is then not null but must not be
  // read.
  block->data.reset(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), block->data.get());
  // The id is the one the caller asked for. The data pointer leads into the Block's own array, so
  // head and data are released together.
  block->head = {id, Get<uint32_t>(call.script(), "attribute", 0u), bytes.size(), block->data.get()};
  call.line()["block_size"] = bytes.size();
  // Ownership passes to the caller here. Only qvbidi_free_eeprom_block_data can release the block,
  // since this address belongs to a larger object.
  return &block->head;
}

// The "null_pointer" entry together with the lines of the load calls lets a test check that each
// block was given back.
void qvbidi_free_eeprom_block_data(qvbidi_eeprom_block_data_tag* block) {
  Call call("qvbidi_free_eeprom_block_data", false, nullptr, nullptr, {{"null_pointer", block == nullptr}});
  // Valid only for pointers from qvbidi_load_eeprom_block_data. Deleting the whole Block also
  // releases the data array through its unique_ptr, and null does nothing.
  delete reinterpret_cast<Block*>(block);
}

// ---- texts ----

#ifndef QV_FAKE_THIN
char* qvbidi_get_ieee1284_device_id(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // __func__ is the export's own name and serves as both the script key and the journal name, so
  // renaming an export also changes the key its tests must script.
  return FetchText(__func__, printer, error, "MFG:QV;CMD:QVR;MDL:QVR800;CLS:PRINTER;");
}
char* qvbidi_fetch_hostname(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return FetchText(__func__, printer, error, "");
}
#endif
char* qvbidi_fetch_identifiers(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // The fallback has all three keys, so a caller that parses it finds them without any script.
  return FetchText(__func__, printer, error,
                   R"({"digits_18_code":"","mac_address":"00:00:00:00:00:00","serial_number":""})");
}
char* qvbidi_fetch_firmware_version(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, "{}");
}
char* qvbidi_fetch_firmware_version_for_qvr5(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, "{}");
}
char* qvbidi_fetch_firmware_version_for_qvr800(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, "{}");
}
char* qvbidi_fetch_local_time(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  // The doubled backslash puts a JSON escape into the text. After parsing, utc_time ends in a real
  // newline, like the result of C's ctime.
  return FetchText(__func__, p, e, "{\"utc_offset\":0,\"utc_time\":\"Sat Jan  1 00:00:00 2000\\n\"}");
}
char* qvbidi_fetch_humidify_schedule(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, "{}");
}
char* qvbidi_fetch_circulation_schedule(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, "{}");
}
char* qvbidi_fetch_live_status(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  // Each live status export looks up its own name, so a test can give one model's variant an
  // answer or a failure without touching the others.
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidi_fetch_live_status_qvr5(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidi_fetch_live_status_qvr5sp(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidi_fetch_live_status_qvr5sp_enhance(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidi_fetch_live_status_qvr800(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidictrl_fetch_live_status(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  // The qvbidictrl_ exports are scripted apart from the qvbidi_ ones of similar name, so a journal
  // shows which of the two a caller chose.
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidictrl_fetch_live_status_qvr5(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidictrl_fetch_live_status_qvr5sp(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidictrl_fetch_live_status_qvr5sp_enhance(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}
char* qvbidictrl_fetch_live_status_qvr800(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  return FetchText(__func__, p, e, R"({"serial_number":""})");
}

// ---- values ----

bool qvbidi_is_maintenance_mode_acceptable(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  Call call(__func__, true, printer, error);
  if (printer == nullptr) return call.Refuse("printer");
  // The answer is true unless the script sets a code, so false always comes with a failure code in
  // the error record and never as a plain "no".
  return call.Succeeds();
}

int32_t qvbidi_fetch_ip_address_configuration(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  Call call(__func__, true, printer, error);
  if (printer == nullptr) return call.Refuse("printer"), 0;
  if (!call.Succeeds()) return 0;
  // Without a scripted value the answer is 0, one of the two allowed values.
  int32_t value = Get<int32_t>(call.script(), "value", 0);
  // A scripted 2 therefore gives code 1000 with a null detail, although the call itself had
  // succeeded.
  if (value != 0 && value != 1) return call.Refuse(nullptr), 0;  // the printer's value must be 0 or 1
  return value;
}

int32_t qvbidi_fetch_humidify_extension(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // Returns 1 when nothing is scripted, so a caller can tell this default from the 0 that goes
  // with a failure.
  return FetchValue(__func__, printer, error, 1);
}

// ---- updates with their own rules ----

void qvbidi_update_firmware(qvbidi_printer_tag* printer, const qvbidi_firmware_component_tag* components,
                            uint64_t count, qvbidi_error_tag* error) {
  // Accepts ids 1 to 8.
  UpdateFirmware(__func__, 8, printer, components, count, error);
}
void qvbidi_update_firmware_qvr800(qvbidi_printer_tag* printer, const qvbidi_firmware_component_tag* components,
                                   uint64_t count, qvbidi_error_tag* error) {
  // Accepts one id more, 9.
  UpdateFirmware(__func__, 9, printer, components, count, error);
}

void qvbidi_update_ip_address_configuration(qvbidi_printer_tag* printer, int32_t ip_assign, qvbidi_error_tag* error) {
  // The value is journalled before it is checked, so a refused call with 2, for example, can still
  // be found in the journal.
  Call call(__func__, true, printer, error, {{"ip_assign", ip_assign}});
  if (printer == nullptr) return (void)call.Refuse("printer");
  if (ip_assign != 0 && ip_assign != 1) return (void)call.Refuse(nullptr);  // before anything is sent
  call.Succeeds();
}

void qvbidi_update_ipv4_address(qvbidi_printer_tag* printer, const qvbidi_ipv4_address_tag* address,
                                qvbidi_error_tag* error) {
  // The struct is written as its 12 raw bytes, 24 hex digits, exactly as they lie in memory, so a
  // wrong byte order made by the caller shows up. A null address is journalled as null and never
  // read.
  Call call(
      __func__, true, printer, error,
      {{"address", address != nullptr ? json(Hex(reinterpret_cast<const uint8_t*>(address), 12)) : json(nullptr)}});
  if (printer == nullptr) return (void)call.Refuse("printer");
  if (address == nullptr) return (void)call.Refuse(nullptr);
  call.Succeeds();
}

void qvbidi_update_hostname(qvbidi_printer_tag* printer, const char* host_name, qvbidi_error_tag* error) {
  // The arguments are built before the Call object because it takes them over when it is
  // constructed.
  json args = {{"host_name", host_name != nullptr ? json(host_name) : json(nullptr)}};
  if (host_name != nullptr) {
    uint8_t field[32] = {};  // the printer's field: the first 32 bytes, zero-filled
    // A name of 5 bytes leaves 27 zeros after it. One of 32 bytes or more fills the field, with no
    // terminating zero.
    std::memcpy(field, host_name, std::min<size_t>(std::strlen(host_name), sizeof field));
    // Always 64 hex digits. A character cut in half at the end of the field stays visible here as
    // its raw bytes.
    args["field"] = Hex(field, sizeof field);
  }
  Call call(__func__, true, printer, error, std::move(args));
  if (printer == nullptr) return (void)call.Refuse("printer");
  if (host_name == nullptr) return (void)call.Refuse(nullptr);
  call.Succeeds();
}

void qvbidi_update_local_time(qvbidi_printer_tag* p, int64_t utc_time, qvbidi_error_tag* e) {
  // The time is journalled as the signed number received, so a wrong unit or a lost sign on the
  // caller's side can be seen.
  Operation(__func__, p, e, {{"utc_time", utc_time}});
}

void qvbidi_update_humidify_schedule(qvbidi_printer_tag* p, const qvbidi_humidify_schedules_tag* s,
                                     qvbidi_error_tag* e) {
  // The pointer type selects the humidify overload of ScheduleArgs.
  Operation(__func__, p, e, ScheduleArgs(s));
}
void qvbidi_update_humidify_extension(qvbidi_printer_tag* p, int32_t param, qvbidi_error_tag* e) {
  Operation(__func__, p, e, {{"param", param}});
}
void qvbidi_update_circulation_schedule(qvbidi_printer_tag* p, const qvbidi_circulation_schedules_tag* s,
                                        qvbidi_error_tag* e) {
  // The pointer type selects the circulation overload of ScheduleArgs.
  Operation(__func__, p, e, ScheduleArgs(s));
}

// ---- logs ----

void qvbidi_fetch_log(qvbidi_printer_tag* printer, qvbidi_log_callback callback, void* user, qvbidi_error_tag* error) {
  // The callback is journalled only as present or not, since its address would differ from run to
  // run.
  Call call(__func__, true, printer, error, {{"callback", callback != nullptr}});
  if (printer == nullptr) return (void)call.Refuse("printer");
  if (callback == nullptr) return (void)call.Refuse("callback");
  // The callback runs on the caller's thread, before the delay and the scripted code. A call that
  // fails by script has therefore already delivered its chunks.
  StreamChunks(call, callback, user);
  call.Succeeds();
}
char* qvbidi_fetch_parts_log(qvbidi_printer_tag* p, int64_t t, uint32_t size, qvbidi_log_callback cb, void* user,
                             qvbidi_error_tag* e) {
  // The three parts log exports behave alike and differ only in the name under which they are
  // scripted and journalled.
  return FetchPartsLog(__func__, p, t, size, cb, user, e);
}
char* qvbidi_fetch_parts_log_common(qvbidi_printer_tag* p, int64_t t, uint32_t size, qvbidi_log_callback cb, void* user,
                                    qvbidi_error_tag* e) {
  return FetchPartsLog(__func__, p, t, size, cb, user, e);
}
char* qvbidictrl_fetch_parts_log(qvbidi_printer_tag* p, int64_t t, uint32_t size, qvbidi_log_callback cb, void* user,
                                 qvbidi_error_tag* e) {
  return FetchPartsLog(__func__, p, t, size, cb, user, e);
}

// ---- adjustments: the arguments are journalled, the script decides ----

void qvbidi_update_print_head_serial_number(qvbidi_printer_tag* p, int32_t v_rating_type, const char* number,
                                            qvbidi_error_tag* e) {
  // A null number is kept as JSON null, so it can be told from an empty text.
  Operation(__func__, p, e,
            {{"v_rating_type", v_rating_type}, {"number", number != nullptr ? json(number) : json(nullptr)}});
}
void qvbidi_update_print_head_serial_number_with_index(qvbidi_printer_tag* p, int32_t v_rating_type,
                                                       int32_t print_head_index, const char* number,
                                                       qvbidi_error_tag* e) {
  // Differs from the form without an index only by the extra print_head_index entry.
  Operation(__func__, p, e,
            {{"v_rating_type", v_rating_type},
             {"print_head_index", print_head_index},
             {"number", number != nullptr ? json(number) : json(nullptr)}});
}
void qvbidi_update_v_rating(qvbidi_printer_tag* p, int32_t v_rating_type, uint32_t v_rate, qvbidi_error_tag* e) {
  Operation(__func__, p, e, {{"v_rating_type", v_rating_type}, {"v_rate", v_rate}});
}
void qvbidi_update_v_rating_with_index(qvbidi_printer_tag* p, int32_t v_rating_type, int32_t print_head_index,
                                       uint32_t v_rate, qvbidi_error_tag* e) {
  Operation(__func__, p, e,
            {{"v_rating_type", v_rating_type}, {"print_head_index", print_head_index}, {"v_rate", v_rate}});
}
void qvbidi_update_v_rating_with_index_qvr800(qvbidi_printer_tag* p, int32_t v_rating_type, int32_t print_head_index,
                                              uint32_t v_rate, qvbidi_error_tag* e) {
  // The journal entry has the same arguments as the form without the qvr800 ending, so a test has
  // to look at the function name to see which one was called.
  Operation(__func__, p, e,
            {{"v_rating_type", v_rating_type}, {"print_head_index", print_head_index}, {"v_rate", v_rate}});
}
void qvbidi_update_v_rating_adjustment(qvbidi_printer_tag* p, int32_t print_head, int8_t value, int8_t reversal_value,
                                       qvbidi_error_tag* e) {
  // The int8_t values become JSON numbers with their sign, so -5 is journalled as -5 and not as a
  // character or as 251.
  Operation(__func__, p, e, {{"print_head", print_head}, {"value", value}, {"reversal_value", reversal_value}});
}
void qvbidi_reset_v_rating_adjustment(qvbidi_printer_tag* p, int32_t print_head_type, qvbidi_error_tag* e) {
  Operation(__func__, p, e, {{"print_head_type", print_head_type}});
}
// These macros define exports that share a signature. #name turns the export's name into the
// script key and the journal name, and the values are journalled in the order of the parameters,
// so swapped arguments show up.
#define QV_FAKE_FIRING(name)                                                                                        \
  void name(qvbidi_printer_tag* p, int32_t mode, int8_t v1, int8_t v2, int8_t v3, int8_t v4, qvbidi_error_tag* e) { \
    Operation(#name, p, e, {{"mode", mode}, {"values", {v1, v2, v3, v4}}});                                         \
  }
// Takes no head index. The _with_index forms below put the index before the mode.
QV_FAKE_FIRING(qvbidi_update_color_firing_adjustment)
QV_FAKE_FIRING(qvbidi_update_white_firing_adjustment)
#define QV_FAKE_FIRING_INDEX(name)                                                                          \
  void name(qvbidi_printer_tag* p, int32_t index, int32_t mode, int8_t v1, int8_t v2, int8_t v3, int8_t v4, \
            qvbidi_error_tag* e) {                                                                          \
    Operation(#name, p, e, {{"print_head_index", index}, {"mode", mode}, {"values", {v1, v2, v3, v4}}});    \
  }
QV_FAKE_FIRING_INDEX(qvbidi_update_color_firing_adjustment_with_index)
QV_FAKE_FIRING_INDEX(qvbidi_update_white_firing_adjustment_with_index)
QV_FAKE_FIRING_INDEX(qvbidi_update_special_firing_adjustment_with_index)
#define QV_FAKE_RESET_INDEX(name)                                                      \
  void name(qvbidi_printer_tag* p, int32_t index, int32_t mode, qvbidi_error_tag* e) { \
    Operation(#name, p, e, {{"print_head_index", index}, {"mode", mode}});             \
  }
QV_FAKE_RESET_INDEX(qvbidi_reset_color_firing_adjustment_with_index)
QV_FAKE_RESET_INDEX(qvbidi_reset_white_firing_adjustment_with_index)
QV_FAKE_RESET_INDEX(qvbidi_reset_special_firing_adjustment_with_index)
#define QV_FAKE_ONE_INT(name, key) \
  void name(qvbidi_printer_tag* p, int32_t value, qvbidi_error_tag* e) { Operation(#name, p, e, {{key, value}}); }
QV_FAKE_ONE_INT(qvbidi_reset_color_firing_adjustment, "mode")
QV_FAKE_ONE_INT(qvbidi_reset_white_firing_adjustment, "mode")
QV_FAKE_ONE_INT(qvbidi_reset_white_color_alignment, "resolution")
QV_FAKE_ONE_INT(qvbidi_reset_white_special_alignment, "resolution")
QV_FAKE_ONE_INT(qvbidi_reset_color_heads_alignment, "resolution")
QV_FAKE_ONE_INT(qvbidi_reset_white_heads_alignment, "resolution")
QV_FAKE_ONE_INT(qvbidi_reset_special_heads_alignment, "resolution")
#define QV_FAKE_ALIGNMENT(name)                                                                            \
  void name(qvbidi_printer_tag* p, int32_t resolution, int8_t first, int8_t second, qvbidi_error_tag* e) { \
    Operation(#name, p, e, {{"resolution", resolution}, {"first", first}, {"second", second}});            \
  }
QV_FAKE_ALIGNMENT(qvbidi_update_white_color_alignment)
QV_FAKE_ALIGNMENT(qvbidi_update_white_special_alignment)
#define QV_FAKE_HEADS(name)                                                                 \
  void name(qvbidi_printer_tag* p, int32_t resolution, int8_t value, qvbidi_error_tag* e) { \
    Operation(#name, p, e, {{"resolution", resolution}, {"value", value}});                 \
  }
QV_FAKE_HEADS(qvbidi_update_color_heads_alignment)
QV_FAKE_HEADS(qvbidi_update_white_heads_alignment)
QV_FAKE_HEADS(qvbidi_update_special_heads_alignment)
#ifndef QV_FAKE_THIN
void qvbidi_execute_carriage_speed_adjustment(qvbidi_printer_tag* p, bool reset, qvbidi_error_tag* e) {
  // The flag is journalled as a JSON boolean. Nothing else depends on it, so both forms of the
  // call follow the same script entry.
  Operation(__func__, p, e, {{"reset", reset}});
}
#endif
void qvbidi_update_carriage_round_trip_misalignment_correction(qvbidi_printer_tag* p, int8_t rvs, int8_t fwd,
                                                               qvbidi_error_tag* e) {
  // The two corrections are journalled under separate keys, so a caller that swaps rvs and fwd is
  // noticed.
  Operation(__func__, p, e, {{"rvs", rvs}, {"fwd", fwd}});
}
void qvbidi_reset_carriage_round_trip_misalignment_correction(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  // An empty object keeps "args" an object in the journal line even for an export that has no
  // arguments.
  Operation(__func__, p, e, json::object());
}
void qvbidi_update_belt_pitch_print_head_length_correction(qvbidi_printer_tag* p, int8_t v1, int8_t v2, int8_t v3,
                                                           int8_t v4, qvbidi_error_tag* e) {
  Operation(__func__, p, e, {{"values", {v1, v2, v3, v4}}});
}
void qvbidi_update_belt_pitch_print_head_length_correction_qvr800(qvbidi_printer_tag* p, int8_t v1, int8_t v2,
                                                                  int8_t v3, int8_t v4, int8_t v5, int8_t v6, int8_t v7,
                                                                  int8_t v8, qvbidi_error_tag* e) {
  // Eight values in parameter order, where the form without the qvr800 ending has four.
  Operation(__func__, p, e, {{"values", {v1, v2, v3, v4, v5, v6, v7, v8}}});
}
void qvbidi_reset_belt_pitch_print_head_length_correction_qvr800(qvbidi_printer_tag* p, qvbidi_error_tag* e) {
  Operation(__func__, p, e, json::object());
}

}  // extern "C"
