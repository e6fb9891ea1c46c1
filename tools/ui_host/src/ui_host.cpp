// The UI host (see ui_host.h).
#include "ui_host/ui_host.h"

#include "QvRegisterUiHostResources.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "modelapi/text.h"
#include "platform/code_page.h"
#include "platform/ui/property_sheet.h"

namespace qv::uihost {

namespace qp = qv::platform;

// The records are filled with pointers to this object's own members, which is why the sheet cannot
// be copied or moved.
DocumentSheet::DocumentSheet(std::string printer, std::string callerModule)
    : printer_(std::move(printer)), callerModule_(std::move(callerModule)) {
  driver::InitPrivateDevmode(&devmode_);
  publicDevmode_.assign(220, 0);
  // The driver's document items: orientation, copies, paper form, quality and
  // colour, each with a selection.
  const uint8_t pubs[] = {unidrv::kDmPubOrientation,  unidrv::kDmPubCopiesCollate, unidrv::kDmPubFormName,
                          unidrv::kDmPubPrintQuality, unidrv::kDmPubColor,         unidrv::kDmPubMediaType,
                          unidrv::kDmPubQuality,      unidrv::kDmPubIcmMethod,     unidrv::kDmPubNone};
  for (uint8_t pub : pubs) {
    unidrv::OptItem item;
    item.Level = 1;
    item.DMPubID = pub;
    driverItems_.push_back(item);
  }
  sheet_ = qp::CreatePropertySheet(qp::Utf8ToUtf16(printer_) + u" Printing Preferences", nullptr);
  cuip_.pPrinterName = nullptr;
  cuip_.pPublicDM = publicDevmode_.data();
  cuip_.pOEMDM = &devmode_;
  cuip_.dwFlags = 0;
  // Taken only after the loop, since push_back may move the items. Code that uses DriverItems()
  // may change items but must not add or remove any, or this pointer and count go stale.
  cuip_.pDrvOptItems = driverItems_.data();
  cuip_.cDrvOptItems = uint32_t(driverItems_.size());
  request_.pPublicDM = publicDevmode_.data();
  request_.pOEMDM = &devmode_;
  info_.lParamInit = reinterpret_cast<intptr_t>(&request_);
  info_.hComPropSheet = this;
  info_.pfnComPropSheet = &DocumentSheet::ComPropSheet;
  pspInfo_.hComPropSheet = this;
  pspInfo_.pfnComPropSheet = &DocumentSheet::ComPropSheet;
}

// The close handler runs first, while the window and every member still exist; the settings page's
// handler needs the devmode's address. The window may already be gone, hence the check.
DocumentSheet::~DocumentSheet() {
  if (onClose_) onClose_();
  if (qp::IsWindow(sheet_)) qp::DestroyWindow(sheet_);
}

// A record of the wrong size adds nothing, and a page of the wrong size is skipped while the
// others go on. The result is the sheet's own address as a handle when at least one page was
// added, else 0.
intptr_t DocumentSheet::AddComPropSheetUi(const unidrv::ComPropSheetUi& ui) {
  if (ui.cbSize != sizeof(unidrv::ComPropSheetUi)) return 0;
  intptr_t added = 0;
  for (uint16_t i = 0; i < ui.cDlgPage && ui.pDlgPage; ++i) {
    const unidrv::DlgPage& page = ui.pDlgPage[i];
    if (page.cbSize != sizeof(unidrv::DlgPage)) continue;
    // The notifier captures this position instead of a reference, because pages_ may move when it
    // grows. It is not the sheet index: after the driver's item page, the first added page has
    // slot 0 and index 1.
    const size_t slot = pages_.size();
    pages_.push_back(AddedPage{ui.pfnCallBack, ui.UserData, nullptr});
    qp::SheetPageCreate create;
    create.module = callerModule_;
    create.templateId = uint16_t(page.DlgTemplateID);
    create.proc = page.DlgProc;
    // The page's procedure receives this record and can reach ComPropSheet through it, for example
    // to query a data block.
    create.param = reinterpret_cast<qp::LParam>(&pspInfo_);
    create.title = page.pTabName ? page.pTabName : u"";
    create.notify = [this, slot](qp::WindowHandle window, qp::SheetNotify what) -> qp::LResult {
      const AddedPage& p = pages_[slot];
      if (adding_ || !p.callback || what == qp::SheetNotify::kReset) return 0;
      unidrv::CpsuiCbParam param;
      // Reset has already been turned away above, so what is neither set-active nor kill-active is
      // an apply.
      param.Reason = what == qp::SheetNotify::kSetActive    ? unidrv::kCpsuiCbSetActive
                     : what == qp::SheetNotify::kKillActive ? unidrv::kCpsuiCbKillActive
                                                            : unidrv::kCpsuiCbApplyNow;
      param.hDlg = window;
      param.UserData = p.userData;
      // Run reads this flag, so that a page activated before the sheet runs is not activated
      // twice.
      if (what == qp::SheetNotify::kSetActive) activated_ = true;
      p.callback(&param);
      return 0;
    };
    const qp::SheetNotifyHandler notify = create.notify;
    adding_ = true;
    const int index = qp::AddSheetPage(sheet_, create);
    adding_ = false;
    if (index < 0) {
      // Nothing was pushed after this entry, so removing the last one undoes exactly this page,
      // and the next page can reuse the slot.
      pages_.pop_back();
      continue;
    }
    // Indexed by sheet page, unlike pages_. This relies on new pages going to the end: a lower
    // index would cut off the handlers behind it.
    notifiers_.resize(size_t(index) + 1);
    notifiers_[size_t(index)] = notify;
    pages_[slot].window = qp::SheetPageAt(sheet_, index);
    if (!added) firstAdded_ = index;
    ++added;
  }
  return added ? reinterpret_cast<intptr_t>(this) : 0;
}

// The handle is the DocumentSheet itself, as set in the constructor. A null handle or an unknown
// function gives 0.
intptr_t DocumentSheet::ComPropSheet(unidrv::ComPropSheetHandle handle, uint32_t function, intptr_t lParam1,
                                     intptr_t lParam2) {
  auto* self = static_cast<DocumentSheet*>(handle);
  if (!self) return 0;
  switch (function) {
    case unidrv::kCpsFuncAddPComPropSheetUiW: {
      const auto* ui = reinterpret_cast<const unidrv::ComPropSheetUi*>(lParam1);
      return ui ? self->AddComPropSheetUi(*ui) : 0;
    }
    case unidrv::kCpsFuncSetHStartPage:
      self->startPage_ = lParam2;
      // Every record that was added shares the sheet's address as its handle, so the start goes to
      // the first page of the record added last. Any other handle leaves the index alone.
      if (lParam1 == reinterpret_cast<intptr_t>(self) && self->firstAdded_ >= 0) self->startIndex_ = self->firstAdded_;
      return 1;
    case unidrv::kCpsFuncSetDataBlock: {
      const auto* block = reinterpret_cast<const unidrv::CpsuiDataBlock*>(lParam1);
      // A null data pointer is accepted only with a size of 0, which stores an empty block.
      // Setting an id again replaces its bytes.
      if (!block || (block->cbData && !block->pbData)) return 0;
      self->dataBlocks_[lParam2].assign(block->pbData, block->pbData + block->cbData);
      return intptr_t(block->cbData);
    }
    case unidrv::kCpsFuncQueryDataBlock: {
      auto* block = reinterpret_cast<unidrv::CpsuiDataBlock*>(lParam1);
      // The forced failure is used up by one query, whichever block it asks for.
      if (self->failQuery_) {
        self->failQuery_ = false;
        return 0;
      }
      auto it = self->dataBlocks_.find(lParam2);
      if (!block || !block->pbData || it == self->dataBlocks_.end()) return 0;
      // Copies no more than both sides hold: for a stored block of 8 bytes, room for 4 gets 4 and
      // room for 16 gets 8. A return of 0 can mean a missing block or an empty one.
      const size_t n = std::min<size_t>(block->cbData, it->second.size());
      std::memcpy(block->pbData, it->second.data(), n);
      return intptr_t(n);
    }
    case unidrv::kCpsFuncGetPageCount: return qp::SheetPageCount(self->sheet_);
    default: return 0;
  }
}

intptr_t DocumentSheet::Run() {
  // The page in front when the sheet opens is activated as the sheet shows,
  // unless a page was already selected (and so activated) before it ran.
  const int current = qp::SheetCurrentIndex(sheet_);
  // With the item page current at 0 and a start index of 1, nothing is sent here. The handler may
  // be empty, since resizing the list leaves gaps for pages that were added without one.
  if (!activated_ && current == startIndex_ && current >= 0 && size_t(current) < notifiers_.size() &&
      notifiers_[size_t(current)])
    notifiers_[size_t(current)](qp::SheetPageAt(sheet_, current), qp::SheetNotify::kSetActive);
  return qp::RunPropertySheet(sheet_, startIndex_);
}

int DocumentSheet::AddDriverItemPage() {
  static std::once_flag resources;
  // The resources are registered once for the process, however many sheets are made, and before
  // the page that uses template 1 is created.
  std::call_once(resources, [] { QvRegisterUiHostResources(); });
  qp::SheetPageCreate create;
  create.module = "qv_ui_host";
  create.templateId = 1;
  create.proc = [](qp::WindowHandle, uint32_t message, qp::WParam, qp::LParam) -> intptr_t {
    return message == qp::kWmInitDialog ? 1 : 0;
  };
  create.title = u"Advanced";
  create.notify = [this](qp::WindowHandle window, qp::SheetNotify what) -> qp::LResult {
    // The callback is read at each notification, not when the page is added, so the current one in
    // cuip_ is called. Without one, nothing is sent and activated_ stays false.
    if (adding_ || !cuip_.OEMCUIPCallback || what == qp::SheetNotify::kReset) return 0;
    unidrv::CpsuiCbParam param;
    param.Reason = what == qp::SheetNotify::kSetActive    ? unidrv::kCpsuiCbSetActive
                   : what == qp::SheetNotify::kKillActive ? unidrv::kCpsuiCbKillActive
                                                          : unidrv::kCpsuiCbApplyNow;
    param.hDlg = window;
    // The plug-in gets the live item array, so what it changes there is what later notifications
    // carry.
    param.pOptItem = cuip_.pOEMOptItems;
    param.cOptItem = uint16_t(cuip_.cOEMOptItems);
    param.UserData = reinterpret_cast<uintptr_t>(cuip_.pOEMUserData);
    if (what == qp::SheetNotify::kSetActive) activated_ = true;
    cuip_.OEMCUIPCallback(&param, &cuip_);
    return 0;
  };
  const qp::SheetNotifyHandler notify = create.notify;
  adding_ = true;
  const int index = qp::AddSheetPage(sheet_, create);
  adding_ = false;
  // A failed add leaves the item page and the handlers untouched, and the caller sees the negative
  // index.
  if (index >= 0) {
    itemPage_ = qp::SheetPageAt(sheet_, index);
    notifiers_.resize(size_t(index) + 1);
    notifiers_[size_t(index)] = notify;
  }
  return index;
}

}  // namespace qv::uihost
