// Symbol visibility for deliverables. Everything is hidden unless marked.
#pragma once

#define QV_EXPORT __attribute__((visibility("default")))
#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#else
#define QV_EXTERN_C
#endif
