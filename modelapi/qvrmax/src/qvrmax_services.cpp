// QVRmax's log model (244 payload bytes, its maintenance codes, the machine
// and quality history) and the three status CSV tables over its 700-byte
// status block.
#include "qvrmax/qvrmax_services.h"

#include <algorithm>
#include <array>

#include "bidi/qvbidi.h"
#include "platform/code_page.h"
#include "printerlib/printer_type.h"
#include "printerlib/status_packet.h"
#include "qvrmax/qvrmax_model.h"

namespace qv::modelapi::qvrmax {
namespace {

using F = service::StatusCsvFormat;
using service::StatusCsvField;

constexpr auto kState = service::StatusTable(
    std::array<StatusCsvField, 2>{{{"Printer Status", 4, F::kHex, 4, 1}, {"Platen Status", 428, F::kHex, 4, 1}}},
    service::kErrorListRows,
    std::array<StatusCsvField, 3>{{{"Current File", 432, F::kText, 128, 1},
                                   {"Current JobID", 560, F::kHex, 4, 1},
                                   {"End Status", 698, F::kHex, 1, 1}}});

constexpr auto kSettings = service::StatusTable(
    service::kPrinterSettingsRows, std::array<StatusCsvField, 1>{{{"Roll Attaching", 697, F::kDecimal, 1, 1}}});

constexpr StatusCsvField kMaintenance[] = {
    {"Total Print", 308, F::kDecimal, 4, 1},
    {"Firm Version (Main PCB)", 312, F::kVersion3, 4, 1},
    {"Firm Version (Maintenance PCB)", 316, F::kVersion3, 4, 1},
    {"Firm Version (LCD)", 320, F::kVersion3, 4, 1},
    {"Firm Version (Head)", 324, F::kVersion3, 4, 1},
    {"Firm Version (Message data)", 328, F::kVersion3, 4, 1},
    {"Firm Version (Font data)", 332, F::kVersion3, 4, 1},
    {"Firm Version (Test print data)", 336, F::kVersion3, 4, 1},
    {"Remaining Ink (K)", 340, F::kLevel, 2, 1},
    {"Remaining Ink (Y)", 342, F::kLevel, 2, 1},
    {"Remaining Ink (C)", 344, F::kLevel, 2, 1},
    {"Remaining Ink (M)", 346, F::kLevel, 2, 1},
    {"Remaining Ink (W12)", 348, F::kLevel, 2, 1},
    {"Remaining Ink (W34)", 350, F::kLevel, 2, 1},
    {"Auto Cleaning (Start Timing)", 352, F::kDecimal, 4, 1},
    {"Auto Cleaning (Last Date)", 356, F::kTime, 4, 1},
    {"White Ink Circulation", 360, F::kTime, 4, 1},
    {"White Ink Refilling", 364, F::kTime, 4, 1},
    {"Cap/Wiper Cleaning (Last Date)", 368, F::kTime, 4, 1},
    {"Cap/Wiper Cleaning (Start Timing)", 372, F::kDecimal, 4, 1},
    {"Nozzle Guards Cleaning (Last Date)", 376, F::kTime, 4, 1},
    {"Nozzle Guards Cleaning (Start Timing)", 380, F::kDecimal, 4, 1},
    {"Replace Wiper Cleaner for Color (Last Date)", 384, F::kTime, 4, 1},
    {"Replace Wiper Cleaner for Color (Start Timing)", 388, F::kDecimal, 4, 1},
    {"Replace Wiper Cleaner for White (Last Date)", 392, F::kTime, 4, 1},
    {"Replace Wiper Cleaner for White (Start Timing)", 396, F::kDecimal, 4, 1},
    {"Replace Flushing Foam for Color", 400, F::kDecimal, 4, 1},
    {"Replace Flushing Foam for White", 404, F::kDecimal, 4, 1},
    {"CR Speed Adjustment (Last Date)", 408, F::kTime, 4, 1},
    {"V-rating's settings (Last Date)", 412, F::kTime, 4, 1},
    {"Firing Adjustment (Last Date)", 416, F::kTime, 4, 1},
    {"Platen-rolling adjustment (Last Date)", 420, F::kTime, 4, 1},
    {"White/Color Alignment (Last Date)", 424, F::kTime, 4, 1},
    {nullptr, 0, F::kDecimal, 0, 0},
};

// QVRmax's maintenance codes: QVR800's 55 lines, eight of them under other
// codes (the V-rating keeps its values one word later, the belt and head
// correction does not).
constexpr log::MaintenanceChange kRenumbered[] = {
    {0x0035, 0x0030, 0},  // print and menu enable
    {0x1030, 0x1020, 0},  // firmware update (PC)
    {0x3030, 0x3020, 0},  // RTC date
    {0x6030, 0x6020, 0},  // firing adjusted
    {0x6330, 0x6320, 0},  // white/colour aligned
    {0x6530, 0x6520, 0},  // IP address (PC)
    {0x6630, 0x6620, 1},  // V-rating assigned
    {0x9130, 0x9020, 0},  // belt and head corrected
};

const std::vector<log::MaintenanceCode> kMaintenanceCodes = log::StandardMaintenanceWith(kRenumbered);

uint32_t PrinterType(const char16_t* printer) {
  return printer ? QVR_GetPrinterType(platform::Utf16ToUtf8(printer)) : 0;
}

}  // namespace

const log::LogModel kLogModel{244,
                              kMaintenanceCodes,
                              log::kStandardCleanings,
                              log::kStandardHeadGroups,
                              log::kMachineQualityHistory,
                              log::LayerGroupRule::kReadBytesInPayload};

// The status answer's length field is 708, the whole answer, as the printer
// sends it (not the 700-byte payload).
const service::ServiceModel kServiceModel{
    prn::kModelQVRmax,
    kState.data(),
    kSettings.data(),
    kMaintenance,
    nullptr,
    700,
    {prn::status_commands::kRealtimeEx.request,
     {708, prn::StatusPacketHeaderBytes(prn::status_commands::kRealtimeEx.answer, 708)},
     0,
     {},
     0,
     436},
    &kLogModel,
    qvbidi_fetch_realtime_status_ex_raw,
    PrinterType,
    service::kQvrMaxServiceModeSelector,
    service::kQvrMaxServiceStartPayload,
    260,
};

}  // namespace qv::modelapi::qvrmax
