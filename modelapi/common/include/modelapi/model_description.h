// What one model interface is made of. The model interfaces of the family
// (QVR800 first, the sister models later) share one frame, one options
// reader, one print job and one send road; each model supplies only this
// description: its names and keys, its image-processing library and how its
// open call takes the records, its options record with its checks, builders
// and estimates, its canvas rule and how its close reports failures.
#pragma once

#include "modelapi/text.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap_info_header.h"
#include "printerlib/printer_type.h"
#include "printerlib/transport.h"

namespace qv::modelapi {

struct RecordOpsModel;

// The image library's output function (its WriteDataCallback).
using WriteDataFunction = int32_t (*)(const uint8_t* data, uint32_t length, void* user, int32_t padFlag,
                                      int32_t streamId, int32_t finish);

// One member of the options record and its JSON key.
enum class OptionKind : uint8_t {
  kText,      // ANSI text, zero-terminated in its field; JSON string
  kPath,      // ANSI path (platform/paths.h), zero-terminated in its field; JSON string
  kUnsigned,  // 1 or 4 bytes; JSON unsigned number
  kSigned,    // 4 bytes; JSON signed number
  kFlag,      // 4 bytes; JSON true or false
  kIntFlag,   // 4-byte flag written as a signed number
};

struct OptionField {
  const char* key;  // exact, case-sensitive JSON key = field name
  uint16_t offset;
  uint16_t size;  // bytes of the field
  OptionKind kind;
  int64_t defaultValue;  // numbers; text fields default to empty
};

// The canvas of a job: band width and page height in lines (600 per inch).
struct Canvas {
  int32_t width = 0;
  int32_t height = 0;
};

// What the print job reads by name from an options record.
struct JobFacts {
  std::string fileName;  // ANSI, empty for none
  std::string jobName;   // ANSI
  bool white = false;    // the job prints white ink
  uint8_t transLayer = 0;
  uint8_t platenSize = 0;
  int32_t transWriterResolution = 1;  // the resolution argument of the transfer writer's open
};

// A row of the one-call bitmap printing's canvas table: the platen in
// inches (single precision); the canvas is each times 600, cut to an integer.
struct PlatenInches {
  float width;
  float height;
};

// The two records of the library's open call, as byte images of the model's layout.
struct OpenRecords {
  std::vector<uint8_t> area;
  std::vector<uint8_t> param;
};

// How the close reports failed steps.
enum class CloseResultRule : uint8_t {
  kLastFailing,   // the last failing step's code; the send-session close's r as r - 1502
  kFirstShifted,  // the first failing step's code shifted into the close block
};

// The library's open with the model's records: calls fn (the looked-up
// export, never null) and answers its job handle. Called by ModelModule for
// the job open, on its thread. The records belong to the job and live for
// the call only: the thunk copies them into the library's own record types
// (a shorter image is zero-filled) and keeps nothing. The library's handle
// and *rc go back unchanged; a null or all-bits-set handle, or a negative
// *rc, fails the open with that code.
using OpenParamThunk = void* (*)(void* fn, const OpenRecords& records, int32_t width, void* user,
                                 WriteDataFunction output, int32_t* rc);

// The thunk of a library whose open takes the two records by value: Area and
// Param are its C header's record types (a byte array each), OpenFn the type
// of its open.
template <typename Area, typename Param, typename OpenFn>
void* OpenWithRecords(void* fn, const OpenRecords& records, int32_t width, void* user, WriteDataFunction output,
                      int32_t* rc) {
  Area area{};
  Param param{};
  std::memcpy(area.bytes, records.area.data(), std::min(records.area.size(), sizeof area));
  std::memcpy(param.bytes, records.param.data(), std::min(records.param.size(), sizeof param));
  return reinterpret_cast<OpenFn>(fn)(area, param, width, user, output, rc);
}

// The band header handed to the library: the layout of a bitmap information
// header, of which the library reads the width and the line count.
using BandHeader = platform::BitmapInfoHeader;

// The image library's calls whose argument types its own C header declares
// (band headers, and the JSON open): each calls the looked-up export fn
// through the type of that header, so one declaration serves caller and
// library. The functions of one form in every library (version, close, end
// page, transfer-writer open and close) are called through the family's
// common declarations (modelapi/abi/imgprcs_common.h). Called by ModelModule
// from the job's band calls and open, on the caller's thread; fn is never
// null; a negative result is the library's code, passed on as it stands.
struct ImageLibraryCalls {
  // TVImgProcess and TVImgProcess_RGBA.
  int32_t (*band)(void* fn, void* job, const uint8_t* lines, const BandHeader& header, int32_t top);
  // TVImgProcess_RGBA_SP; null: the library has none.
  int32_t (*bandSp)(void* fn, void* job, const uint8_t* lines, const uint8_t* extra, const BandHeader& header,
                    int32_t top);
  int32_t (*transBand)(void* fn, void* writer, const uint8_t* lines, const BandHeader& header, int32_t top);
  // OpenTVImgProcessJson; null: the library has none.
  void* (*openJson)(void* fn, const char* utf8, int32_t width, void* user, WriteDataFunction output, int32_t* rc);
};

// The sister models' libraries (modelapi/abi).
extern const ImageLibraryCalls kSisterLibraryCalls;

// Contract. A model's description is one constant object of static storage
// (its kDescription, constinit), made before any export runs and never
// changed; any number of threads read it at once. Its readers are the common
// frame: ModelModule (module.cpp: the image library at attach, its calls,
// language and texts), the print job (print_job.cpp), the one-call bitmap
// and PNG printing (bitmap_job.cpp), the JSON options reader (options.cpp),
// the options dialog (options_dialog_*.cpp), the send road (send.cpp), and
// the model's own exports, which call checkOptions and estimate directly.
// The model interfaces start no thread of their own: every hook runs on the
// thread of the C export that needs it, inside that export's GuardedCall, so
// an exception out of a hook becomes that export's failure value.
//
// The hooks are plain functions of their arguments. `record` points to
// optionsSize bytes owned by the caller (the export's by-value copy or the
// record it read from JSON, or the dialog's working copy), valid for the call
// only. Hooks may
// read the model's settings (its tools key: SetupMode and the like) but keep
// no state between calls, write nothing but their out-parameters, show
// nothing, and never call back into the frame. They must accept any bytes:
// checkOptions is what refuses a record, and some hooks run before it or
// without it (the dialog estimates its record as controls change; one-call
// bitmap printing asks bitmapCanvas or jobFacts first).
//
// Per hook below: "Codes" are the results it may give the frame (a hook
// without codes reports nothing; an exception out of it becomes the export's
// failure value), "Blocks" whether it may wait (no hook waits on the printer,
// a lock or a person; reading the model's settings and files is all), and
// "Optional" whether it may be null and what the frame does then. A hook
// without "Optional" is required: every model sets it.
struct ModelDescription {
  const char* caption;                      // message-box caption, "QVR800"
  const char* toolsKey;                     // HKLM key of the model's settings
  uint32_t modelBit;                        // in the printer type word
  uint32_t enumMask;                        // type mask of the printer enumeration
  std::span<const prn::ModelEntry> models;  // driver names of the printer type word
  std::span<const LanguagePair> languages;  // other values select 1033
  const char* resourceModule;               // module name of its string tables

