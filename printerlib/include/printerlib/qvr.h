// The printer library's C interface (UTF-16 texts). Deliverables that embed
// the library without exporting these link it with
// -Wl,--exclude-libs,libqv_printerlib.a.
#pragma once

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "platform/export.h"

// Called once per listed printer: the whole type word, the printer name
// (valid during the call only) and the caller's context. 0 stops the listing.
typedef int32_t (*QVR_EnumPrinterCallback)(uint32_t type, const char16_t* printer, void* context);

QV_EXTERN_C QV_EXPORT uint32_t QVR_GetPrinterType(const char16_t* printer);
QV_EXTERN_C QV_EXPORT int32_t QVR_EnumPrinter(uint32_t mask, QVR_EnumPrinterCallback callback, void* context);
// out must hold 49 characters (the host field with its terminator), or be null.
QV_EXTERN_C QV_EXPORT int32_t QVR_GetPrinterAddress(char16_t* out, const char16_t* printer);
QV_EXTERN_C QV_EXPORT uint8_t QVR_IsOnlineAddress(const char16_t* printer);
QV_EXTERN_C QV_EXPORT int32_t QVR_SendFileWithName(const char16_t* printer, const char16_t* path,
                                                   const char16_t* document);
// Only the low byte of parameter is used; reserved has no effect.
QV_EXTERN_C QV_EXPORT int32_t QVR_SendFileModified(const char16_t* printer, const char16_t* path, uint32_t parameter,
                                                   int32_t reserved);
QV_EXTERN_C QV_EXPORT int32_t QVR_SendResource(const char16_t* printer, const char16_t* resource);
