// The log bridge (see logger.h).
#include "node/logger/logger.h"

#include <memory>
#include <mutex>
#include <utility>

#include "node/common/convert.h"

namespace qv::node {
namespace {

// Carries log records from any thread to one JavaScript callback. A post takes the logger mutex,
// checks that the slot's sink is alive and hands a heap-allocated record to the sink's thread-safe
// function, which runs DeliverLogRecord on the JavaScript thread. Registering builds a new sink
// and swaps it into the slot. Posting, swapping, cleanup and finalisation share the mutex, so a
// sink cannot go dead between the check of `alive` and the use of `tsfn`.
struct LogRecord {
  LogLevel level;
  std::string sourceFile;
  uint32_t line;
  std::string message;
};

// One registered callback. `alive` turns false once its environment is being torn
// down or its thread-safe function is finalised; after that nothing may touch
// `tsfn`. Guarded by the logger mutex.
struct LogSink {
  napi_env env = nullptr;
  napi_threadsafe_function tsfn = nullptr;
  bool alive = true;
  bool cleanupHook = false;
};

// The logger slot, process-wide and never destroyed: pool threads log until
// the process ends, also while it runs its exit handlers.
struct LoggerSlot {
  std::mutex mutex;
  std::shared_ptr<LogSink> sink;
};
LoggerSlot& g_logger = *new LoggerSlot;

void OnEnvironmentCleanup(void* arg) {
  std::lock_guard lock(g_logger.mutex);
  auto* sink = static_cast<LogSink*>(arg);
  sink->alive = false;
  sink->cleanupHook = false;
}

// Ends the thread-safe function's hold on its sink. The cleanup hook carries a raw LogSink
// pointer, so it has to be removed before the holder's reference goes.
void OnFinalize(napi_env env, void* data, void*) {
  auto* holder = static_cast<std::shared_ptr<LogSink>*>(data);
  {
    std::lock_guard lock(g_logger.mutex);
    LogSink& sink = **holder;
    sink.alive = false;
    if (sink.cleanupHook) {
      napi_remove_env_cleanup_hook(env, OnEnvironmentCleanup, &sink);
      sink.cleanupHook = false;
    }
  }
  delete holder;
}

// deliver_log_record: on the registering environment's JavaScript thread.
void DeliverLogRecord(napi_env env, napi_value callback, void*, void* data) {
  // Takes back the ownership PostLocked gave up, ahead of the environment check, so records
  // drained during teardown are freed too.
  std::unique_ptr<LogRecord> record(static_cast<LogRecord*>(data));
  if (env == nullptr || callback == nullptr) return;  // environment gone: dropped
  napi_value undefined = nullptr;
  if (napi_get_undefined(env, &undefined) != napi_ok) return;
  napi_value args[5] = {};
  size_t argc = 5;
  try {
    args[0] = Null(env);
    args[1] = FromInt32(env, static_cast<int32_t>(record->level));
    args[2] = FromText(env, record->sourceFile);
    args[3] = FromUint32(env, record->line);
    args[4] = FromText(env, record->message);
  } catch (const ConversionError& error) {
    // A field that cannot be converted turns the call into callback(error), with one argument
    // instead of five.
    args[0] = MakeError(env, error.status(), error.message());
    argc = 1;
  }
  if (napi_call_function(env, undefined, callback, argc, args, nullptr) == napi_pending_exception) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_fatal_exception(env, exception);
  }
}

// set_log_callback: replaces the slot's callback and releases the previous one;
// records already queued for it still drain to it.
void SetLogCallback(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(g_logger.mutex);
  std::shared_ptr<LogSink> previous = std::exchange(g_logger.sink, std::move(sink));
  if (previous && previous->alive) napi_release_threadsafe_function(previous->tsfn, napi_tsfn_release);
}

Napi::Value SetLogCallbackEntry(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value callback = info[0];
  return Napi::Value(
      env, GuardEntry(env, [&]() -> napi_value {
        napi_valuetype type = napi_undefined;
        Check(napi_typeof(env, callback, &type), "Failed to get the type of the log callback");
        // A missing argument reads as undefined and is refused too, so this entry can replace a
        // callback but not clear it.
        if (type != napi_function) {
          throw ConversionError(napi_function_expected, "setLogCallback expects a function");
        }
        napi_value name = FromText(env, "qvr log callback");
        auto sink = std::make_shared<LogSink>();
        sink->env = env;
        // A second owner of the sink, kept until OnFinalize deletes it. It keeps the cleanup
        // hook's raw pointer valid after another registration has taken the slot.
        auto* holder = new std::shared_ptr<LogSink>(sink);
        napi_status status = napi_create_threadsafe_function(env, callback, nullptr, name, 0, 1, holder, OnFinalize,
                                                             nullptr, DeliverLogRecord, &sink->tsfn);
        if (status != napi_ok) {
          delete holder;
          throw ConversionError(status, "Failed to create the thread-safe function of the log callback");
        }
        status = napi_unref_threadsafe_function(env, sink->tsfn);
        if (status != napi_ok) {
          // Once creation has succeeded the holder belongs to OnFinalize, which the abort leads
          // to; deleting it here as well would free it twice.
          napi_release_threadsafe_function(sink->tsfn, napi_tsfn_abort);
          throw ConversionError(status, "Failed to unreference the thread-safe function of the log callback");
        }
        // Node runs cleanup hooks in reverse order of registration, so this one, added after the
        // thread-safe function was created, marks the sink dead before that function's own
        // teardown.
        if (napi_add_env_cleanup_hook(env, OnEnvironmentCleanup, sink.get()) == napi_ok) sink->cleanupHook = true;
        SetLogCallback(std::move(sink));
        return Undefined(env);
      }));
}

// Posts under the logger mutex, which the caller holds.
void PostLocked(std::unique_ptr<LogRecord> record) {
  if (!g_logger.sink || !g_logger.sink->alive) return;
  // Blocking mode: with the unbounded queue this never waits.
  if (napi_call_threadsafe_function(g_logger.sink->tsfn, record.get(), napi_tsfn_blocking) == napi_ok) record.release();
}

}  // namespace

