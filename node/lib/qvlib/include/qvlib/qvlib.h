/* qvlib: the printer library for programs that bind it by name. Texts are
 * NUL-terminated UTF-16 (char16_t). Every function may be called from any
 * thread, concurrently; the library keeps nothing between calls.
 *
 * Send codes shared by the three send functions: -2 the printer could not be
 * opened for the job, or a network printer did not answer the echo; -3 the
 * spooler document could not be started; -4 the spooler page could not be
 * started, or the connection to job port 48000 failed; -6 a write or send
 * failed; -7 fewer bytes were written than given; -8 the page could not be
 * ended; -9 the document could not be ended. */
#ifndef QVLIB_QVLIB_H
#define QVLIB_QVLIB_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

/* The library's own build defines QVLIB_API to export the functions. */
#ifndef QVLIB_API
#define QVLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Called once per offered printer on the calling thread: the whole printer
 * type word, the name (valid during the call only), the caller's context.
 * Returning 0 stops the listing. */
typedef int (*QVR_EnumPrinterCallback)(uint32_t type, const char16_t* printerName, void* context);

/* 0 all matching printers offered; -1 the printer list could not be read;
 * -3 a failure while a printer was offered; -4 the callback returned 0. */
QVLIB_API int QVR_EnumPrinter(uint32_t mask, QVR_EnumPrinterCallback callback, void* context);
/* The printer's type word; 0 when it cannot be opened or read. */
QVLIB_API uint32_t QVR_GetPrinterType(const char16_t* printerName);
/* 1 when the printer's port is a standard TCP/IP port with a host address,
 * copied with its NUL into address (at most 49 units) unless address is NULL;
 * 0 otherwise. The buffer comes first. */
QVLIB_API int QVR_GetPrinterAddress(char16_t* address, const char16_t* printerName);
/* 1 when the printer's (or the host's) IPv4 address answers an echo within
 * 1000 ms; 0 otherwise. */
QVLIB_API int QVR_IsOnlineAddress(const char16_t* printerNameOrHost);
/* The printer-driver directory, ending in "/spool/drivers/x64/3/", into a
 * buffer of 260 units; an empty text when it does not fit. */
QVLIB_API void QVR_GetDriverPathA(char* path);
QVLIB_API void QVR_GetDriverPathW(char16_t* path);
/* "SetupMode" of the model's tools key; 0 when absent. */
QVLIB_API uint32_t QVR_GetCustomMode(int modelBit);
/* The language id of "SetupLangID" of the model's tools key; 1033 by default. */
QVLIB_API int QVR_GetLanguageMode(int modelBit);
/* 0 sent; -1 the file cannot be opened; a send code. A NULL document name
 * names the job "QV DATA". */
QVLIB_API int QVR_SendFileWithName(const char16_t* printerName, const char16_t* filePath, const char16_t* documentName);
/* As QVR_SendFileWithName, with the file-name, PC-information and (for a
 * parameter other than 0) parameter records inserted after the job-name
 * record. The job is named after the path's part after its last "/", cut at
 * its last ".". padFlag has no effect. */
QVLIB_API int QVR_SendFileModified(const char16_t* printerName, const char16_t* filePath, uint8_t parameter,
                                   int padFlag);
/* Sends the calling program's resource of type "TVP" with that name: 0 sent;
 * -1 no such resource; -2 it cannot be loaded; -3 it is empty; a send code.
 * The job is named "resource". qvlib reads the program's resources through
 * the function QVLIB_PROGRAM_RESOURCES_SYMBOL, which a program carrying
 * "TVP" resources exports from its executable (only the executable is
 * searched); without it every name gives -1. */
QVLIB_API int QVR_SendResource(const char16_t* printerName, const char16_t* resourceName);

/* The executable's resource hook: returns the program's registered resource
 * module record (qv::platform::ResourceModuleData of platform/resources), or
 * NULL. Export it with the linker option
 * --export-dynamic-symbol=qvlib_program_resources. */
#define QVLIB_PROGRAM_RESOURCES_SYMBOL "qvlib_program_resources"
typedef const void* (*qvlib_program_resources_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* QVLIB_QVLIB_H */
