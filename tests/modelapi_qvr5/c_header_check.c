/* QVR5SPApi.h and QVR5Api.h together as a C11 translation unit: the record
 * layouts and the entries with C linkage. */
#include "QVR5SPApi.h"
#include "QVR5Api.h"

_Static_assert(sizeof(QVR5SPOptions) == 752, "QVR5SP record size");
_Static_assert(offsetof(QVR5SPOptions, byInk) == 399, "QVR5SP byInk");
_Static_assert(sizeof(QVR5Options) == 738, "QVR5 record size");
_Static_assert(offsetof(QVR5Options, byResolution) == 400, "QVR5 byResolution");
_Static_assert(sizeof(RECT) == 16, "rectangle");

typedef __typeof__(QVR5SPProcessImage_RGBA_SP) SpBandType;
typedef __typeof__(QVR5PrintFile) PrintFileType;

int QvR5CHeaderRecordSizes(void) { return (int)(sizeof(QVR5SPOptions) * 1000 + sizeof(QVR5Options)); }
