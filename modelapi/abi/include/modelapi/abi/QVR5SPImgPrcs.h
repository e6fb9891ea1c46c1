/* The QVR5SP image-processing library ("QVR5SPImgPrcs.so", interface version 4).
 * Its open call takes the print-area record (384 bytes) and the image-process
 * record (1876 bytes) by value.
 * It adds TVImgProcess_RGBA_SP, a band of RGBA lines with an extra-ink plane
 * of two bytes a pixel. */
#ifndef QV_MODELAPI_ABI_QVR5SP_IMGPRCS_H
#define QV_MODELAPI_ABI_QVR5SP_IMGPRCS_H

#include "modelapi/abi/imgprcs_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVR5SP_IMGPRCS_VERSION 4
#define QVR5SP_IMGPRCS_FILE "QVR5SPImgPrcs.so"

typedef struct QVR5SPPrintAreaImage {
  uint8_t bytes[384];
} QVR5SPPrintAreaImage;
typedef struct QVR5SPImgProcessImage {
  uint8_t bytes[1876];
} QVR5SPImgProcessImage;
QV_ABI_STATIC_ASSERT(sizeof(QVR5SPPrintAreaImage) == 384, "QVR5SP print-area record is 384 bytes");
QV_ABI_STATIC_ASSERT(sizeof(QVR5SPImgProcessImage) == 1876, "QVR5SP image-process record is 1876 bytes");

/* area, param, band width, user context, output function, error out -> job */
typedef void* (*QVR5SPOpenTVImgProcessParamFn)(QVR5SPPrintAreaImage area, QVR5SPImgProcessImage param, int32_t width,
                                               void* user, QvImgWriteData output, int32_t* rc);
/* job, RGBA lines, extra-ink plane (2 bytes a pixel), band header, first line, 0, 0 */
typedef int32_t (*QVR5SPImgProcessRgbaSpFn)(void* job, const uint8_t* lines, const uint8_t* extra,
                                            const QvImgBandHeader* header, int32_t top, int32_t a, int32_t b);

#ifdef __cplusplus
}
#endif
#endif
