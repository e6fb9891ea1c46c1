// QVR5SP's status tables, and QVR5's as the same block without the orange
// and green inks: QVR5 lacks the four bytes of the two ink levels (352..355)
// and its Platen Status and the rows after it sit four bytes lower as well.
#include "qvr5sp/qvr5_services.h"

#include <array>

#include "bidi/qvbidi.h"
#include "printerlib/printer_type.h"
#include "printerlib/status_packet.h"
#include "qvr5sp/qvr5_log.h"

namespace qv::modelapi::dtg5 {
namespace {

using F = service::StatusCsvFormat;
using service::StatusCsvField;

constexpr size_t kBlock = 720;

constexpr auto kSpState = service::StatusTable(
    std::array<StatusCsvField, 2>{{{"Printer Status", 4, F::kHex, 4, 1}, {"Platen Status", 432, F::kHex, 4, 1}}},
    service::kErrorListRows,
    std::array<StatusCsvField, 5>{{{"Current File", 436, F::kText, 128, 1},
                                   {"Current JobID", 564, F::kHex, 4, 1},
                                   {"Circulation Start Time", 700, F::kDecimal, 4, 1},
                                   {"Cleaning End Time", 704, F::kDecimal, 4, 1},
                                   {"Print End Time", 708, F::kDecimal, 4, 1}}});

constexpr auto kSettings = service::StatusTable(service::kPrinterSettingsRows);

constexpr auto kSpMaintenance = service::StatusTable(std::array<StatusCsvField, 31>{{
    {"Total Print", 308, F::kDecimal, 4, 1},
    {"Firm Version (Main PCB)", 312, F::kVersion3, 4, 1},
    {"Firm Version (Actuator)", 316, F::kVersion3, 4, 1},
    {"Firm Version (LCD)", 320, F::kVersion3, 4, 1},
    {"Firm Version (Head)", 324, F::kVersion3, 4, 1},
    {"Firm Version (Message data)", 328, F::kVersion3, 4, 1},
    {"Firm Version (Font data)", 332, F::kVersion3, 4, 1},
    {"Firm Version (Test print data)", 336, F::kVersion3, 4, 1},
    {"Remaining Ink (K)", 340, F::kLevel, 2, 1},
    {"Remaining Ink (Y)", 342, F::kLevel, 2, 1},
    {"Remaining Ink (C)", 344, F::kLevel, 2, 1},
    {"Remaining Ink (M)", 346, F::kLevel, 2, 1},
    {"Remaining Ink (W)", 348, F::kLevel, 2, 1},
    {"Remaining Ink (CS)", 350, F::kLevel, 2, 1},
    {"Remaining Ink (GR)", 352, F::kLevel, 2, 1},
    {"Remaining Ink (OR)", 354, F::kLevel, 2, 1},
    {"Auto Cleaning (Start Timing)", 356, F::kDecimal, 4, 1},
    {"Auto Cleaning (Last Date)", 360, F::kTime, 4, 1},
    {"White Ink Circulation", 364, F::kTime, 4, 1},
    {"White Ink Refilling", 368, F::kTime, 4, 1},
    {"Cap/Wiper Cleaning (Last Date)", 372, F::kTime, 4, 1},
    {"Cap/Wiper Cleaning (Start Timing)", 376, F::kDecimal, 4, 1},
    {"Nozzle Guards Cleaning (Last Date)", 380, F::kTime, 4, 1},
    {"Nozzle Guards Cleaning (Start Timing)", 384, F::kDecimal, 4, 1},
    {"Replace Wiper Cleaner (Last Date)", 388, F::kTime, 4, 1},
    {"Replace Wiper Cleaner (Start Timing)", 392, F::kDecimal, 4, 1},
    {"Replace Flushing Foam", 404, F::kDecimal, 4, 1},
    {"V-rating's settings (Last Date)", 416, F::kTime, 4, 1},
    {"Firing Adjustment (Last Date)", 420, F::kTime, 4, 1},
    {"Platen-rolling adjustment (Last Date)", 424, F::kTime, 4, 1},
    {"White/Color Alignment (Last Date)", 428, F::kTime, 4, 1},
}});

// A table over a block without the bytes [at, at + bytes): rows inside them
// are dropped, rows after them move down. M counts the rows left with the
// ending row.
template <size_t M, size_t N>
constexpr std::array<StatusCsvField, M> Narrowed(const std::array<StatusCsvField, N>& table, int32_t at,
                                                 int32_t bytes) {
  std::array<StatusCsvField, M> out{};
  size_t n = 0;
  for (const StatusCsvField& f : table) {
    if (!f.label) break;
    if (f.offset >= at && f.offset < at + bytes) continue;
    StatusCsvField g = f;
    if (g.offset >= at + bytes) g.offset -= bytes;
    out[n++] = g;
  }
  if (n + 1 != M) throw "row count";  // not a constant expression: a compile error
  return out;
}

constexpr auto kState5 = Narrowed<14>(kSpState, 428, 4);
constexpr auto kMaintenance5 = Narrowed<30>(kSpMaintenance, 352, 4);

// The network answer is read as 728 bytes: QVR5SP's length field says 724
// (the block and four more bytes, left unread), QVR5's 720.
constexpr service::StatusPortModel Port(prn::StatusCommand command, uint32_t lengthField) {
  return {command.request, {728, prn::StatusPacketHeaderBytes(command.answer, lengthField)}, 0, {}, 0, 436};
}

}  // namespace

// The optional-equipment export does not exist for these models, so no
// printer type function is given.
const service::ServiceModel kQvr5SpServices{
    prn::kModelQVR5SP,
    kSpState.data(),
    kSettings.data(),
    kSpMaintenance.data(),
    nullptr,
    kBlock,
    Port(prn::status_commands::kRealtimeQvr5Sp, 724),
    &kQvr5SpLog,
    qvbidi_fetch_realtime_status_qvr5sp_raw,
    nullptr,
    service::kQvr5SpServiceModeSelector,
    service::kQvr5SpServiceStartPayload,
    0,
    true,
};

const service::ServiceModel kQvr5Services{
    prn::kModelQVR5,
    kState5.data(),
    kSettings.data(),
    kMaintenance5.data(),
    nullptr,
    kBlock,
    Port(prn::status_commands::kRealtimeQvr5, 720),
    &kQvr5Log,
    qvbidi_fetch_realtime_status_qvr5_raw,
    nullptr,
    service::kQvr5ServiceModeSelector,
    service::kQvr5ServiceStartPayload,
    0,
    true,
};

}  // namespace qv::modelapi::dtg5
