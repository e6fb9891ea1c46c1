// The main settings page ("Main Setting") of the document property sheet: it
// shows and edits the print settings of the private devmode, applies its
// show/enable rules and value limits at every change, shows the print-time and
// whiteness estimates, explains the control under the mouse, opens the
// advanced dialog (QVR800AdUi) and writes the devmode back when the sheet
// applies. Texts come from QVR800Ui's string table in the devmode's UI
// language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QVR800AdUi.h"
#include "driver/private_devmode.h"
#include "params/job_settings.h"
#include "platform/ui/window.h"
#include "platform/unidrv/property_sheet.h"

namespace qv::driver {

namespace ui = qv::platform;

inline constexpr char kUiModuleName[] = "QVR800Ui.dll";
inline constexpr uint16_t kSettingsPageTemplate = 101;
inline constexpr int kHelpRegionCount = 40;
inline constexpr int kNoHelpRegion = 41;
inline constexpr uint32_t kHelpStringBase = 335;
inline constexpr char kAdvancedLibrary[] = "QVR800AdUi.dll";
inline constexpr char kDebugLibrary[] = "QVR800ddlg.dll";

// Control ids of template 101.
enum PageControl : uint16_t {
  kIdPlatenLabel = 1005,
  kIdPlatenList = 1006,
  kIdResolutionLabel = 1007,
  kIdResStandard = 1008,
  kIdResHq = 1009,
  kIdResPq = 1010,
  kIdInkLabel = 1011,
  kIdColorGroupLabel = 1014,
  kIdInkVolumeLabel = 1015,
  kIdHighlightTickFirst = 1026,
  kIdHighlightTick11 = 1031,
  kIdHighlightTick13 = 1032,
  kIdHighlight = 1035,
  kIdInkVolume = 1036,
  kIdInkVolumeFrame = 1037,
  kIdInkVolumeBox = 1038,
  kIdMaskLabel = 1039,
  kIdDoubleLabel = 1040,
  kIdMask = 1050,
  kIdDouble = 1051,
  kIdMaskFrame = 1052,
  kIdMaskBox = 1053,
  kIdTimeLabel = 1054,
  kIdTimeFrame = 1055,
  kIdTimeBox = 1056,
  kIdWhitenessLabel = 1057,
  kIdWhitenessFrame = 1058,
  kIdWhitenessBox = 1059,
  kIdBlackBackground = 1060,
  kIdTwoLayer = 1061,
  kIdDivideSpan = 1062,
  kIdMultiple = 1063,
  kIdHelpBox = 1064,
  kIdCoordinates = 1065,
  kIdDefault = 1066,
  kIdAdvanced = 1067,
  kIdDivideLabel = 1068,
  kIdInkList = 1069,
  kIdModeLabel = 1070,
  kIdModeNormal = 1071,
  kIdModeEco = 1072,
  kIdFastMode = 1073,
  kIdPauseLabel = 1074,
  kIdDivideFrame = 1075,
  kIdDivideBox = 1076,
  kIdPause = 1077,
  kIdPauseSpan = 1078,
  kIdPauseFrame = 1079,
  kIdPauseBox = 1080,
  kIdWhiteGroupLabel = 1083,
  kIdMethodLabel = 1096,
  kIdDtg = 1097,
  kIdDtf = 1098,
  kIdHighlightLabel = 1099,
  kIdHighlightFrame = 1100,
  kIdHighlightBox = 1101,
  kIdDoubleFrame = 1102,
  kIdDoubleBox = 1103,
  kIdEnhanceLabel = 1104,
  kIdEnhance = 1105,
  kIdEnhanceTickFirst = 1106,
  kIdEnhanceFrame = 1113,
  kIdEnhanceBox = 1114,
  kIdNonBleedLabel = 1115,
  kIdNonBleed = 1116,
  kIdNonBleedBox = 1117,
  kIdNonBleedTickFirst = 1118,
  // The sunken frame of the non-bleed box 1117, a layout control without an id of its own.
  kIdNonBleedFrame = 65535,
};

// Fixed platen names the rules show when no platen table could be read.
inline constexpr const char16_t* kFixedPlatenNames[4] = {u"16x18", u"14x16", u"10x12", u"7x8"};

// One row of the platen list: its name and platen id (-1: a fixed name, no id).
struct PlatenListRow {
  std::u16string name;
  int32_t id = -1;
};

struct SettingsPageState {
  platform::unidrv::OemUiPsParam* psParam = nullptr;
  PrivateDevmode* devmode = nullptr;  // the record being edited (psParam->pOEMDM)
  int currentRegion = kNoHelpRegion;
  ui::Rect regions[kHelpRegionCount] = {};
  bool defaultSettings = false;
  ui::WindowHandle page = nullptr;
  AdvancedSettings advanced{};
  // Every row of the platen table in file order, with its id (any number of
  // rows); the list shows all of them under DTG and rows 0 and 2 under DTF.
  std::vector<PlatenListRow> tableRows;
  std::vector<PlatenListRow> listRows;  // the rows the list shows now
};

// The sheet a devmode is being edited in: the common UI parameter record (the
// driver's items) and the driver's helper interface. Filled by whoever builds
// the sheet (the UI plug-in); the page never takes these from the devmode.
struct SheetContext {
  platform::unidrv::OemCuipParam* commonUiParam = nullptr;
  void* driverUiHelp = nullptr;
};
void RegisterSheet(const PrivateDevmode* devmode, const SheetContext& context);
void UnregisterSheet(const PrivateDevmode* devmode);
bool FindSheet(const PrivateDevmode* devmode, SheetContext* context);

// The page's dialog procedure (template 101 of QVR800Ui.dll).
intptr_t SettingsPageProc(ui::WindowHandle page, uint32_t message, ui::WParam w, ui::LParam l);
// The state of a page window (null before a successful initialisation).
SettingsPageState* PageState(ui::WindowHandle page);

void ApplyPageRules(SettingsPageState& state);
void OnPrintMethodChanged(SettingsPageState& state);
void UpdateEstimates(SettingsPageState& state);
// The settings of the job the page would print: its controls written into a
// copy of the devmode (WritePageToDevmode), through JobSettingsOfDevmode.
img::JobSettings PageToJobSettings(const SettingsPageState& state);
// Writes every devmode field the page edits (not the estimates, not
// dwPageApplied) from the controls into `devmode`.
void WritePageToDevmode(const SettingsPageState& state, PrivateDevmode& devmode);
// Writes the page into the devmode with the estimates of its job settings;
// answers CPSUICB_ACTION_ITEMS_APPLIED.
intptr_t PageToDevmode(SettingsPageState& state);
// The platen id - 200 of the selected row; `current` when no row with an id is selected.
int32_t GetSelectedPlatenIndex(const SettingsPageState& state, int32_t current);
// The resolution code of the radios: 5, 4 or 1.
int32_t SelectedResolution(const SettingsPageState& state);
void ResetPageToDefaults(SettingsPageState& state);

// The print-time text: string 317 and t / 100 with "%1.0f", "%3.1f" or "%4.2f".
std::u16string FormatPrintTime(const std::u16string& prefix, int32_t hundredths);

// The debug dialog library's record.
struct DebugDialogParams {
  int32_t values[10];
};
static_assert(sizeof(DebugDialogParams) == 40);
using VltvDebugDlgFn = int32_t (*)(DebugSettingsBlock* block, DebugDialogParams* params);
using AdvancedDlgFn = decltype(&::AdvancedDlg);  // as QVR800AdUi.h declares it

}  // namespace qv::driver
