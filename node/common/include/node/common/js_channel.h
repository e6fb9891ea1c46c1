// A thread-safe function of one JavaScript environment that the module's
// worker threads post to: the channel of one pending call (its promise) or of
// a listener.
//
// The channel belongs to the environment that made it. When that environment
// ends first (a Worker terminated, the host tearing it down), Node finalises
// the thread-safe function and frees it; from that moment nothing may touch
// it. The channel's finaliser marks it closed under the channel's mutex and
// every post and release checks under the same mutex, so a worker that
// finishes later drops its data instead of reaching freed memory. Data queued
// but not yet delivered reaches the call-into-JavaScript hook with a null
// environment: the hook frees it and touches nothing of the environment.
//
// The queue is unbounded: a post never waits for JavaScript, so no worker
// waits for a JavaScript thread while it holds a lock.
#pragma once

#include <node_api.h>

#include <memory>
#include <mutex>

namespace qv::node {

class JsChannel {
 public:
  struct Options {
    napi_value callback = nullptr;  // the JavaScript function, or nullptr
    const char* name = "qv channel";
    napi_threadsafe_function_call_js callJs = nullptr;
    void* context = nullptr;
    bool weak = false;  // true: does not keep the event loop alive
  };
  // On the environment's JavaScript thread. Throws ConversionError.
  static std::shared_ptr<JsChannel> Make(napi_env env, const Options& options);

  JsChannel() = default;
  JsChannel(const JsChannel&) = delete;
  JsChannel& operator=(const JsChannel&) = delete;

  // Any thread: queues `data` for the hook. False when the channel is closed
  // (its environment ended it, or its owner released it): `data` was not
  // taken and stays the caller's.
  bool Post(void* data);

  // The owner's last use: releases the thread-safe function (the queued data
  // still drains to the hook); later posts give false. Any thread.
  void Release();

  // False once closed.
  bool open() const;

 private:
  static void Finalize(napi_env env, void* data, void* hint);

  mutable std::mutex mutex_;
  napi_threadsafe_function tsfn_ = nullptr;  // nullptr once closed
};

// On the environment's JavaScript thread, once per environment a module is
// loaded into. Finalizers that a garbage collection queues just before the
// environment ends run from a task that drops its share of the environment
// and then reads it: when the environment's own share went first (its
// cleanup hook), that task frees it and reads freed memory. A thread-safe
// function holds a share of its environment until its handle is closed,
// which comes after those tasks, so this one (weak: it never keeps the event
// loop alive, and never released: the environment's end finalises it) keeps
// the environment until its queued finalizers have run. Throws ConversionError.
void HoldEnvironmentPastFinalizers(napi_env env);

}  // namespace qv::node
