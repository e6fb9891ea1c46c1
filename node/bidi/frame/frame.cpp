// The printer method frame (see frame.h).
#include "node/bidi/frame/frame.h"

#include <cstring>
#include <vector>

#include "node/bidi/frame/log_format.h"

namespace qv::node_bidi {
namespace {

using node::Check;
using node::ConversionError;

napi_value Construct(napi_env env, napi_callback_info info) {
  return node::GuardEntry(env, [&]() -> napi_value {
    size_t argc = 2;
    napi_value argv[2] = {nullptr, nullptr};
    napi_value self = nullptr;
    void* data = nullptr;
    Check(napi_get_cb_info(env, info, &argc, argv, &self, &data), "Failed to get callback info");
    for (size_t i = argc; i < 2; ++i) Check(napi_get_undefined(env, &argv[i]), "Failed to get undefined");
    const auto* cls = static_cast<const ClassInfo*>(data);
    auto instance = std::make_unique<Instance>();
    instance->logging = node::ReadBool(env, argv[0]);
    if (cls->construct != nullptr) cls->construct(env, argv[1], *instance);
    Check(napi_wrap(
              env, self, instance.get(), [](napi_env, void* native, void*) { delete static_cast<Instance*>(native); },
              nullptr, nullptr),
          "Failed to wrap the native object");
    instance.release();
    Check(napi_type_tag_object(env, self, &cls->tag), "Failed to tag the native object");
    return self;
  });
}

}  // namespace

std::string InstanceCheckMessage(const char* className) {
  return std::string("Failed to unwrap exclusive reference of `") + className + "` type from napi value";
}

napi_value DefineFrameClass(napi_env env, const ClassInfo& info, std::span<const MethodRow> methods) {
  napi_value constructor = nullptr;
  Check(napi_define_class(env, info.name, NAPI_AUTO_LENGTH, Construct, const_cast<ClassInfo*>(&info), 0, nullptr,
                          &constructor),
        "Failed to define the class");
  // The methods are plain functions on the prototype (no receiver signature), so
  // a call on any other `this` reaches the instance check and its message.
  napi_value prototype = nullptr;
  Check(napi_get_named_property(env, constructor, "prototype", &prototype), "Failed to get the prototype");
  std::vector<napi_property_descriptor> properties;
  for (const MethodRow& row : methods) {
    properties.push_back({row.name, nullptr, row.callback, nullptr, nullptr, nullptr,
                          static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable),
                          const_cast<ClassInfo*>(&info)});
  }
  Check(napi_define_properties(env, prototype, properties.size(), properties.data()), "Failed to define the methods");
  return constructor;
}

// ---- JavaScript side ----

MethodCall::MethodCall(napi_env env, napi_callback_info info, size_t argc, const ClassInfo& cls) : env_(env) {
  size_t given = std::min<size_t>(argc, std::size(args_));
  Check(napi_get_cb_info(env, info, &given, args_, &self_, nullptr), "Failed to get callback info");
  for (size_t i = given; i < std::size(args_); ++i)
    Check(napi_get_undefined(env, &args_[i]), "Failed to get undefined");
  void* native = nullptr;
  napi_status status = napi_unwrap(env, self_, &native);
  if (status != napi_ok || native == nullptr) {
    napi_value ignored = nullptr;
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending)
      napi_get_and_clear_last_exception(env, &ignored);
    throw ConversionError(status != napi_ok ? status : napi_invalid_arg, InstanceCheckMessage(cls.name));
  }
  // An object of another class unwraps too: its type tag tells them apart.
  bool tagged = false;
  status = napi_check_object_type_tag(env, self_, &cls.tag, &tagged);
  if (status != napi_ok || !tagged) {
    throw ConversionError(status != napi_ok ? status : napi_invalid_arg, InstanceCheckMessage(cls.name));
  }
  instance_ = static_cast<Instance*>(native);
  Check(napi_create_reference(env, self_, 1, &hold_), "Failed to hold the instance");
}

MethodCall::~MethodCall() {
  if (hold_ != nullptr) {
    uint32_t count = 0;
    napi_reference_unref(env_, hold_, &count);
    napi_delete_reference(env_, hold_);
  }
}

MethodCall::Pending MethodCall::MakePromise(napi_value callback) {
  Pending pending;
  Check(napi_create_promise(env_, &pending.deferred, &pending.promise), "Failed to create the promise");
  try {
    pending.channel =
        node::JsChannel::Make(env_, {.callback = callback, .name = "qvbidi printer operation", .call_js = DeliverItem});
  } catch (const ConversionError& error) {
    // The promise stays pending forever otherwise; settle it before throwing.
    napi_value rejection = node::MakeError(env_, error.status(), error.message());
    if (rejection != nullptr) napi_reject_deferred(env_, pending.deferred, rejection);
    throw;
  }
  return pending;
}

