// QvLib: enumerates the family's printers and sends print files through the
// carried qvlib. Both methods answer promises; the work runs on the module's
// worker pool (pings wait up to 1000 ms, sends take seconds), never on the
// host's async threads, and the library's calls take no lock of this module.
// A printer failure resolves with its negative code; only deployment, load
// and missing-function failures reject.
#include "node/lib/qvlib_class.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "node/bidi/frame/log_format.h"
#include "node/bidi/frame/worker_pool.h"
#include "node/common/convert.h"
#include "node/common/js_channel.h"
#include "node/lib/codes.h"
#include "node/lib/internal/qvlib_library.h"
#include "node/logger/logger.h"
#include "platform/code_page.h"

namespace qv::node_lib {
namespace {

// Objects made by the QvLib constructor carry this tag.
constexpr napi_type_tag kQvLibTag = {0x5176'6c69'6200'0001ULL, 0x5176'4c69'6243'6c73ULL};
constexpr uint32_t kDefaultMask = 0x6000071C;

struct QvLibInstance {
  std::string base;
  bool logging = false;
};

struct Printer {
  uint32_t type = 0;
  std::string name;
};

// One promise on its way: settled on the JavaScript thread through the call's
// channel once the worker is done. The channel belongs to the calling
// environment: when it ends first (a Worker terminated), the call is cancelled
// there (never settled, nothing of it touched) while the task finishes on its
// worker and drops the record.
struct Pending {
  napi_deferred deferred = nullptr;
  napi_ref hold = nullptr;  // the object, kept until the promise settles
  std::shared_ptr<node::JsChannel> channel;
  bool failed = false;
  std::string failure;
  int32_t code = 0;
  bool withList = false;
  std::vector<Printer> printers;
};

void Settle(napi_env env, napi_value, void*, void* data) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  if (env == nullptr) return;  // the environment is being torn down: cancelled
  // The hold on the object ends in every outcome.
  uint32_t count = 0;
  napi_reference_unref(env, p->hold, &count);
  napi_delete_reference(env, p->hold);
  napi_value result = nullptr;
  napi_value rejection = nullptr;
  try {
    if (p->failed) {
      napi_value message = nullptr;
      node::Check(napi_create_string_utf8(env, p->failure.data(), p->failure.size(), &message),
                  "Failed to create the rejection message");
      node::Check(napi_create_error(env, nullptr, message, &rejection), "Failed to create the rejection");
    } else {
      result = node::FromInt32(env, p->code);
      if (p->withList) {
        napi_value list = node::MakeArray(env, p->printers.size(), [&](size_t i) {
          napi_value printer = node::MakeObject(env);
          node::SetProperty(env, printer, "printerType",
                            node::FromInt32(env, static_cast<int32_t>(p->printers[i].type)));
          node::SetProperty(env, printer, "printerName", node::FromText(env, p->printers[i].name));
          return printer;
        });
        napi_value pair[] = {result, list};
        result = node::MakeArray(env, 2, [&](size_t i) { return pair[i]; });
      }
    }
  } catch (const node::ConversionError& error) {
    // A result that cannot be converted rejects; the promise never stays pending.
    result = nullptr;
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_get_and_clear_last_exception(env, &rejection);
    } else {
      rejection = node::MakeError(env, error.status(), error.message());
    }
  } catch (...) {
    result = nullptr;
    rejection = node::MakeError(env, napi_generic_failure, "unexpected failure");
  }
  p->channel->Release();
  if (rejection == nullptr && result != nullptr) {
    const napi_status resolved = napi_resolve_deferred(env, p->deferred, result);
    if (resolved == napi_ok) return;
    rejection = node::MakeError(env, resolved, "Failed to resolve the promise");
  }
  if (rejection == nullptr) rejection = node::Undefined(env);
  napi_reject_deferred(env, p->deferred, rejection);
}

