// The advanced settings dialog behind AdvancedDlg: the application object, the
// colour list, and the dialog class on template 101. Linked into QVR800AdUi.so
// and into the tests, which drive the dialog through the headless backend.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "QVR800AdUi.h"
#include "driver/codes.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "viewer/text.h"

namespace qv::driver::advanced {

inline constexpr char kResourceModule[] = "QVR800AdUi.dll";
inline constexpr char kColorListName[] = "QVR800.tvt";
inline constexpr uint16_t kTemplateId = 101;

// One colour of the list file: 0x00BBGGRR and "name (r,g,b)" cut to 31 characters.
#pragma pack(push, 4)
struct ColorListEntry {
  platform::ColorRef color = 0;
  char label[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(ColorListEntry) == 36);
static_assert(offsetof(ColorListEntry, label) == 4);

// The colour list's codes are rows of the driver plug-ins' table (driver/codes.h).
using code::kColorListBadCount;
using code::kColorListNoFile;
using code::kColorListNoMemory;
using code::kColorListOk;

// One line "r,g,b,name": fields are cut at a comma or line feed; missing fields
// read as 0 and an empty name. The label is bounded to the entry.
ColorListEntry ParseColorLine(const char* line);
// The count line and the colour lines of an open file.
int32_t ParseColorList(std::FILE* file, std::vector<ColorListEntry>* entries);
// The list file (in the folder of this library); 0, -2, -3 or -4.
int32_t LoadColorList(const std::filesystem::path& file, std::vector<ColorListEntry>* entries);
// The list file beside the module that holds this code.
std::filesystem::path DefaultColorListPath();

// The module's application object: the language of the texts, 1033 at start.
using CQVAdUiApp = viewer::text::TextApplication;
CQVAdUiApp& App();
// Registers the module's tables and binds the text services once.
void StartModule();

// The minimum-whiteness range for the dialog's inputs.
struct MinWhiteRange {
  int minimum = 1, maximum = 2;
};
MinWhiteRange MinWhitenessRange(bool special, bool dtf, uint32_t setupMode);

class CAdvancedDlg : public platform::DialogClass {
 public:
  CAdvancedDlg();
  ~CAdvancedDlg() override;

  void SetSettings(const AdvancedSettings& in);
  void GetSettings(AdvancedSettings* out) const;
  // Where the colour list is read from (tests); the library's own folder by default.
  void SetColorListPath(std::filesystem::path path) { colorListPath_ = std::move(path); }

  // The dialog's state (tests).
  int helpRegion() const { return helpRegion_; }
  const platform::Rect& helpRect(int i) const { return helpRects_[size_t(i)]; }
  static constexpr int kHelpRegions = 24;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  static platform::LResult MouseHook(int code, platform::WParam message, const platform::MouseHookInfo* info);
  static platform::LResult ColorBoxProc(platform::WindowHandle w, uint32_t message, platform::WParam wp,
                                        platform::LParam lp);
  void SetTexts();
  void BuildHelpRects();
  void FillColorBox();
  void ApplyMinWhiteRange();
  void ApplyEnableRules();
  void OnSlider(platform::WindowHandle slider);
  void OnCustom();
  void DrawColorRow(const platform::DrawItem* di);
  void OnMouseMove(platform::Point client);
  void ShowHelp(int region);
  void SetBox(int sliderId);
  int SliderPos(int id) const;

  AdvancedSettings s_{};
  std::vector<ColorListEntry> colors_;
  bool listLoaded_ = false;
  bool hasCustom_ = false;
  platform::ColorRef custom_ = 0;
  bool customSelected_ = false;
  int helpRegion_ = -1;
  std::array<platform::Rect, kHelpRegions> helpRects_{};
  platform::WindowProc oldColorBoxProc_ = nullptr;
  platform::HookHandle hook_ = nullptr;
  std::filesystem::path colorListPath_;
};

}  // namespace qv::driver::advanced
