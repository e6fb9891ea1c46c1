// QVR2's option dialog as data: which controls each ink shows, the platen
// and ink lists, the texts, the bindings of the controls to the record, the
// Default record, and the pass count and whiteness the dialog shows.
#include "qvr2/qvr2_dialog.h"

#include "qvr2/qvr2_model.h"
#include "qvr2/qvr2_strings.h"
#include "sister/description.h"
#include "sister/record_rules.h"

namespace qv::modelapi::qvr2 {
namespace {

using dialog::IdRange;
constexpr uint8_t kWhites = dialog::kInkWhite | dialog::kInkColourWhite;
constexpr uint8_t kNoWhite = dialog::kInkColour | dialog::kInkBlack;
constexpr uint8_t kCw = dialog::kInkColourWhite;
constexpr uint8_t kColoursAndBlack = dialog::kInkColour | dialog::kInkColourWhite | dialog::kInkBlack;
constexpr uint8_t kColours = dialog::kInkColour | dialog::kInkColourWhite;

// Highlight and mask with their tick rows, the estimates, two-layer white,
// transparent colour.
constexpr IdRange kWhiteInk[] = {{1037, 1037}, {1018, 1024}, {1046, 1046}, {1041, 1045}, {1048, 1051},
                                 {1139, 1139}, {1194, 1200}, {1054, 1054}, {1183, 1184}, {1102, 1113}};
// Ink volume and double printing with their tick rows (the same places).
constexpr IdRange kColourInk[] = {{1038, 1038}, {1027, 1036}, {1101, 1101}, {1056, 1059}};
// Eco mode, the pause, background black, minimum whiteness, choke.
constexpr IdRange kColourAndWhite[] = {{1070, 1072}, {1138, 1138}, {1187, 1193}, {1052, 1052}, {1185, 1186},
                                       {1053, 1053}, {1121, 1122}, {1093, 1094}, {1114, 1120}, {1123, 1123},
                                       {1136, 1136}, {1124, 1124}, {1125, 1135}, {1137, 1137}};
// Colour multiple pass, the balance scale and black balance.
constexpr IdRange kAnyColour[] = {{1055, 1055}, {1154, 1164}, {1174, 1176}};
constexpr IdRange kColourBalances[] = {{1165, 1173}};

constexpr dialog::VisibilityGroup kVisibility[] = {
    {kWhiteInk, kWhites, dialog::kAllMethods},        {kColourInk, kNoWhite, dialog::kAllMethods},
    {kColourAndWhite, kCw, dialog::kAllMethods},      {kAnyColour, kColoursAndBlack, dialog::kAllMethods},
    {kColourBalances, kColours, dialog::kAllMethods},
};

// The full list; the dialog leaves "16x21" out when the record says so.
constexpr dialog::PlatenEntry kPlatens[] = {
    {u"16x21", 0, true}, {u"16x18", 1, true}, {u"14x16", 2, true}, {u"10x12", 3, true}, {u"7x8", 4, true},
};

// 1016, 1017 and 1040 follow the ink (the refresh sets them).
constexpr dialog::ControlText kTexts[] = {
    {1002, 1202}, {1003, 1203}, {1004, 1204}, {1179, 1241}, {1005, 1205}, {1007, 1207}, {1009, 1208}, {1070, 1243},
    {1071, 1244}, {1072, 1245}, {1013, 1212}, {1014, 1213}, {1015, 1214}, {1040, 1219}, {1048, 1220}, {1050, 1221},
    {1139, 1249}, {1054, 1250}, {1052, 1251}, {1138, 1231}, {1053, 1223}, {1055, 1225}, {1102, 1226}, {1104, 1227},
    {1105, 1228}, {1124, 1230}, {1121, 1229}, {1093, 1246}, {1094, 1247}, {1145, 1232}, {1148, 1233}, {1151, 1234},
    {1165, 1235}, {1168, 1236}, {1171, 1237}, {1174, 1238}, {1177, 1239}, {1178, 1240},
};

// The shared bars' value boxes 1039 and 1047 are written by the refresh.
constexpr auto kTracks = dialog::Join(std::array<dialog::TrackBinding, 4>{{{1037, 0, "byHighlight", 1, 13},
                                                                           {1038, 0, "byInkVolume", 1, 10},
                                                                           {1046, 0, "byMask", 1, 5},
                                                                           {1101, 0, "byDoublePrint", 0, 3}}},
                                      dialog::kFamilyTracks);

constexpr dialog::CheckBinding kChecks[] = {
    {1139, "bDivide"},   {1138, "bPause"},      {1053, "bMaterialBlack"},
    {1055, "bMultiple"}, {1102, "bTransColor"}, {1177, "bUniDirection"},
};

constexpr dialog::RadioBinding kRadios[] = {
    {1014, "byResolution", 1},
    {1015, "byResolution", 0},
    {1071, "bEcoMode", 0},
    {1072, "bEcoMode", 1},
};

// List positions 0..3 <-> byInk 2, 1, 0, 3.
constexpr dialog::InkEntry kInks[] = {{1209, 2}, {1210, 1}, {1211, 0}, {1248, 3}};

constexpr dialog::FieldValue kDefaults[] = {
    {"uiCopies", 1},     {"byPlatenSize", 2},      {"byInk", 2},
    {"byResolution", 1}, {"byHighlight", 5},       {"byMask", 3},
    {"byInkVolume", 10}, {"byDoublePrint", 1},     {"byDivideSpan", 20},
    {"byPauseSpan", 20}, {"colorTrans", 0xFFFFFF}, {"byTolerance", 30},
    {"byMinWhite", 1},   {"byChoke", 2},           {"bySaturation", 5},
    {"byBrightness", 5}, {"byContrast", 5},
};

int32_t Whiteness(uint8_t highlight) { return dtg::WhitenessOf(false, highlight); }

// Commands that refresh the dialog, with the trigger they refresh with.
constexpr dialog::CommandTrigger kCommands[] = {
    {1006, 1006}, {1069, 1069}, {1014, 1013}, {1015, 1013}, {1053, 1053}, {1055, 1055},
    {1102, 1102}, {1138, 1138}, {1139, 1139}, {1093, 1121}, {1094, 1121},
};

}  // namespace

constinit const dialog::OptionsDialogTables kDialogTables = {
    .visibility = kVisibility,
    .platens = kPlatens,
    .texts = kTexts,
    .tracks = kTracks,
    .checks = kChecks,
    .radios = kRadios,
    .inks = kInks,
    .refresh = dialog::RefreshRules::kMemoryByte,
    .defaults = kDefaults,
    .customColours = dtg::kCustomColours,  // the family's picker colours
    .hiddenMethodRule = false,
    .commands = kCommands,
    .passCount = &CalcPassCount,
    .whiteness = &Whiteness,
};

int32_t ConfigOption(const ModelModule& module, platform::WindowHandle owner, QVR2Options* options) {
  if (!platform::IsWindow(owner)) return dialog::kNotAWindow;
  if (!options) return dialog::kDialogFailed;
  const QVR2Options copy = *options;
  const int32_t rc = CheckJobSettings(copy);
  if (rc < 0) return rc;
  SetDialogLanguage(module.GetUiLanguage());
  return dialog::RunOptionsDialog(module, kDescription, kDialogTables, kOptionsDialog, owner, Raw(*options));
}

}  // namespace qv::modelapi::qvr2
