// The C interface: thin shells over the C layer (printerlib/c_layer.h).
#include "printerlib/qvr.h"

#include "printerlib/c_layer.h"

namespace layer = qv::prn::c_layer;

uint32_t QVR_GetPrinterType(const char16_t* printer) { return layer::GetPrinterType(printer); }

// The callback runs inside this call, so context need only stay valid until it returns.
int32_t QVR_EnumPrinter(uint32_t mask, QVR_EnumPrinterCallback callback, void* context) {
  return layer::EnumPrinter(mask, callback, context);
}

int32_t QVR_GetPrinterAddress(char16_t* out, const char16_t* printer) { return layer::GetPrinterAddress(out, printer); }

// The answer is exactly 1 or 0, also for a null name, which counts as not online.
uint8_t QVR_IsOnlineAddress(const char16_t* printer) { return layer::IsOnlineAddress(printer) ? 1 : 0; }

int32_t QVR_SendFileWithName(const char16_t* printer, const char16_t* path, const char16_t* document) {
  return layer::SendFileWithName(printer, path, document);
}

int32_t QVR_SendFileModified(const char16_t* printer, const char16_t* path, uint32_t parameter, int32_t) {
  // Only the low byte goes on: 0x0102 becomes 2, and 0x0100 becomes 0, for which no parameter
  // record is added to the job.
  return layer::SendFileModified(printer, path, static_cast<uint8_t>(parameter & 0xff));
}

int32_t QVR_SendResource(const char16_t* printer, const char16_t* resource) {
  return layer::SendResource(printer, resource);
}
