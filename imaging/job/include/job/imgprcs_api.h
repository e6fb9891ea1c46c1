/* C interface of the image-processing library QVR800ImgPrcs, for hosts that
 * load it at run time (dlopen plus a look-up by name) or link it. The two
 * parameter records travel by value as their fixed byte images (380 and 1892
 * bytes, little-endian); handles are opaque, and null or all-bits-set is
 * never a valid handle. Every function returns 0 or a negative code. */
#ifndef QV_IMGPRCS_API_H
#define QV_IMGPRCS_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvPrintAreaRecord {
  uint8_t bytes[380];
} QvPrintAreaRecord;

typedef struct QvImgProcessRecord {
  uint8_t bytes[1892];
} QvImgProcessRecord;

/* The band header in the layout of a bitmap information header; only
 * biWidth (pixels per line, the open width) and biHeight (lines, > 0) are read. */
typedef struct QvBandHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} QvBandHeader;

typedef int32_t (*QvWriteDataCallback)(const uint8_t* data, uint32_t length, void* user, int32_t padFlag,
                                       int32_t streamId, int32_t finish);

int32_t GetInfoVersion(void);
void* OpenTVImgProcessParam(QvPrintAreaRecord area, QvImgProcessRecord param, int32_t width, void* user,
                            QvWriteDataCallback callback, int32_t* rc);
void* OpenTVImgProcessJson(const char* json, int32_t width, void* user, QvWriteDataCallback callback, int32_t* rc);
/* band: lines of width x 3 bytes (R, G, B), packed; null for a blank band. */
int32_t TVImgProcess(void* job, const uint8_t* band, const QvBandHeader* header, int32_t bandTop, int32_t colourAsWhite,
                     int32_t simpleConversion);
/* band: lines of width x 4 bytes (R, G, B, alpha). */
int32_t TVImgProcess_RGBA(void* job, const uint8_t* band, const QvBandHeader* header, int32_t bandTop,
                          int32_t colourAsWhite, int32_t simpleConversion);
int32_t TVEndPage(void* job, int32_t colourAsWhite);
int32_t CloseTVImgProcessParam(void* job);
void* OpenTVMakeTransFileParam(void* job, int32_t width, int32_t hostByte, int32_t platenSize, int32_t* rc);
/* band: rows of width x 3 bytes rounded up to a multiple of 4. */
int32_t TVMakeTransFile(void* writer, const uint8_t* band, const QvBandHeader* header, int32_t bandTop);
int32_t CloseTVMakeTransFileParam(void* writer);

#ifdef __cplusplus
}
#endif

#endif
