// QVR800's log model (240 payload bytes) and the four status CSV tables over
// its 704-byte extended realtime status block.
#include "qvr800/qvr800_services.h"

#include "bidi/qvbidi.h"
#include "printerlib/c_layer.h"
#include "printerlib/printer_type.h"
#include "printerlib/status_packet.h"

namespace qv::modelapi::qvr800 {
namespace {

using F = service::StatusCsvFormat;
using service::StatusCsvField;

// Rows give name, offset, format, size and count. The fields here adjoin: 436 + 4 = 440 for the
// file name, and 440 + 128 = 568 for the job ID. The error rows are placed between the two arrays.
constexpr auto kStatus = service::StatusTable(
    std::array<StatusCsvField, 2>{{{"Printer Status", 4, F::kHex, 4, 1}, {"Platen Status", 436, F::kHex, 4, 1}}},
    service::kErrorListRows,
    std::array<StatusCsvField, 2>{{{"Current File", 440, F::kText, 128, 1}, {"Current JobID", 568, F::kHex, 4, 1}}});

constexpr auto kSettings = service::StatusTable(service::kPrinterSettingsRows);

// Offsets are into the 704-byte block. Levels take 2 bytes and the other values 4, so the six
// levels from 348 end at 360, where the next row starts. The offsets are not continuous
// throughout: 400 to 407 and 412 to 419 have no row. The table is handed on as a bare pointer, so
// the row with the null name must stay last to mark the end.
constexpr StatusCsvField kInformation[] = {
    {"Total Print", 308, F::kDecimal, 4, 1},
    {"Firm Version (Main PCB)", 312, F::kVersion3, 4, 1},
    {"Firm Version (Common FPGA (Maintenance, Ink))", 316, F::kVersion2, 4, 1},
    {"Firm Version (LCD)", 320, F::kVersion3, 4, 1},
    {"Firm Version (Head)", 324, F::kVersion3, 4, 1},
    {"Firm Version (Message data)", 328, F::kVersion3, 4, 1},
    {"Firm Version (Font data)", 332, F::kVersion3, 4, 1},
    {"Firm Version (Test print data)", 336, F::kVersion3, 4, 1},
    {"Firm Version (Carriage)", 340, F::kVersion3, 4, 1},
    {"Firm Version (Platen)", 344, F::kVersion3, 4, 1},
    {"Remaining Ink (K)", 348, F::kLevel, 2, 1},
    {"Remaining Ink (Y)", 350, F::kLevel, 2, 1},
    {"Remaining Ink (C)", 352, F::kLevel, 2, 1},
    {"Remaining Ink (M)", 354, F::kLevel, 2, 1},
    {"Remaining Ink (W)", 356, F::kLevel, 2, 1},
    {"Cleaning Solution", 358, F::kLevel, 2, 1},
    {"Auto Cleaning (Start Timing)", 360, F::kDecimal, 4, 1},
    {"Auto Cleaning (Last Date)", 364, F::kTime, 4, 1},
    {"White Ink Circulation", 368, F::kTime, 4, 1},
    {"White Ink Refilling", 372, F::kTime, 4, 1},
    {"Cap/Wiper Cleaning (Last Date)", 376, F::kTime, 4, 1},
    {"Cap/Wiper Cleaning (Start Timing)", 380, F::kDecimal, 4, 1},
    {"Nozzle Guards Cleaning (Last Date)", 384, F::kTime, 4, 1},
    {"Nozzle Guards Cleaning (Start Timing)", 388, F::kDecimal, 4, 1},
    {"Replace Maintenance Unit (Last Date)", 392, F::kTime, 4, 1},
    {"Replace Maintenance Unit (Start Timing)", 396, F::kDecimal, 4, 1},
    {"Replace Mist Fun Filter (Total prints)", 408, F::kDecimal, 4, 1},
    {"V-rating's settings (Last Date)", 420, F::kTime, 4, 1},
    {"Firing Adjustment (Last Date)", 424, F::kTime, 4, 1},
    {"Platen-rolling adjustment (Last Date)", 428, F::kTime, 4, 1},
    {"White/Color Alignment (Last Date)", 432, F::kTime, 4, 1},
    {nullptr, 0, F::kDecimal, 0, 0},
};

// These offsets start again at 0 because they refer to the ink-version answer, not to the realtime
// block. The inks keep the K, Y, C, M, W order of the levels above, and a null name again ends the
// table.
constexpr StatusCsvField kInk[] = {
    {"ICStickVerK", 0, F::kDecimal, 1, 1}, {"ICStickVerY", 1, F::kDecimal, 1, 1}, {"ICStickVerC", 2, F::kDecimal, 1, 1},
    {"ICStickVerM", 3, F::kDecimal, 1, 1}, {"ICStickVerW", 4, F::kDecimal, 1, 1}, {nullptr, 0, F::kDecimal, 0, 0},
};

}  // namespace

const log::LogModel kLogModel{240, log::kStandardMaintenance, log::kStandardCleanings, log::kStandardHeadGroups,
                              log::kStandardHistory};

// The initializers are positional. Each answer length is the payload plus 8 bytes of header: 704 +
// 8 = 712 and 14 + 8 = 22. A change of the block size therefore has to be made in the size member,
// the answer length and the header bytes together.
const service::ServiceModel kServiceModel{
    prn::kModelQVR800,
    kStatus.data(),
    kSettings.data(),
    kInformation,
    kInk,
    704,
    {prn::status_commands::kRealtimeQvr800Ex.request,
     {712, prn::StatusPacketHeaderBytes(prn::status_commands::kRealtimeQvr800Ex.answer, 704)},
     prn::status_commands::kInkVersions.request,
     {22, prn::StatusPacketHeaderBytes(prn::status_commands::kInkVersions.answer, 14)},
     4,
     444},
    &kLogModel,
    qvbidi_fetch_realtime_status_qvr800_ex_raw,
    prn::c_layer::GetPrinterType,
    service::kServiceModeSelector,
    service::kServiceStartPayload,
    0,
};

}  // namespace qv::modelapi::qvr800