void QueueDelivery(DeliveryBase* record) {
  // The record may be delivered and freed as soon as it is posted.
  std::shared_ptr<node::JsChannel> channel = record->channel;
  if (!channel->Post(record)) delete record;
}

bool CallStream::Post(std::unique_ptr<StreamItem> item) {
  const size_t bytes = item->bytes;
  {
    std::unique_lock lock(mutex_);
    // Every queued item is taken in the end (delivered, or dropped with its
    // environment), so the wait ends; one item alone always fits.
    room_.wait(lock, [&] { return queued_ == 0 || queued_ + bytes <= budget_; });
    queued_ += bytes;
  }
  item->stream = shared_from_this();
  StreamItem* raw = item.release();
  if (channel_->Post(raw)) return true;
  delete raw;  // gives its bytes back
  return false;
}

void CallStream::Taken(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    queued_ -= bytes;
  }
  room_.notify_all();
}

void DeliverItem(napi_env env, napi_value callback, void*, void* data) {
  std::unique_ptr<CallItem> item(static_cast<CallItem*>(data));
  // The environment is being torn down: the call is cancelled, its hold and
  // promise went with the environment; the item is only freed.
  if (env == nullptr) return;
  item->Deliver(env, callback);
}

void DeliveryBase::Deliver(napi_env env, napi_value) {
  DeliveryBase* record = this;
  // The hold on `this` ends in every outcome, rejections included.
  uint32_t count = 0;
  napi_status holdStatus = napi_reference_unref(env, record->hold, &count);
  if (holdStatus == napi_ok) holdStatus = napi_delete_reference(env, record->hold);

  napi_value value = nullptr;
  napi_value rejection = nullptr;
  if (record->failed) {
    rejection = node::MakeError(env, napi_generic_failure, record->failure);
  } else if (holdStatus != napi_ok) {
    rejection = node::MakeError(env, holdStatus, "Failed to release the hold on the instance");
  } else {
    try {
      value = record->Convert(env);
    } catch (const ConversionError& error) {
      bool pending = false;
      if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        napi_get_and_clear_last_exception(env, &rejection);
      } else {
        rejection = node::MakeError(env, error.status(), error.message());
      }
    }
  }
  record->channel->Release();
  if (rejection == nullptr && value != nullptr) {
    napi_status resolved = napi_resolve_deferred(env, record->deferred, value);
    if (resolved == napi_ok) return;
    rejection = node::MakeError(env, resolved, "Failed to resolve the promise");
  }
  if (rejection == nullptr) rejection = node::Undefined(env);
  napi_reject_deferred(env, record->deferred, rejection);
}

// ---- worker side ----

std::string CText(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    throw FrameFailure(std::string("The ") + what + " contains U+0000 and cannot be passed to the library.");
  }
  return text;
}

PrinterConnection::PrinterConnection(const std::string& printerName) : locks_(printerName) {
  error_.code = 0;
  error_.detail = ownDetail_.get();
  std::string name = CText(printerName, "printer name");
  LoadOutcome outcome = LoadQvbidiLibrary();
  if (outcome.library == nullptr) throw FrameFailure(outcome.failure.message);
  library_ = outcome.library;
  auto open = Need<Fn::qvbidi_open_printer>();
  openCalled_ = true;
  handle_ = open(name.c_str(), &error_);
}

PrinterConnection::~PrinterConnection() { Close(); }

void PrinterConnection::Close() {
  if (!openCalled_) return;
  openCalled_ = false;
  // Also after a failed open: the library ignores NULL.
  if (auto close = library_->get<Fn::qvbidi_close_printer>(); close != nullptr) close(handle_);
  handle_ = nullptr;
}

int32_t PrinterConnection::Finish() {
  Close();
  locks_.Release();
  return error_.code;
}

std::string PrinterConnection::TakeText(char* text) {
  std::string copy = TakeBytes(text);
  if (!IsUtf8(copy)) throw FrameFailure("The text the library returned is not valid UTF-8.");
  return copy;
}

std::string PrinterConnection::TakeBytes(char* text) {
  struct GiveBack {
    const QvbidiLibrary* library;
    char* text;
    ~GiveBack() {
      if (auto freeString = library->get<Fn::qvbidi_free_string>(); freeString != nullptr) freeString(text);
    }
  } giveBack{library_, text};
  if (error_.code != 0 || text == nullptr) return {};
  return std::string(text);
}

}  // namespace qv::node_bidi
