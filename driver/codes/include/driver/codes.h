// The result codes of the driver plug-ins, one table: every code their
// functions answer is a row here, and the headers of those functions take
// their names from it.
#pragma once

#include <cstdint>

namespace qv::driver::code {

inline constexpr int32_t kOk = 0;

// ShowErrorMessage (the rendering plug-in's messages).
inline constexpr int32_t kMessageStringMissing = -100;  // the message's string is not in the table

// The platen table file (LoadPlatenTable).
inline constexpr int32_t kPlatenTableInvalid = -5;   // missing or unreadable file, or bad contents
inline constexpr int32_t kPlatenTableNoMemory = -6;  // the rows could not be allocated

// The advanced dialog's colour list (LoadColorList).
inline constexpr int32_t kColorListOk = 0;
inline constexpr int32_t kColorListBadCount = -2;  // the count line is 0 or no number
inline constexpr int32_t kColorListNoMemory = -3;  // more colours than the list takes, or no memory for them
inline constexpr int32_t kColorListNoFile = -4;    // the file cannot be opened

}  // namespace qv::driver::code
