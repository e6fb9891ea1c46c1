/* The QVR2 image-processing library ("QVR2ImgPrcs.so", interface version 17).
 * Its open call takes the print-area record (368 bytes) and the image-process
 * record (1324 bytes) by value. */
#ifndef QV_MODELAPI_ABI_QVR2_IMGPRCS_H
#define QV_MODELAPI_ABI_QVR2_IMGPRCS_H

#include "modelapi/abi/imgprcs_common.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QVR2_IMGPRCS_VERSION 17
#define QVR2_IMGPRCS_FILE "QVR2ImgPrcs.so"

typedef struct QVR2PrintAreaImage {
  uint8_t bytes[368];
} QVR2PrintAreaImage;
typedef struct QVR2ImgProcessImage {
  uint8_t bytes[1324];
} QVR2ImgProcessImage;
QV_ABI_STATIC_ASSERT(sizeof(QVR2PrintAreaImage) == 368, "QVR2 print-area record is 368 bytes");
QV_ABI_STATIC_ASSERT(sizeof(QVR2ImgProcessImage) == 1324, "QVR2 image-process record is 1324 bytes");

/* area, param, band width, user context, output function, error out -> job */
typedef void* (*QVR2OpenTVImgProcessParamFn)(QVR2PrintAreaImage area, QVR2ImgProcessImage param, int32_t width,
                                             void* user, QvImgWriteData output, int32_t* rc);

#ifdef __cplusplus
}
#endif
#endif
