// A printer's binary log and its three CSV lists (print history, status,
// maintenance). The log is a sequence of 4-byte words; an entry begins at a
// word "EdGe" with a 12-byte head (printer time big-endian, payload length,
// flags whose bits 0-2 are the entry type, a code read little-endian), then
// the payload in whole words. Printer times count seconds from 2000-01-01.
//
// What differs between the models is data (LogModel): the payload area, the
// maintenance codes with their lines, the cleaning table, the head groups,
// the print-history columns and the log form (the entries that open a job
// detail, count purges and end a print).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/checked_file.h"

namespace qv::modelapi::log {

inline constexpr uint32_t kMarker = 0x65476445;      // "EdGe" read little-endian
inline constexpr int64_t kPrinterEpoch = 946684800;  // 2000-01-01 in seconds from 1970
inline constexpr int64_t kOpenEnd = 32535244799;     // an end bound of 0
inline constexpr size_t kMaxPayloadArea = 512;

// Codes of the entries (the little-endian value of head bytes 8-11).
inline constexpr uint32_t kPrintStart = 0x0091, kPrintCleaning = 0x0092, kPrintEnd = 0x0191, kPrintStop = 0x0291;
inline constexpr uint32_t kPowerOn = 0x0100, kPowerOff = 0x0200, kIdleInit = 0x1400;
inline constexpr uint32_t kJobSettings = 0x1190, kJobName = 0x0890, kLayerSettings = 0x1290, kPrintMethod = 0x1490;
// The extra-ink form's own codes (LogForm::kExtraInk): a job detail with the
// fields from byte 158 on 24 bytes later, and a print end with ten counters
// and the sub-ink code, or a stop.
inline constexpr uint32_t kJobSettingsWide = 0x1690, kPrintEndCounted = 0x0391, kPrintStopCounted = 0x0491;

struct LogEntry {
  uint32_t time = 0;   // printer time
  uint8_t length = 0;  // announced payload bytes
  uint8_t flags = 0;
  uint32_t code = 0;
  std::array<uint8_t, kMaxPayloadArea> payload{};  // the area; bytes past the length read 0

