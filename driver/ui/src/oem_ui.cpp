// The UI plug-in object, its class factory and the property-sheet handlers.
#include "driver/oem_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <mutex>
#include <new>

#include "QvRegisterQVR800UiResources.h"
#include "driver/settings_page.h"
#include "platform/paths.h"
#include "platform/com/class_factory.h"
#include "modelapi/text.h"
#include "platform/code_page.h"
#include "platform/devmode.h"
#include "platform/file_version.h"
#include "platform/gdi.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/os_version.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_sheet.h"

namespace qv::driver {

namespace qp = qv::platform;
namespace com = qv::platform::com;
namespace fs = std::filesystem;
using namespace unidrv;

namespace {

// Trace lines of the plug-in ("VLTVUI: ..."): a release build writes nothing.
void Trace(const char*) {}

// The plug-in's own file, kept at load (the module handle's counterpart).
const fs::path& ModuleFile() {
  // The function's own address identifies the module it was loaded from, and the static keeps the
  // first answer for later calls.
  static const fs::path file = qp::ModulePathOf(reinterpret_cast<const void*>(&ModuleFile));
  return file;
}
// The initialiser exists for its side effect: it runs ModuleFile while the library loads, before a
// sheet asks for the path.
[[maybe_unused]] const bool kAttached = (ModuleFile(), true);

// The caller gets one general failure code; the specific reason travels in the last-error value,
// which is therefore set first.
HResult Refuse(uint32_t error) {
  qp::SetLastError(error);
  return qp::kEFail;
}

// The thread's default language of the item's name: this system's threads run in English.
constexpr int32_t kThreadDefaultLanguage = 1033;

PrivateDevmode* DevmodeOf(void* oemDm) { return static_cast<PrivateDevmode*>(oemDm); }

// The string resources are registered once, at the first lookup, whichever thread makes it. A
// failed lookup gives an empty string, so callers need no error path of their own.
std::u16string Text(uint32_t id, int32_t language) {
  static std::once_flag resources;
  std::call_once(resources, [] { QvRegisterQVR800UiResources(); });
  char16_t buffer[256] = {};
  if (modelapi::text::LoadLangString(kUiModuleName, id, buffer, 256, language) != modelapi::text::kOk) return {};
  return buffer;
}

// A copy of text in the driver's heap (the item names live as long as the sheet).
const char16_t* HeapText(void* heap, const std::u16string& text) {
  // The extra unit carries the terminating zero. When the heap has no room the result is null, and
  // the item is left without a name.
  auto* out = static_cast<char16_t*>(OemHeapAlloc(heap, (text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return out;
}

// An up-down option type low..high with its two zeroed parameters, from the heap.
OptType* CreateOptType(void* heap, uint8_t type, int32_t low, int32_t high) {
  auto* optType = static_cast<OptType*>(OemHeapAlloc(heap, sizeof(OptType)));
  auto* params = static_cast<OptParam*>(OemHeapAlloc(heap, 2 * sizeof(OptParam)));
  if (!optType || !params) return nullptr;
  // The heap hands out plain bytes, so the constructors run in place to give the fields their
  // defaults before single ones are set.
  new (optType) OptType();
  new (&params[0]) OptParam();
  new (&params[1]) OptParam();
  optType->Type = type;
  optType->Count = 2;
  optType->pOptParam = params;
  // An up-down control takes its range from the second parameter: the low end in IconID and the
  // high end in lParam. The callers here pass 0 and 10000.
  params[1].IconID = uintptr_t(low);
  params[1].lParam = high;
  return optType;
}

// Resets each item to its defaults, so the handlers need to set only the fields they care about.
void ZeroItems(OptItem* items, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) items[i] = OptItem{};
}

// --- Process-wide sheet records.
std::mutex g_recordsMutex;
// These records are static because the common sheet and its items receive their addresses, which
// must stay valid after the function that filled them returns. Filling them happens under
// g_recordsMutex.
ComPropSheetUi g_sheetUi;
DlgPage g_page;
char16_t g_tabName[kTabNameChars + 1] = {};
OptItem g_ring[kOptItemRingSize];
uint32_t g_ringNext = 0;
// Owns the text behind the names of printer items 1 to 5, which point straight into these strings.
std::u16string g_versionLines[5];

// --- The re-select step: 100 ms after the item page's first activation (a
// one-shot timer on the sheet, through the dialog model's clock and queue),
// the sheet selects the page again and repaints. The sheet's procedure is
// subclassed while the timer is pending and restored when it fires or the
// sheet ends, so no procedure of this module stays on a window after it.
// Each step belongs to the sheet of one devmode: the end of a sheet ends its
// own step only, never another sheet's of the process.
constexpr uintptr_t kReselectTimer = 0x5156;  // "QV"
// What one pending step needs: the window procedure to put back, the page index to select, and the
// devmode by which CancelReselects finds the steps of its sheet.
struct Reselect {
  qp::WindowProc previous = nullptr;
  int index = 0;
  const PrivateDevmode* devmode = nullptr;
};
std::mutex g_reselectMutex;
// An entry means that the sheet window is subclassed and its step is still pending. Read and
// change the map only under g_reselectMutex.
std::map<qp::WindowHandle, Reselect> g_reselects;

// Ends the step at most once: the entry is taken out under the lock, and a later call finds none
// and returns. The lock is released before the window calls, because these can lead back into
// ReselectThreadProc, which takes the same non-recursive mutex.
void EndReselect(qp::WindowHandle sheet) {
  qp::WindowProc previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_reselectMutex);
    auto it = g_reselects.find(sheet);
    if (it == g_reselects.end()) return;
    previous = it->second.previous;
    g_reselects.erase(it);
  }
  qp::KillTimer(sheet, kReselectTimer);
  // The sheet may already be gone when its step is cancelled from the outside, so the procedure is
  // put back only on a live window.
  if (qp::IsWindow(sheet)) qp::SetWindowProc(sheet, previous);
}

// Works on a copy of the record, so the lock is not held while messages are passed on and the
// previous procedure stays known after EndReselect has erased the entry. A message that arrives
// after the entry has gone falls to the default procedure.
qp::LResult ReselectThreadProc(qp::WindowHandle sheet, uint32_t message, qp::WParam w, qp::LParam l) {
  Reselect r;
  {
    std::lock_guard<std::mutex> lock(g_reselectMutex);
    auto it = g_reselects.find(sheet);
    if (it == g_reselects.end()) return qp::DefWindowProc(sheet, message, w, l);
    r = it->second;
  }
  if (message == qp::kWmTimer && w == kReselectTimer) {
    // Ending the step first makes the timer one-shot and puts the sheet's own procedure back
    // before the selection message is handled.
    EndReselect(sheet);
    // Posted rather than sent, so the page changes only after this timer message has been dealt
    // with.
    qp::PostMessage(sheet, qp::kPsmSetCurSel, qp::WParam(r.index), 0);
    qp::RedrawWindow(sheet);
    return 0;
  }
  if (message == qp::kWmDestroy) {
    // The subclass must come off before the window goes; the destroy message still reaches the
    // sheet's own procedure through the copied pointer.
    EndReselect(sheet);
    return qp::CallWindowProc(r.previous, sheet, message, w, l);
  }
  return qp::CallWindowProc(r.previous, sheet, message, w, l);
}

// Arms the step for a sheet. A sheet that already has an entry only gets a new index and devmode:
// subclassing it again would record ReselectThreadProc as its own previous procedure, and
// forwarding would then never end. False means that the window is invalid or the timer could not
// be set.
bool StartReselectThread(qp::WindowHandle sheet, int index, const PrivateDevmode* devmode) {
  if (!qp::IsWindow(sheet)) return false;
  std::lock_guard<std::mutex> lock(g_reselectMutex);
  auto it = g_reselects.find(sheet);
  if (it != g_reselects.end()) {
    it->second.index = index;
    it->second.devmode = devmode;
  } else {
    // The entry is stored before the procedure is swapped, so that ReselectThreadProc can find
    // where to forward the first message it receives.
    g_reselects[sheet] = Reselect{qp::GetWindowProc(sheet), index, devmode};
    qp::SetWindowProc(sheet, &ReselectThreadProc);
  }
  return qp::SetTimer(sheet, kReselectTimer, 100) != 0;
}

int32_t UiLanguage() { return modelapi::text::GetUiLanguage(modelapi::text::kQvr800ToolsKey); }

qp::WindowHandle SheetOf(qp::WindowHandle page) { return qp::GetParent(page); }

// Asks the sheet for the zero-based position of the page, the same numbering that the select
// message uses.
int PageIndex(qp::WindowHandle page) {
  return int(qp::SendMessage(SheetOf(page), qp::kPsmHwndToIndex, reinterpret_cast<qp::WParam>(page), 0));
}

// Reports one of the driver's items the plug-in changed.
void ReportItem(IPrintOemDriverUI* helper, OemCuipParam* owner, OptItem& item) {
  // Without a helper the item keeps its new selection and only the report to the driver is left
  // out.
  if (helper) helper->DrvUpdateUISetting(owner->poemuiobj, &item, 0, kOemCuipDocProp);
}

}  // namespace

int PendingReselects() {
  std::lock_guard<std::mutex> lock(g_reselectMutex);
  return int(g_reselects.size());
}
void CancelReselects(const PrivateDevmode* devmode) {
  // The handles are collected first because EndReselect locks the same mutex and erases from the
  // same map; calling it inside the loop would deadlock.
  std::vector<qp::WindowHandle> sheets;
  {
    std::lock_guard<std::mutex> lock(g_reselectMutex);
    for (auto& [sheet, r] : g_reselects)
      if (r.devmode == devmode) sheets.push_back(sheet);
  }
  for (qp::WindowHandle sheet : sheets) EndReselect(sheet);
}

// --- Version lines.

std::u16string GetFileVersionStr(const std::string& shownName, const std::string& path, int32_t language) {
  // A path whose ANSI form does not fit the system's 260 bytes leaves its line
  // out, and the path is named.
  std::string ansi;
  if (!qp::Utf8ToAnsiPath(path, &ansi) || ansi.size() >= 260) {
    qp::ReportPathNotCarried("QVR800Ui version line", path, 260);
    return {};
  }
  // The system's ".dll" names stand for the ".so" files here; the lines show
  // the ".so" names, so each names the file whose version it shows.
  fs::path file(path);
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".dll") file.replace_extension(".so");
  std::error_code ec;
  // The error-code form does not throw when the file cannot be examined; a missing file simply
  // gives an empty line.
  if (!fs::is_regular_file(file, ec)) return {};
  const std::optional<qp::FileVersion> v = qp::ReadFileVersion(file);
  if (!v) return {};
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %d.%d.%d.%d", v->major, v->minor, v->build, v->revision);
  return qp::Utf8ToUtf16(shownName) + u": " + Text(210, language) + qp::Utf8ToUtf16(numbers);
}

