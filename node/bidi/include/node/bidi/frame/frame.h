// The printer method frame shared by every class of qvbidi_bindings.
//
// On the JavaScript thread a method checks its instance (napi_unwrap and the
// class's type tag), takes a hold on `this`, converts its arguments (a failure
// throws and starts nothing), makes a promise and a per-call thread-safe function
// and queues the operation on the module's worker pool. The operation runs wholly
// on one worker: printer locks, error record, library load, open, its own calls
// (only while the code is 0), close (always), release, log line, then it queues its
// result. The delivery step, back on the JavaScript thread, releases the hold (in
// every outcome), converts the result, releases the thread-safe function and
// settles the promise. A printer failure is a code in the result; only a frame
// failure (FrameFailure) rejects.
//
// Teardown: the call's channel (node::JsChannel) belongs to the environment that
// made the call. When that environment ends while the operation runs (a Worker
// terminated, the host exiting), the call is cancelled on the JavaScript side:
// its promise is never settled and nothing of that environment is touched
// again. The operation itself finishes on its worker (it cannot be interrupted
// safely), releases its printer locks, gives back what the library returned and
// drops its result.
#pragma once

#include <napi.h>
#include <node_api.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bidi/qvbidi.h"
#include "node/bidi/bindings/qvbidi_library.h"
#include "node/bidi/frame/printer_locks.h"
#include "node/bidi/frame/results.h"
#include "node/bidi/frame/worker_pool.h"
#include "node/common/convert.h"
#include "node/common/js_channel.h"

