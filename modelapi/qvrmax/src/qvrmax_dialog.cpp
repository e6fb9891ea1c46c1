// QVRmax's option dialog as data: which controls each ink and method shows,
// the fixed platen list, the texts, the bindings of the controls to the
// record, the ink list, the Default record and the picker's custom colours.
#include "qvrmax/qvrmax_dialog.h"

#include "sister/description.h"

namespace qv::modelapi::qvrmax {
namespace {

using dialog::IdRange;
constexpr uint8_t kNoWhite = dialog::kInkBlack | dialog::kInkColour | dialog::kInkColourWhite;
constexpr uint8_t kColours = dialog::kInkColour | dialog::kInkColourWhite;
constexpr uint8_t kWhites = dialog::kInkWhite | dialog::kInkColourWhite;
constexpr uint8_t kCw = dialog::kInkColourWhite;
constexpr uint8_t kAll = dialog::kAllMethods;

// Colour-ink settings, double printing, the balance scale, black balance.
constexpr IdRange kColourInk[] = {{1095, 1095}, {1017, 1017}, {1038, 1038}, {1027, 1036}, {1096, 1096}, {1097, 1097},
                                  {1101, 1101}, {1056, 1059}, {1098, 1098}, {1154, 1164}, {1174, 1176}};
constexpr IdRange kColourBalances[] = {{1165, 1173}};
// White-ink settings, mask, the estimates, two-layer white, transparent colour.
constexpr IdRange kWhiteInk[] = {{1087, 1088}, {1037, 1037}, {1018, 1024}, {1089, 1089}, {1040, 1040}, {1046, 1046},
                                 {1041, 1045}, {1047, 1047}, {1048, 1051}, {1139, 1139}, {1194, 1200}, {1054, 1054},
                                 {1183, 1184}, {1102, 1105}, {1112, 1112}, {1106, 1111}, {1113, 1113}};
// Fast mode, the pause, background black, minimum whiteness, choke.
constexpr IdRange kColourAndWhite[] = {{1182, 1182}, {1138, 1138}, {1187, 1193}, {1052, 1052}, {1185, 1186},
                                       {1053, 1053}, {1121, 1122}, {1093, 1094}, {1114, 1120}, {1123, 1123},
                                       {1136, 1136}, {1124, 1135}, {1137, 1137}};
constexpr IdRange kEcoMode[] = {{1070, 1072}};
constexpr IdRange kQuality[] = {{1077, 1080}};

constexpr dialog::VisibilityGroup kVisibility[] = {
    {kColourInk, kNoWhite, kAll},
    {kColourBalances, kColours, kAll},
    {kWhiteInk, kWhites, kAll},
    {kColourAndWhite, kCw, kAll},
    {kEcoMode, kCw, dialog::kMethodDtg | dialog::kMethodDtfCut},
    {kQuality, dialog::kAllInks, dialog::kMethodDtfRoll},
};

// The same five platens on every method (untranslated).
constexpr dialog::PlatenEntry kPlatens[] = {
    {u"16x21", 0, true}, {u"16x18", 1, true}, {u"14x16", 2, true}, {u"10x12", 3, true}, {u"7x8", 4, true},
};

constexpr dialog::ControlText kTexts[] = {
    {1002, 1202}, {1003, 1203}, {1004, 1204}, {1179, 1241}, {1007, 1207}, {1073, 1254}, {1074, 1255}, {1075, 1256},
    {1076, 1257}, {1009, 1208}, {1070, 1243}, {1071, 1244}, {1072, 1245}, {1077, 1258}, {1078, 1259}, {1079, 1260},
    {1080, 1261}, {1013, 1212}, {1014, 1213}, {1015, 1214}, {1095, 1216}, {1017, 1218}, {1097, 1222}, {1087, 1215},
    {1088, 1217}, {1040, 1219}, {1048, 1220}, {1050, 1221}, {1182, 1252}, {1139, 1249}, {1054, 1250}, {1138, 1231},
    {1052, 1251}, {1053, 1223}, {1055, 1225}, {1102, 1226}, {1104, 1227}, {1105, 1228}, {1121, 1229}, {1093, 1246},
    {1094, 1247}, {1124, 1230}, {1145, 1232}, {1148, 1233}, {1151, 1234}, {1165, 1235}, {1168, 1236}, {1171, 1237},
    {1174, 1238}, {1177, 1239}, {1178, 1240},
};

// The highlight's value box is written by the highlight-limit step.
constexpr auto kTracks = dialog::Join(std::to_array<dialog::TrackBinding>({
                                          {1038, 1096, "byInkVolume", 1, 10},
                                          {1101, 1098, "byDoublePrint", 0, 3},
                                          {1037, 1089, "byHighlight", 1, 13},
                                          {1046, 1047, "byMask", 1, 5},
                                      }),
                                      dialog::kFamilyTracks);

constexpr dialog::CheckBinding kChecks[] = {
    {1182, "bFastMode"}, {1139, "bDivide"},     {1138, "bPause"},        {1053, "bMaterialBlack"},
    {1055, "bMultiple"}, {1102, "bTransColor"}, {1177, "bUniDirection"},
};

// The resolution radios are read and written by the refresh rules (1014 is
// byResolution 4, 1015 every other value).
constexpr dialog::RadioBinding kRadios[] = {
    {1074, "byPrintMethod", 0}, {1075, "byPrintMethod", 1}, {1076, "byPrintMethod", 2}, {1071, "bEcoMode", 0},
    {1072, "bEcoMode", 1},      {1078, "byQuality", 0},     {1079, "byQuality", 1},     {1080, "byQuality", 2},
};

// List positions 0..3 <-> byInk 2, 1, 0, 3.
constexpr dialog::InkEntry kInks[] = {{1209, 2}, {1210, 1}, {1211, 0}, {1248, 3}};

constexpr dialog::FieldValue kDefaults[] = {
    {"uiCopies", 1},      {"byPlatenSize", 2},  {"byInk", 2},        {"byResolution", 1},
    {"byQuality", 1},     {"byHighlight", 5},   {"byMask", 3},       {"byInkVolume", 10},
    {"byDoublePrint", 1}, {"byDivideSpan", 20}, {"byPauseSpan", 20}, {"colorTrans", 0xFFFFFF},
    {"byTolerance", 30},  {"byMinWhite", 1},    {"byChoke", 2},      {"bySaturation", 5},
    {"byBrightness", 5},  {"byContrast", 5},
};

constexpr dialog::OptionsDialogTables Tables() {
  dialog::OptionsDialogTables t = {
      kVisibility, kPlatens,
      kTexts,      kTracks,
      kChecks,     kRadios,
      kInks,       dialog::RefreshRules::kRememberedResolution,
      kDefaults,   dtg::kCustomColours,
      true,
  };
  t.specialRecordCapsMinWhite = true;
  return t;
}

}  // namespace

constinit const dialog::OptionsDialogTables kDialogTables = Tables();

}  // namespace qv::modelapi::qvrmax
