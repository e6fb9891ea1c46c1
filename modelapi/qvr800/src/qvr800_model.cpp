// The QVR800 description: names and keys, the image library and its open
// call, the language table, the options record and its rules.
#include "qvr800/qvr800_model.h"

#include <cstring>

#include <type_traits>

#include "QvRegisterQVR800ApiResources.h"
#include "job/imgprcs_api.h"
#include "modelapi/abi/imgprcs_common.h"
#include "modelapi/module.h"
#include "modelapi/option_fields.h"
#include "modelapi/record_ops.h"
#include "params/param_records.h"
#include "params/system_info.h"
#include "printerlib/printer_type.h"

namespace qv::modelapi::qvr800 {

namespace {

// The defaults of a fresh record: the family's, on the default platen (7)
// with one double print.
constexpr auto kFields = OptionFieldsOf<QVR800Options>({{"byPlatenSize", 7}, {"byDoublePrint", 1}});
// Pinning the count at 42 makes the build stop when a field is added to or dropped from the
// options record, so the field table cannot change size unnoticed.
static_assert(std::size(kFields) == 42);

// Views the caller's bytes in place, without a copy or a size check: the buffer must hold a whole
// QVR800Options and outlive the reference.
const QVR800Options& Record(const uint8_t* record) { return *reinterpret_cast<const QVR800Options*>(record); }

// Writes the same two values whatever the second argument is, and leaves the rest of the record as
// it was.
void MethodDefaults(uint8_t* record, int64_t) {
  auto* o = reinterpret_cast<QVR800Options*>(record);
  o->byMinWhite = 0;
  o->byChoke = 3;
}

// Unlike Estimate and Build, this does not normalize first, so the rules are applied to the values
// as the caller set them.
int32_t Check(const uint8_t* record) { return img::CheckJobSettings(Widen(Record(record)), 0); }

void Estimate(const uint8_t* record, int32_t* printTime, int32_t* whiteness) {
  img::JobSettings s = Widen(Record(record));
  // Normalizing comes before both calculations so that they work from the same settings; it
  // changes only the local copy, not the caller's record.
  img::NormalizeJobSettings(s);
  *printTime = img::CalcPrintTime(s);
  *whiteness = img::CalcWhiteness(s);
}

// strnlen stops at the field's end, so a text that fills its field without a closing zero is still
// read within bounds: 8 bytes without a zero give 8 characters, "AB" and a zero give 2.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

JobFacts Facts(const uint8_t* record) {
  const QVR800Options& o = Record(record);
  JobFacts f;
  f.fileName = Text(o.szFileName, sizeof o.szFileName);
  f.jobName = Text(o.szJobName, sizeof o.szJobName);
  // Ink values 1 and 2 count as jobs with white; 0 and 3 do not. The value comes from the record
  // as given, not from normalized settings.
  f.white = o.byInk == 1 || o.byInk == 2;
  f.transLayer = o.byTransLayer;
  f.platenSize = o.byPlatenSize;
  return f;
}

// Copies the object's raw bytes, so T must be trivially copyable. The vector owns its copy, which
// lets Build pass temporaries and locals.
template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// Makes the records for opening a job: the print area each time, the processing parameters only on
// request. Both come from the same normalized settings.
void Build(const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion, OpenRecords* out) {
  img::JobSettings s = Widen(Record(record));
  img::NormalizeJobSettings(s);
  out->area = Bytes(img::MakePrintAreaParam(s));
  // Cleared before the early return, so an OpenRecords that is used again does not keep the
  // parameters of an earlier job.
  out->param.clear();
  if (!withParam) return;
  img::ImgProcessParam param = img::MakeImgProcessParam(s, fileOutput ? 1 : 0);
  // The builder leaves the version field to be filled by the caller.
  if (param.system.uiVersionWanted == img::kVersionFromFile) param.system.uiVersionWanted = ownVersion;
  out->param = Bytes(param);
}

// Reads the canvas from the area record that Build made, so Build has to run first: with an empty
// area the copy would read past the vector. The options record is not needed here.
Canvas CanvasOf(const uint8_t*, const OpenRecords& records) {
  img::PrintAreaParam area;
  std::memcpy(&area, records.area.data(), sizeof area);
  return Canvas{int32_t(area.platen.width), int32_t(area.platen.height)};
}

// The library's calls through the declarations of its own C header.
static_assert(sizeof(QvPrintAreaRecord) == sizeof(img::PrintAreaParam));
// Build makes the img type while the open call is instantiated with the header's type, so the two
// must agree. Only the sizes are compared; a reordering of fields would not be caught here.
static_assert(sizeof(QvImgProcessRecord) == sizeof(img::ImgProcessParam));
static_assert(sizeof(QvBandHeader) == sizeof(BandHeader));
// The calls of one form in every library are made through the family's
// common declarations, which must be this header's.
static_assert(std::is_same_v<decltype(&::GetInfoVersion), QvImgGetInfoVersionFn>);
static_assert(std::is_same_v<decltype(&::CloseTVImgProcessParam), QvImgCloseFn>);
static_assert(std::is_same_v<decltype(&::TVEndPage), QvImgEndPageFn>);
static_assert(std::is_same_v<decltype(&::OpenTVMakeTransFileParam), QvImgOpenTransFileFn>);
static_assert(std::is_same_v<decltype(&::CloseTVMakeTransFileParam), QvImgCloseTransFileFn>);
// OpenJson hands its output function on without a cast, which needs the two callback types to be
// the same.
static_assert(std::is_same_v<QvWriteDataCallback, WriteDataFunction>);

// Turns the module's band header into the library's own type by copying bytes. The copy is sound
// because the sizes are asserted equal above and the layout is asserted below.
QvBandHeader LibraryHeader(const BandHeader& h) {
  static_assert(platform::SameBitmapInfoLayout<QvBandHeader>());
  QvBandHeader header;
  std::memcpy(&header, &h, sizeof header);
  return header;
}

// fn is an untyped entry point and must have the signature of TVImgProcess; the cast cannot check
// that. The header copy lives on the stack until the call returns.
int32_t Band(void* fn, void* job, const uint8_t* lines, const BandHeader& h, int32_t top) {
  // The plain and the RGBA entry share one signature, so the single cast below serves either. If
  // they ever differ, the build stops here instead of calling through a wrong type.
  static_assert(std::is_same_v<decltype(&::TVImgProcess), decltype(&::TVImgProcess_RGBA)>);
  const QvBandHeader header = LibraryHeader(h);
  return reinterpret_cast<decltype(&::TVImgProcess)>(fn)(job, lines, &header, top, 0, 0);
}

// Same pattern as Band, but fn must be a TVMakeTransFile entry, which takes no trailing arguments
// after top.
int32_t TransBand(void* fn, void* writer, const uint8_t* lines, const BandHeader& h, int32_t top) {
  const QvBandHeader header = LibraryHeader(h);
  return reinterpret_cast<decltype(&::TVMakeTransFile)>(fn)(writer, lines, &header, top);
}

void* OpenJson(void* fn, const char* utf8, int32_t width, void* user, WriteDataFunction output, int32_t* rc) {
  return reinterpret_cast<decltype(&::OpenTVImgProcessJson)>(fn)(utf8, width, user, output, rc);
}

// The null bandSp means that this table offers no adapter for that call.
constinit const ImageLibraryCalls kLibraryCalls = {
    .band = Band,
    .bandSp = nullptr,
    .transBand = TransBand,
    .openJson = OpenJson,
};

}  // namespace

void RegisterStrings() { QvRegisterQVR800ApiResources(); }

// The job settings have one field more than the options, bBleedReduce, in the middle. The bytes
// before it are copied straight and those after it are shifted by its size. If the split were at
// 100 and the field took 4 bytes, option byte 100 would land at 104.
img::JobSettings Widen(const QVR800Options& options) {
  // Starting from initialized settings gives bBleedReduce a value, since neither copy below
  // touches it.
  img::JobSettings s = img::InitJobSettings();
  const auto* src = reinterpret_cast<const uint8_t*>(&options);
  auto* dst = reinterpret_cast<uint8_t*>(&s);
  constexpr size_t kSplit = offsetof(img::JobSettings, bBleedReduce);
  // Proves that bySaturation is the first option after the gap. A field added before it on one
  // side only would break the copy and is caught here.
  static_assert(kSplit == offsetof(QVR800Options, bySaturation));
  std::memcpy(dst, src, kSplit);
  std::memcpy(dst + kSplit + sizeof s.bBleedReduce, src + kSplit, sizeof options - kSplit);
  return s;
}

// The platen sizes of one-call bitmap printing (16.54 x 600 in single precision is 9924).
constexpr PlatenInches kBitmapCanvases[] = {
    {16.0f, 21.0f}, {16.0f, 18.0f}, {14.0f, 16.0f},  {10.0f, 12.0f}, {7.0f, 8.0f},
    {24.0f, 24.0f}, {18.0f, 22.0f}, {14.0f, 16.54f}, {16.0f, 21.0f},
};
// Outputs end with at least 2048 zero bytes up to a multiple of 10240; eight
// dot-count channels; at most 10 stacked layers (255 for ZRT stacking);
// reversed white layers take the pause of the last colour layer.
constinit const RecordOpsModel kRecordOps = {{2048, 10240}, 8, 10, 255, false};

// The table through which shared code reaches this model; its functions take the options as raw
// bytes of optionsSize. constinit has it filled at compile time, so it does not depend on the
// order in which static objects are initialized.
constinit const ModelDescription kDescription = {
    .caption = "QVR800",
    .toolsKey = "SOFTWARE\\Velmora\\QVR800 Tools",
    .modelBit = prn::kModelQVR800,
    .enumMask = 0xE0000400u,
    .models = prn::kFamilyModels,
    .languages = text::kUiLanguages,
    .resourceModule = "QVR800Api.dll",
    .imageLibrary = "QVR800ImgPrcs.dll",
    .imageLibraryVersion = 1,
    .openParam = &OpenWithRecords<QvPrintAreaRecord, QvImgProcessRecord, decltype(&::OpenTVImgProcessParam)>,
    .hasJsonOpen = true,
    .optionsSize = sizeof(QVR800Options),
    .optionFields = kFields,
    .jsonMethodDefaults = &MethodDefaults,
    .jsonMethodKey = "byPrintMethod",
    .checkOptions = &Check,
    .estimate = &Estimate,
    .jobFacts = &Facts,
    .buildRecords = &Build,
    .canvas = &CanvasOf,
    .closeRule = CloseResultRule::kLastFailing,
    .bitmapCanvases = kBitmapCanvases,
    .recordOps = &kRecordOps,
    .libraryCalls = &kLibraryCalls,
};

namespace {

using dialog::IdRange;
// Despite the name, colour with white is included; of the four inks named here only white alone is
// left out.
constexpr uint8_t kNoWhite = dialog::kInkColour | dialog::kInkBlack | dialog::kInkColourWhite;
constexpr uint8_t kWhites = dialog::kInkWhite | dialog::kInkColourWhite;
constexpr uint8_t kCw = dialog::kInkColourWhite;
constexpr uint8_t kAll = dialog::kAllMethods;

// Both ends of a range are included: {1027, 1036} covers ten controls, and a single control
// repeats its id.
constexpr IdRange kInkVolumeGroup[] = {{1095, 1095}, {1018, 1018}, {1038, 1038}, {1027, 1036}, {1096, 1096},
                                       {1097, 1097}, {1101, 1101}, {1056, 1059}, {1098, 1098}};
constexpr IdRange kHighlightGroup[] = {{1087, 1088}, {1037, 1037}, {1019, 1025}, {1089, 1089}, {1040, 1040},
                                       {1046, 1046}, {1041, 1045}, {1047, 1047}, {1048, 1051}};
constexpr IdRange kEcoGroup[] = {{1070, 1072}};
constexpr IdRange kQualityGroup[] = {{1077, 1080}};
// 1278 is left out of the ranges; kDialogTexts uses it as the second number of the pair for 1275.
constexpr IdRange kFastGroup[] = {{1182, 1182}, {1275, 1277}, {1279, 1282}};
constexpr IdRange kTwoLayerGroup[] = {{1139, 1139}, {1194, 1200}, {1054, 1054}, {1183, 1184}};
constexpr IdRange kPauseGroup[] = {{1138, 1138}, {1187, 1193}, {1052, 1052}, {1185, 1186}, {1053, 1053}};
constexpr IdRange kTransparentGroup[] = {{1102, 1113}};
// The minimum-whiteness range radios belong to their group.
constexpr IdRange kMinWhiteGroup[] = {{1093, 1094}, {1121, 1137}};
constexpr IdRange kBalanceTicksGroup[] = {{1154, 1164}, {1174, 1176}};
// Kept apart from 1174 to 1176 because the ink masks differ: with black ink those three still
// match, while this group does not.
constexpr IdRange kColourBalanceGroup[] = {{1165, 1173}};
constexpr IdRange kWhiteEnhanceGroup[] = {{1262, 1271}};

// Each row joins a group to an ink mask and a print-method mask. The eco and quality rows have no
// method in common, so the two groups do not match together.
constexpr dialog::VisibilityGroup kVisibility[] = {
    {kInkVolumeGroup, kNoWhite, kAll},
    {kHighlightGroup, kWhites, kAll},
    {kEcoGroup, kCw, dialog::kMethodDtg | dialog::kMethodDtfCut},
    {kQualityGroup, dialog::kAllInks, dialog::kMethodDtfRoll},
    {kFastGroup, kCw, kAll},
    {kTwoLayerGroup, kWhites, kAll},
    {kPauseGroup, kCw, kAll},
    {kTransparentGroup, kWhites, kAll},
    {kMinWhiteGroup, kCw, kAll},
    {kBalanceTicksGroup, kNoWhite, kAll},
    {kColourBalanceGroup, dialog::kInkColour | dialog::kInkColourWhite, kAll},
    {kWhiteEnhanceGroup, kCw, kAll},
};

// The number is the platen value, not the list position: it matches the index in kBitmapCanvases,
// so 7 is 14 x 16.54 and also the default of byPlatenSize. Values 5, 6 and 8 are not offered here.
constexpr dialog::PlatenEntry kPlatens[] = {
    {u"16x21", 0, true},  {u"16x18", 1, false}, {u"14x16.5", 7, true},
    {u"14x16", 2, false}, {u"10x12", 3, false}, {u"7x8", 4, false},
};

constexpr dialog::ControlText kDialogTexts[] = {
    {1179, 1241}, {1073, 1254}, {1074, 1255}, {1075, 1256}, {1076, 1257}, {1007, 1207}, {1009, 1208}, {1070, 1243},
    {1071, 1244}, {1072, 1245}, {1077, 1258}, {1078, 1259}, {1079, 1260}, {1080, 1261}, {1013, 1212}, {1014, 1273},
    {1015, 1213}, {1016, 1214}, {1018, 1218}, {1095, 1216}, {1097, 1222}, {1088, 1217}, {1087, 1215}, {1040, 1219},
    {1262, 1272}, {1275, 1278}, {1182, 1252}, {1139, 1249}, {1054, 1250}, {1138, 1231}, {1052, 1251}, {1053, 1223},
    {1055, 1225}, {1102, 1226}, {1104, 1227}, {1105, 1228}, {1093, 1246}, {1094, 1247}, {1121, 1229}, {1124, 1230},
    {1145, 1232}, {1148, 1233}, {1151, 1234}, {1165, 1235}, {1168, 1236}, {1171, 1237}, {1174, 1238}, {1177, 1239},
    {1178, 1240}, {1048, 1220}, {1050, 1221}, {1002, 1202}, {1003, 1203}, {1004, 1204},
};

// Fields are bound by name, so a renamed option has to be renamed here too. The last two numbers
// are the value range, and a 0 as second id means no companion control. The family's tracks follow
// the model's own.
constexpr auto kDialogTracks = dialog::Join(std::to_array<dialog::TrackBinding>({
                                                {1038, 1096, "byInkVolume", 1, 10},
                                                {1101, 1098, "byDoublePrint", 0, 3},
                                                {1037, 1089, "byHighlight", 1, 13},
                                                {1046, 1047, "byMask", 1, 5},
                                                {1263, 0, "byWhiteEnhance", 0, 24},
                                                {1276, 1277, "byWhiteEnhanceNonBleed", 0, 3},
                                            }),
                                            dialog::kFamilyTracks);

constexpr dialog::CheckBinding kDialogChecks[] = {
    {1182, "bFastMode"}, {1139, "bDivide"},     {1138, "bPause"},        {1053, "bMaterialBlack"},
    {1055, "bMultiple"}, {1102, "bTransColor"}, {1177, "bUniDirection"},
};

// Buttons with the same field name form one choice, each with the value it stands for. Button
// order is not value order: 1014, 1015 and 1016 stand for resolutions 5, 4 and 1.
constexpr dialog::RadioBinding kDialogRadios[] = {
    {1074, "byPrintMethod", 0}, {1075, "byPrintMethod", 1}, {1076, "byPrintMethod", 2}, {1071, "bEcoMode", 0},
    {1072, "bEcoMode", 1},      {1078, "byQuality", 0},     {1079, "byQuality", 1},     {1080, "byQuality", 2},
    {1014, "byResolution", 5},  {1015, "byResolution", 4},  {1016, "byResolution", 1},
};

// The second number is the ink value, so the list position must not be taken for it: the first
// entry is ink 2.
constexpr dialog::InkEntry kDialogInks[] = {{1209, 2}, {1210, 1}, {1211, 0}, {1248, 3}};

}  // namespace

// The initializers are positional and must keep the member order of OptionsDialogTables.
constinit const dialog::OptionsDialogTables kDialogTables = {kVisibility,   kPlatens,      kDialogTexts, kDialogTracks,
                                                             kDialogChecks, kDialogRadios, kDialogInks};

}  // namespace qv::modelapi::qvr800