void GetDriverDllVersions(int32_t language, std::u16string lines[5]) {
  // Four libraries are looked for beside the plug-in itself, the fifth in the system directory.
  // The order here is the order in which the printer items show them.
  const fs::path folder = ModuleFile().parent_path();
  const char* own[4] = {"QVR800Ui.so", "QVR800Uni.so", "QVR800ImgPrcs.so", "QVR800AdUi.so"};
  for (int i = 0; i < 4; ++i) lines[i] = GetFileVersionStr(own[i], (folder / own[i]).string(), language);
  lines[4] = GetFileVersionStr("QVR800LM.so", (qp::Machine::SystemDirectory() / "QVR800LM.so").string(), language);
}

// --- The document and printer items.

HResult CommonUIPropHandler(uint32_t mode, OemCuipParam* param) {
  Trace("VLTVUI: CommonUIPropHandler");
  if (!param || (mode != kOemCuipDocProp && mode != kOemCuipPrnProp)) return Refuse(qp::kErrorInvalidParameter);
  if (mode == kOemCuipDocProp) {
    PrivateDevmode* dm = DevmodeOf(param->pOEMDM);
    if (dm) {
      SheetContext context;
      // Looking the sheet up first preserves a helper that AddSettingsPage may already have
      // stored; only the item record is replaced. AddSettingsPage does the same the other way
      // round, so either call may come first.
      FindSheet(dm, &context);
      context.commonUiParam = param;
      RegisterSheet(dm, context);
    }
    // Numbers the items that have no public devmode id, in list order from 0. The counter is a
    // byte, so a 257th such item would get 0 again.
    uint8_t running = 0;
    for (uint32_t i = 0; i < param->cDrvOptItems && param->pDrvOptItems; ++i) {
      OptItem& item = param->pDrvOptItems[i];
      switch (item.DMPubID) {
        case kDmPubNone:
          item.Flags |= kOptifHide;
          item.UserItemID = running++;
          break;
        case kDmPubColor: item.Flags |= kOptifHide | kOptifDisabled; break;
        // Media type and quality keep the flags they came with, while the colour item is hidden
        // and disabled and the remaining ones are hidden.
        case kDmPubMediaType:
        case kDmPubQuality: break;
        default: item.Flags |= kOptifHide; break;
      }
    }
    // The host calls twice: first without an item array, to learn how many items to provide, then
    // with the array to be filled. The work above therefore runs in both passes.
    if (!param->pOEMOptItems) {
      param->cOEMOptItems = 1;
      return qp::kSOk;
    }
    param->OEMCUIPCallback = &OEMDocUICallBack;
    ZeroItems(param->pOEMOptItems, param->cOEMOptItems);
    OptItem& item = param->pOEMOptItems[0];
    item.Level = 1;
    item.Flags = kOptifCollapse;
    // This name is loaded in the fixed thread language, unlike the printer items below, which
    // follow the UI language setting.
    item.pName = HeapText(param->hOEMHeap, Text(206, kThreadDefaultLanguage));
    item.Sel = 1;
    item.pOptType = CreateOptType(param->hOEMHeap, kTvotUdArrow, 0, 10000);
    return qp::kSOk;
  }
  // On the printer sheet all of the driver's own items are hidden, so only the plug-in's six
  // remain to be shown.
  for (uint32_t i = 0; i < param->cDrvOptItems && param->pDrvOptItems; ++i) param->pDrvOptItems[i].Flags |= kOptifHide;
  if (!param->pOEMOptItems) {
    param->cOEMOptItems = 6;
    return qp::kSOk;
  }
  param->OEMCUIPCallback = &PrinterItemCallback;
  ZeroItems(param->pOEMOptItems, param->cOEMOptItems);
  // Fetched before the lock is taken, then used for the heading and for the version lines alike.
  const int32_t language = UiLanguage();
  param->pOEMOptItems[0].Level = 1;
  param->pOEMOptItems[0].pName = HeapText(param->hOEMHeap, Text(201, language));
  std::lock_guard<std::mutex> lock(g_recordsMutex);
  GetDriverDllVersions(language, g_versionLines);
  // Bounded by the six items asked for and by the count the host really provided. Item i shows
  // line i - 1, so item 5 shows the library from the system directory; a version that could not be
  // read leaves its row with an empty name.
  for (uint32_t i = 1; i < 6 && i < param->cOEMOptItems; ++i) {
    param->pOEMOptItems[i].Level = 2;
    param->pOEMOptItems[i].pName = g_versionLines[i - 1].c_str();
  }
  return qp::kSOk;
}

