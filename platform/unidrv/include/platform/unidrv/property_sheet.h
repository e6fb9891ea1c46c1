// The printer-driver host's user-interface records: the document items a UI
// plug-in sees (option items, their types and parameters), the records of a
// plug-in's sheet request, and the common property sheet's function table and
// page callbacks. Layouts are those of the 64-bit host (pointers 8 bytes,
// natural alignment); sizes and key offsets are checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/spooler.h"
#include "platform/ui/window.h"

namespace qv::platform::unidrv {

// --- Option items.
inline constexpr uint32_t kOptifCollapse = 0x00000001;
inline constexpr uint32_t kOptifHide = 0x00000002;
inline constexpr uint32_t kOptifCallback = 0x00000004;
inline constexpr uint32_t kOptifChanged = 0x00000008;
inline constexpr uint32_t kOptifChangeOnce = 0x00000010;
inline constexpr uint32_t kOptifDisabled = 0x00000020;
inline constexpr uint32_t kOptifEcbChecked = 0x00000040;
inline constexpr uint32_t kOptifExtHide = 0x00000080;
inline constexpr uint32_t kOptifExtDisabled = 0x00000100;

// Public devmode items (the DMPubID of an option item).
enum DmPub : uint8_t {
  kDmPubNone = 0,
  kDmPubOrientation = 1,
  kDmPubScale = 2,
  kDmPubCopiesCollate = 3,
  kDmPubDefSource = 4,
  kDmPubPrintQuality = 5,
  kDmPubColor = 6,
  kDmPubDuplex = 7,
  kDmPubTtOption = 8,
  kDmPubFormName = 9,
  kDmPubIcmMethod = 10,
  kDmPubIcmIntent = 11,
  kDmPubMediaType = 12,
  kDmPubDitherType = 13,
  kDmPubOutputBin = 14,
  kDmPubQuality = 15,
  kDmPubNup = 16,
  kDmPubPageOrder = 17,
};

// Option types.
enum OptTypeKind : uint8_t {
  kTvot2States = 0,
  kTvot3States = 1,
  kTvotUdArrow = 2,
  kTvotTrackbar = 3,
  kTvotScrollbar = 4,
  kTvotListbox = 5,
  kTvotCombobox = 6,
  kTvotEditbox = 7,
  kTvotPushbutton = 8,
  kTvotChkbox = 9,
};

struct OptParam {
  uint16_t cbSize = sizeof(OptParam);
  uint8_t Flags = 0;
  uint8_t Style = 0;
  uint8_t pad4[4] = {};
  const char16_t* pData = nullptr;
  uintptr_t IconID = 0;
  intptr_t lParam = 0;
  uintptr_t dwReserved[2] = {};
};

struct OptType {
  uint16_t cbSize = sizeof(OptType);
  uint8_t Type = 0;
  uint8_t Flags = 0;
  uint16_t Count = 0;
  uint16_t BegCtrlID = 0;
  OptParam* pOptParam = nullptr;
  uint16_t Style = 0;
  uint16_t wReserved[3] = {};
  uintptr_t dwReserved[3] = {};
};

struct OptItem {
  uint16_t cbSize = sizeof(OptItem);
  uint8_t Level = 0;
  uint8_t DlgPageIdx = 0;
  uint32_t Flags = 0;
  uintptr_t UserData = 0;
  const char16_t* pName = nullptr;
  intptr_t Sel = 0;  // the selection (or a pointer, by type)
  void* pExtChkBox = nullptr;
  OptType* pOptType = nullptr;
  uint32_t HelpIndex = 0;
  uint8_t DMPubID = 0;
  uint8_t UserItemID = 0;
  uint16_t wReserved = 0;
  void* pOIExt = nullptr;
  uintptr_t dwReserved[3] = {};
};

static_assert(sizeof(OptParam) == 48 && offsetof(OptParam, pData) == 8 && offsetof(OptParam, lParam) == 24);
static_assert(sizeof(OptType) == 48 && offsetof(OptType, pOptParam) == 8 && offsetof(OptType, Style) == 16);
static_assert(sizeof(OptItem) == 88);
static_assert(offsetof(OptItem, Flags) == 4 && offsetof(OptItem, pName) == 16 && offsetof(OptItem, Sel) == 24);
static_assert(offsetof(OptItem, pOptType) == 40 && offsetof(OptItem, DMPubID) == 52 && offsetof(OptItem, pOIExt) == 56);

// --- A plug-in's part of the common user interface.
inline constexpr uint32_t kOemCuipDocProp = 1;
inline constexpr uint32_t kOemCuipPrnProp = 2;

struct OemCuipParam;
using OemCuipCallback = intptr_t (*)(struct CpsuiCbParam* param, OemCuipParam* owner);

// The driver's items and the room for the plug-in's own (OEMCUIPPARAM).
struct OemCuipParam {
  uint32_t cbSize = sizeof(OemCuipParam);
  uint32_t pad4 = 0;
  void* poemuiobj = nullptr;
  PrinterHandle hPrinter = nullptr;
  const char16_t* pPrinterName = nullptr;
  void* hModule = nullptr;
  void* hOEMHeap = nullptr;
  void* pPublicDM = nullptr;
  void* pOEMDM = nullptr;
  uint32_t dwFlags = 0;
  uint32_t pad68 = 0;
  OptItem* pDrvOptItems = nullptr;
  uint32_t cDrvOptItems = 0;
  uint32_t pad84 = 0;
  OptItem* pOEMOptItems = nullptr;
  uint32_t cOEMOptItems = 0;
  uint32_t pad100 = 0;
  void* pOEMUserData = nullptr;
  OemCuipCallback OEMCUIPCallback = nullptr;
};
static_assert(sizeof(OemCuipParam) == 120);
static_assert(offsetof(OemCuipParam, pOEMDM) == 56 && offsetof(OemCuipParam, pDrvOptItems) == 72);
static_assert(offsetof(OemCuipParam, cDrvOptItems) == 80 && offsetof(OemCuipParam, OEMCUIPCallback) == 112);

// A plug-in's sheet request (OEMUIPSPARAM): the printer, the two devmodes.
inline constexpr uint32_t kDmUserDefault = 0x40;
struct OemUiPsParam {
  uint32_t cbSize = sizeof(OemUiPsParam);
  uint32_t pad4 = 0;
  void* poemuiobj = nullptr;
  PrinterHandle hPrinter = nullptr;
  const char16_t* pPrinterName = nullptr;
  void* hModule = nullptr;
  void* hOEMHeap = nullptr;
  void* pPublicDM = nullptr;
  void* pOEMDM = nullptr;
  void* pOEMUserData = nullptr;
  uint32_t dwFlags = 0;
  uint32_t pad76 = 0;
  void* pOemEntry = nullptr;
};
static_assert(sizeof(OemUiPsParam) == 88);
static_assert(offsetof(OemUiPsParam, pOEMDM) == 56 && offsetof(OemUiPsParam, dwFlags) == 72);

// --- The common property sheet.
// Functions of pfnComPropSheet.
enum CpsFunc : uint32_t {
  kCpsFuncAddHPropSheetPage = 0,
  kCpsFuncAddPropSheetPageW = 1,
  kCpsFuncAddPComPropSheetUiA = 2,
  kCpsFuncAddPComPropSheetUiW = 3,
  kCpsFuncAddPfnPropSheetUiA = 4,
  kCpsFuncAddPfnPropSheetUiW = 5,
  kCpsFuncDeleteHComPropSheet = 6,
  kCpsFuncSetHStartPage = 7,
  kCpsFuncGetPageCount = 8,
  kCpsFuncSetResult = 9,
  kCpsFuncSetDataBlock = 21,
  kCpsFuncQueryDataBlock = 22,
};
// The standard pages CPSFUNC_SET_HSTARTPAGE takes instead of a page handle.
inline constexpr intptr_t kSspTvPage = 10000;
inline constexpr intptr_t kSspStdPage1 = 10001;
inline constexpr intptr_t kSspStdPage2 = 10002;

using ComPropSheetHandle = void*;
// Answers the function's result; a refused request answers 0 (or a negative value).
using PfnComPropSheet = intptr_t (*)(ComPropSheetHandle sheet, uint32_t function, intptr_t lParam1, intptr_t lParam2);

// Callback reasons of an added page and the answers.
enum CpsuiCbReason : uint16_t {
  kCpsuiCbSelChange = 0,
  kCpsuiCbPushButton = 1,
  kCpsuiCbApplyNow = 6,
  kCpsuiCbOptItemsCreated = 7,
  kCpsuiCbSetActive = 8,
  kCpsuiCbKillActive = 9,
};
inline constexpr intptr_t kCpsuiCbActionNone = 0;
inline constexpr intptr_t kCpsuiCbActionOptifChanged = 1;
inline constexpr intptr_t kCpsuiCbActionItemsApplied = 4;

struct CpsuiCbParam {
  uint16_t cbSize = sizeof(CpsuiCbParam);
  uint16_t Reason = 0;
  uint32_t pad4 = 0;
  WindowHandle hDlg = nullptr;
  OptItem* pOptItem = nullptr;
  uint16_t cOptItem = 0;
  uint16_t Flags = 0;
  uint32_t pad28 = 0;
  OptItem* pCurItem = nullptr;
  intptr_t OldSel = 0;
  uintptr_t UserData = 0;
  uintptr_t Result = 0;
};
static_assert(sizeof(CpsuiCbParam) == 64 && offsetof(CpsuiCbParam, UserData) == 48);
using PfnCpsuiCallback = intptr_t (*)(CpsuiCbParam* param);

// One page of a common sheet (DLGPAGE): a template of the caller's module.
struct DlgPage {
  uint16_t cbSize = sizeof(DlgPage);
  uint16_t Flags = 0;
  uint32_t pad4 = 0;
  DialogProc DlgProc = nullptr;
  const char16_t* pTabName = nullptr;
  uintptr_t IconID = 0;
  uintptr_t DlgTemplateID = 0;
};
static_assert(sizeof(DlgPage) == 40 && offsetof(DlgPage, DlgProc) == 8 && offsetof(DlgPage, DlgTemplateID) == 32);

inline constexpr uint16_t kCpsuiFlagUpdatePermission = 0x0001;
struct ComPropSheetUi {
  uint16_t cbSize = sizeof(ComPropSheetUi);
  uint16_t Flags = 0;
  uint32_t pad4 = 0;
  void* hInstCaller = nullptr;
  const char16_t* pCallerName = nullptr;
  uintptr_t UserData = 0;
  const char16_t* pHelpFile = nullptr;
  PfnCpsuiCallback pfnCallBack = nullptr;
  OptItem* pOptItem = nullptr;
  DlgPage* pDlgPage = nullptr;
  uint16_t cOptItem = 0;
  uint16_t cDlgPage = 0;
  uint32_t pad68 = 0;
  uintptr_t IconID = 0;
  const char16_t* pOptItemName = nullptr;
  uint16_t CallerVersion = 0;
  uint16_t OptItemVersion = 0;
  uint32_t pad92 = 0;
  uintptr_t dwReserved[4] = {};
};
static_assert(sizeof(ComPropSheetUi) == 128);
static_assert(offsetof(ComPropSheetUi, pfnCallBack) == 40 && offsetof(ComPropSheetUi, cOptItem) == 64);

// A data block the caller keeps in the sheet by id (CPSUIDATABLOCK):
// CPSFUNC_SET_DATABLOCK (block, id) stores a copy and answers its size;
// CPSFUNC_QUERY_DATABLOCK (block, id) copies at most cbData bytes into pbData
// and answers how many (0 for an unknown id).
struct CpsuiDataBlock {
  uint32_t cbData = 0;
  uint32_t pad4 = 0;
  uint8_t* pbData = nullptr;
};
static_assert(sizeof(CpsuiDataBlock) == 16 && offsetof(CpsuiDataBlock, pbData) == 8);

// What a page of a common sheet receives as its WM_INITDIALOG lParam
// (PSPINFO): the sheet and its function table.
struct PspInfo {
  uint16_t cbSize = sizeof(PspInfo);
  uint16_t wReserved = 0;
  uint32_t pad4 = 0;
  ComPropSheetHandle hComPropSheet = nullptr;
  void* hCPSUIPage = nullptr;
  PfnComPropSheet pfnComPropSheet = nullptr;
};
static_assert(sizeof(PspInfo) == 32 && offsetof(PspInfo, pfnComPropSheet) == 24);

// A plug-in's document-sheet request (PROPSHEETUI_INFO).
enum PropSheetUiReason : uint16_t {
  kPropSheetUiReasonInit = 0,
  kPropSheetUiReasonGetInfoHeader = 1,
  kPropSheetUiReasonDestroy = 2,
  kPropSheetUiReasonSetResult = 3,
  kPropSheetUiReasonGetIcon = 4,
};
inline constexpr uint16_t kPropSheetUiInfoVersion = 0x0100;
struct PropSheetUiInfo {
  uint16_t cbSize = sizeof(PropSheetUiInfo);
  uint16_t Version = kPropSheetUiInfoVersion;
  uint16_t Flags = 0;
  uint16_t Reason = 0;
  ComPropSheetHandle hComPropSheet = nullptr;
  PfnComPropSheet pfnComPropSheet = nullptr;
  intptr_t lParamInit = 0;
  uintptr_t UserData = 0;
  uintptr_t Result = 0;
};
static_assert(sizeof(PropSheetUiInfo) == 48 && offsetof(PropSheetUiInfo, pfnComPropSheet) == 16);

// The sheet's title request (PROPSHEETUI_INFO_HEADER, lParam of GET_INFO_HEADER).
struct PropSheetUiInfoHeader {
  uint16_t cbSize = sizeof(PropSheetUiInfoHeader);
  uint16_t Flags = 0;
  uint32_t pad4 = 0;
  const char16_t* pTitle = nullptr;
  WindowHandle hWndParent = nullptr;
  void* hInst = nullptr;
  uintptr_t IconID = 0;
};
static_assert(sizeof(PropSheetUiInfoHeader) == 40 && offsetof(PropSheetUiInfoHeader, hWndParent) == 16);

// The sheet's outcome (SETRESULT_INFO, lParam of SET_RESULT).
struct SetResultInfo {
  uint16_t cbSize = sizeof(SetResultInfo);
  uint16_t wReserved = 0;
  uint32_t pad4 = 0;
  void* hSetResult = nullptr;
  intptr_t Result = 0;
};
static_assert(sizeof(SetResultInfo) == 24 && offsetof(SetResultInfo, Result) == 16);

}  // namespace qv::platform::unidrv
