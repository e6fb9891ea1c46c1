/* What every model's image-processing library shares: the band header, the
 * output function and the functions whose form does not depend on the model.
 * Plain C; records are byte images of exact size. */
#ifndef QV_MODELAPI_ABI_IMGPRCS_COMMON_H
#define QV_MODELAPI_ABI_IMGPRCS_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QV_ABI_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define QV_ABI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* The band header: a bitmap information header (size field 0 or 40, the
 * width, the line count, 1 plane, 24 or 32 bits). */
#pragma pack(push, 1)
typedef struct QvImgBandHeader {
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
} QvImgBandHeader;
#pragma pack(pop)
QV_ABI_STATIC_ASSERT(sizeof(QvImgBandHeader) == 40, "band header is 40 bytes");
QV_ABI_STATIC_ASSERT(offsetof(QvImgBandHeader, biWidth) == 4, "biWidth at 4");
QV_ABI_STATIC_ASSERT(offsetof(QvImgBandHeader, biHeight) == 8, "biHeight at 8");
QV_ABI_STATIC_ASSERT(offsetof(QvImgBandHeader, biPlanes) == 12, "biPlanes at 12");
QV_ABI_STATIC_ASSERT(offsetof(QvImgBandHeader, biBitCount) == 14, "biBitCount at 14");

/* The output function the library writes its print data through: the bytes,
 * the user context given at open, the pad flag, the stream (0 to 3) and the
 * finish flag (a stream's collected data are complete). Negative = failure. */
typedef int32_t (*QvImgWriteData)(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                                  int32_t finish);

typedef int32_t (*QvImgGetInfoVersionFn)(void);
/* job, lines (NULL for blank lines), band header, first line, 0, 0 */
typedef int32_t (*QvImgProcessFn)(void* job, const uint8_t* lines, const QvImgBandHeader* header, int32_t top,
                                  int32_t a, int32_t b);
typedef int32_t (*QvImgEndPageFn)(void* job, int32_t flag);
typedef int32_t (*QvImgCloseFn)(void* job);
/* job, canvas width, the resolution word (1 for QVRmax), the platen, error out */
typedef void* (*QvImgOpenTransFileFn)(void* job, int32_t width, int32_t resolution, int32_t platen, int32_t* rc);
typedef int32_t (*QvImgTransFileFn)(void* writer, const uint8_t* lines, const QvImgBandHeader* header, int32_t top);
typedef int32_t (*QvImgCloseTransFileFn)(void* writer);

#ifdef __cplusplus
}
#endif
#endif
