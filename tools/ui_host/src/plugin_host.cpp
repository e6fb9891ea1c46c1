// The UI host's side of a UI plug-in loaded by path (see plugin_host.h).
#include "ui_host/plugin_host.h"

#include <cstring>

#include "platform/devmode.h"
#include "platform/ui/property_sheet.h"

namespace qv::uihost {

namespace qp = qv::platform;
namespace com = qv::platform::com;

using PfnDllGetClassObject = qp::HResult (*)(const qp::Guid*, const qp::Guid*, void**);

// The helper answers for IUnknown and the driver UI interface alone; the pointer handed out is to
// the host's own member, so it must not be used once the UiPlugin is gone.
qp::HResult DriverUiHelper::QueryInterface(const qp::Guid& iid, void** out) {
  const bool known = iid == com::kIidIUnknown || iid == unidrv::kIidPrintOemDriverUi;
  return com::AnswerInterface(static_cast<unidrv::IPrintOemDriverUI*>(this), this, known, out);
}
qp::HResult DriverUiHelper::DrvGetDriverSetting(void*, const char*, void*, uint32_t, uint32_t*, uint32_t*) {
  return qp::kENotImpl;
}
qp::HResult DriverUiHelper::DrvUpgradeRegistrySetting(qp::PrinterHandle, const char*, const char*) {
  return qp::kENotImpl;
}
// The item's id and selection are copied at the time of the call, so later changes to the item do
// not alter the record. A null item is refused and records nothing.
qp::HResult DriverUiHelper::DrvUpdateUISetting(void*, unidrv::OptItem* item, uint32_t previousSelection,
                                               uint32_t mode) {
  if (!item) return qp::kEPointer;
  updates.push_back(UiSettingUpdate{item->DMPubID, item->Sel, previousSelection, mode});
  return qp::kSOk;
}

// Requests of 0 bytes or of more than 1048576 get null; exactly 1048576 is granted. When the list
// grows it moves the owning pointers, not the blocks, so addresses given out earlier stay valid.
void* SheetHeap::Alloc(size_t bytes) {
  if (bytes == 0 || bytes > (1u << 20)) return nullptr;
  blocks_.push_back(std::make_unique<uint8_t[]>(bytes));
  std::memset(blocks_.back().get(), 0, bytes);
  return blocks_.back().get();
}

// Each step needs the one before it: module, export, class factory, object. On a failure the
// half-built UiPlugin is destroyed on return, and its destructor gives back whatever had been
// obtained by then.
std::unique_ptr<UiPlugin> UiPlugin::Load(const std::string& path, std::string* error) {
  auto fail = [error](const std::string& step) {
    if (error) *error = step;
    return nullptr;
  };
  std::unique_ptr<UiPlugin> p(new UiPlugin());
  p->module_ = qp::LoadModule(std::string_view(path));
  if (!p->module_) return fail("load " + path);
  auto getClass = reinterpret_cast<PfnDllGetClassObject>(qp::FindExport(p->module_, "DllGetClassObject"));
  if (!getClass) return fail("DllGetClassObject");
  com::IClassFactory* factory = nullptr;
  qp::HResult hr = getClass(&unidrv::kClsidOemUi, &com::kIidIClassFactory, reinterpret_cast<void**>(&factory));
  if (qp::Failed(hr) || !factory) return fail("DllGetClassObject");
  hr = factory->CreateInstance(nullptr, unidrv::kIidPrintOemUi, reinterpret_cast<void**>(&p->object_));
  // Released before the result is checked, so that the failing path drops the factory too.
  factory->Release();
  if (qp::Failed(hr) || !p->object_) return fail("CreateInstance");
  return p;
}

// The object's code lives in the module, so the object has to be released before the module is
// freed. The helper and the heap are members and outlast both steps.
UiPlugin::~UiPlugin() {
  if (object_) object_->Release();
  if (module_) qp::FreeModule(module_);
}

bool UiPlugin::MakeDevmode(DocumentSheet& sheet, qp::PrinterHandle printer, const std::vector<uint8_t>& stored) {
  qp::OemDmParam param;
  param.hPrinter = printer;
  // The size query runs without an output buffer. Since the buffer is the fixed struct, a plug-in
  // with another size is turned away before it writes a byte.
  if (qp::Failed(object_->DevMode(qp::kOemDmSize, &param)) || param.cbBufSize != sizeof(driver::PrivateDevmode))
    return false;
  driver::PrivateDevmode& dm = sheet.Devmode();
  param.pOEMDMOut = &dm;
  if (qp::Failed(object_->DevMode(qp::kOemDmDefault, &param))) return false;
  std::vector<uint8_t> in = stored;
  // The caller's bytes win; the printer is asked only when there are none. Without a printer, or
  // when the query fails, the list stays empty and the plug-in's defaults stand.
  if (in.empty() && printer) {
    qp::PrinterInfo info;
    if (qp::Spooler::GetPrinter(printer, &info)) in = info.devmode;
  }
  if (in.empty()) return true;
  // The merge writes to a copy that starts from the defaults, so a failed merge leaves the sheet's
  // devmode with the defaults rather than half merged.
  driver::PrivateDevmode out = dm;
  param.pOEMDMIn = in.data();
  param.privateInSize = uint32_t(in.size());
  param.pOEMDMOut = &out;
  if (qp::Failed(object_->DevMode(qp::kOemDmMerge, &param))) return false;
  dm = out;
  return true;
}

bool UiPlugin::OpenDocumentSheet(DocumentSheet& sheet, qp::PrinterHandle printer, uint32_t modeFlags) {
  unidrv::OemCuipParam& cuip = sheet.CommonUiParam();
  cuip.hPrinter = printer;
  cuip.hOEMHeap = static_cast<unidrv::OemHeap*>(&heap_);
  // A null item list marks the counting pass; the plug-in answers with the number of items in
  // cOEMOptItems.
  cuip.pOEMOptItems = nullptr;
  cuip.cOEMOptItems = 0;
  if (qp::Failed(object_->CommonUIProp(unidrv::kOemCuipDocProp, &cuip))) return false;
  askedItems_ = cuip.cOEMOptItems;
  // If the plug-in asks for 3, it gets three default items to fill, with the count still in cuip.
  // The sheet keeps the raw data pointer, so this vector must not change size while the sheet is
  // open.
  oemItems_.assign(askedItems_, unidrv::OptItem{});
  if (askedItems_) {
    cuip.pOEMOptItems = oemItems_.data();
    if (qp::Failed(object_->CommonUIProp(unidrv::kOemCuipDocProp, &cuip))) return false;
  }
  unidrv::OemUiPsParam& request = sheet.RequestRecord();
  request.hPrinter = printer;
  request.hOEMHeap = cuip.hOEMHeap;
  request.dwFlags = modeFlags;
  // Taken after the item passes but before the plug-in's INIT, so a cancel also undoes what INIT
  // writes to the devmode, while changes made by CommonUIProp remain.
  Opened& opened = opened_[&sheet];
  opened.privateDevmode.assign(reinterpret_cast<const uint8_t*>(&sheet.Devmode()),
                               reinterpret_cast<const uint8_t*>(&sheet.Devmode()) + sizeof(driver::PrivateDevmode));
  opened.publicDevmode = sheet.PublicDevmode();
  // The driver's paper-form item shows the devmode's platen.
  for (unidrv::OptItem& item : sheet.DriverItems())
    if (item.DMPubID == unidrv::kDmPubFormName) item.Sel = sheet.Devmode().iPlatenIndex;
  // Added before INIT so that it takes the first index and the plug-in's pages follow.
  if (sheet.AddDriverItemPage() < 0) return false;
  unidrv::PropSheetUiInfo& info = sheet.Info();
  info.Reason = unidrv::kPropSheetUiReasonInit;
  // Success needs both a good HRESULT and a Result of 1. The plug-in finds the request record
  // through lParamInit, which the sheet's constructor set.
  if (qp::Failed(object_->DocumentPropertySheets(&info, 0)) || info.Result != 1) return false;
  unidrv::PropSheetUiInfoHeader header;
  header.hWndParent = sheet.Sheet();
  info.Reason = unidrv::kPropSheetUiReasonGetInfoHeader;
  return !qp::Failed(object_->DocumentPropertySheets(&info, reinterpret_cast<intptr_t>(&header)));
}

intptr_t UiPlugin::RunDocumentSheet(DocumentSheet& sheet) {
  const intptr_t code = sheet.Run();
  unidrv::PropSheetUiInfo& info = sheet.Info();
  unidrv::SetResultInfo result;
  result.Result = code == qp::kIdcOk ? 1 : 0;
  info.Reason = unidrv::kPropSheetUiReasonSetResult;
  object_->DocumentPropertySheets(&info, reinterpret_cast<intptr_t>(&result));
  info.Reason = unidrv::kPropSheetUiReasonDestroy;
  object_->DocumentPropertySheets(&info, 0);
  const auto it = opened_.find(&sheet);
  if (it != opened_.end()) {
    // The restore comes after SET_RESULT and DESTROY, so anything the plug-in writes during those
    // calls is undone as well. Copying in place keeps the address that the parameter records hold.
    if (code != qp::kIdcOk && it->second.privateDevmode.size() == sizeof(driver::PrivateDevmode)) {
      std::memcpy(&sheet.Devmode(), it->second.privateDevmode.data(), it->second.privateDevmode.size());
      sheet.PublicDevmode() = it->second.publicDevmode;
    }
    // The snapshot serves one run; a second run without opening the sheet again would have nothing
    // to restore from.
    opened_.erase(it);
  }
  return code;
}

// No DocumentSheet or window is involved: the plug-in is called directly with local records. If
// either item pass fails, the function returns early with the failure in hr and no device-sheet
// calls made.
UiPlugin::PrinterSheet UiPlugin::RunPrinterSheet(qp::PrinterHandle printer, bool apply, intptr_t selection) {
  PrinterSheet r;
  std::vector<unidrv::OptItem> driverItems(3);
  unidrv::OemCuipParam cuip;
  cuip.hPrinter = printer;
  cuip.hOEMHeap = static_cast<unidrv::OemHeap*>(&heap_);
  cuip.pDrvOptItems = driverItems.data();
  cuip.cDrvOptItems = uint32_t(driverItems.size());
  if (qp::Failed(r.hr = object_->CommonUIProp(unidrv::kOemCuipPrnProp, &cuip))) return r;
  r.asked = cuip.cOEMOptItems;
  std::vector<unidrv::OptItem> items(r.asked);
  cuip.pOEMOptItems = items.data();
  if (qp::Failed(r.hr = object_->CommonUIProp(unidrv::kOemCuipPrnProp, &cuip))) return r;
  for (const unidrv::OptItem& item : items) {
    // Names are copied because pName points to text this function does not own, and the result may
    // outlive it.
    r.names.push_back(item.pName ? std::u16string(item.pName) : std::u16string());
    r.levels.push_back(item.Level);
  }
  unidrv::PropSheetUiInfo info;
  info.Reason = unidrv::kPropSheetUiReasonInit;
  object_->DevicePropertySheets(&info, 0);
  r.initResult = intptr_t(info.Result);
  unidrv::PropSheetUiInfoHeader header;
  info.Reason = unidrv::kPropSheetUiReasonGetInfoHeader;
  object_->DevicePropertySheets(&info, reinterpret_cast<intptr_t>(&header));
  if (header.pTitle) r.title = header.pTitle;
  // The callback is the one the plug-in put into cuip during the item passes. Only the first item
  // receives the selection; without items or a callback, apply does nothing.
  if (apply && cuip.OEMCUIPCallback && !items.empty()) {
    items[0].Sel = selection;
    unidrv::CpsuiCbParam param;
    param.Reason = unidrv::kCpsuiCbApplyNow;
    param.pOptItem = items.data();
    param.cOptItem = uint16_t(items.size());
    cuip.OEMCUIPCallback(&param, &cuip);
  }
  info.Reason = unidrv::kPropSheetUiReasonDestroy;
  object_->DevicePropertySheets(&info, 0);
  return r;
}

}  // namespace qv::uihost
