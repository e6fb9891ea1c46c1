/* The two exports of the rendering plug-in QVR800Uni, the server entry points
 * the printer driver calls: the class factory of the rendering plug-in class
 * and whether the module may be unloaded. Results are HRESULTs. */
#ifndef QV_QVR800UNI_H
#define QV_QVR800UNI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A class or interface id in the host's 16-byte layout. */
typedef struct QvUniGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} QvUniGuid;

#ifdef __cplusplus
static_assert(sizeof(QvUniGuid) == 16, "GUID layout");
#else
_Static_assert(sizeof(QvUniGuid) == 16, "GUID layout");
#endif

/* S_OK with the factory in *out; CLASS_E_CLASSNOTAVAILABLE (0x80040111) for
 * another class id, E_NOINTERFACE for an interface other than IUnknown and
 * IClassFactory, E_OUTOFMEMORY, E_POINTER for a null argument. */
int32_t DllGetClassObject(const QvUniGuid* clsid, const QvUniGuid* iid, void** out);
/* S_OK (0) when no plug-in object lives and the server is not locked, else S_FALSE (1). */
int32_t DllCanUnloadNow(void);

#ifdef __cplusplus
}
#endif

#endif
