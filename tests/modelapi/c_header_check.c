/* QVR800Api.h as a C11 translation unit: the record layout and the entries
 * with C linkage. */
#include "QVR800Api.h"

_Static_assert(sizeof(QVR800Options) == 744, "record size");
_Static_assert(offsetof(QVR800Options, byPlatenSize) == 393, "byPlatenSize");
_Static_assert(offsetof(QVR800Options, byTolerance) == 437, "byTolerance");
_Static_assert(offsetof(QVR800Options, iBlackBalance) == 455, "iBlackBalance");
_Static_assert(sizeof(QVR800Size) == 8, "band size");

/* The entries' types as C sees them, matched with the deliverable's symbols by the test. */
typedef __typeof__(QVR800OpenPrinter) OpenType;
typedef __typeof__(QVR800ProcessImage_RGBA) RgbaType;

int QvCHeaderRecordSize(void) { return (int)sizeof(QVR800Options); }