intptr_t PrinterItemCallback(CpsuiCbParam* param, OemCuipParam* owner) {
  Trace("VLTVUI: PrinterItemCallback");
  // Only the apply notification with an item array stores anything; other reasons pass through
  // without effect.
  if (!param || !owner || param->Reason != kCpsuiCbApplyNow || !owner->pOEMOptItems) return kCpsuiCbActionNone;
  const uint32_t value = uint32_t(owner->pOEMOptItems[0].Sel);
  // The value goes through the sheet's own printer handle; a handle without
  // the right to administer the printer is refused, which is only traced.
  if (qp::Spooler::SetPrinterData(owner->hPrinter, kPrinterItemValue, qp::kRegDword, &value, sizeof value) != 0)
    Trace("VLTVUI: SetPrinterData refused");
  return kCpsuiCbActionNone;
}

// --- The document sheet.

HResult hrOEMDocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam, IPrintOemDriverUI* helper) {
  Trace("VLTVUI: hrOEMDocumentPropertySheets");
  if (!info || info->Version != kPropSheetUiInfoVersion) return Refuse(qp::kErrorInvalidParameter);
  // The answer to each reason goes into info->Result, while the return value only says that the
  // call was handled. At initialisation a Result of 0 therefore means that AddSettingsPage added
  // no page.
  switch (info->Reason) {
    case kPropSheetUiReasonInit: info->Result = uintptr_t(AddSettingsPage(info, helper)); break;
    case kPropSheetUiReasonGetInfoHeader: {
      auto* header = reinterpret_cast<PropSheetUiInfoHeader*>(lParam);
      if (header) {
        header->pTitle = u"OEM UI Page";
        qp::SendMessage(header->hWndParent, qp::kPsmSetCurSel, 1, 0);
      }
      info->Result = 1;
      break;
    }
    case kPropSheetUiReasonDestroy: {
      // Only this sheet's re-select step ends; another sheet's stays pending.
      if (auto* ps = reinterpret_cast<OemUiPsParam*>(info->lParamInit)) {
        // Both records are keyed by the address of the devmode. Left behind, they could be taken
        // for those of a later sheet whose devmode lands at the same address.
        CancelReselects(DevmodeOf(ps->pOEMDM));
        UnregisterSheet(DevmodeOf(ps->pOEMDM));
      }
      info->Result = 1;
      break;
    }
    case kPropSheetUiReasonSetResult: {
      auto* result = reinterpret_cast<SetResultInfo*>(lParam);
      info->Result = result ? uintptr_t(result->Result) : 0;
      break;
    }
    case kPropSheetUiReasonGetIcon: info->Result = 0; break;
    default: info->Result = 1; break;
  }
  return qp::kSOk;
}