  uint8_t type() const { return flags & 7; }
  uint32_t Word(size_t k) const;  // payload bytes 4k..4k+3, big-endian
  uint8_t Byte(size_t at) const { return at < payload.size() ? payload[at] : 0; }
};

struct PrintJobInfo {
  uint32_t key1 = 0, key2 = 0;
  std::string name, platen;
  uint8_t selectInk = 0;
  uint32_t created = 0;  // seconds from 1970
  uint8_t saturation = 0, contrast = 0, volume = 0, uniDirection = 0, blackInk = 0, mask = 0, highlight = 0;
  uint8_t transFlag = 0;
  std::array<uint8_t, 3> transColour{};
  uint8_t choke = 0, brightness = 0, minWhite = 0;
  bool ecoMode = false, nonBleed = false;  // ink flags bits 1 and 2
  std::array<uint32_t, 4> colourDots{}, whiteDots{};
  uint32_t measuredColour = 0, measuredWhite = 0;  // hundredths
  uint16_t resolution = 0;
  uint8_t multipass = 0, pause = 0, doublePrint = 0;
  uint8_t cutSheet = 0, roll = 0, whiteEnhanceNonBleed = 0, whiteEnhance = 0;
  uint8_t machine = 0, quality = 0;     // job settings byte 178, print method byte 21
  uint8_t colourMode = 0;               // print method byte 19
  std::array<uint32_t, 2> extraDots{};  // the wide detail's words at 156 and 160
  uint32_t further = 0;                 // and at 220
};

struct PrintHistoryRecord {
  uint32_t key1 = 0, key2 = 0;
  uint32_t start = 0, end = 0;
  std::array<int32_t, 4> purges{};  // K, MCY, W1, W234; the extra-ink form: Color, White, ORGR
  int32_t temperature = 0, humidity = 0;
  std::array<uint32_t, 10> counters{};  // the extra-ink form's print-end counters
  uint32_t subInk = 0;
};

struct LogEventRecord {
  uint32_t time = 0;
  uint32_t code = 0;  // or the entry type 0..3 for errors and warnings
  uint32_t value1 = 0, value2 = 0;
  std::string text;
};

// How a maintenance code becomes its line.
enum class MaintenanceLine : uint8_t {
  kFixed,        // the format takes the clock only
  kValue1,       // "%d" of V1
  kValues,       // two values (the format says how)
  kEnable,       // 0x0035: by V1
  kCleaning,     // the cleaning table by V1, the head group of V2
  kClock,        // the time text of V1
  kFlushVolume,  // "less", "normal", "more"
  kAddress,      // "%d.%d.%d.%d" of V1
  kFiring,       // the head and its resolution, reset or the step
  kText,         // the entry's text
  kAlignment,    // V1's two signed bytes, or Reset
  kVRating,      // the head and V2
};

struct MaintenanceCode {
  uint32_t code;
  MaintenanceLine line;
  const char* format;
  uint8_t firstWord = 0;  // payload word of value 1 (value 2 is the next)
};

struct CleaningLine {
  uint32_t value;
  const char* format;  // clock, head group
};

// One print-history column: its header text and its field.
struct HistoryContext {
  const PrintHistoryRecord& record;
  const PrintJobInfo& job;
};
struct HistoryColumn {
  const char* header;
  std::string (*text)(const HistoryContext&);
};

// When the n-th 16-byte layer group of a layer-settings entry (n = payload
// word 1, counted from 1, the group at byte 16n) is used; never for n = 0.
enum class LayerGroupRule : uint8_t {
  kStartsInPayloadWithinArea,  // 16n < payload length and 16n + 16 <= area
  kReadBytesInPayload,         // 16n + 7 <= min(payload length, area): the bytes read lie inside
  // The entry at 16n with n from 0 (QVR2): used when 16n + 7 <= min(payload
  // length, area), so n = 0 counts and n = 15 never fits a 244-byte area.
  kEntryFromZeroInPayload,
};

// The entries of a print and what they count.
enum class LogForm : uint8_t {
  // 4496 opens a detail (its ink values only in a payload of 196 bytes or
  // more); purges 1..7 count K, MCY, W1, W234; 401 ends a print, 657 stops it.
  kStandard,
  // Besides: 5776 opens a detail too, with the fields from byte 158 on 24
  // bytes later, two more dot counts and a further value; either reads its
  // ink values whatever the length. Purges 1 count Color, White and ORGR, 2
  // Color, 3 White, 20 ORGR. 401 ends a print with eight counters, 913 with
  // ten and the sub-ink code; 1169 stops it. 913 and 1169 are status kinds.
  kExtraInk,
};

// Contract. Plain data: one constant object of static storage per model
// (its log model), built before any export runs and never changed, shared by
// every reader at once. Read only by CPrinterLog, which the log-picking
// export (PickLog, services.h) makes for one call on the export's thread;
// the reader keeps a reference, never a copy, so the object outlives it. The
// tables end where their spans end. The entries change what the parse files
// and how the CSV files are written, never the export's result codes.
struct LogModel {
  size_t payloadArea;  // bytes of payload kept (the rest of a longer payload is read past)
  std::span<const MaintenanceCode> maintenance;
  std::span<const CleaningLine> cleanings;
  std::span<const char* const> headGroups;  // value 1.. (null: none); others "unknown"
  std::span<const HistoryColumn> history;
  LayerGroupRule layerGroup = LayerGroupRule::kStartsInPayloadWithinArea;
  LogForm form = LogForm::kStandard;
  // The job-name entry files the job and closes it (QVR2); otherwise the
  // next print start does.
  bool jobFiledByName = false;
};

// Time text of a printer time: local "%d/%m/%Y %H:%M:%S" of the time plus
// 2000-01-01 as an unsigned 32-bit sum.
std::string PrinterTimeText(uint32_t printerTime);
// The same of seconds from 1970 ("-" when there is no local time).
std::string UnixTimeText(int64_t seconds);
// A text in CSV quotes: embedded quotes doubled.
std::string Quoted(const std::string& text);
// A text of the log as one CSV field: quoted as above when it holds a quote,
// a comma or a line end, else as it stands.
std::string CsvField(const std::string& text);

class CPrinterLog {
 public:
  explicit CPrinterLog(const LogModel& model) : model_(model) {}
  ~CPrinterLog() { Release(); }
  CPrinterLog(const CPrinterLog&) = delete;
  CPrinterLog& operator=(const CPrinterLog&) = delete;