void DefineLogExports(Napi::Env env, Napi::Object exports) {
  Napi::Object levels = Napi::Object::New(env);
  // These numbers must match LogLevel, whose value the callback receives: a Warn record arrives as
  // 2.
  levels.Set("Debug", Napi::Number::New(env, 0));
  levels.Set("Info", Napi::Number::New(env, 1));
  levels.Set("Warn", Napi::Number::New(env, 2));
  levels.Set("Error", Napi::Number::New(env, 3));
  levels.Set("Fatal", Napi::Number::New(env, 4));
  levels.Set("None", Napi::Number::New(env, 5));
  exports.Set("LogLevel", levels);
  exports.Set("setLogCallback", Napi::Function::New(env, SetLogCallbackEntry, "setLogCallback"));
}

void PostLogRecord(LogLevel level, std::string sourceFile, uint32_t line, std::string message) {
  std::lock_guard lock(g_logger.mutex);
  PostLocked(std::make_unique<LogRecord>(LogRecord{level, std::move(sourceFile), line, std::move(message)}));
}

bool PostFormatted(LogLevel level, SourceLocation where, const std::function<std::string()>& format) {
  std::lock_guard lock(g_logger.mutex);
  if (!g_logger.sink || !g_logger.sink->alive) return false;
  // `format` runs with the non-recursive mutex held, so it must not log or call HasLogCallback
  // itself.
  PostLocked(std::make_unique<LogRecord>(LogRecord{level, where.file, where.line, format()}));
  return true;
}

bool HasLogCallback() {
  std::lock_guard lock(g_logger.mutex);
  return g_logger.sink && g_logger.sink->alive;
}

}  // namespace qv::node