// Makes the promise and queues `work` (which fills the record) on the pool.
// The object is held until then, as the other module's methods hold theirs.
template <class Work>
napi_value Start(napi_env env, napi_value self, Work work) {
  auto p = std::make_unique<Pending>();
  napi_value promise;
  node::Check(napi_create_promise(env, &p->deferred, &promise), "promise");
  try {
    p->channel = node::JsChannel::Make(env, {.name = "QvLib", .callJs = Settle});
    node::Check(napi_create_reference(env, self, 1, &p->hold), "Failed to hold the instance");
  } catch (const node::ConversionError& error) {
    // Settled here, or it would stay pending forever.
    if (p->channel) p->channel->Release();
    if (napi_value rejection = node::MakeError(env, error.status(), error.message())) {
      napi_reject_deferred(env, p->deferred, rejection);
    }
    throw;
  }
  node_bidi::RunOnWorker([p = p.release(), work = std::move(work)]() mutable {
    try {
      work(*p);
    } catch (const std::exception& e) {
      p->failed = true;
      p->failure = e.what();
    } catch (...) {
      p->failed = true;
      p->failure = "unexpected failure";
    }
    // The record may be settled and freed as soon as it is posted.
    std::shared_ptr<node::JsChannel> channel = p->channel;
    if (!channel->Post(p)) delete p;
  });
  return promise;
}

// The library, or the rejection text.
const QvlibLibrary* Library(Pending& p) {
  LoadOutcome outcome = LoadQvlib();
  if (outcome.library == nullptr) {
    p.failed = true;
    p.failure = outcome.failure.message;
  }
  return outcome.library;
}

QvLibInstance* Self(napi_env env, napi_callback_info info, size_t argc, napi_value* args, napi_value& self) {
  size_t n = argc;
  node::Check(napi_get_cb_info(env, info, &n, args, &self, nullptr), "arguments");
  bool tagged = false;
  void* native = nullptr;
  if (napi_check_object_type_tag(env, self, &kQvLibTag, &tagged) != napi_ok || !tagged ||
      napi_unwrap(env, self, &native) != napi_ok || native == nullptr) {
    throw node::ConversionError{napi_invalid_arg,
                                "Failed to unwrap exclusive reference of `QvLib` type from napi value"};
  }
  return static_cast<QvLibInstance*>(native);
}

// The target path: the base joined with "/" unless it is empty or ends in "/";
// a name that starts with "/" stands alone. A backslash is an ordinary character.
// The base is no confinement: ".." is not checked, opening the caller's file is the job.
std::string JoinPath(const std::string& base, const std::string& file) {
  if (!file.empty() && file.front() == '/') return file;
  if (base.empty() || base.back() == '/') return base + file;
  return base + "/" + file;
}

napi_value EnumPrinters(napi_env env, napi_callback_info info) {
  return node::GuardEntry(env, [&]() -> napi_value {
    napi_value args[1] = {};
    napi_value thisValue = nullptr;
    QvLibInstance* self = Self(env, info, 1, args, thisValue);
    napi_valuetype type = napi_undefined;
    if (args[0] != nullptr) node::Check(napi_typeof(env, args[0], &type), "mask");
    uint32_t mask = kDefaultMask;
    if (type == napi_number) {
      mask = static_cast<uint32_t>(node::ReadInt32(env, args[0]));
    } else if (type != napi_undefined && type != napi_null) {
      throw node::ConversionError{napi_number_expected, "A number was expected"};
    }
    const bool logging = self->logging;
    return Start(env, thisValue, [mask, logging](Pending& p) {
      p.withList = true;
      const QvlibLibrary* library = Library(p);
      if (library == nullptr) return;
      auto enumerate = library->EnumPrinter();
      if (enumerate == nullptr) {
        p.failed = true;
        p.failure = library->enumPrinter.failure;
        return;
      }
      // collect_printer: runs inside QVR_EnumPrinter on this thread, always goes on.
      struct Collecting {
        bool logging;
        std::vector<Printer>* list;
      } collecting{logging, &p.printers};
      auto collect = [](uint32_t type, const char16_t* name, void* context) -> int {
        auto* c = static_cast<Collecting*>(context);
        Printer printer{type, name ? platform::Utf16ToUtf8(name) : std::string()};
        node::LogDebug(c->logging, QV_NODE_HERE, [&] {
          return "enum_printers printer_type=" + std::to_string(static_cast<int32_t>(type)) +
                 " printer_name=" + printer.name;
        });
        c->list->push_back(std::move(printer));
        return 1;
      };
      p.code = enumerate(mask, collect, &collecting);
      if (p.code != 0) p.printers.clear();
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        std::string list = "[";
        for (size_t i = 0; i < p.printers.size(); ++i) {
          list += (i ? ", " : "") +
                  node_bidi::DebugRecord("Printer",
                                         {{"printer_type", std::to_string(static_cast<int32_t>(p.printers[i].type))},
                                          {"printer_name", node_bidi::DebugText(p.printers[i].name)}});
        }
        return "enum_printers error=" + std::to_string(p.code) + " printers=" + list + "]";
      });
    });
  });
}

