// Enumeration and file sending.
#include "modelapi/send.h"

#include <string>

#include "modelapi/codes.h"
#include "platform/code_page.h"
#include "printerlib/discovery.h"
#include "printerlib/send_file.h"

namespace qv::modelapi {

namespace qp = qv::platform;

int32_t EnumModelPrinters(const ModelDescription& d, EnumPrintersCallback callback) {
  if (!callback) return code::kEnumCallbackFailed;
  const int32_t rc = prn::EnumPrinters(
      d.enumMask,
      [callback](prn::PrinterType, const std::string& name) {
        // The pointer handed to the callback belongs to this local string, so it is valid only
        // during the call.
        const std::u16string wide = qp::Utf8ToUtf16(name);
        return callback(wide.c_str()) != 0;
      },
      d.models, d.filePorts);
  // Negative enumeration results move down by kEnumShift; zero and positive ones all become kOk.
  return rc < 0 ? rc - code::kEnumShift : code::kOk;
}

namespace {

int32_t Shift(int32_t rc) { return rc < 0 ? rc - code::kSendShift : code::kOk; }

}  // namespace

int32_t SendPrintData(const char16_t* printer, const char16_t* path, const char16_t* document) {
  if (!printer || !path) return code::kSendFileNotOpened;
  // A missing document name has to reach the sender as null, not as an empty string, so doc is
  // used only when document was given.
  const std::string doc = document ? qp::Utf16ToUtf8(document) : std::string();
  return Shift(prn::SendFileWithName(qp::Utf16ToUtf8(printer), path, document ? doc.c_str() : nullptr));
}

int32_t SendPrintDataWithRecords(const char16_t* printer, const char16_t* path, int32_t parameter) {
  if (!printer || !path) return code::kSendFileNotOpened;
  // A negative parameter is passed on as its 32-bit unsigned value.
  return Shift(prn::SendFileModified(qp::Utf16ToUtf8(printer), path, uint32_t(parameter)));
}

}  // namespace qv::modelapi
