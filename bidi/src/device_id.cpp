// Device id through the spooler's bidi query objects.
#include "bidi/device_id.h"

#include "bidi/error.h"
#include "bidi/text.h"
#include "platform/bidi_spooler.h"

namespace qv::bidi {

namespace com = qv::platform::com;
using qv::platform::BidiRequest;
using qv::platform::BidiSpooler;

// Throws on every path, so call it only once a status is known to be an error; even 0 would end as
// kErrorSystem. The cast to unsigned lets a negative HRESULT match its hex form: -2147024891 is
// 0x80070005, access denied.
void ThrowBidiError(int32_t status) {
  switch (static_cast<uint32_t>(status)) {
    case 50: throw Error(kErrorNotSupported);
    case 232:
    case 13004: throw Error(kErrorOffline);
    case 13000: throw Error(kErrorInvalidAnswer);
    case 13002:
    case 13005: throw Error(kErrorUnexpected);
    case 0x80070005u: throw Error(kErrorAccessDenied);
    default: throw Error(kErrorSystem);
  }
}

namespace {

// Leaves the apartment only when this read entered it.
class ApartmentScope {
 public:
  // S_FALSE, for a thread already initialized in this mode, counts as success and needs its own
  // CoUninitialize. A failure, such as a thread already in another mode, must not be balanced by
  // one.
  ApartmentScope() : entered_(!qv::platform::Failed(com::CoInitializeEx(nullptr, com::kCoinitApartmentThreaded))) {}
  ~ApartmentScope() {
    if (entered_) com::CoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;

 private:
  bool entered_;
};

// Create it only after BindDevice has succeeded, since the destructor always unbinds. It holds a
// reference, so the spooler must outlive it.
class Binding {
 public:
  explicit Binding(BidiSpooler& spooler) : spooler_(spooler) {}
  ~Binding() { spooler_.UnbindDevice(); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

 private:
  BidiSpooler& spooler_;
};

// Only a failing status is an error: S_FALSE and other success codes go on.
void Check(qv::platform::HResult hr) {
  if (qv::platform::Failed(hr)) ThrowBidiError(hr);
}

}  // namespace

// The order of the locals matters: they are destroyed in reverse, so the request goes first, then
// the binding, then the spooler, and COM is left last.
std::string ReadIeee1284DeviceId(std::u16string_view printerName) {
  ApartmentScope apartment;
  std::unique_ptr<BidiSpooler> spooler;
  if (qv::platform::Failed(BidiSpooler::Create(&spooler)) || !spooler) throw Error(kErrorSystem);
  Check(spooler->BindDevice(printerName, qv::platform::kBidiAccessUser));
  Binding binding(*spooler);

  std::unique_ptr<BidiRequest> request;
  if (qv::platform::Failed(BidiRequest::Create(&request)) || !request) throw Error(kErrorSystem);
  Check(request->SetSchema(qv::platform::kBidiSchemaDeviceId));
  Check(spooler->SendRecv(qv::platform::kBidiActionGet, *request));
  qv::platform::HResult result = 0;
  Check(request->GetResult(&result));
  // The query's own result is a bidi status: anything but 0 is an error.
  if (result != 0) ThrowBidiError(result);

  uint32_t count = 0;
  Check(request->GetEnumCount(&count));
  // No output is not an error: the caller gets an empty string. The test also makes index 0 valid
  // below.
  if (count == 0) return {};
  char16_t* schema = nullptr;
  uint8_t* data = nullptr;
  uint32_t type = 0, size = 0;
  Check(request->GetOutputData(0, &schema, &type, &data, &size));
  std::u16string text;
  if (data) {
    // `size` counts bytes: 6 bytes holding A, B and a terminator become 3 units, and the next line
    // cuts them to 2. Without a terminator, find returns npos and the text is kept whole.
    text.assign(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
    text = text.substr(0, text.find(u'\0'));
  }
  // Freed only now that `text` holds its own copy. CoTaskMemFree accepts null.
  com::CoTaskMemFree(schema);
  com::CoTaskMemFree(data);
  return Utf16ToUtf8(text);
}

}  // namespace qv::bidi
