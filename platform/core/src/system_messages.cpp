// The system message table of the stand-ins' error numbers.
#include "platform/system_messages.h"

#include "platform/files.h"
#include "platform/host_constants.h"

namespace qv::platform {

namespace {

// Turns a system error number into its English message by a walk over a constant table of number
// and text pairs. The table is constexpr, so it is ready before any code runs and can be read from
// several threads without a lock. FormatSystemMessage compares the number with one entry after
// another and copies the text of the first match into a new string that the caller owns; a number
// without an entry gives an empty string.
struct Entry {
  // Compared as a whole, with no masking: 126 finds the text of kErrorModNotFound, while the same
  // number inside a larger code, such as 0x8007007E, does not.
  uint32_t code;
  // Must point to a null-terminated text and never be null, because the lookup builds its result
  // from this pointer alone and takes the length from the terminator.
  const char16_t* text;
};

// One line each, ending in a period and CR LF, as the host's texts do.
constexpr Entry kMessages[] = {
    {kErrorSuccess, u"The operation completed successfully.\r\n"},
    {kErrorInvalidFunction, u"Incorrect function.\r\n"},
    {kErrorFileNotFound, u"The system cannot find the file specified.\r\n"},
    {kErrorPathNotFound, u"The system cannot find the path specified.\r\n"},
    {kErrorTooManyOpenFiles, u"The system cannot open the file.\r\n"},
    {kErrorAccessDenied, u"Access is denied.\r\n"},
    {kErrorInvalidHandle, u"The handle is invalid.\r\n"},
    {kErrorNotEnoughMemory, u"Not enough memory resources are available to process this command.\r\n"},
    {kErrorInvalidData, u"The data is invalid.\r\n"},
    {kErrorOutOfMemory, u"Not enough memory resources are available to complete this operation.\r\n"},
    {kErrorNotSameDevice, u"The system cannot move the file to a different disk drive.\r\n"},
    {kErrorNoMoreFiles, u"There are no more files.\r\n"},
    {kErrorWriteFault, u"The system cannot write to the specified device.\r\n"},
    {kErrorGenFailure, u"A device attached to the system is not functioning.\r\n"},
    {kErrorSharingViolation, u"The process cannot access the file because it is being used by another process.\r\n"},
    {kErrorNotSupported, u"The request is not supported.\r\n"},
    {kErrorPrintCancelled, u"Your file waiting to be printed was deleted.\r\n"},
    {kErrorFileExists, u"The file exists.\r\n"},
    {kErrorInvalidParameter, u"The parameter is incorrect.\r\n"},
    {kErrorDiskFull, u"There is not enough space on the disk.\r\n"},
    {kErrorInsufficientBuffer, u"The data area passed to a system call is too small.\r\n"},
    {kErrorInvalidName, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {kErrorModNotFound, u"The specified module could not be found.\r\n"},
    {kErrorProcNotFound, u"The specified procedure could not be found.\r\n"},
    {kErrorDirNotEmpty, u"The directory is not empty.\r\n"},
    {kErrorBusy, u"The requested resource is in use.\r\n"},
    {kErrorAlreadyExists, u"Cannot create a file when that file already exists.\r\n"},
    {kErrorBadExeFormat, u"The file is not a valid application.\r\n"},
    {kErrorFilenameExcedRange, u"The filename or extension is too long.\r\n"},
    {kErrorWaitTimeout, u"The wait operation timed out.\r\n"},
    {kErrorIoDevice, u"The request could not be performed because of an I/O device error.\r\n"},
    {kErrorUnknownPort, u"The specified port is unknown.\r\n"},
    {kErrorUnknownPrinterDriver, u"The printer driver is unknown.\r\n"},
    {kErrorInvalidPrinterName, u"The printer name is invalid.\r\n"},
    {kErrorPrinterAlreadyExists, u"The printer already exists.\r\n"},
    {kErrorResourceTypeNotFound, u"The specified resource type cannot be found in the image file.\r\n"},
    {kErrorCantResolveFilename, u"The name of the file cannot be resolved by the system.\r\n"},
    {kErrorUnknownPrintMonitor, u"The specified print monitor is unknown.\r\n"},
    {kErrorPrinterDriverInUse, u"The specified printer driver is currently in use.\r\n"},
    {kErrorPrintMonitorAlreadyInstalled, u"The print monitor has already been installed.\r\n"},
    {kErrorPrintMonitorInUse, u"The specified print monitor is currently in use.\r\n"},
};

}  // namespace

std::u16string FormatSystemMessage(uint32_t code) {
  // The first match wins, so entries may stand in any order, but a second entry for the same
  // number would never be reached.
  for (const Entry& e : kMessages)
    if (e.code == code) return e.text;
  // Every entry has a text, kErrorSuccess included, so an empty result can only mean that the
  // number is not in the table.
  return {};
}

}  // namespace qv::platform
