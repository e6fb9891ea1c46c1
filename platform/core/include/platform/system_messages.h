// The system's message table (FormatMessage from the system): a short English
// text for the error numbers of platform/host_constants.h that the stand-ins
// give, empty for any other number.
#pragma once

#include <cstdint>
#include <string>

namespace qv::platform {

std::u16string FormatSystemMessage(uint32_t code);

}  // namespace qv::platform
