/* QVR800AdUi: the advanced settings dialog of the QVR800 driver.
 *
 * AdvancedDlg shows the modal dialog on the record and, when the user confirms
 * with OK, writes indexes 5..22 back; Cancel or closing leaves the record as it
 * was. Indexes 0..4 are inputs filled by the caller. The answer is 1 after OK,
 * 0 otherwise (also for a null record or any failure). */
#ifndef QVR800ADUI_H
#define QVR800ADUI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)
typedef struct AdvancedSettings {
  int32_t iPrintMethod;       /* 0: DTG, 2: DTF cut sheet (in) */
  int32_t bWhiteInk;          /* in */
  int32_t bColorInk;          /* in */
  int32_t bBlackOnly;         /* in */
  int32_t bNoBlackBackground; /* in */
  int32_t bTransColor;
  int32_t iTransColorIndex;
  int32_t crTransColor;    /* 0x00BBGGRR (out) */
  int32_t bCustomSelected; /* out */
  int32_t bCustomColor;
  int32_t crCustomColor;
  int32_t iTolerancePlusOne; /* 1..51, 0 is read as 31 */
  int32_t iChoke;
  int32_t iMinWhite;
  int32_t bBleedReduce;
  int32_t iSaturation;
  int32_t iBrightness;
  int32_t iContrast;
  int32_t iCyanBalance;
  int32_t iMagentaBalance;
  int32_t iYellowBalance;
  int32_t iBlackBalance;
  int32_t bUniDirection;
} AdvancedSettings;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(AdvancedSettings) == 92, "AdvancedSettings is 92 bytes");
static_assert(offsetof(AdvancedSettings, crTransColor) == 28, "crTransColor at 28");
static_assert(offsetof(AdvancedSettings, iTolerancePlusOne) == 44, "iTolerancePlusOne at 44");
static_assert(offsetof(AdvancedSettings, bUniDirection) == 88, "bUniDirection at 88");
#else
_Static_assert(sizeof(AdvancedSettings) == 92, "AdvancedSettings is 92 bytes");
_Static_assert(offsetof(AdvancedSettings, crTransColor) == 28, "crTransColor at 28");
_Static_assert(offsetof(AdvancedSettings, iTolerancePlusOne) == 44, "iTolerancePlusOne at 44");
_Static_assert(offsetof(AdvancedSettings, bUniDirection) == 88, "bUniDirection at 88");
#endif

int32_t AdvancedDlg(AdvancedSettings* settings, int32_t language);

#ifdef __cplusplus
}
#endif

#endif