  // The image-processing library: file name in the spool driver directory
  // (".dll" names are read as ".so"), the version its GetInfoVersion must answer.
  const char* imageLibrary;
  int32_t imageLibraryVersion;
  OpenParamThunk openParam;
  bool hasJsonOpen;  // the library has OpenTVImgProcessJson

  // Options record.
  size_t optionsSize;
  std::span<const OptionField> optionFields;
  // Defaults of the JSON reader when the object names a print method
  // (printMethod = its value, non-zero); may be null. Called by
  // ParseOptionsJson after the field defaults and before the object's keys
  // are stored, so the keys still win.
  // Codes: none. Optional: null (or no jsonMethodKey) leaves the field
  // defaults alone.
  void (*jsonMethodDefaults)(uint8_t* record, int64_t printMethod);
  const char* jsonMethodKey;
  // 0 or the option-check code (negative; the model's table). The first step
  // that reads the record: of the check and estimate exports, and of every
  // job open once the job's out-pointer and the loaded image library are
  // checked (kOpenNoMemory and kOpenLibraryMissing come before it); a
  // negative result is returned to the caller as it stands and nothing is
  // opened. One-call bitmap printing asks bitmapCanvas and jobFacts before it.
  // Codes: 0 or the model's option-check block (code::option). Blocks: reads
  // the model's settings and, for a transfer layer from a file, that file's
  // head. Required.
  int32_t (*checkOptions)(const uint8_t* record);
  // Estimates of a record (after the option dependencies): the exports pass
  // a checked one (CheckAndEstimate, model_exports.h, which leaves out an
  // out-pointer the caller passed null), the dialog its current working copy.
  // Both out-pointers are valid and are always written.
  // Codes: none. Optional: null for a model without estimates (QVR2: no
  // calculation export, and its dialog tables have no estimate boxes).
  void (*estimate)(const uint8_t* record, int32_t* printTime, int32_t* whiteness);
  // The names and flags the job reads (output file, document name, white,
  // transfer layer, platen); the job takes copies.
  // Codes: none. Required.
  JobFacts (*jobFacts)(const uint8_t* record);
  // Option dependencies and builders for a job: the area record always, the
  // parameter record when withParam; fileOutput is the printer's file-output
  // bit; ownVersion the interface's own packed file version. Called by the
  // job open after checkOptions passed and the send session opened; out
  // arrives empty and is owned by the job, which hands it to openParam.
  // withParam is false for a JSON open (the library reads the JSON itself).
  // Codes: none (a record it cannot build is one checkOptions refuses).
  // Required.
  void (*buildRecords)(const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion, OpenRecords* out);
  // The canvas of a job from its options and its built area record, right
  // after buildRecords; the job refuses bands of another width.
  // Codes: none. Required.
  Canvas (*canvas)(const uint8_t* record, const OpenRecords& records);

