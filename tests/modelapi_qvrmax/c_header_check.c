/* QVRmaxApi.h as a C11 translation unit: the record layout and the entries
 * with C linkage. */
#include "QVRmaxApi.h"

_Static_assert(sizeof(QVRmaxOptions) == 738, "record size");
_Static_assert(offsetof(QVRmaxOptions, byTransLayer) == 461, "byTransLayer");
_Static_assert(sizeof(RECT) == 16, "rectangle");
_Static_assert(sizeof(QVRmaxExtractDataInfo) == 244, "extract record size");
_Static_assert(offsetof(QVRmaxExtractDataInfo, iCopies) == 240, "iCopies");

typedef __typeof__(QVRmaxOpenPrinter) OpenType;
typedef __typeof__(QVRmaxPrintBitmap) PrintBitmapType;

int QvRmaxCHeaderRecordSize(void) { return (int)sizeof(QVRmaxOptions); }
