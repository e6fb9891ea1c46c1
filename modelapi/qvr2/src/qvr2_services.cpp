// QVR2's service and log models over the shared cores.
#include "qvr2/qvr2_services.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "bidi/error.h"
#include "printerlib/printer_type.h"
#include "printerlib/status_packet.h"
#include "qvr2bidi/qvr2_bidi.h"
#include "qvrmax/qvrmax_services.h"

namespace qv::modelapi::qvr2 {
namespace {

namespace q2 = qv::bidi::Qvr2;
using service::StatusCsvField;

// A name the fixed buffer cannot hold fails the open.
bool Fits(const char* name, qvbidi_error_tag* error) {
  // A null name passes here and goes on to the open call. The + 1 counts the terminating zero, so
  // the longest name accepted is kPrinterNameBuffer - 1 bytes.
  if (name == nullptr || std::strlen(name) + 1 <= kPrinterNameBuffer) return true;
  // The error is optional: with a null pointer the caller learns of the refusal from the null
  // printer alone.
  if (error) *error = {qv::bidi::kErrorInvalidArgument, "printer_name"};
  return false;
}

// The length test comes first, so a name that is too long never reaches the guarded open; the
// result is then null with Fits' error.
qvbidi_printer_tag* OpenByName(const char* name, qvbidi_error_tag* error) {
  return Fits(name, error) ? q2::GuardedOpenPrinter(name, error) : nullptr;
}

qvbidi_printer_tag* OpenByAddress(const char* address, qvbidi_error_tag* error) {
  return Fits(address, error) ? q2::GuardedOpenNetworkPrinter(address, error) : nullptr;
}

// The entries are matched by position, so their order must follow BidiLibrary's fields. The two
// opens go through the length check above, while the others are the library's own functions.
const service::BidiLibrary kLibrary{
    OpenByName,          OpenByAddress,         q2::ClosePrinter, q2::GuardedFetchIdentifiers,
    q2::GuardedFetchLog, q2::GuardedStartPrint, q2::FreeText,     q2::FreeBytes,
};

// The rows of a QVRmax table before `stop` (every row when it has none),
// ended by the null row.
std::vector<StatusCsvField> RowsBefore(const StatusCsvField* table, std::string_view stop) {
  std::vector<StatusCsvField> rows;
  // The label is compared by its text, not its pointer, and the stop row itself is left out. A
  // stop label that the table lacks cuts nothing: the loop then runs to the null label.
  for (const StatusCsvField* f = table; f->label && f->label != stop; ++f) rows.push_back(*f);
  // The models receive only data(), without a count, so this row is the one mark of the table's
  // end.
  rows.push_back(StatusCsvField{nullptr, 0, service::StatusCsvFormat::kDecimal, 0, 0});
  return rows;
}

}  // namespace

const service::BidiLibrary& Library() { return kLibrary; }

// Built on the first call and shared by later ones; ServiceModel() stores its address, so it has
// to outlive the call.
const log::LogModel& LogModel() {
  static const log::LogModel model{244,
                                   qvrmax::kLogModel.maintenance,
                                   log::kStandardCleanings,
                                   log::kStandardHeadGroups,
                                   log::kMachineHistory,
                                   log::LayerGroupRule::kEntryFromZeroInPayload,
                                   log::LogForm::kStandard,
                                   true};
  return model;
}

// The model keeps bare pointers into the three vectors, which is why they are static too and must
// not change once it is built. They stand before the model because its initializer reads them. The
// 704 is the 696-byte payload plus 8, and the header bytes are made from the same 696, so these
// figures have to change together.
const service::ServiceModel& ServiceModel() {
  static const std::vector<StatusCsvField> state = RowsBefore(qvrmax::kServiceModel.statusTable, "End Status");
  static const std::vector<StatusCsvField> settings = RowsBefore(qvrmax::kServiceModel.settingsTable, "Roll Attaching");
  static const std::vector<StatusCsvField> maintenance = RowsBefore(qvrmax::kServiceModel.informationTable, {});
  // The status answer's length field is the 696-byte payload (QVRmax sends
  // its whole answer's length).
  static const service::ServiceModel model{
      prn::kModelQVR2,
      state.data(),
      settings.data(),
      maintenance.data(),
      nullptr,
      696,
      {prn::status_commands::kRealtimeEx.request,
       {704, prn::StatusPacketHeaderBytes(prn::status_commands::kRealtimeEx.answer, 696)},
       0,
       {},
       0,
       436,
       6,
       true},
      &LogModel(),
      q2::GuardedFetchRealtimeStatusRaw,
      nullptr,
      service::kQvr2ServiceModeSelector,
      service::kQvr2ServiceStartPayload,
      kPrinterNameBuffer,
      false,
      &kLibrary,
      0x00FF,
  };
  return model;
}

}  // namespace qv::modelapi::qvr2
