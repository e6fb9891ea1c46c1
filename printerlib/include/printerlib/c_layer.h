// The bodies of the printer library's C functions, as C++ functions that take
// and give the C interface's values. Each catches everything (integer codes
// out). The library's own QVR_ functions and other deliverables that offer the
// same functions under their own prototypes (qvlib) are thin shells over them.
#pragma once

#include <cstdint>

namespace qv::prn::c_layer {

// The listing callback of both C interfaces (0 stops the listing).
using EnumCallback = int32_t (*)(uint32_t type, const char16_t* printer, void* context);

uint32_t GetPrinterType(const char16_t* printer);
int32_t EnumPrinter(uint32_t mask, EnumCallback callback, void* context);
// out: null, or room for 49 units (48 and the terminator).
int32_t GetPrinterAddress(char16_t* out, const char16_t* printer);
bool IsOnlineAddress(const char16_t* printer);
int32_t SendFileWithName(const char16_t* printer, const char16_t* path, const char16_t* document);
int32_t SendFileModified(const char16_t* printer, const char16_t* path, uint8_t parameter);
int32_t SendResource(const char16_t* printer, const char16_t* resource);

}  // namespace qv::prn::c_layer