namespace qv::node_bidi {

// The operation cannot be carried out: its promise is rejected with the message.
struct FrameFailure : std::exception {
  explicit FrameFailure(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

inline constexpr const char* kMissingFunction = "Expected function, got error.";

struct Instance;
class CallStream;

// One class of the module: its JavaScript name and the type tag its objects carry.
// A class whose constructor takes more than the logging flag reads its second
// argument with `construct` (a throw fails the construction); `self` is the
// object being made, which holds whatever JavaScript value the instance keeps
// (the instance itself keeps none but by a weak reference, so nothing the
// object holds is a root of its own).
struct ClassInfo {
  const char* name;
  napi_type_tag tag;
  void (*construct)(napi_env env, napi_value self, napi_value second, Instance& instance) = nullptr;
};

// What a class keeps in its instances beyond the logging flag.
struct InstanceExtension {
  virtual ~InstanceExtension() = default;
};

// The native part of every object a class constructor makes.
struct Instance {
  bool logging = false;
  std::unique_ptr<InstanceExtension> extension;  // freed with the instance
};

struct MethodRow {
  const char* name;
  napi_callback callback;
};

// Defines a class: constructor(logging: boolean) and the methods in row order,
// each writable, enumerable and configurable.
napi_value DefineFrameClass(napi_env env, const ClassInfo& info, std::span<const MethodRow> methods);

// "Failed to unwrap exclusive reference of `<Class>` type from napi value".
std::string InstanceCheckMessage(const char* className);

// ---- the JavaScript side of one method call ----

class MethodCall {
 public:
  // Reads `this` and `argc` arguments (missing ones are undefined), checks the
  // instance and takes the hold on `this`. Throws node::ConversionError.
  MethodCall(napi_env env, napi_callback_info info, size_t argc, const ClassInfo& cls);
  ~MethodCall();
  MethodCall(const MethodCall&) = delete;
  MethodCall& operator=(const MethodCall&) = delete;

  napi_value arg(size_t i) const { return args_[i]; }
  const Instance& instance() const { return *instance_; }

  // Makes the promise and the thread-safe function, queues `operation` on the
  // worker pool and answers the promise. The hold passes to the delivery step.
  template <class Result>
  napi_value Start(std::function<Result()> operation);

  // The same for an operation that streams chunks to `listener` (a JavaScript
  // function, called as listener(null, label, Buffer); or nullptr: then the
  // stream is nullptr): the chunks travel through the call's own channel ahead
  // of the result, so the call keeps the event loop alive until its last chunk
  // and its result are delivered, and the promise settles after every chunk.
  template <class Result>
  napi_value StartStreaming(napi_value listener, std::string label, std::function<Result(CallStream*)> operation);

 private:
  struct Pending {
    napi_deferred deferred = nullptr;
    std::shared_ptr<node::JsChannel> channel;
    napi_value promise = nullptr;
  };
  Pending MakePromise(napi_value callback);
  // The call's lane in the worker pool: every method that talks to a printer
  // takes the printer's name first, so a first argument that is a string names
  // the lane (the printer's calls run one at a time and wait in their lane, not
  // on workers); anything else runs without one.
  std::string Lane() const;

  napi_env env_;
  napi_value self_ = nullptr;
  napi_value args_[10] = {};  // the printer name and up to nine more
  Instance* instance_ = nullptr;
  napi_ref hold_ = nullptr;
};

// One item of a call's channel, delivered on the JavaScript thread in the
// order posted: the items of a stream, then the call's result. An item whose
// environment has ended is destroyed without being delivered.
struct CallItem {
  virtual ~CallItem() = default;
  // `callback`: the call's listener, or nullptr.
  virtual void Deliver(napi_env env, napi_value callback) = 0;
};

// The memory budget of one call's stream: what the chunks posted and not yet
// taken by JavaScript cost in memory (their bytes, a 4-byte length each and
// their blocks' bookkeeping). Chunks past it wait in a private temporary file
// instead, so the worker never waits for JavaScript and the transfer ends at
// the printer's pace, whatever the listener's pace and the chunk size.
inline constexpr size_t kStreamByteBudget = size_t{32} << 20;

// How long one delivery turn may call a listener before the stream lets the
// host's event loop go round.
inline constexpr std::chrono::milliseconds kDeliveryTurn{5};

struct DeliveryBase;

// The chunks of one call on their way to its listener, in posting order. The
// worker appends (Post) and hands over the result (Finish); one token at a time
// travels through the call's channel and, on the JavaScript thread, calls the
// listener for the chunks of one turn, then, while chunks wait, sends itself
// again after the environment's event loop has gone round once (a check
// handle of its own loop, never a host global such as setImmediate), or
// delivers the result after the last chunk. A turn ends at
// the end of a block or once it has lasted kDeliveryTurn (one chunk at least),
// so the host's timers and I/O run while a backlog drains. When the environment
// ends the token is dropped, and with it every waiting chunk; Post then answers
// false.
class CallStream : public std::enable_shared_from_this<CallStream> {
 public:
  CallStream(std::shared_ptr<node::JsChannel> channel, std::string label, size_t budget);
  ~CallStream();
  CallStream(const CallStream&) = delete;
  CallStream& operator=(const CallStream&) = delete;

  // Worker: queues one chunk (kept in memory within the budget, past it in the
  // temporary file). Waits for the listener only when no temporary file can be
  // opened. False when the call's environment has ended or chunks were lost
  // (the chunk is dropped).
  bool Post(const uint8_t* data, size_t size);
  // Worker: true once chunks were lost (a write to the temporary file or its
  // read-back failed): nothing after the gap is delivered and the result
  // rejects, so the rest of the transfer need not be taken.
  bool failed() const;
  // Worker: the call's result, delivered after every chunk posted before.
  void Finish(DeliveryBase* record);
  bool open() const;

  // For tests and benchmarks: the memory the waiting chunks cost now, and the
  // bytes waiting in the temporary file.
  size_t memoryCost() const;
  uint64_t spilled() const;

 private:
  struct Token;
  struct Block {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> ends;  // each chunk's end in bytes
    size_t cost() const;
  };
  bool SpillLocked(const uint8_t* data, size_t size);
  bool ReadSpillLocked(Block& block);
  void DeliverSome(napi_env env, napi_value listener);
  // Sends a new token through the channel once the event loop has gone round.
  void NextTurn(napi_env env);
  void Drop();

  std::shared_ptr<node::JsChannel> channel_;
  const std::string label_;
  const size_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  // Under mutex_:
  std::deque<Block> memory_;
  size_t memoryCost_ = 0;
  int spillFd_ = -1;
  bool spillUnavailable_ = false;          // no temporary file could be opened: the worker waits
  std::string lost_;                       // why chunks were lost; the result then rejects with it
  uint64_t spillRead_ = 0, spillEnd_ = 0;  // unread records in the file
  bool tokenOut_ = false;                  // a token is in the channel or delivering
  bool closed_ = false;                    // the environment has ended
  DeliveryBase* final_ = nullptr;          // the result, once the worker finished
  // On the JavaScript thread only: the block being delivered and its next chunk.
  Block current_;
  size_t currentChunk_ = 0;
  size_t currentBegin_ = 0;
};

// For tests: makes the next writes (or read-backs) of every stream's temporary
// file fail, as a full disk (or a failing device) would.
enum class SpillFault { kNone, kWrite, kRead };
void SetSpillFault(SpillFault fault);
// For tests: the chunks every stream has written to its temporary file, and the
// writes and read-backs the fault above has failed, since the process started;
// a test orders its listener after the worker's spill with them.
struct SpillCounts {
  uint64_t written = 0;
  uint64_t faults = 0;
};
SpillCounts SpillCounters();

// What the worker hands to the delivery step.
struct DeliveryBase : CallItem {
  napi_ref hold = nullptr;
  napi_deferred deferred = nullptr;
  std::shared_ptr<node::JsChannel> channel;  // closed once the environment ended
  bool failed = false;
  std::string failure;  // the rejection message when failed
  virtual napi_value Convert(napi_env env) const = 0;
  void Deliver(napi_env env, napi_value callback) override;
};

template <class Result>
struct Delivery final : DeliveryBase {
  Result result{};
  napi_value Convert(napi_env env) const override { return results::ToJs(env, result); }
};

// The per-call thread-safe function's JavaScript-thread callback: delivers
// one CallItem (the delivery step for a result).
void DeliverItem(napi_env env, napi_value callback, void*, void* data);

// Queues `record` into its channel (from the worker); a record whose
// environment has ended is dropped.
void QueueDelivery(DeliveryBase* record);

template <class Result>
napi_value MethodCall::Start(std::function<Result()> operation) {
  return StartStreaming<Result>(nullptr, {}, [operation = std::move(operation)](CallStream*) { return operation(); });
}

template <class Result>
napi_value MethodCall::StartStreaming(napi_value listener, std::string label,
                                      std::function<Result(CallStream*)> operation) {
  Pending pending = MakePromise(listener);
  auto* record = new Delivery<Result>;
  record->hold = std::exchange(hold_, nullptr);
  record->deferred = pending.deferred;
  record->channel = std::move(pending.channel);
  auto stream = listener != nullptr ? std::make_shared<CallStream>(record->channel, std::move(label), kStreamByteBudget)
                                    : nullptr;
  RunOnWorker(Lane(), [record, stream = std::move(stream), operation = std::move(operation)] {
    try {
      record->result = operation(stream.get());
    } catch (const FrameFailure& failure) {
      record->failed = true;
      record->failure = failure.message;
    } catch (const std::exception& failure) {
      record->failed = true;
      record->failure = failure.what();
    } catch (...) {
      record->failed = true;
      record->failure = "unexpected failure";
    }
    if (stream) {
      stream->Finish(record);
    } else {
      QueueDelivery(record);
    }
  });
  return pending.promise;
}

// Runs a method's body on the JavaScript thread: any failure becomes a thrown
// JavaScript error.
template <class Body>
napi_value MethodEntry(napi_env env, Body&& body) noexcept {
  return node::GuardEntry(env, std::forward<Body>(body));
}

// ---- the worker side: one printer connection ----
//
// An operation body makes one PrinterConnection, calls while ok(), then Finish()es
// and logs after it (outside the locks). An operation that needs two connections
// makes a second PrinterConnection after the first finished, so the locks are
// released and taken again in between. A received-data log line ("json=",
// "data=" with MaskedAddress) is written inside the connection's scope, while the
// locks are held and before the data is given back.

class PrinterConnection {
 public:
  // Steps 1 to 4: the printer's locks, the error record, the printer name as a C
  // text (U+0000 → FrameFailure before any call), the library (its load failure →
  // FrameFailure) and the open. Whatever follows, the destructor closes the
  // printer and releases the locks.
  explicit PrinterConnection(const std::string& printerName);
  ~PrinterConnection();
  PrinterConnection(const PrinterConnection&) = delete;
  PrinterConnection& operator=(const PrinterConnection&) = delete;

  // True while no call has failed.
  bool ok() const { return error_.code == 0; }
  qvbidi_printer_tag* handle() const { return handle_; }
  qvbidi_error_tag* error() { return &error_; }
  const QvbidiLibrary& library() const { return *library_; }

  // The function of row F; FrameFailure "Expected function, got error." if missing.
  template <Fn F>
  typename FnType<F>::type Need() const {
    auto function = library_->get<F>();
    if (function == nullptr) throw FrameFailure(kMissingFunction);
    return function;
  }

  // A text the library returned: handed back with qvbidi_free_string whatever
  // happens; when the code is 0 it must be UTF-8 (else FrameFailure) and is copied.
  std::string TakeText(char* text);
  // The same without the UTF-8 check: the answer's bytes as they are, for
  // answers that are parsed from their bytes.
  std::string TakeBytes(char* text);

  // Step 7 and 8: closes, releases the locks and answers the code.
  int32_t Finish();

 private:
  void Close();

  HeldPrinterLocks locks_;
  std::unique_ptr<char[]> ownDetail_{new char[1]{}};
  qvbidi_error_tag error_{};
  const QvbidiLibrary* library_ = nullptr;
  qvbidi_printer_tag* handle_ = nullptr;
  bool openCalled_ = false;
};

// A text argument as a C text for the library; U+0000 inside → FrameFailure.
std::string CText(const std::string& text, const char* what);

}  // namespace qv::node_bidi
