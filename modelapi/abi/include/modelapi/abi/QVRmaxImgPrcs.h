/* The QVRmax image-processing library ("QVRmaxImgPrcs.so", interface version 3).
 * Its open call takes the print-area record (376 bytes) and the image-process
 * record (1860 bytes) by value. */
#ifndef QV_MODELAPI_ABI_QVRMAX_IMGPRCS_H
#define QV_MODELAPI_ABI_QVRMAX_IMGPRCS_H

#include "modelapi/abi/imgprcs_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVRMAX_IMGPRCS_VERSION 3
#define QVRMAX_IMGPRCS_FILE "QVRmaxImgPrcs.so"

typedef struct QVRmaxPrintAreaImage {
  uint8_t bytes[376];
} QVRmaxPrintAreaImage;
typedef struct QVRmaxImgProcessImage {
  uint8_t bytes[1860];
} QVRmaxImgProcessImage;
QV_ABI_STATIC_ASSERT(sizeof(QVRmaxPrintAreaImage) == 376, "QVRmax print-area record is 376 bytes");
QV_ABI_STATIC_ASSERT(sizeof(QVRmaxImgProcessImage) == 1860, "QVRmax image-process record is 1860 bytes");

/* area, param, band width, user context, output function, error out -> job */
typedef void* (*QVRmaxOpenTVImgProcessParamFn)(QVRmaxPrintAreaImage area, QVRmaxImgProcessImage param, int32_t width,
                                               void* user, QvImgWriteData output, int32_t* rc);

#ifdef __cplusplus
}
#endif
#endif