HResult OnDevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  Trace("VLTVUI: OnDevicePropertySheets");
  if (!info || info->Version != kPropSheetUiInfoVersion) return Refuse(qp::kErrorInvalidParameter);
  // The device sheet gets no page from this plug-in: initialisation just succeeds, and the header
  // only receives a title.
  switch (info->Reason) {
    case kPropSheetUiReasonGetInfoHeader:
      if (auto* header = reinterpret_cast<PropSheetUiInfoHeader*>(lParam)) header->pTitle = u"OEM UI Page";
      info->Result = 1;
      break;
    case kPropSheetUiReasonInit:
    case kPropSheetUiReasonDestroy: info->Result = 1; break;
    case kPropSheetUiReasonSetResult: {
      auto* result = reinterpret_cast<SetResultInfo*>(lParam);
      info->Result = result ? uintptr_t(result->Result) : 0;
      break;
    }
    default: info->Result = 0; break;
  }
  return qp::kSOk;
}

intptr_t AddSettingsPage(PropSheetUiInfo* info, IPrintOemDriverUI* helper) {
  auto* ps = reinterpret_cast<OemUiPsParam*>(info->lParamInit);
  PrivateDevmode* dm = ps ? DevmodeOf(ps->pOEMDM) : nullptr;
  // Without a devmode to edit or a function to add pages with, nothing is touched and 0 is
  // answered.
  if (!dm || !info->pfnComPropSheet) return 0;
  // 1. The sheet's helper lives in the page's sheet registry, never in the devmode.
  SheetContext context;
  FindSheet(dm, &context);
  context.driverUiHelp = helper;
  RegisterSheet(dm, context);
  // Both page callbacks steer the first page changes by these flags, so each new sheet has to
  // start with none set.
  dm->dwSheetFlags = 0;
  dm->iUiLanguage = UiLanguage();
  // 2. Data block 1: the request record's address, read back by the page.
  uint8_t pointer[8];
  // What is copied is the pointer's own value, not the record behind it. The eight bytes assume
  // 64-bit pointers, and the record has to stay alive for as long as the page uses the address.
  std::memcpy(pointer, &ps, sizeof pointer);
  CpsuiDataBlock block{sizeof pointer, 0, pointer};
  info->pfnComPropSheet(info->hComPropSheet, kCpsFuncSetDataBlock, reinterpret_cast<intptr_t>(&block), 1);
  // 3. Editing the printer's default settings (not on system version 5.0).
  dm->dwCallerFlags &= ~1u;
  const std::optional<qp::OsVersionInfo> os = qp::QueryOsVersion();
  const bool os50 = os && os->major == 5 && os->minor == 0;
  // The bit was cleared above so that a value left in the devmode by an earlier sheet cannot
  // linger. If the system version is unknown it counts as not 5.0. OEMDocUICallBack reads the bit
  // when the sheet applies.
  if (!os50 && (ps->dwFlags & kDmUserDefault)) dm->dwCallerFlags |= 1u;
  std::lock_guard<std::mutex> lock(g_recordsMutex);
  // 4. The page.
  const std::u16string tab = Text(209, dm->iUiLanguage).substr(0, kTabNameChars);
  // Clearing the whole buffer also supplies the terminator: the name is cut to kTabNameChars and
  // the array has one unit more.
  std::fill(std::begin(g_tabName), std::end(g_tabName), u'\0');
  std::copy(tab.begin(), tab.end(), g_tabName);
  g_page = DlgPage{};
  g_page.DlgProc = &SettingsPageProc;
  g_page.pTabName = g_tabName;
  g_page.DlgTemplateID = kSettingsPageTemplate;
  // 5. The next item slot of the ring.
  OptItem& item = g_ring[g_ringNext];
  // After the last slot the index returns to 0. Sheets opened one after another thus use different
  // items instead of overwriting the one that was just handed out.
  g_ringNext = (g_ringNext + 1) % kOptItemRingSize;
  item = OptItem{};
  item.Level = 1;
  item.Flags = kOptifCollapse;
  item.pName = reinterpret_cast<const char16_t*>(uintptr_t(64831));  // the common sheet's own string
  item.Sel = 1;
  item.pOptType = CreateOptType(ps->hOEMHeap, kTvotUdArrow, 0, 10000);
  // 6. The sheet record.
  g_sheetUi = ComPropSheetUi{};
  g_sheetUi.Flags = kCpsuiFlagUpdatePermission;
  g_sheetUi.hInstCaller = const_cast<char*>(kUiModuleName);
  g_sheetUi.pCallerName = u"Velmora QVR800 Printer Driver";
  // The common sheet hands this value back in each callback, which is how CPSUICallBackAddedPage
  // gets to the devmode.
  g_sheetUi.UserData = reinterpret_cast<uintptr_t>(ps);
  g_sheetUi.pfnCallBack = &CPSUICallBackAddedPage;
  g_sheetUi.pOptItem = &item;
  g_sheetUi.cOptItem = 1;
  g_sheetUi.pDlgPage = &g_page;
  g_sheetUi.cDlgPage = 1;
  g_sheetUi.pOptItemName = u"QVR800 Printer setting";
  g_sheetUi.CallerVersion = 0x100;
  g_sheetUi.OptItemVersion = 0x100;
  // 7. Add it and start on it.
  const intptr_t added = info->pfnComPropSheet(info->hComPropSheet, kCpsFuncAddPComPropSheetUiW,
                                               reinterpret_cast<intptr_t>(&g_sheetUi), 0);
  // The handle from the add call names the group of pages just added, and the sheet is told to
  // open on that group's second standard page.
  info->pfnComPropSheet(info->hComPropSheet, kCpsFuncSetHStartPage, added, kSspStdPage2);
  return 1;
}