  bool OpenInput(const std::u16string& path);
  // True when at least one entry was read.
  bool Parse();
  void CloseInput();
  void Release();

  // Each creates the file anew in text mode (CR LF) through the file door's
  // output; false when it cannot, or when it names the log that was read.
  bool WritePrintHistoryCsv(const std::u16string& path, int64_t from, int64_t to) const;
  bool WriteStatusCsv(const std::u16string& path, int64_t from, int64_t to) const;
  bool WriteMaintenanceCsv(const std::u16string& path, int64_t from, int64_t to) const;

  // The handlers, in the order the parse offers an entry to them.
  void OnJobEntry(const LogEntry& e);
  void OnPrintHistoryEntry(const LogEntry& e);
  void OnStatusEntry(const LogEntry& e);
  void OnMaintenanceEntry(const LogEntry& e);

  const std::vector<PrintJobInfo>& jobs() const { return jobs_; }
  const std::vector<PrintHistoryRecord>& history() const { return history_; }
  const std::vector<LogEventRecord>& status() const { return status_; }
  const std::vector<LogEventRecord>& maintenance() const { return maintenance_; }
  // The first filed job of a key pair; null when none.
  const PrintJobInfo* FindJob(uint32_t key1, uint32_t key2) const;

  std::string StatusLine(const LogEventRecord& e) const;  // empty: no line
  std::string MaintenanceLineText(const LogEventRecord& e) const;
  std::string HistoryLine(const PrintHistoryRecord& r) const;  // empty: no line

 private:
  bool ReadEntry(LogEntry* e);
  void FileJob();

  const LogModel& model_;
  std::FILE* in_ = nullptr;
  platform::FileIdentity input_;  // the log read, which no CSV may replace
  std::vector<PrintJobInfo> jobs_;
  std::unordered_map<uint64_t, size_t> jobIndex_;  // key pair -> first filed
  bool building_ = false;
  PrintJobInfo job_;
  bool recording_ = false;
  PrintHistoryRecord record_;
  std::vector<PrintHistoryRecord> history_;
  std::vector<LogEventRecord> status_;
  std::vector<LogEventRecord> maintenance_;
  std::unordered_map<uint32_t, const MaintenanceCode*> maintenanceIndex_;
};

// The print-history columns of QVR800 and of the models that keep them.
extern const std::span<const HistoryColumn> kStandardHistory;
// The 33 columns of the models whose history names the machine and the roll
// quality instead of the eco mode and the white enhancement (QVRmax).
extern const std::span<const HistoryColumn> kMachineQualityHistory;
// The 35 columns of the models with the orange and green inks (QVR5SP): purges
// Color, White, ORGR, the sub-ink, colour mode, eco and non-bleed columns.
extern const std::span<const HistoryColumn> kOrgrHistory;
// The 31 of their sister without them (QVR5): no ORGR purge, sub-ink, colour
// mode or non-bleed column.
extern const std::span<const HistoryColumn> kNoOrgrHistory;
// The 31 columns of the machine history without print method and quality (QVR2).
extern const std::span<const HistoryColumn> kMachineHistory;
// The 55 maintenance codes, the cleaning table and head groups of QVR800.
extern const std::span<const MaintenanceCode> kStandardMaintenance;
// A model's maintenance codes told from QVR800's: each change names a
// standard code and gives the entry's code and first word (and its format,
// when not null); the added entries follow.
struct MaintenanceChange {
  uint32_t standard, code;
  uint8_t firstWord;
  const char* format = nullptr;
};
std::vector<MaintenanceCode> StandardMaintenanceWith(std::span<const MaintenanceChange> changes,
                                                     std::span<const MaintenanceCode> added = {});
extern const std::span<const CleaningLine> kStandardCleanings;
extern const std::span<const char* const> kStandardHeadGroups;

}  // namespace qv::modelapi::log
