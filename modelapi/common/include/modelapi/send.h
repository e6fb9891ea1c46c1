// Printer enumeration and print-file sending of a model interface: thin
// adapters over the printer library that fix the model and shift its codes
// into the export's block.
#pragma once

#include <cstdint>

#include "modelapi/model_description.h"

namespace qv::modelapi {

// The caller's callback: a printer name, non-zero to go on.
using EnumPrintersCallback = int32_t (*)(const char16_t* printer);

// 0, or the library's r as r - 1300 (-1301 list failed, -1303 the callback
// raised an exception or there is none, -1304 the callback answered 0).
int32_t EnumModelPrinters(const ModelDescription& d, EnumPrintersCallback callback);
// The file unchanged (document name or "QV DATA"); 0 or r - 1800.
int32_t SendPrintData(const char16_t* printer, const char16_t* path, const char16_t* document);
// With the job records inserted (file name, PC information and, when the
// parameter's low byte is not 0, the parameter record); 0 or r - 1800.
int32_t SendPrintDataWithRecords(const char16_t* printer, const char16_t* path, int32_t parameter);

}  // namespace qv::modelapi