intptr_t CPSUICallBackAddedPage(CpsuiCbParam* param) {
  Trace("VLTVUI: CPSUICallBackAddedPage");
  if (!param) return 0;
  auto* ps = reinterpret_cast<OemUiPsParam*>(param->UserData);
  PrivateDevmode* dm = ps ? DevmodeOf(ps->pOEMDM) : nullptr;
  if (!dm) return 0;
  switch (param->Reason) {
    case kCpsuiCbApplyNow: {
      SettingsPageState* state = PageState(param->hDlg);
      // A page that has not been initialised has no state; then the devmode stays as it is, and
      // the answer is still that the items were applied.
      if (state) PageToDevmode(*state);
      return kCpsuiCbActionItemsApplied;
    }
    case kCpsuiCbSetActive: {
      // Until the item page has been shown once, activating this page sends the sheet to the page
      // before it, and the item page's timer brings it back. With this page at index 2, page 1 is
      // selected; there OEMDocUICallBack stores its own index 1 and asks for 1 + 1 = 2. Once the
      // item page has been shown, the pending mark is just cleared.
      if (dm->dwSheetFlags & kSheetItemPageShown) {
        dm->dwSheetFlags &= ~kSheetReselectPending;
      } else {
        dm->dwSheetFlags |= kSheetReselectPending;
        const int index = PageIndex(param->hDlg);
        dm->iSheetPageIndex = index > 0 ? index - 1 : 0;
        qp::PostMessage(SheetOf(param->hDlg), qp::kPsmSetCurSel, qp::WParam(dm->iSheetPageIndex), 0);
      }
      // The item page sets this mark when it starts the timer, so the repaint happens once, on the
      // next activation of this page.
      if (dm->dwSheetFlags & kSheetRepaintPending) {
        qp::RedrawWindow(SheetOf(param->hDlg));
        dm->dwSheetFlags &= ~kSheetRepaintPending;
      }
      return 0;
    }
    case kCpsuiCbKillActive: {
      if (SettingsPageState* state = PageState(param->hDlg)) {
        // Platen and resolution are stored as soon as the page is left, since OEMDocUICallBack
        // copies exactly these two from the devmode into the driver's items. Without a selected
        // row that has an id, the platen index keeps its value.
        dm->iPlatenIndex = GetSelectedPlatenIndex(*state, dm->iPlatenIndex);
        dm->iResolution = SelectedResolution(*state);
      }
      return 0;
    }
    default: return 0;
  }
}

