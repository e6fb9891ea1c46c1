// The viewer's target printer: the family printers that can take the shown
// file (roll jobs only to printers with "ROLL" in their name, other jobs only
// to the others; never file-output printers), the choice among them and the
// send through the printer library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv::viewer {

inline constexpr uint32_t kMaskTvx3 = 0x60000400u;  // network and local ports, QVR800
inline constexpr uint32_t kMaskTvxp = 0x60000404u;  // and QVRmax
inline constexpr int32_t kMaxCandidates = 10;
// ChooseTarget's answers besides 0 and enumeration codes: string ids.
inline constexpr int32_t kTooManyPrinters = 567;
inline constexpr int32_t kPrinterNotFound = 568;
inline constexpr int32_t kPrinterNotSelected = 577;
inline constexpr int32_t kListClosed = 512;
inline constexpr int32_t kCommunicationError = 569;
inline constexpr int32_t kOpenFileError = 570;

// The "Select Printer" list's model (template 103: list box 4067, OK).
class CPrinterDlg {
 public:
  struct Candidate {
    std::u16string name;
    uint32_t type = 0;
  };
  explicit CPrinterDlg(bool roll) : roll_(roll) {}
  virtual ~CPrinterDlg() = default;

  // False when ten candidates are stored already.
  bool AddCandidate(std::u16string_view name, uint32_t type);
  // The enumeration's callback: adds a printer whose roll-ness matches the job's.
  bool FilterCandidate(std::u16string_view name, uint32_t type);
  // A selection change of the list: a valid line chooses its candidate.
  void OnSelectionChange(int32_t index);

  const std::vector<Candidate>& candidates() const { return candidates_; }
  const std::u16string& selectedName() const { return selectedName_; }
  uint32_t selectedType() const { return selectedType_; }

 private:
  bool roll_;
  std::vector<Candidate> candidates_;
  std::u16string selectedName_;
  uint32_t selectedType_ = 0;
};

// Runs the list modally over the dialog model; true when it ended with OK.
using PrinterListRunner = std::function<bool(CPrinterDlg&)>;

class CPrinter {
 public:
  virtual ~CPrinter() = default;
  // 0 with the target set, 512 (closed), 567, 568, 577, or 569 when the
  // printers cannot be listed (*detail, when given, the enumeration's code;
  // else 0).
  int32_t ChooseTarget(bool roll, bool tvxp, const PrinterListRunner& runList, int32_t* detail = nullptr);
  // 0, 569 or 570; *detail the code shown with it (0 on success).
  int32_t SendToTarget(const std::u16string& path, int32_t* detail) const;

  const std::u16string& name() const { return name_; }
  uint32_t type() const { return type_; }

 private:
  std::u16string name_ = u"Velmora QVR800";
  uint32_t type_ = 1024;
};

// The send result's message and detail code. Results outside the known ones
// that are negative are communication errors with the result as detail.
int32_t MapSendResult(int32_t result, int32_t* detail);

// Whether the shown file is a ".tvxp" file (extension without regard to case).
bool IsTvxpPath(std::u16string_view path);

}  // namespace qv::viewer
