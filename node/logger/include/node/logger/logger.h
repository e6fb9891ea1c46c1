// The log bridge of the Node-API modules: records made on any thread reach the
// one JavaScript callback that the host registered with setLogCallback, on the
// JavaScript thread of the environment that registered it, as
// callback(null, level, sourceFile, line, message).
//
// The logger slot is process-wide: the last successful setLogCallback of any
// environment receives the records of all. Its queue is unbounded (posting never
// waits) and it does not keep the event loop alive. A callback that throws goes to
// the host's uncaught-exception handling (napi_fatal_exception): by default that
// ends the process, which is the host's policy, not the module's.
#pragma once

#include <napi.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qv::node {

enum class LogLevel : uint8_t { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4, None = 5 };

// The statement that logs: its file relative to the source tree and its line.
struct SourceLocation {
  const char* file;
  uint32_t line;
};

#ifdef QV_SOURCE_FILE
#define QV_NODE_SOURCE_FILE QV_SOURCE_FILE
#else
#define QV_NODE_SOURCE_FILE __FILE__
#endif
#define QV_NODE_HERE (::qv::node::SourceLocation{QV_NODE_SOURCE_FILE, static_cast<uint32_t>(__LINE__)})

// Defines `LogLevel` (Debug 0 ... None 5) and `setLogCallback` on `exports`.
void DefineLogExports(Napi::Env env, Napi::Object exports);

// Queues one record for the registered callback; dropped when none is registered
// or its environment is gone.
void PostLogRecord(LogLevel level, std::string sourceFile, uint32_t line, std::string message);

// The logging of one printer operation: nothing at all, not even the formatting,
// when the instance's logging flag is off or no callback is registered. Formats and
// posts under the logger mutex (taken after any printer lock, never before).
bool PostFormatted(LogLevel level, SourceLocation where, const std::function<std::string()>& format);

template <class Format>
bool LogDebug(bool logging, SourceLocation where, Format&& format) {
  if (!logging) return false;
  return PostFormatted(LogLevel::Debug, where, std::function<std::string()>(std::forward<Format>(format)));
}

// True while a live callback is registered (for tests and diagnostics).
bool HasLogCallback();

}  // namespace qv::node
