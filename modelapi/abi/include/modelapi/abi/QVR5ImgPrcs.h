/* The QVR5 image-processing library ("QVR5ImgPrcs.so", interface version 4).
 * Its open call takes the print-area record (380 bytes) and the image-process
 * record (1860 bytes) by value. */
#ifndef QV_MODELAPI_ABI_QVR5_IMGPRCS_H
#define QV_MODELAPI_ABI_QVR5_IMGPRCS_H

#include "modelapi/abi/imgprcs_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVR5_IMGPRCS_VERSION 4
#define QVR5_IMGPRCS_FILE "QVR5ImgPrcs.so"

typedef struct QVR5PrintAreaImage {
  uint8_t bytes[380];
} QVR5PrintAreaImage;
typedef struct QVR5ImgProcessImage {
  uint8_t bytes[1860];
} QVR5ImgProcessImage;
QV_ABI_STATIC_ASSERT(sizeof(QVR5PrintAreaImage) == 380, "QVR5 print-area record is 380 bytes");
QV_ABI_STATIC_ASSERT(sizeof(QVR5ImgProcessImage) == 1860, "QVR5 image-process record is 1860 bytes");

/* area, param, band width, user context, output function, error out -> job */
typedef void* (*QVR5OpenTVImgProcessParamFn)(QVR5PrintAreaImage area, QVR5ImgProcessImage param, int32_t width,
                                             void* user, QvImgWriteData output, int32_t* rc);

#ifdef __cplusplus
}
#endif
#endif