intptr_t OEMDocUICallBack(CpsuiCbParam* param, OemCuipParam* owner) {
  Trace("VLTVUI: OEMDocUICallBack");
  if (!param || !owner) return 0;
  PrivateDevmode* dm = DevmodeOf(owner->pOEMDM);
  if (!dm) return 0;
  switch (param->Reason) {
    case kCpsuiCbApplyNow: {
      // Bit 0 marks a sheet that edits the printer's defaults. For such a sheet the state of the
      // page changes is wiped from the devmode on apply.
      if (dm->dwCallerFlags & 1u) {
        dm->dwSheetFlags = 0;
        dm->dwCallerFlags = 0;
      }
      SheetContext context;
      // For an unregistered devmode the context keeps its null helper, and ReportItem then skips
      // the reports.
      FindSheet(dm, &context);
      auto* helper = static_cast<IPrintOemDriverUI*>(context.driverUiHelp);
      auto* pub = static_cast<qp::DevModeW*>(owner->pPublicDM);
      for (uint32_t i = 0; i < owner->cDrvOptItems && owner->pDrvOptItems; ++i) {
        OptItem& item = owner->pDrvOptItems[i];
        if (item.DMPubID == kDmPubPrintQuality) {
          item.Sel = dm->iResolution;
          ReportItem(helper, owner, item);
          if (pub) {
            // Resolution 1 gives 1200 x 600, 2 gives 1200 x 1200, and other codes such as 4 or 5
            // give 600 x 600.
            pub->dmPrintQuality = dm->iResolution == 1 || dm->iResolution == 2 ? 1200 : 600;
            pub->dmYResolution = dm->iResolution == 2 ? 1200 : 600;
          }
        } else if (item.DMPubID == kDmPubFormName) {
          // The stored index is the platen id minus 200, and it serves directly as the selection
          // in the form list.
          item.Sel = dm->iPlatenIndex;
          ReportItem(helper, owner, item);
        } else if (item.DMPubID == kDmPubIcmMethod) {
          item.Sel = 2;
          ReportItem(helper, owner, item);
        }
      }
      return 0;
    }
    case kCpsuiCbSetActive: {
      qp::WindowHandle page = param->hDlg;
      // The panel is built only at the first activation, because the flag set further down stays
      // on afterwards. Without this test each return to the page would put another set of windows
      // over the last.
      if (qp::IsWindow(page) && !(dm->dwSheetFlags & kSheetItemPageShown)) {
        ShowAboutPanel(page);
        dm->iSheetPageIndex = PageIndex(page);
      }
      // No flags at all means that the settings page has not been active yet. If this page is also
      // the first of the sheet, it requests the change to the settings page itself.
      if (dm->dwSheetFlags == 0 && dm->iSheetPageIndex == 0) dm->dwSheetFlags |= kSheetReselectPending;
      if (owner->pOEMOptItems && owner->cOEMOptItems) owner->pOEMOptItems[0].Flags |= kOptifChanged;
      if (dm->dwSheetFlags & kSheetReselectPending) {
        // The settings page follows this one, hence the index plus one. The pending mark turns
        // into the repaint mark even when the timer could not be started, so the request is not
        // repeated at the next activation.
        if (!StartReselectThread(SheetOf(page), dm->iSheetPageIndex + 1, dm)) Trace("VLTVUI: no re-select thread");
        dm->dwSheetFlags = (dm->dwSheetFlags & ~kSheetReselectPending) | kSheetRepaintPending;
      }
      dm->dwSheetFlags |= kSheetItemPageShown;
      return 1;
    }
    case kCpsuiCbKillActive: return 1;
    default: return 0;
  }
}

