/* C interface of SketchApi, the sketch model's shell: the recipe's worked example
 * of a sister model, built only in the tests. Its options record (packed, with its
 * layout asserted), the option check and estimate over the common frame's bodies,
 * and the printer model of a driver by the sketch's family row. Every result is a
 * 32-bit signed integer (0 on success, a negative code of the model interfaces'
 * table on failure), and no export lets an exception out. */
#ifndef SKETCHAPI_H
#define SKETCHAPI_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#define SKETCH_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define SKETCH_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(__GNUC__)
#define SKETCH_API __attribute__((visibility("default")))
#else
#define SKETCH_API
#endif

/* The job options, 331 bytes, packed, little-endian; texts are ANSI and
 * zero-terminated. */
#pragma pack(push, 1)
typedef struct SketchOptions {
  char szFileName[260]; /* print into this file instead of a printer (an ANSI path) */
  uint32_t uiCopies;    /* 1..999 */
  char szJobName[64];
  uint8_t byPlatenSize; /* 0..2 */
  uint8_t byInk;        /* 1 colour, 2 colour and white */
  uint8_t byInkVolume;  /* 1..10 */
} SketchOptions;
#pragma pack(pop)
SKETCH_STATIC_ASSERT(sizeof(SketchOptions) == 331, "SketchOptions is 331 bytes");
SKETCH_STATIC_ASSERT(offsetof(SketchOptions, uiCopies) == 260, "uiCopies at 260");
SKETCH_STATIC_ASSERT(offsetof(SketchOptions, byPlatenSize) == 328, "byPlatenSize at 328");

/* 0, or the option check's code. */
SKETCH_API int32_t SketchCheckOption(SketchOptions options);
/* The check's code, or 0 with the print time and the whiteness (either pointer may
 * be null). */
SKETCH_API int32_t SketchCalcOption(SketchOptions options, int32_t* printTime, int32_t* whiteness);
/* The sketch's bit of the printer type word for a spooler driver of the model, 0 for
 * any other driver or none. */
SKETCH_API int32_t SketchGetModelBit(const char* driverName);

#ifdef __cplusplus
}
#endif

#endif /* SKETCHAPI_H */