  CloseResultRule closeRule;

  // One-call bitmap printing: the canvas table indexed by byPlatenSize.
  std::span<const PlatenInches> bitmapCanvases = {};
  // The print-data file operations (record_ops.h).
  const RecordOpsModel* recordOps = nullptr;

  // The print-to-file ports of the model's printer classification.
  std::span<const char* const> filePorts = prn::kFileOutputPorts;
  // "SetupLangID" counts whatever its registry type when it is 4 bytes long
  // (else only a REG_DWORD counts).
  bool languageAnyType = false;

  // The job's send session. Set: the output file of the options is the
  // spooler document's output file on the printer library's road, and a name
  // that neither opens as a printer nor resolves fails the open (the session's
  // prn::code::kSendNoPrinter less code::kOpenSessionShift).
  // Clear: the output file is written directly, and such a name runs a job
  // whose data are dropped.
  bool sessionThroughSpooler = false;
  // The file-output argument of buildRecords from the opened session (null:
  // the printer classification by models and filePorts). Called once by the
  // job open; the session belongs to the job and is only read.
  // Codes: none. Optional, as said.
  bool (*sessionFileOutput)(const prn::SendSession& session, const std::string& printerUtf8) = nullptr;
  // The canvas of one-call bitmap printing from the whole record: 0, or the
  // option code that refuses it before any bitmap work (null: bitmapCanvases
  // by byPlatenSize, code::option::kJobPlaten outside it).
  // Codes: 0 or an option-check code, returned as it stands. Optional, as said.
  int32_t (*bitmapCanvas)(const uint8_t* record, Canvas* out) = nullptr;
  // The PNG road's white replacement also takes 8-bit grey images (else 24
  // bits only, and grey with the replace-white flag fails with code::kPngReplaceWhite).
  bool replaceWhiteGrey = true;
  // How the library's band and JSON calls are made.
  const ImageLibraryCalls* libraryCalls = &kSisterLibraryCalls;
};

}  // namespace qv::modelapi