void ShowAboutPanel(qp::WindowHandle page) {
  // The item page's standard controls are only hidden, not destroyed, so two of them can still
  // serve as layout anchors below.
  for (int id : kItemPageControls) qp::ShowWindow(qp::GetDlgItem(page, id), false);
  qp::WindowCreate banner;
  banner.kind = qp::WindowKind::kStatic;
  banner.parent = page;
  banner.rect = qp::Rect{0, 0, 559, 121};
  banner.style = qp::kWsChild | qp::kWsVisible | qp::kSsBitmap;
  banner.module = kUiModuleName;
  banner.image = kAboutBitmap;
  qp::CreateWindow(banner);
  // Control rectangles in the page's client coordinates.
  auto clientRect = [page](int id) {
    const qp::Rect r = qp::GetWindowRect(qp::GetDlgItem(page, id));
    const qp::Point a = qp::ScreenToClient(page, qp::Point{r.left, r.top});
    return qp::Rect{a.x, a.y, a.x + r.Width(), a.y + r.Height()};
  };
  const qp::Rect a = clientRect(1221), b = clientRect(1222);
  // The text column runs from the left edge of the first anchor to the right edge of the second,
  // both moved 6 to the left, and starts 60 below the first anchor's top. An anchor at top 70 with
  // height 12 puts the first line at 130 to 142.
  qp::Rect at{a.left - 6, a.top + 60, b.right - 6, a.top + 60 + a.Height()};
  const int32_t lang = UiLanguage();
  std::u16string version;
  // If the version cannot be read, the text stays empty but its line still takes up its place in
  // the column.
  if (const std::optional<qp::ModuleVersionInfo> info = qp::ReadModuleVersionInfo(ModuleFile())) {
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, " %d.%d.%d", info->product.major, info->product.minor, info->product.build);
    version = Text(210, lang) + qp::Utf8ToUtf16(numbers);
  }
  const std::u16string texts[4] = {Text(213, lang), version, Text(211, lang), Text(212, lang)};
  // The distance from each line to the next, before a gap of 4 is added. With a height of 12 the
  // line at 130 is followed by one at 146.
  const int steps[3] = {a.Height(), b.Height(), a.Height()};
  for (int i = 0; i < 4; ++i) {
    qp::WindowCreate text;
    text.kind = qp::WindowKind::kStatic;
    text.parent = page;
    text.text = texts[i];
    text.rect = at;
    text.style = qp::kWsChild | qp::kWsVisible;
    // A new static control draws in the system font until it is given another, so the dialog font
    // is set at once, with a redraw.
    qp::SendMessage(qp::CreateWindow(text), qp::kWmSetFont, qp::WParam(qp::GetStockObject(qp::kDefaultGuiFont)), 1);
    // Four lines have three distances between them; the test keeps the last pass from reading past
    // the array.
    if (i < 3) {
      at.top += steps[i] + 4;
      at.bottom += steps[i] + 4;
    }
  }
}

