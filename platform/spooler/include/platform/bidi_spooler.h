// The spooler's bidirectional query objects, as far as the device id of a
// printer needs them: a bidi spooler object bound to a printer sends a
// request (schema and action) and the request carries the result and its
// output entries. Both objects are COM objects: they are created only on a
// thread inside a COM apartment. What a printer answers is seeded per
// printer: a status (0, or the bidi status the spooler reports, such as 232
// no data or 13004 device offline) and zero or one device-id text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/apartment.h"

namespace qv::platform {

using HRESULT = HResult;

inline constexpr std::u16string_view kBidiSchemaDeviceId = u"\\Printer.DeviceInfo:IEEE1284DeviceID";
inline constexpr std::u16string_view kBidiActionGet = u"Get";
inline constexpr uint32_t kBidiAccessUser = 2;
inline constexpr uint32_t kBidiTypeString = 4;

class BidiRequest {
 public:
  // CO_E_NOTINITIALIZED outside an apartment.
  static HRESULT Create(std::unique_ptr<BidiRequest>* out);

  HRESULT SetSchema(std::u16string_view schema);
  // The request's own result (0 or the status of the query).
  HRESULT GetResult(HRESULT* result) const;
  HRESULT GetEnumCount(uint32_t* count) const;
  // Entry `index`: schema name and data allocated with CoTaskMemAlloc (the
  // caller frees both with CoTaskMemFree); data is UTF-16 for text entries.
  HRESULT GetOutputData(uint32_t index, char16_t** schema, uint32_t* type, uint8_t** data, uint32_t* size) const;

 private:
  friend class BidiSpooler;
  std::u16string schema_;
  HRESULT result_ = 0;
  bool answered_ = false;
  std::optional<std::u16string> text_;
};

class BidiSpooler {
 public:
  static HRESULT Create(std::unique_ptr<BidiSpooler>* out);

  // HRESULT of the spooler's error when the printer does not open (for
  // instance 0x80070709 for an unknown name), or the printer's seeded bind status.
  HRESULT BindDevice(std::u16string_view printer, uint32_t access);
  HRESULT UnbindDevice();
  // Only "Get" of the device-id schema is answered; other schemas give 13005.
  HRESULT SendRecv(std::u16string_view action, BidiRequest& request);

 private:
  std::string printer_;
  bool bound_ = false;
};

// What a printer answers to the device-id query (seeding, any process).
struct BidiDeviceIdSeed {
  HRESULT bindStatus = 0;                  // status of the bind itself (a success code other than 0 still binds)
  uint32_t status = 0;                     // the request's result
  std::optional<std::u16string> deviceId;  // none: no output entry
};
void SeedBidiDeviceId(std::string_view printer, const BidiDeviceIdSeed& seed);

}  // namespace qv::platform
