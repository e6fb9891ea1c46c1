// Target printer choice and sending.
#include "viewer/printer_choice.h"

#include "printerlib/codes.h"
#include "printerlib/qvr.h"
#include "viewer/codes.h"

namespace qv::viewer {

namespace {

// Folds a to z only, so the result does not depend on the locale and other letters stay as they
// are.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// Returning 1 continues the listing and 0 stops it. The 0 comes only from a full candidate list,
// which is why ChooseTarget reports kEnumStopped as too many printers.
int32_t FilterCallback(uint32_t type, const char16_t* printer, void* context) {
  auto* dlg = static_cast<CPrinterDlg*>(context);
  return dlg->FilterCandidate(printer ? std::u16string_view(printer) : std::u16string_view(), type) ? 1 : 0;
}

}  // namespace

bool CPrinterDlg::AddCandidate(std::u16string_view name, uint32_t type) {
  if (candidates_.size() >= size_t(kMaxCandidates)) return false;
  candidates_.push_back({std::u16string(name), type});
  return true;
}

// A printer counts as a roll printer when its name contains "ROLL" in any case, such as "Shop Roll
// 2". One of the wrong kind is skipped with true, because false would end the whole listing.
bool CPrinterDlg::FilterCandidate(std::u16string_view name, uint32_t type) {
  std::u16string upper(name);
  for (char16_t& c : upper) c = Upper(c);
  const bool rollPrinter = upper.find(u"ROLL") != std::u16string::npos;
  if (rollPrinter != roll_) return true;
  return AddCandidate(name, type);
}

void CPrinterDlg::OnSelectionChange(int32_t index) {
  // An index outside the list, such as -1 for no selection, keeps the earlier choice.
  if (index < 0 || size_t(index) >= candidates_.size()) return;
  selectedName_ = candidates_[size_t(index)].name;
  selectedType_ = candidates_[size_t(index)].type;
}

// Returns 0 with name_ and type_ set, or a code with both left unchanged. Apart from kListClosed,
// OnSend uses that code as the string id of its message, with *detail as the number shown beside
// it.
int32_t CPrinter::ChooseTarget(bool roll, bool tvxp, const PrinterListRunner& runList, int32_t* detail) {
  if (detail) *detail = 0;
  CPrinterDlg dlg(roll);
  const int32_t rc = QVR_EnumPrinter(tvxp ? kMaskTvxp : kMaskTvx3, FilterCallback, &dlg);
  if (rc == prn::code::kEnumStopped) return kTooManyPrinters;
  if (rc != 0) {
    // A listing that failed is a failure to reach the printers, shown as
    // such with its code; a bare negative code has no string and would show
    // nothing, as a sent job does.
    if (detail) *detail = rc;
    return kCommunicationError;
  }
  const auto& c = dlg.candidates();
  if (c.empty()) return kPrinterNotFound;
  // A single match is taken without asking, so the list runs only for two or more.
  if (c.size() == 1) {
    name_ = c[0].name;
    type_ = c[0].type;
    return 0;
  }
  // A missing runner is treated like a list the user closed.
  if (!runList || !runList(dlg)) return kListClosed;
  if (dlg.selectedName().empty()) return kPrinterNotSelected;
  name_ = dlg.selectedName();
  type_ = dlg.selectedType();
  return 0;
}

// Splits a send result into the message to show (returned) and the number beside it (*detail).
// Both stay 0 for a result of 0 or more that has no case here, which callers take as success.
int32_t MapSendResult(int32_t result, int32_t* detail) {
  int32_t d = 0, message = 0;
  switch (result) {
    case prn::code::kSendShort:
    case prn::code::kSendFailed: d = code::kSendDetailFailed, message = kCommunicationError; break;
    case prn::code::kSendNoPage: d = code::kSendDetailNoPage, message = kCommunicationError; break;
    case prn::code::kSendNoDocument: d = code::kSendDetailNoDocument, message = kCommunicationError; break;
    case prn::code::kSendNoPrinter: d = code::kSendDetailNoPrinter, message = kCommunicationError; break;
    case prn::code::kFileNotOpened: d = code::kSendDetailFileNotOpened, message = kOpenFileError; break;
    default:
      // A failure the table does not name is still a failure, never a success.
      if (result < 0) {
        d = result;
        message = kCommunicationError;
      }
      break;
  }
  if (detail) *detail = d;
  return message;
}

int32_t CPrinter::SendToTarget(const std::u16string& path, int32_t* detail) const {
  return MapSendResult(QVR_SendFileModified(name_.c_str(), path.c_str(), 0, 0), detail);
}

// Compares what follows the last dot, ignoring case: "job.TvxP" matches, "job.tvxp.bak" and a name
// without a dot do not.
bool IsTvxpPath(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string ext(path.substr(dot));
  for (char16_t& c : ext) c = Upper(c);
  return ext == u".TVXP";
}

}  // namespace qv::viewer
