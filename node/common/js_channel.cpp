// The thread-safe channel of the Node-API modules (see js_channel.h).
#include "node/common/js_channel.h"

#include "node/common/convert.h"

namespace qv::node {

std::shared_ptr<JsChannel> JsChannel::Make(napi_env env, const Options& options) {
  auto channel = std::make_shared<JsChannel>();
  napi_value name = nullptr;
  Check(napi_create_string_utf8(env, options.name, NAPI_AUTO_LENGTH, &name), "Failed to name the thread-safe function");
  // The finaliser keeps the channel alive until Node has finalised the function.
  auto* holder = new std::shared_ptr<JsChannel>(channel);
  napi_threadsafe_function tsfn = nullptr;
  napi_status status = napi_create_threadsafe_function(env, options.callback, nullptr, name, 0, 1, holder, &Finalize,
                                                       options.context, options.callJs, &tsfn);
  if (status != napi_ok) {
    delete holder;
    throw ConversionError(status, "Failed to create the thread-safe function");
  }
  channel->tsfn_ = tsfn;
  if (options.weak) {
    status = napi_unref_threadsafe_function(env, tsfn);
    if (status != napi_ok) {
      channel->Release();
      throw ConversionError(status, "Failed to unreference the thread-safe function");
    }
  }
  return channel;
}

void HoldEnvironmentPastFinalizers(napi_env env) {
  napi_value name = nullptr;
  Check(napi_create_string_utf8(env, "qv environment hold", NAPI_AUTO_LENGTH, &name),
        "Failed to name the thread-safe function");
  napi_threadsafe_function hold = nullptr;
  // Nothing is ever posted; the hook is there because a function without a
  // JavaScript callback needs one.
  Check(napi_create_threadsafe_function(
            env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, nullptr, [](napi_env, napi_value, void*, void*) {},
            &hold),
        "Failed to create the thread-safe function");
  Check(napi_unref_threadsafe_function(env, hold), "Failed to unreference the thread-safe function");
}

bool JsChannel::Post(void* data) {
  std::lock_guard lock(mutex_);
  if (tsfn_ == nullptr) return false;
  // Unbounded queue: blocking mode never waits. A function that is closing
  // (its environment is being torn down) refuses the data.
  return napi_call_threadsafe_function(tsfn_, data, napi_tsfn_blocking) == napi_ok;
}

void JsChannel::Release() {
  std::lock_guard lock(mutex_);
  if (tsfn_ == nullptr) return;
  napi_release_threadsafe_function(tsfn_, napi_tsfn_release);
  tsfn_ = nullptr;
}

bool JsChannel::open() const {
  std::lock_guard lock(mutex_);
  return tsfn_ != nullptr;
}

void JsChannel::Finalize(napi_env, void* data, void*) {
  std::unique_ptr<std::shared_ptr<JsChannel>> holder(static_cast<std::shared_ptr<JsChannel>*>(data));
  std::lock_guard lock((*holder)->mutex_);
  (*holder)->tsfn_ = nullptr;
}

}  // namespace qv::node