// --- IOemUI ---

com::ServerCounts& UiServer() {
  // One set of counts serves the whole module, created at first use.
  static com::ServerCounts counts;
  return counts;
}

HResult IOemUI::GetInfo(uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) {
  Trace("VLTVUI: GetInfo");
  if (!needed || (mode != kOemGiGetSignature && mode != kOemGiGetVersion && mode != kOemGiGetPublisherInfo))
    return Refuse(qp::kErrorInvalidParameter);
  *needed = 4;
  // A caller may pass no buffer to learn the size: it gets 4 in needed together with the
  // insufficient-buffer error.
  if (!buffer || size < 4) return Refuse(qp::kErrorInsufficientBuffer);
  // This refusal is reached only with a buffer of at least 4 bytes; a mere size query has already
  // ended above.
  if (mode == kOemGiGetPublisherInfo) {
    *needed = 0;
    return Refuse(qp::kErrorNotSupported);
  }
  const uint32_t value = mode == kOemGiGetSignature ? kOemUiSignature : kOemUiVersion;
  std::memcpy(buffer, &value, 4);
  return qp::kSOk;
}

HResult IOemUI::DevMode(uint32_t mode, qp::OemDmParam* param) {
  Trace("VLTVUI: DevMode");
  return hrOEMDevMode(mode, param);
}

HResult IOemUI::PublishDriverInterface(com::IUnknown* driverInterface) {
  Trace("VLTVUI: PublishDriverInterface");
  return TakeHelper(driverInterface);
}

HResult IOemUI::CommonUIProp(uint32_t mode, OemCuipParam* param) { return CommonUIPropHandler(mode, param); }
HResult IOemUI::DocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  // From here the helper passes through AddSettingsPage into the sheet registry, where
  // OEMDocUICallBack picks it up on apply.
  return hrOEMDocumentPropertySheets(info, lParam, helper());
}
HResult IOemUI::DevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) {
  return OnDevicePropertySheets(info, lParam);
}
// The not-implemented answer tells the host that the plug-in takes no part in a call. The methods
// below answer the same way and leave their output parameters untouched.
HResult IOemUI::DevQueryPrintEx(void*, void*, void*, void*) { return qp::kENotImpl; }
HResult IOemUI::DeviceCapabilities(void*, qp::PrinterHandle, const char16_t*, uint16_t, void*, void*, void*, uint32_t,
                                   uint32_t*) {
  return qp::kENotImpl;
}
HResult IOemUI::UpgradePrinter(uint32_t, uint8_t*) { return qp::kENotImpl; }
HResult IOemUI::PrinterEvent(const char16_t*, int32_t, uint32_t, intptr_t) { return qp::kENotImpl; }
HResult IOemUI::DriverEvent(uint32_t, uint32_t, uint8_t*, intptr_t) { return qp::kENotImpl; }
HResult IOemUI::QueryColorProfile(qp::PrinterHandle, void*, void*, void*, uint32_t, void*, uint32_t*, uint32_t*) {
  return qp::kENotImpl;
}
HResult IOemUI::FontInstallerDlgProc(qp::WindowHandle, uint32_t, qp::WParam, qp::LParam) { return qp::kENotImpl; }
HResult IOemUI::UpdateExternalFonts(qp::PrinterHandle, void*, void*) { return qp::kENotImpl; }

// --- The server ---

HResult GetUiClassObject(const Guid& clsid, const Guid& iid, void** out) {
  return IOemUI::GetClassObject(kClsidOemUi, clsid, iid, out);
}

HResult CanUnloadUiNow() { return IOemUI::CanUnloadNow(); }

}  // namespace qv::driver
