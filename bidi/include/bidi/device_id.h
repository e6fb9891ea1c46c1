// The IEEE 1284 device id of a spooler printer, asked of the spooler's
// bidirectional query interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::bidi {

// Reads "\Printer.DeviceInfo:IEEE1284DeviceID" for the printer: UTF-8 text,
// empty when the spooler returned no entry. The calling thread enters a
// single-threaded apartment for the read and leaves it afterwards; a thread
// already in another apartment keeps it untouched.
std::string ReadIeee1284DeviceId(std::u16string_view printerName);

// Throws the library error of a bidi status (all with detail NULL): 50 1002;
// 232 and 13004 1003; 13000 1006; 13002 and 13005 -1; 0x80070005 1004;
// anything else 1008.
[[noreturn]] void ThrowBidiError(int32_t status);

}  // namespace qv::bidi
