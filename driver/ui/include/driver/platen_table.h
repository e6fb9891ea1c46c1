// The platen table file "QVR800.tvpi" in the spool driver directory: the
// platens the driver offers, each with an id (200 + its paper-form index), a
// display name and its printable size and offsets (1/600 inch).
//
// Format (8-bit text, names taken byte for byte): line 1 is skipped; blanks
// (space, tab, CR, LF) are skipped; the count line "Num:" (case-sensitive) and
// a count 1..999 read as atoi reads it, ended by LF; blanks; then N rows of
// exactly six comma-separated fields ended by LF: id, name (at most 31 bytes,
// blanks kept), width, height, offset X, offset Y. Blanks between rows are
// skipped; anything after the N-th row is ignored. A row whose width or height
// lies outside 1..img::kFamilyPlatenMax refuses the table. A file that is not
// a regular file (a pipe or a folder in its place) counts as missing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/codes.h"
#include "params/param_records.h"

namespace qv::driver {

inline constexpr char kPlatenTableFileName[] = "QVR800.tvpi";
// Its codes are rows of the driver plug-ins' table (driver/codes.h).
using code::kPlatenTableInvalid;
using code::kPlatenTableNoMemory;
inline constexpr int kPlatenTableMaxRows = 999;
inline constexpr size_t kPlatenNameMax = 31;

// Reads the spool driver directory's table. 0: *entries and *ids hold *count
// rows, allocated with malloc (the caller frees both with free). Any failure:
// both null and -5 or -6; *count still holds the number the count line gave (0
// without one).
int ReadPlatenTable(img::PlatenEntry** entries, int32_t** ids, int32_t* count);

// The same rules on a file's contents in memory. Reads nothing outside
// [data, data + size).
int ParsePlatenTable(const uint8_t* data, size_t size, img::PlatenEntry** entries, int32_t** ids, int32_t* count);

}  // namespace qv::driver
