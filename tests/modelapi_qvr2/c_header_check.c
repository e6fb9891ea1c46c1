/* QVR2Api.h compiles as plain C11 with its layout checks. */
#include "QVR2Api.h"

int QvR2CHeaderRecordSize(void) { return (int)sizeof(QVR2Options); }
