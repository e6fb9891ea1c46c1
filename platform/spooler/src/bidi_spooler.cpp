// Bidi query objects and their per-printer answers in the spooler's state.
#include "platform/bidi_spooler.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/internal/state_file.h"

namespace qv::platform {
namespace {

using nlohmann::json;

// Answers Bidi queries for a bound printer from a JSON table of seeded answers. A caller creates a
// BidiRequest and sets its schema, binds a BidiSpooler to a printer, passes the request to
// SendRecv, then reads status, count and data back from the request. The table is read afresh at
// each bind and each supported query, so a new status or device id shows without binding again.
constexpr HRESULT kBidiSchemaNotSupported = 13005;
constexpr HRESULT kENotBound = HResultFromWin32(kErrorInvalidHandle);

std::filesystem::path SeedFile() { return Machine::StateDirectory("spooler") / "bidi.json"; }

// A table that gives no value, is not an object or throws counts as empty, so callers see an
// unseeded printer, not an error.
json LoadSeeds() {
  try {
    auto value = detail::ReadStateFile(SeedFile());
    if (value && value->is_object()) return *value;
  } catch (const std::exception&) {
  }
  return json::object();
}

bool InApartment() { return com::CurrentApartment() != com::Apartment::kNone; }

}  // namespace

HRESULT BidiRequest::Create(std::unique_ptr<BidiRequest>* out) {
  if (!out) return kEInvalidArg;
  if (!InApartment()) return kCoENotInitialized;
  out->reset(new BidiRequest);
  return kSOk;
}

HRESULT BidiRequest::SetSchema(std::u16string_view schema) {
  schema_ = schema;
  return kSOk;
}

HRESULT BidiRequest::GetResult(HRESULT* result) const {
  if (!result) return kEInvalidArg;
  *result = answered_ ? result_ : kSOk;
  return kSOk;
}

HRESULT BidiRequest::GetEnumCount(uint32_t* count) const {
  if (!count) return kEInvalidArg;
  *count = text_ ? 1 : 0;
  return kSOk;
}

HRESULT BidiRequest::GetOutputData(uint32_t index, char16_t** schema, uint32_t* type, uint8_t** data,
                                   uint32_t* size) const {
  if (!schema || !type || !data || !size) return kEInvalidArg;
  if (index != 0 || !text_) return kEInvalidArg;
  // Both sizes include the terminating zero, as does the reported size: a text of 3 units gives (3
  // + 1) * 2 = 8 bytes. On success the caller owns both buffers and frees them with CoTaskMemFree.
  const size_t schemaBytes = (schema_.size() + 1) * sizeof(char16_t);
  const size_t dataBytes = (text_->size() + 1) * sizeof(char16_t);
  auto* s = static_cast<char16_t*>(com::CoTaskMemAlloc(schemaBytes));
  auto* d = static_cast<uint8_t*>(com::CoTaskMemAlloc(dataBytes));
  if (!s || !d) {
    com::CoTaskMemFree(s);
    com::CoTaskMemFree(d);
    return kEOutOfMemory;
  }
  std::memcpy(s, schema_.c_str(), schemaBytes);
  std::memcpy(d, text_->c_str(), dataBytes);
  *schema = s;
  *type = kBidiTypeString;
  *data = d;
  *size = static_cast<uint32_t>(dataBytes);
  return kSOk;
}

HRESULT BidiSpooler::Create(std::unique_ptr<BidiSpooler>* out) {
  if (!out) return kEInvalidArg;
  if (!InApartment()) return kCoENotInitialized;
  out->reset(new BidiSpooler);
  return kSOk;
}

HRESULT BidiSpooler::BindDevice(std::u16string_view printer, uint32_t access) {
  (void)access;
  const std::string name = Utf16ToUtf8(printer);
  PrinterHandle h = nullptr;
  // The open only proves that the printer exists; the binding keeps its name, not a handle.
  if (!Spooler::OpenPrinter(name, 0, &h)) return HResultFromWin32(SpoolerLastError());
  Spooler::ClosePrinter(h);
  json seeds = LoadSeeds();
  HRESULT bind = kSOk;
  if (seeds.contains(name)) bind = seeds[name].value("bindStatus", 0);
  // A success status other than S_OK (S_FALSE) binds all the same.
  if (Failed(bind)) return bind;
  // A failed bind never gets here, so it leaves an earlier binding as it was.
  printer_ = name;
  bound_ = true;
  return bind;
}

HRESULT BidiSpooler::UnbindDevice() {
  if (!bound_) return kENotBound;
  bound_ = false;
  return kSOk;
}

HRESULT BidiSpooler::SendRecv(std::u16string_view action, BidiRequest& request) {
  if (!bound_) return kENotBound;
  if (action != kBidiActionGet) return kEInvalidArg;
  // Set only after the checks above, so a refused call leaves the request's earlier answer alone.
  request.answered_ = true;
  request.text_.reset();
  if (request.schema_ != kBidiSchemaDeviceId) {
    request.result_ = kBidiSchemaNotSupported;
    return kSOk;
  }
  json seeds = LoadSeeds();
  // A printer nobody seeded answers as a device without data.
  const json seed = seeds.contains(printer_) ? seeds[printer_] : json{{"status", 232}};
  // The device's status travels in the request while the call returns S_OK: an unseeded printer
  // gives result 232 and an enum count of 0.
  request.result_ = static_cast<HRESULT>(seed.value("status", 0u));
  if (request.result_ == 0 && seed.contains("deviceId") && seed["deviceId"].is_string())
    request.text_ = Utf8ToUtf16(seed["deviceId"].get<std::string>());
  return kSOk;
}

void SeedBidiDeviceId(std::string_view printer, const BidiDeviceIdSeed& seed) {
  json seeds = LoadSeeds();
  json entry = {{"bindStatus", seed.bindStatus}, {"status", seed.status}};
  if (seed.deviceId) entry["deviceId"] = Utf16ToUtf8(*seed.deviceId);
  // The whole entry is replaced, so seeding without a device id also removes an earlier one.
  seeds[std::string(printer)] = entry;
  detail::WriteStateFile(SeedFile(), seeds);
}

}  // namespace qv::platform