napi_value SendPrintData(napi_env env, napi_callback_info info) {
  return node::GuardEntry(env, [&]() -> napi_value {
    napi_value args[2] = {};
    napi_value thisValue = nullptr;
    QvLibInstance* self = Self(env, info, 2, args, thisValue);
    std::string printer = node::ReadText(env, args[0]);
    std::string file = node::ReadText(env, args[1]);
    std::string path = JoinPath(self->base, file);
    const bool logging = self->logging;
    return Start(env, thisValue, [printer = std::move(printer), path = std::move(path), logging](Pending& p) {
      // A name cut at U+0000 could reach another printer or file: refused, nothing sent.
      if (printer.find('\0') != std::string::npos) {
        p.code = code::kSendPrinterRefused;
        return;
      }
      struct stat st {};
      if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        node::PostLogRecord(node::LogLevel::Error, QV_NODE_HERE.file, QV_NODE_HERE.line,
                            "Error checking targetPath: " + path);
        p.code = code::kSendFileMissing;
        return;
      }
      const QvlibLibrary* library = Library(p);
      if (library == nullptr) return;
      auto send = library->SendFileModified();
      if (send == nullptr) {
        p.failed = true;
        p.failure = library->sendFileModified.failure;
        return;
      }
      const std::u16string wideName = platform::Utf8ToUtf16(printer);
      const std::u16string widePath = platform::Utf8ToUtf16(path);
      p.code = send(wideName.c_str(), widePath.c_str(), 0, 1);
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "send_print_data printer_name=" + printer + " target_path=" + path + " error=" + std::to_string(p.code);
      });
    });
  });
}

napi_value Construct(napi_env env, napi_callback_info info) {
  return node::GuardEntry(env, [&]() -> napi_value {
    napi_value args[2] = {};
    napi_value self;
    size_t n = 2;
    node::Check(napi_get_cb_info(env, info, &n, args, &self, nullptr), "arguments");
    auto instance = std::make_unique<QvLibInstance>();
    instance->base = node::ReadText(env, args[0]);
    instance->logging = node::ReadBool(env, args[1]);
    node::Check(napi_wrap(
                    env, self, instance.get(),
                    [](napi_env, void* data, void*) { delete static_cast<QvLibInstance*>(data); }, nullptr, nullptr),
                "wrap");
    instance.release();
    node::Check(napi_type_tag_object(env, self, &kQvLibTag), "type tag");
    return self;
  });
}

}  // namespace

napi_value DefineQvLib(napi_env env) {
  const napi_property_descriptor methods[] = {
      {"enumPrinters", nullptr, EnumPrinters, nullptr, nullptr, nullptr, napi_default_method, nullptr},
      {"sendPrintData", nullptr, SendPrintData, nullptr, nullptr, nullptr, napi_default_method, nullptr},
  };
  napi_value constructor;
  node::Check(napi_define_class(env, "QvLib", NAPI_AUTO_LENGTH, Construct, nullptr, 2, methods, &constructor),
              "Failed to register class `QvLib`");
  return constructor;
}

}  // namespace qv::node_lib
