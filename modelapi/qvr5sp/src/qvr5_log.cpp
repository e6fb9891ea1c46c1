// The QVR-5 models' printer logs. Both read the same entries and write the
// same status and maintenance lists; their print histories differ.
#include "qvr5sp/qvr5_log.h"

#include <vector>

namespace qv::modelapi::dtg5 {
namespace {

using L = log::MaintenanceLine;

// QVR800's lines, three under other codes (print and menu enable, CR speed,
// belt and head correction, the last two taking their values from word 0),
// and the head replacements naming the whole head set.
constexpr log::MaintenanceChange kChanges[] = {
    {0x0035, 0x0030, 0},  // print and menu enable
    {0x6120, 0x6130, 0},  // CR speed adjusted
    {0x9130, 0x9030, 0},  // belt and head corrected
    {0x0112, 0x0112, 0, "%s,Head Replacement,Color All,Done\n"},
    {0x0412, 0x0412, 0, "%s,Head Replacement,White All,Done\n"},
    {0x1112, 0x1112, 0, "%s,Head Replacement,Color All,Cancel\n"},
    {0x1412, 0x1412, 0, "%s,Head Replacement,White All,Cancel\n"},
};

// The replacements of single heads and of the orange and green heads: kept,
// so their lines are written.
constexpr log::MaintenanceCode kHeadReplacements[] = {
    {0x0212, L::kFixed, "%s,Head Replacement,Color A,Done\n"},
    {0x0312, L::kFixed, "%s,Head Replacement,Color B,Done\n"},
    {0x0512, L::kFixed, "%s,Head Replacement,White A,Done\n"},
    {0x0612, L::kFixed, "%s,Head Replacement,White B,Done\n"},
    {0x0712, L::kFixed, "%s,Head Replacement,ORGR All,Done\n"},
    {0x0812, L::kFixed, "%s,Head Replacement,ORGR A,Done\n"},
    {0x0912, L::kFixed, "%s,Head Replacement,ORGR B,Done\n"},
    {0x1212, L::kFixed, "%s,Head Replacement,Color A,Cancel\n"},
    {0x1312, L::kFixed, "%s,Head Replacement,Color B,Cancel\n"},
    {0x1512, L::kFixed, "%s,Head Replacement,White A,Cancel\n"},
    {0x1612, L::kFixed, "%s,Head Replacement,White B,Cancel\n"},
    {0x1712, L::kFixed, "%s,Head Replacement,ORGR All,Cancel\n"},
    {0x1812, L::kFixed, "%s,Head Replacement,ORGR A,Cancel\n"},
    {0x1912, L::kFixed, "%s,Head Replacement,ORGR B,Cancel\n"},
};

const std::vector<log::MaintenanceCode> kMaintenance = log::StandardMaintenanceWith(kChanges, kHeadReplacements);

// Head groups 1..3, then the orange and green heads as 20 and 21.
constexpr const char* kHeadGroups[] = {
    "All Heads", "All Color", "All White", nullptr, nullptr, nullptr, nullptr,
    nullptr,     nullptr,     nullptr,     nullptr, nullptr, nullptr, nullptr,
    nullptr,     nullptr,     nullptr,     nullptr, nullptr, "ORGR",  "All Color+ORGR",
};
static_assert(std::size(kHeadGroups) == 21);

// The two models differ only in their print-history columns.
log::LogModel Qvr5Log(std::span<const log::HistoryColumn> history) {
  return {500,
          kMaintenance,
          log::kStandardCleanings,
          kHeadGroups,
          history,
          log::LayerGroupRule::kReadBytesInPayload,
          log::LogForm::kExtraInk};
}

}  // namespace

const log::LogModel kQvr5SpLog = Qvr5Log(log::kOrgrHistory);
const log::LogModel kQvr5Log = Qvr5Log(log::kNoOrgrHistory);

}  // namespace qv::modelapi::dtg5
