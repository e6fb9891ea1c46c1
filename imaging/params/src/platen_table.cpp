// The built-in platen rows and the background mask values.
#include "params/param_records.h"

namespace qv::img {

// Row 7's height is 9924 (not 9900); row 4's name has blanks around the "x".
const PlatenEntry PlatenSizeTable[kPlatenSizeCount] = {
    {"16x21", 9600, 12600, -600, -600},   {"16x18", 9600, 10800, -600, -600}, {"14x16", 8400, 9600, 0, 0},
    {"10x12", 6000, 7200, 1200, 1200},    {"7 x 8", 4200, 4800, 2100, 1800},  {"24x24", 14400, 14400, -3000, -1169},
    {"18x22", 10800, 13200, -1200, -694}, {"14x16.5", 8400, 9924, 0, 0},
};

const int32_t MaskValueTable[kMaskValueCount] = {20, 0, 10, 20, 30, 40};

}  // namespace qv::img
