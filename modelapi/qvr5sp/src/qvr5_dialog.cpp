// The two option dialogs' tables: the part both models have, and the extra
// colours' part that only QVR5SP adds.
#include "qvr5sp/qvr5_dialog.h"

#include <array>

#include "sister/description.h"

namespace qv::modelapi::dtg5 {
namespace {

using dialog::IdRange;
using dialog::VisibilityGroup;
// Short names for the ink masks, so that each visibility row below fits on a line. kCw is the
// colour-and-white job, a bit of its own, so kColour alone does not cover it and rows name both.
constexpr uint8_t kBlack = dialog::kInkBlack, kColour = dialog::kInkColour, kWhite = dialog::kInkWhite,
                  kCw = dialog::kInkColourWhite, kAllInks = dialog::kAllInks, kAll = dialog::kAllMethods;

using dialog::Join;

// Colour-ink settings, double printing, the balance scale, black balance.
constexpr IdRange kColourInk[] = {{1095, 1095}, {1019, 1019}, {1039, 1039}, {1028, 1037}, {1096, 1096}, {1097, 1097},
                                  {1101, 1101}, {1058, 1061}, {1098, 1098}, {1154, 1164}, {1174, 1176}};
// Black's balance, 1174 to 1176, sits in kColourInk instead, because a black-only job uses it too
// while these nine controls need colour ink.
constexpr IdRange kColourBalances[] = {{1165, 1173}};
// The same balances with the extra colours' check box 1075 in front, so the box appears for just
// the inks that can use extra colours.
constexpr IdRange kColourBalancesAndExtra[] = {{1075, 1075}, {1165, 1173}};
// White-ink settings, mask, the estimates, two-layer white, transparent colour.
constexpr IdRange kWhiteInk[] = {{1087, 1088}, {1038, 1038}, {1020, 1025}, {1027, 1027}, {1089, 1089},
                                 {1041, 1041}, {1047, 1047}, {1042, 1046}, {1048, 1048}, {1049, 1052},
                                 {1139, 1139}, {1194, 1200}, {1056, 1056}, {1183, 1184}, {1102, 1113}};
// The pause, background black, minimum whiteness, choke.
constexpr IdRange kColourAndWhite[] = {{1138, 1138}, {1187, 1193}, {1053, 1053}, {1185, 1186}, {1054, 1054},
                                       {1121, 1122}, {1093, 1094}, {1114, 1120}, {1123, 1123}, {1136, 1136},
                                       {1124, 1124}, {1125, 1135}, {1137, 1137}};
// Repeats kColourAndWhite with the eco-mode radios 1070 to 1072 in front. A control added to one
// of the two lists has to be added to the other, or the models drift apart.
constexpr IdRange kEcoAndColourAndWhite[] = {{1070, 1072}, {1138, 1138}, {1187, 1193}, {1053, 1053}, {1185, 1186},
                                             {1054, 1054}, {1121, 1122}, {1093, 1094}, {1114, 1120}, {1123, 1123},
                                             {1136, 1136}, {1124, 1124}, {1125, 1135}, {1137, 1137}};
constexpr IdRange kMultiplePass[] = {{1057, 1057}};
constexpr IdRange kModeLabel[] = {{1076, 1076}};
// The colour-mode radios and the orange and green balances. Their ordinary ink mask is 0, so they
// depend wholly on the mask for a checked box.
constexpr IdRange kColourModeAndExtraBalances[] = {{1077, 1079}, {1081, 1086}};
// The eco-mode controls again, split from the colour-and-white list because QVR5SP gives them a
// row with a checked-box mask.
constexpr IdRange kWhiteMode[] = {{1070, 1072}};
constexpr IdRange kBleedReduction[] = {{1080, 1080}};

// QVR5SP: the extra colours' controls show for their inks while the box is checked.
constexpr VisibilityGroup kQvr5SpVisibility[] = {
    {kColourBalancesAndExtra, kColour | kCw, kAll},
    {kColourInk, kBlack | kColour | kCw, kAll},
    {kWhiteInk, kWhite | kCw, kAll},
    {kModeLabel, kCw, kAll, kColour | kCw},
    {kColourModeAndExtraBalances, 0, kAll, kColour | kCw},
    {kWhiteMode, kCw, kAll, kCw},
    {kColourAndWhite, kCw, kAll},
    {kMultiplePass, kAllInks, kAll},
    {kBleedReduction, 0, kAll, kCw},
};
// No row here has a mask for the checked box, since this model has no box 1075. The eco controls
// simply follow the colour-and-white ink.
constexpr VisibilityGroup kQvr5Visibility[] = {
    {kColourInk, kBlack | kColour | kCw, kAll}, {kColourBalances, kColour | kCw, kAll}, {kWhiteInk, kWhite | kCw, kAll},
    {kEcoAndColourAndWhite, kCw, kAll},         {kMultiplePass, kAllInks, kAll},
};

// The platen list (untranslated) and its position by byPlatenSize 0..6.
constexpr dialog::PlatenEntry kPlatens[] = {
    {u"24x24", 5, true}, {u"18x22", 6, true}, {u"16x18", 1, true},
    {u"14x16", 2, true}, {u"10x12", 3, true}, {u"7x8", 4, true},
};
// The inverse of kPlatens, and it must change with it: size 5 gives position 0, which is "24x24",
// and size 1 gives position 2, "16x18". Size 0 has no entry in the list and falls on position 3,
// "14x16", as size 2 does.
constexpr uint8_t kPlatenPositions[] = {3, 2, 3, 4, 5, 0, 1};
// The resolution radio (offset from 1014: HQ, 1200, 900, 600) by byResolution 0..4.
constexpr uint8_t kResolutionOffsets[] = {3, 1, 2, 3, 0};

// The pairs follow no fixed offset (1002 goes with 1202, but 1179 with 1242), so a new control
// needs its own entry. std::to_array keeps the length in the type, which lets Join size the
// combined array at compile time.
constexpr auto kTexts = std::to_array<dialog::ControlText>({
    {1002, 1202}, {1003, 1203}, {1004, 1204}, {1179, 1242}, {1007, 1207}, {1090, 1270}, {1091, 1271}, {1092, 1272},
    {1073, 1259}, {1009, 1208}, {1070, 1244}, {1071, 1245}, {1072, 1246}, {1013, 1212}, {1014, 1213}, {1015, 1255},
    {1016, 1257}, {1017, 1258}, {1095, 1217}, {1019, 1219}, {1097, 1223}, {1087, 1216}, {1088, 1218}, {1041, 1220},
    {1049, 1221}, {1051, 1222}, {1139, 1250}, {1056, 1251}, {1053, 1252}, {1138, 1232}, {1054, 1224}, {1057, 1226},
    {1102, 1227}, {1104, 1228}, {1105, 1229}, {1124, 1231}, {1121, 1230}, {1093, 1247}, {1094, 1248}, {1145, 1233},
    {1148, 1234}, {1151, 1235}, {1165, 1236}, {1168, 1237}, {1171, 1238}, {1174, 1239}, {1177, 1240}, {1178, 1241},
});
// 1081 and 1084 are the captions of the orange and green sliders bound in kExtraTracks.
constexpr auto kExtraTexts = std::to_array<dialog::ControlText>({
    {1075, 1262},
    {1076, 1263},
    {1077, 1264},
    {1078, 1265},
    {1079, 1266},
    {1080, 1267},
    {1081, 1268},
    {1084, 1269},
});
// Joined at namespace scope because the dialog tables hold spans: the array they point into has to
// outlive them.
constexpr auto kQvr5SpTexts = Join(kTexts, kExtraTexts);

// The highlight's value box is written by the highlight-limit step.
constexpr auto kTracks = Join(std::to_array<dialog::TrackBinding>({
                                  {1039, 1096, "byInkVolume", 1, 10},
                                  {1101, 1098, "byDoublePrint", 0, 3},
                                  {1038, 1089, "byHighlight", 1, 13},
                                  {1047, 1048, "byMask", 1, 5},
                              }),
                              dialog::kFamilyTracks);
// The limits equal those Check applies to the orange and green balances, so a slider cannot
// produce a value that the rules refuse. Change both together.
constexpr auto kExtraTracks = std::to_array<dialog::TrackBinding>({
    {1082, 1083, "iOrangeBalance", -5, 5},
    {1085, 1086, "iGreenBalance", -5, 5},
});
constexpr auto kQvr5SpTracks = Join(kTracks, kExtraTracks);

// Fields are bound by name, so a string here has to match the name of the record's field exactly.
constexpr auto kChecks = std::to_array<dialog::CheckBinding>({
    {1139, "bDivide"},
    {1138, "bPause"},
    {1054, "bMaterialBlack"},
    {1057, "bMultiple"},
    {1102, "bTransColor"},
    {1177, "bUniDirection"},
});
// Check accepts 0 or 1 for byExtraColors, which is what a check box can give. Normalize clears
// bBleedReduce again whenever the extra colours are off.
constexpr auto kExtraChecks = std::to_array<dialog::CheckBinding>({{1075, "byExtraColors"}, {1080, "bBleedReduce"}});
constexpr auto kQvr5SpChecks = Join(kChecks, kExtraChecks);

// byResolution from the checked radio 1014..1017: 4, 1, 2, 3.
constexpr auto kRadios = std::to_array<dialog::RadioBinding>({
    {1091, "byPrintMethod", 0},
    {1092, "byPrintMethod", 2},
    {1071, "bEcoMode", 0},
    {1072, "bEcoMode", 1},
    {1014, "byResolution", 4},
    {1015, "byResolution", 1},
    {1016, "byResolution", 2},
    {1017, "byResolution", 3},
});
// Values 0 and 1 are the whole range Check allows for byColorMode.
constexpr auto kExtraRadios = std::to_array<dialog::RadioBinding>({{1078, "byColorMode", 0}, {1079, "byColorMode", 1}});
constexpr auto kQvr5SpRadios = Join(kRadios, kExtraRadios);

// List positions 0..3 <-> byInk 2, 1, 0, 3.
constexpr dialog::InkEntry kInks[] = {{1209, 2}, {1210, 1}, {1211, 0}, {1249, 3}};

// The defaults pass the option rules together: ink 2 is colour and white, platen 2 is 14x16, and
// highlight 5 lies below the maximum of 9 that resolution 1 has without bDivide. When changing
// one, check it against the limits that depend on the others.
constexpr auto kDefaults = std::to_array<dialog::FieldValue>({
    {"uiCopies", 1},
    {"byPlatenSize", 2},
    {"byInk", 2},
    {"byResolution", 1},
    {"byHighlight", 5},
    {"byMask", 3},
    {"byInkVolume", 10},
    {"byDoublePrint", 1},
    {"byDivideSpan", 20},
    {"byPauseSpan", 20},
    {"colorTrans", 0xFFFFFF},
    {"byTolerance", 30},
    {"byMinWhite", 1},
    {"byChoke", 2},
    {"bySaturation", 5},
    {"byBrightness", 5},
    {"byContrast", 5},
});
// A fresh QVR5SP dialog starts with the extra colours on, so the controls that depend on the box
// are in play from the start.
constexpr auto kExtraDefaults = std::to_array<dialog::FieldValue>({{"byExtraColors", 1}});
constexpr auto kQvr5SpDefaults = Join(kDefaults, kExtraDefaults);

// Clicks and the refresh they cause; the colour-mode radios, the bleeding
// reduction and the two platen lists cause none.
constexpr auto kCommands = std::to_array<dialog::CommandTrigger>({
    {1014, 1013},
    {1015, 1013},
    {1016, 1013},
    {1017, 1013},
    {1054, 1054},
    {1057, 1057},
    {1102, 1102},
    {1138, 1138},
    {1139, 1139},
    {1177, 1177},
    {1091, 1090},
    {1092, 1090},
    {1069, 1069},
    {1093, 1121},
    {1094, 1121},
});
// Box 1075 needs a refresh because it decides which controls show. The eco radios cause one on
// this model alone, where eco mode and bleeding reduction exclude each other.
constexpr auto kExtraCommands = std::to_array<dialog::CommandTrigger>({{1075, 1075}, {1071, 1070}, {1072, 1070}});
constexpr auto kQvr5SpCommands = Join(kCommands, kExtraCommands);

// Takes the parts in which the models differ and fills in the rest. It stores the spans without
// copying, so arguments must have static storage; being constexpr, it can serve the constinit
// tables below.
constexpr dialog::OptionsDialogTables Tables(std::span<const VisibilityGroup> visibility,
                                             std::span<const dialog::ControlText> texts,
                                             std::span<const dialog::TrackBinding> tracks,
                                             std::span<const dialog::CheckBinding> checks,
                                             std::span<const dialog::RadioBinding> radios,
                                             std::span<const dialog::FieldValue> defaults,
                                             std::span<const dialog::CommandTrigger> commands, bool extraInks) {
  // Designated initialisers must follow the declaration order of OptionsDialogTables, so a new
  // member goes in at its declared place.
  return {
      .visibility = visibility,
      .platens = kPlatens,
      .texts = texts,
      .tracks = tracks,
      .checks = checks,
      .radios = radios,
      .inks = kInks,
      .refresh = dialog::RefreshRules::kByResolution,
      .defaults = defaults,
      .customColours = dtg::kCustomColours,
      .methodRuleReachesCaller = false,
      .hiddenMethodRule = false,
      .copiesMessage = 1243,
      .whitenessFormat = 1254,
      .commands = commands,
      .platenPositions = kPlatenPositions,
      .resolutionOffsets = kResolutionOffsets,
      .extraInks = extraInks,
  };
}

}  // namespace

// constinit makes the compiler reject any run-time initialisation, so other static objects can use
// the table whatever the start-up order. The true has to go with the joined tables, which hold the
// extra controls.
constinit const dialog::OptionsDialogTables kQvr5SpDialog =
    Tables(kQvr5SpVisibility, kQvr5SpTexts, kQvr5SpTracks, kQvr5SpChecks, kQvr5SpRadios, kQvr5SpDefaults,
           kQvr5SpCommands, true);
constinit const dialog::OptionsDialogTables kQvr5Dialog =
    Tables(kQvr5Visibility, kTexts, kTracks, kChecks, kRadios, kDefaults, kCommands, false);

}  // namespace qv::modelapi::dtg5
