// The printer log: parse, the four handlers and the three CSV writers.
#include "modelapi/printer_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/checked_file.h"
#include "platform/local_time.h"
#include "print_format.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace qv::modelapi::log {
namespace {

// The log mixes byte orders: entry times and payload words are read high byte first, while the
// marker, the entry code and a job's creation time go through Le32. The bytes 00 00 01 91 give 401
// here and 0x91010000 there.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The arguments go on through C varargs, so each must be a plain number or pointer; a std::string
// has to be passed as c_str(). The format is no literal at this point, so the compiler cannot
// match it to the arguments: whoever edits a format must keep both in step.
template <class... A>
std::string Format(const char* format, A... args) {
  return PrintFormat(format, args...);
}

// Bytes up to the first zero, at most n.
std::string CText(const uint8_t* p, size_t n) {
  // A field that fills its whole width has no ending zero, so n is what bounds the scan.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// key1 takes the high half, so the order of the two keys counts: (1, 2) gives 0x100000002 and (2,
// 1) gives 0x200000001.
uint64_t KeyPair(uint32_t a, uint32_t b) { return uint64_t(a) << 32 | b; }

// Both ends belong to the range. The writers pass the entry's raw time, before the epoch is added
// for display, so from and to must be in the printer's own count of seconds.
bool InRange(int64_t t, int64_t from, int64_t to) { return from <= t && t <= to; }

// Writes one CSV file in text mode (every LF as CR LF): the header line,
// then the line of each record in range, in time order (stable: equal times
// keep log order); a record whose line is empty is left out. True only when
// every line reached the file; a file that did not take them all never takes
// the name.
template <class T, class Time, class Keep, class LineOf>
bool WriteCsv(const std::u16string& path, const platform::FileIdentity& input, const std::string& header,
              const std::vector<T>& all, Time time, Keep keep, LineOf lineOf) {
  // Written beside the name and renamed over it whole: a CSV that was there
  // keeps its lines until the new one has all of its own; the log it is made
  // from is never replaced by it.
  platform::CheckedFile file;
  platform::CheckedFile::Options options;
  options.replace = true;
  options.inputs = {input};
  if (!file.Open(platform::PathFromWide(path), options)) return false;
  // Only pointers are sorted, so the log's own order in the member vectors stays as it was and no
  // record is copied.
  std::vector<const T*> records;
  for (const T& r : all)
    if (keep(r)) records.push_back(&r);
  std::stable_sort(records.begin(), records.end(), [&](const T* a, const T* b) { return time(*a) < time(*b); });
  file.Write(platform::AddCrBeforeLf(header));
  for (const T* r : records) {
    const std::string line = lineOf(*r);
    if (!line.empty()) file.Write(platform::AddCrBeforeLf(line));
  }
  // The results of the single writes are not looked at; Close answers for all of them, and the
  // file is discarded when it reports a failure.
  if (file.Close()) return true;
  file.Discard();
  return false;
}

// Group numbers start at 1: with the standard names, 4 gives entry 3, "K". Zero, a number past the
// table and a null entry all give "unknown", so the caller can print the result without a check.
const char* HeadGroup(const LogModel& m, uint32_t v) {
  return v >= 1 && v <= m.headGroups.size() && m.headGroups[v - 1] ? m.headGroups[v - 1] : "unknown";
}

// The high byte comes first, which is the order of the bytes in the payload, as Word reads them
// high byte first.
std::string Address(uint32_t v) {
  return Format("%d.%d.%d.%d", v >> 24 & 0xFF, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
}

}  // namespace

// k counts words, not bytes: Word(15) is bytes 60 to 63. A word that does not fit whole into the
// payload array reads as 0, so the handlers can ask for any index without checking the entry's
// length.
uint32_t LogEntry::Word(size_t k) const { return 4 * k + 4 <= payload.size() ? Be32(payload.data() + 4 * k) : 0; }

// The sum wraps at 32 bits before it is widened, so the time passed on lies between 0 and
// 4294967295 and cannot turn negative.
std::string PrinterTimeText(uint32_t printerTime) {
  return UnixTimeText(int64_t(uint32_t(printerTime + uint32_t(kPrinterEpoch))));
}

// Takes Unix seconds, with no printer epoch added. A time that cannot be formatted becomes "-", so
// the CSV column is still filled.
std::string UnixTimeText(int64_t seconds) {
  return platform::FormatLocalTime(seconds, "%d/%m/%Y %H:%M:%S").value_or("-");
}

// Quotes are added only where a quote, a comma or a line break would otherwise split the field;
// Quoted adds them in every case. An empty text stays empty.
std::string CsvField(const std::string& text) {
  return text.find_first_of("\",\r\n") == std::string::npos ? text : Quoted(text);
}

// Inner quotes are doubled, as CSV readers expect: a"b becomes "a""b".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// Replaces the input of an earlier call but leaves the records parsed so far; dropping those is
// the work of Release.
bool CPrinterLog::OpenInput(const std::u16string& path) {
  CloseInput();
  input_ = {};
  if (path.empty()) return false;
  // A named pipe, a device or a folder is no log: refused before a read can wait.
  in_ = platform::OpenRegularFile(platform::PathFromWide(path));
  // Device and inode name the file itself, so WriteCsv can recognise the log under another
  // spelling of its path or through a link. CloseInput leaves the identity in place, so the check
  // still works when the CSV files are written after the log was closed.
  struct stat st {};
  if (in_ && ::fstat(::fileno(in_), &st) == 0) input_ = {st.st_dev, st.st_ino};
  return in_ != nullptr;
}

// The pointer is cleared after the close, so a second call does nothing.
void CPrinterLog::CloseInput() {
  if (in_) std::fclose(in_);
  in_ = nullptr;
}

// Parse clears no records itself, so without this call a second log's records are added to those
// of the first. jobs_ and jobIndex_ go together because the index holds positions in the vector,
// and the two flags are reset so that a half-read job or print is not continued by the next log.
void CPrinterLog::Release() {
  CloseInput();
  jobs_.clear();
  jobIndex_.clear();
  building_ = recording_ = false;
  history_.clear();
  status_.clear();
  maintenance_.clear();
}

// Reads what follows the marker: a 12-byte head with the time at 0, the length at 6, the flags at
// 7 and the code at 8, then the payload. False means the file ended inside the entry; e may then
// be partly filled and must not be used.
bool CPrinterLog::ReadEntry(LogEntry* e) {
  uint8_t head[12];
  if (std::fread(head, 1, sizeof head, in_) != sizeof head) return false;
  *e = LogEntry{};
  e->time = Be32(head);
  e->length = head[6];
  e->flags = head[7];
  e->code = Le32(head + 8);
  // The whole payload is read; only the model's area is kept, and bytes past
  // the announced length read as zero.
  const size_t words = (size_t(e->length) + 3) / 4;
  // The length is one byte, so at most 255, which rounds up to 64 words or 256 bytes: the buffer
  // holds the longest payload.
  uint8_t payload[256 + 4];
  // Payloads are taken in whole words so that the next read starts behind the padding. A length of
  // 5 reads 8 bytes, of which at most 5 are kept below.
  if (words && std::fread(payload, 4, words, in_) != words) return false;
  // Three limits apply: what the entry announces, what the model uses and what the array holds.
  // The rest of the array keeps the zeros of the fresh LogEntry.
  const size_t keep = std::min({size_t(e->length), model_.payloadArea, e->payload.size()});
  std::memcpy(e->payload.data(), payload, keep);
  return true;
}

// Walks the log in steps of four bytes and skips each word that is not the marker, so foreign data
// between entries is passed over. A cut last entry ends the loop but the entries before it stay.
// The result is true once one entry was read whole, even if no handler kept anything of it.
bool CPrinterLog::Parse() {
  if (!in_) return false;
  // Built at the first parse and kept, also across Release. It stores pointers into the model's
  // table, so that table must stay in place while this object is used. When a code occurs twice,
  // emplace keeps the first row.
  if (maintenanceIndex_.empty())
    for (const MaintenanceCode& m : model_.maintenance) maintenanceIndex_.emplace(m.code, &m);
  bool any = false;
  uint8_t word[4];
  LogEntry e;
  while (std::fread(word, 1, 4, in_) == 4) {
    if (Le32(word) != kMarker) continue;
    if (!ReadEntry(&e)) break;
    any = true;
    // Each entry is offered to all four handlers, since one code can matter to several: a print
    // start can file the pending job, open a history record and add a status event.
    OnJobEntry(e);
    OnPrintHistoryEntry(e);
    OnStatusEntry(e);
    OnMaintenanceEntry(e);
  }
  return any;
}

// Collects one job in job_ over several entries. The settings entry starts it, the name, layer and
// method entries fill it only while building_ is set, and FileJob stores it at the name or at the
// print start, as the model says. A new settings entry drops a job that was not filed yet.
void CPrinterLog::OnJobEntry(const LogEntry& e) {
  const auto b = [&](size_t at) { return e.Byte(at); };
  switch (e.code) {
    case kJobSettings:
    case kJobSettingsWide: {
      const bool extraInk = model_.form == LogForm::kExtraInk;
      if (e.code == kJobSettingsWide && !extraInk) return;
      // The wide detail holds the fields from byte 158 on 24 bytes later.
      const size_t s = e.code == kJobSettingsWide ? 24 : 0;
      // Starting from an empty job keeps values of an unfiled predecessor out of fields that this
      // job's entries may not set.
      job_ = PrintJobInfo{};
      building_ = true;
      PrintJobInfo& j = job_;
      j.key1 = e.Word(0);
      j.key2 = e.Word(1);
      j.platen = CText(e.payload.data() + 52, 8);
      // Byte 11 decides first: when it is 0 the result is 0, printed as "Color Only". Otherwise
      // byte 10 separates 2, "Color+White", from 1, "White Only".
      j.selectInk = b(11) == 0 ? 0 : (b(10) != 0 ? 2 : 1);
      // Stored low byte first, unlike the payload's words, and already in Unix seconds: the create
      // column prints it without the printer epoch. In the wide form it sits at byte 182.
      j.created = Le32(e.payload.data() + 158 + s);
      j.saturation = b(162 + s);
      j.contrast = b(163 + s);
      j.volume = b(164 + s);
      j.uniDirection = b(166 + s);
      j.blackInk = b(167 + s);
      j.mask = b(169 + s);
      j.highlight = b(171 + s);
      j.transFlag = b(172 + s);
      j.transColour = {b(173 + s), b(174 + s), b(175 + s)};
      j.choke = b(177 + s);
      j.brightness = b(184 + s);
      j.machine = b(178 + s);
      j.minWhite = b(185 + s);
      // Two flags share one byte: a value of 6 sets both ecoMode and nonBleed.
      j.ecoMode = (b(186 + s) & 0x02) != 0;
      j.nonBleed = (b(186 + s) & 0x04) != 0;
      // These words lie before byte 158, so their places are the same in the normal and the wide
      // form.
      for (size_t i = 0; i < 4; ++i) {
        j.colourDots[i] = e.Word(15 + i);  // bytes 60, 64, 68, 72
        j.whiteDots[i] = e.Word(27 + i);   // bytes 108 .. 120
      }
      if (s) {
        j.extraDots = {e.Word(39), e.Word(40)};  // bytes 156, 160
        j.further = e.Word(55);                  // byte 220
      }
      // Bytes past the payload read 0, so the extra-ink form reads them always.
      if (extraInk || e.length >= 196) {
        // In the normal form these are words 48 and 47, in the wide form 54 and 53. Word 48 ends
        // at byte 196, which is where the length limit above comes from.
        j.measuredColour = e.Word((192 + s) / 4);
        j.measuredWhite = e.Word((188 + s) / 4);
      }
      return;
    }
    case kJobName:
      if (!building_) return;
      job_.name = CText(e.payload.data() + 4, 32);
      // Filing ends the building state, so on such a model layer and method entries that come
      // after the name are ignored; they have to stand before it in the log.
      if (model_.jobFiledByName) FileJob();
      return;
    case kLayerSettings: {
      if (!building_) return;
      // Group i = word 1 - 1; a group outside the payload is ignored.
      const uint32_t w = e.Word(1);
      if (w == 0 && model_.layerGroup != LayerGroupRule::kEntryFromZeroInPayload) return;
      // The offset is computed in 64 bits because the word comes straight from the log: 0x10000000
      // times 16 would wrap to 0 in 32 bits and pass the limits below, while here it is refused.
      const uint64_t at = 16 * uint64_t(w);
      // The usual rule wants the 7 bytes read below inside both payload and area. The other wants
      // only the start inside the payload, but 16 bytes inside the area. With length 20 and group
      // word 1 the offset is 16: the first rule refuses it as 23 is over 20, the second takes it
      // if the area has 32 bytes, and bytes past the length read as zero.
      if (model_.layerGroup != LayerGroupRule::kStartsInPayloadWithinArea) {
        if (at + 7 > std::min<uint64_t>(e.length, model_.payloadArea)) return;
      } else if (at >= e.length || at + 16 > model_.payloadArea) {
        return;
      }
      const uint8_t* g = e.payload.data() + at;
      job_.resolution = uint16_t(g[0] << 8 | g[1]);
      job_.multipass = g[4];
      job_.pause = g[5];
      // Without a pause the level is 0. Otherwise byte 6 of the group is sorted into steps: up to
      // 25 gives 1, 26 to 45 gives 2, 46 to 70 gives 3 and more gives 4.
      job_.doublePrint = g[5] == 0 ? 0 : g[6] <= 25 ? 1 : g[6] <= 45 ? 2 : g[6] <= 70 ? 3 : 4;
      return;
    }
    case kPrintMethod:
      if (!building_) return;
      job_.cutSheet = b(18);
      job_.roll = b(20);
      job_.whiteEnhanceNonBleed = b(23);
      job_.whiteEnhance = b(24);
      job_.quality = b(21);
      job_.colourMode = b(19);
      return;
    case kPrintStart:
      if (building_ && !model_.jobFiledByName) FileJob();
      return;
    default: return;
  }
}

// The index entry is made first, while jobs_.size() is still the new job's position and job_ still
// holds its keys. Positions are stored instead of pointers because the vector may move its
// elements as it grows. A later job with the same keys is appended too, but FindJob keeps
// returning the first.
void CPrinterLog::FileJob() {
  jobIndex_.emplace(KeyPair(job_.key1, job_.key2), jobs_.size());  // the first filed stays
  jobs_.push_back(std::move(job_));
  building_ = false;
}

// Follows one print at a time in record_: a start opens it, cleanings add to its purge counts, and
// an end stores it. A stop, or another start before the end, drops it without a history row.
void CPrinterLog::OnPrintHistoryEntry(const LogEntry& e) {
  switch (e.code) {
    case kPrintStart:
      // Cleared before the keys are checked, so a start without keys also ends an open record.
      // Otherwise the cleanings and the end of that print would be booked on the one before it.
      recording_ = false;
      if (e.Word(0) != 0 && e.Word(1) != 0) {
        record_ = PrintHistoryRecord{};
        record_.key1 = e.Word(0);
        record_.key2 = e.Word(1);
        record_.start = e.time;
        recording_ = true;
      }
      return;
    case kPrintCleaning: {
      if (!recording_ || e.Word(0) != 4) return;
      auto& p = record_.purges;
      // On these models word 1 picks among three counters, and 1 raises all of them. The fourth
      // slot of purges stays 0.
      if (model_.form == LogForm::kExtraInk) {  // Color, White, ORGR
        switch (e.Word(1)) {
          case 1: ++p[0], ++p[1], ++p[2]; break;
          case 2: ++p[0]; break;
          case 3: ++p[1]; break;
          case 20: ++p[2]; break;
          default: break;
        }
        return;
      }
      // The numbers follow the standard head groups: 1 is all heads, 2 all colour, 3 all white,
      // and 4 to 7 are single groups. A 3 therefore raises p[2] and p[3], the counts for W1 and W2
      // to W4.
      switch (e.Word(1)) {  // K, MCY, W1, W234
        case 1:
          for (auto& c : p) ++c;
          break;
        case 2: ++p[0], ++p[1]; break;
        case 3: ++p[2], ++p[3]; break;
        case 4: ++p[0]; break;
        case 5: ++p[1]; break;
        case 6: ++p[2]; break;
        case 7: ++p[3]; break;
        default: break;
      }
      return;
    }
    case kPrintEnd:
    case kPrintEndCounted: {
      const bool extraInk = model_.form == LogForm::kExtraInk;
      // On a model without extra ink the counted end is not taken as an end, so the record stays
      // open for a plain one.
      if (!recording_ || (e.code == kPrintEndCounted && !extraInk)) return;
      record_.end = e.time;
      // The cast makes the raw word signed, so 0xFFFFFFFB is stored as -5.
      record_.temperature = int32_t(e.Word(2));
      record_.humidity = int32_t(e.Word(3));
      if (extraInk) {
        // 401: eight counters from byte 48; 913: ten from byte 56 and the
        // sub-ink code at 168. Counters lie 12 bytes apart.
        const bool counted = e.code == kPrintEndCounted;
        // Word 12 is byte 48 and word 14 is byte 56; a step of 3 words makes the 12 bytes. The
        // last of ten counters is word 41, directly before the sub-ink code in word 42.
        const size_t first = counted ? 14 : 12, n = counted ? 10 : 8;
        for (size_t i = 0; i < n; ++i) record_.counters[i] = e.Word(first + 3 * i);
        record_.subInk = counted ? e.Word(42) : 0;
      }
      // The record is stored as a copy and the flag cleared, so a second end entry without a new
      // start adds no second row.
      history_.push_back(record_);
      recording_ = false;
      return;
    }
    case kPrintStop: recording_ = false; return;
    case kPrintStopCounted:
      if (model_.form == LogForm::kExtraInk) recording_ = false;
      return;
    default: return;
  }
}

// Turns an entry into at most one status event. r.code holds either the entry's own code or, for
// errors and warnings, its type from 0 to 3; StatusLine tells them apart by that one number, so
// codes handled here must stay clear of 0 to 3.
void CPrinterLog::OnStatusEntry(const LogEntry& e) {
  LogEventRecord r;
  r.time = e.time;
  switch (e.code) {
    case kPrintStart:
      r.code = e.code;
      r.value1 = e.Word(0);
      r.value2 = e.Word(1);
      break;
    case kPowerOn:
    case kPowerOff:
    case kPrintEnd:
    case kPrintStop:
    case kIdleInit: r.code = e.code; break;
    case kPrintEndCounted:
    case kPrintStopCounted:
      if (model_.form == LogForm::kExtraInk) {
        r.code = e.code;
        break;
      }
      // Without extra ink the two counted codes have no meaning of their own here and are judged
      // by their type like any other code.
      [[fallthrough]];
    default:
      if (e.type() > 3) return;
      r.code = e.type();
      // The code was read low byte first: the file's bytes 12 34 56 78 arrive as 0x78563412 and
      // are turned back, so that %08X prints 12345678.
      r.value1 = __builtin_bswap32(e.code);  // printed as the big-endian number of the same bytes
      break;
  }
  status_.push_back(std::move(r));
}

// Keeps an entry only if its code is in the model's table. The row's firstWord says where the
// values start, so the line builder can use value1 and value2 without knowing the payload's
// layout.
void CPrinterLog::OnMaintenanceEntry(const LogEntry& e) {
  const auto it = maintenanceIndex_.find(e.code);
  if (it == maintenanceIndex_.end()) return;
  LogEventRecord r;
  r.time = e.time;
  r.code = e.code;
  const size_t first = it->second->firstWord;
  r.value1 = e.Word(first);
  r.value2 = e.Word(first + 1);
  // The text is taken from the start of the payload, whatever firstWord says, and only for rows
  // that print it.
  if (it->second->line == MaintenanceLine::kText)
    r.text = CText(e.payload.data(), std::min(model_.payloadArea, e.payload.size()));
  maintenance_.push_back(std::move(r));
}

// The result points into jobs_ and is valid only until another job is filed or Release is called.
// Null means that no job with these keys was filed.
const PrintJobInfo* CPrinterLog::FindJob(uint32_t key1, uint32_t key2) const {
  const auto it = jobIndex_.find(KeyPair(key1, key2));
  return it == jobIndex_.end() ? nullptr : &jobs_[it->second];
}

// Builds the line for one event; an empty string makes WriteCsv leave the event out.
std::string CPrinterLog::StatusLine(const LogEventRecord& e) const {
  const std::string clock = PrinterTimeText(e.time);
  // c points into clock, which therefore has to live as a named string until the line is built.
  const char* c = clock.c_str();
  switch (e.code) {
    case 0:
    case 1:
    case 2: return Format("%s,Error,%08X\n", c, e.value1);
    case 3: return Format("%s,Warning,%08X\n", c, e.value1);
    case kPrintStart: {
      // Zero keys or keys without a filed job give null, and the start is then listed as a test
      // print. FindJob needs the whole log parsed first, which holds because lines are built only
      // when the CSV is written.
      const PrintJobInfo* job = e.value1 && e.value2 ? FindJob(e.value1, e.value2) : nullptr;
      if (job) return Format("%s,Print,%s\n", c, Quoted(job->name).c_str());
      return Format("%s,Test Print,-\n", c);
    }
    case kPowerOn: return Format("%s,Power ON,-\n", c);
    case kPrintEnd: return Format("%s,Idle,End\n", c);
    case kPowerOff: return Format("%s,Power OFF,-\n", c);
    case kPrintStop: return Format("%s,Idle,Stop\n", c);
    case kPrintEndCounted: return Format("%s,Idle,End\n", c);
    case kPrintStopCounted: return Format("%s,Idle,Stop\n", c);
    case kIdleInit: return Format("%s,Idle,Init\n", c);
    default: return {};
  }
}

// The row's line kind decides which arguments go with its format, so kind and format must be
// changed together. Kinds whose table rows have a null format bring their own text here. An empty
// result leaves the event out of the CSV.
std::string CPrinterLog::MaintenanceLineText(const LogEventRecord& e) const {
  const auto it = maintenanceIndex_.find(e.code);
  if (it == maintenanceIndex_.end()) return {};
  const MaintenanceCode& m = *it->second;
  const std::string clock = PrinterTimeText(e.time);
  const char* c = clock.c_str();
  const int32_t v1 = int32_t(e.value1), v2 = int32_t(e.value2);
  switch (m.line) {
    case MaintenanceLine::kFixed: return Format(m.format, c);
    case MaintenanceLine::kValue1: return Format(m.format, c, v1);
    case MaintenanceLine::kValues: return Format(m.format, c, v1, v2);
    case MaintenanceLine::kEnable:
      switch (e.value1) {
        case 0x20000: return Format("%s,Print Enable,OFF,-\n", c);
        case 0x30000: return Format("%s,Print Enable,ON,-\n", c);
        case 0x40000: return Format("%s,Menu Enable,OFF,-\n", c);
        case 0x50000: return Format("%s,Menu Enable,ON,-\n", c);
        default: return {};
      }
    // value1 selects the wording and value2 the head group. A cleaning number the model does not
    // list gives no line.
    case MaintenanceLine::kCleaning:
      for (const CleaningLine& l : model_.cleanings)
        if (l.value == e.value1) return Format(l.format, c, HeadGroup(model_, e.value2));
      return {};
    // The temporary string lives until the end of the full expression, so its c_str() is still
    // valid while Format runs.
    case MaintenanceLine::kClock: return Format(m.format, c, PrinterTimeText(e.value1).c_str());
    case MaintenanceLine::kFlushVolume: {
      const char* v = e.value1 == 1 ? "less" : e.value1 == 2 ? "normal" : e.value1 == 3 ? "more" : "unknown";
      return Format(m.format, c, v);
    }
    case MaintenanceLine::kAddress: return Format(m.format, c, Address(e.value1).c_str());
    // The bytes of value1 are separate fields: 0x01010000 gives "White1200" and 0x00000100 gives
    // "Color600" with Reset. The adjustment is the top byte of value2 taken as signed, so
    // 0xFE000000 prints -2.
    case MaintenanceLine::kFiring: {
      const std::string head =
          std::string((e.value1 & 0xFF0000) ? "White" : "Color") + ((e.value1 & 0xFF000000) ? "1200" : "600");
      if (e.value1 & 0x100) return Format("%s,Firing adjusted,%s,Reset\n", c, head.c_str());
      return Format("%s,Firing adjusted,%s,%d\n", c, head.c_str(), int(int8_t(e.value2 >> 24)));
    }
    case MaintenanceLine::kText: return Format(m.format, c, CsvField(e.text).c_str());
    // Bit 24 suppresses the line and bit 16 marks a reset. Otherwise the two low bytes are signed
    // offsets: 0x0000FF02 prints -1 and 2.
    case MaintenanceLine::kAlignment:
      if (e.value1 & 0x1000000) return {};
      if (e.value1 & 0x10000) return Format("%s,White/Color Aligned,Reset,-\n", c);
      return Format("%s,White/Color Aligned,%d,%d\n", c, int(int8_t(e.value1 >> 8)), int(int8_t(e.value1)));
    case MaintenanceLine::kVRating: {
      const char* head = e.value1 == 1 ? "White" : e.value1 == 0 ? "Color" : "unknown";
      return Format(m.format, c, head, v2);
    }
  }
  return {};
}

// A print whose job was not filed has no settings to show and gives an empty line, which WriteCsv
// skips. The columns come from the same model table as the header row, so the two stay aligned.
std::string CPrinterLog::HistoryLine(const PrintHistoryRecord& r) const {
  if (r.key1 == 0 || r.key2 == 0) return {};
  const PrintJobInfo* job = FindJob(r.key1, r.key2);
  if (!job) return {};
  const HistoryContext ctx{r, *job};
  std::string line;
  for (size_t i = 0; i < model_.history.size(); ++i) {
    if (i) line += ',';
    line += model_.history[i].text(ctx);
  }
  return line + '\n';
}

bool CPrinterLog::WritePrintHistoryCsv(const std::u16string& path, int64_t from, int64_t to) const {
  std::string header = "#";
  for (size_t i = 0; i < model_.history.size(); ++i) {
    if (i) header += ',';
    header += model_.history[i].header;
  }
  // Rows are ordered by end time, and a print must lie wholly inside the range: one from 90 to 110
  // is left out when from is 100, although it ended later than that.
  return WriteCsv(
      path, input_, header + '\n', history_, [](const PrintHistoryRecord& r) { return r.end; },
      [&](const PrintHistoryRecord& r) { return int64_t(r.start) >= from && int64_t(r.end) <= to; },
      [&](const PrintHistoryRecord& r) { return HistoryLine(r); });
}

bool CPrinterLog::WriteStatusCsv(const std::u16string& path, int64_t from, int64_t to) const {
  return WriteCsv(
      path, input_, "#clock,status,parameter\n", status_, [](const LogEventRecord& r) { return r.time; },
      [&](const LogEventRecord& r) { return InRange(r.time, from, to); },
      [&](const LogEventRecord& r) { return StatusLine(r); });
}

bool CPrinterLog::WriteMaintenanceCsv(const std::u16string& path, int64_t from, int64_t to) const {
  return WriteCsv(
      path, input_, "#clock,status,parameter1,parameter2\n", maintenance_,
      [](const LogEventRecord& r) { return r.time; },
      [&](const LogEventRecord& r) { return InRange(r.time, from, to); },
      [&](const LogEventRecord& r) { return MaintenanceLineText(r); });
}

// ---- the tables -----------------------------------------------------------

namespace {

using L = MaintenanceLine;
// Codes are given as ReadEntry yields them, low byte first, so 0x0192 stands in the log as 92 01
// 00 00. The first %s of each format is the clock; the others must suit the line kind, as
// MaintenanceLineText passes them. A null format is right only for kinds that do not read it.
constexpr MaintenanceCode kMaintenance[] = {
    {0x0013, L::kFixed, "%s,Temperture,Fahr,-\n"},
    {0x0035, L::kEnable, nullptr},
    {0x0112, L::kFixed, "%s,Head Replacement,Color,Done\n"},
    {0x0113, L::kFixed, "%s,Temperture,Centi,-\n"},
    {0x0192, L::kCleaning, nullptr},
    {0x0412, L::kFixed, "%s,Head Replacement,White,Done\n"},
    {0x1030, L::kFixed, "%s,Firmware Update (PC),-,-\n"},
    {0x1112, L::kFixed, "%s,Head Replacement,Color,Cancel\n"},
    {0x1412, L::kFixed, "%s,Head Replacement,White,Cancel\n"},
    {0x2013, L::kFixed, "%s,Auto Job Delete,OFF,-\n"},
    {0x2113, L::kFixed, "%s,Auto Job Delete,ON,-\n"},
    {0x3013, L::kValue1, "%s,Speaker Volume,%d,-\n"},
    {0x3030, L::kClock, "%s,RTC Date,%s,-\n"},
    {0x3313, L::kFixed, "%s,Auto Screen Erase Time,Not,-\n"},
    {0x3413, L::kFixed, "%s,Auto Screen Erase Time,5,-\n"},
    {0x3513, L::kFixed, "%s,Auto Screen Erase Time,10,-\n"},
    {0x3613, L::kFixed, "%s,Auto Screen Erase Time,15,-\n"},
    {0x3713, L::kFixed, "%s,Auto Screen Erase Time,30,-\n"},
    {0x4013, L::kValue1, "%s,AutoCleaning Interval,%d,-\n"},
    {0x4113, L::kValue1, "%s,Flushing Interval,%d,-\n"},
    {0x4213, L::kFlushVolume, "%s,Flushing Volume,%s,-\n"},
    {0x4312, L::kValue1, "%s,Print Position X,%d,-\n"},
    {0x4412, L::kValue1, "%s,Print Position Y,%d,-\n"},
    {0x4413, L::kFixed, "%s,AutoCleaning Timing,Before,-\n"},
    {0x4513, L::kFixed, "%s,AutoCleaning Timing,After,-\n"},
    {0x5412, L::kValues, "%s,Maintenance Part,%08X,%08X\n"},
    {0x5513, L::kFixed, "%s,Menu TimeOut,1,-\n"},
    {0x5613, L::kFixed, "%s,Menu TimeOut,3,-\n"},
    {0x5713, L::kFixed, "%s,Menu TimeOut,5,-\n"},
    {0x6013, L::kFixed, "%s,Low Temperture Mode,ON,-\n"},
    {0x6014, L::kAddress, "%s,IP Address (Menu),%s,-\n"},
    {0x6030, L::kFiring, nullptr},
    {0x6113, L::kFixed, "%s,Low Temperture Mode,OFF,-\n"},
    {0x6120, L::kFixed, "%s,CR Speed adjusted,-,-\n"},
    {0x6212, L::kText, "%s,Firmware Update (USB),%s,-\n"},
    {0x6330, L::kAlignment, nullptr},
    {0x6530, L::kAddress, "%s,IP Address (PC),%s,-\n"},
    {0x6630, L::kVRating, "%s,V-rating assigned,%s,%d\n", 1},
    {0x7013, L::kFixed, "%s,Reciving Print,OFF,-\n"},
    {0x7113, L::kFixed, "%s,Reciving Print,ON,-\n"},
    {0x7114, L::kValue1, "%s,Back Light,%d,-\n"},
    {0x8014, L::kFixed, "%s,Setting info Restore,-,-\n"},
    {0x9012, L::kFixed, "%s,Print Direction,Auto,-\n"},
    {0x9013, L::kFixed, "%s,Install Ink (Filter),Black,-\n"},
    {0x9112, L::kFixed, "%s,Print Direction,BI-Dir,-\n"},
    {0x9113, L::kFixed, "%s,Install Ink (Filter),Yellow,-\n"},
    {0x9130, L::kValues, "%s,Belt&Head corrented,%d,%d\n", 1},
    {0x9212, L::kFixed, "%s,Print Direction,Forward,-\n"},
    {0x9213, L::kFixed, "%s,Install Ink (Filter),Cyan,-\n"},
    {0x9312, L::kFixed, "%s,Print Direction,Backward,-\n"},
    {0x9313, L::kFixed, "%s,Install Ink (Filter),Magenta,-\n"},
    {0x9413, L::kFixed, "%s,Install Ink (Filter),White1,-\n"},
    {0x9513, L::kFixed, "%s,Install Ink (Filter),White2,-\n"},
    {0x9613, L::kFixed, "%s,Install Ink (Filter),White3,-\n"},
    {0x9713, L::kFixed, "%s,Install Ink (Filter),White4,-\n"},
};
static_assert(std::size(kMaintenance) == 55);

// Each format takes the clock and then the head group's name. Numbers without a row, such as 16 to
// 18, give no maintenance line.
constexpr CleaningLine kCleanings[] = {
    {1, "%s,Normal Cleaning,%s,-\n"},
    {2, "%s,Powerful Cleaning,%s,-\n"},
    {3, "%s,Super Cleaning,%s,-\n"},
    {4, "%s,Auto Cleaning,%s,-\n"},
    {5, "%s,White Ink Refilling (Normal),%s,-\n"},
    {6, "%s,White Ink Refilling (Powerful),%s,-\n"},
    {7, "%s,Closure Cleaning (Normal),%s,-\n"},
    {8, "%s,Install Ink (Initial),%s,-\n"},
    {9, "%s,White Head Cleaning,%s,-\n"},
    {10, "%s,Install White Ink (Cleaning),%s,-\n"},
    {11, "%s,Tube Cleaning,%s,-\n"},
    {12, "%s,Exhaust Cleaning (Small),%s,-\n"},
    {13, "%s,Exhaust Cleaning (Normal),%s,-\n"},
    {14, "%s,White Ink Circulation,%s,-\n"},
    {15, "%s,Install Ink (Replacing Head),%s,-\n"},
    {19, "%s,Closure Cleaning (Cleaning Solution),%s,-\n"},
    {20, "%s,Install White Ink (Pause),%s,-\n"},
};

// The position is the logged number minus 1, so the order must not change; the purge counting in
// OnPrintHistoryEntry relies on the same numbers.
constexpr const char* kHeadGroups[] = {"All Heads", "All Color", "All White", "K", "MCY", "W1", "W2W3W4"};

std::string Dec(int64_t v) { return std::to_string(v); }
std::string OnOff(bool on) { return on ? "ON" : "OFF"; }

double InkColour(const PrintJobInfo& j) {
  if (j.measuredColour) return j.measuredColour / 100.0;
  uint32_t d = 0;
  for (uint32_t v : j.colourDots) d += v;
  if (d == 0) return 0;
  return j.resolution == 1200 ? d * 1.6e-8 + 0.06 : d * 3.8e-8 + 0.06;
}

// Works like InkColour but without regard to resolution: 95000000 dots give 1.9 / 0.95 + 0.2 =
// 2.2.
double InkWhite(const PrintJobInfo& j) {
  if (j.measuredWhite) return j.measuredWhite / 100.0;
  uint32_t e = 0;
  for (uint32_t v : j.whiteDots) e += v;
  if (e == 0) return 0;
  return e * 2e-8 / 0.95 + 0.2;
}

std::string Fixed(double v) { return Format("%f", v); }

std::string Clock(const HistoryContext& c) { return PrinterTimeText(c.record.end); }
std::string Name(const HistoryContext& c) { return Quoted(c.job.name); }
// Hours are not cut at a day: 3725 seconds give 01:02:05 and 90000 give 25:00:00. The type is a
// parameter so that the signed and the unsigned difference are each divided in their own
// arithmetic.
template <typename Seconds>
std::string Hms(Seconds s) {
  return Format("%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}
// Both times are widened before the subtraction, so an end before the start gives a negative
// value. Duration32 wraps instead: start 10 and end 5 give 00:00:-5 here and 1193046:28:11 there.
// The column tables choose between the two.
std::string Duration(const HistoryContext& c) { return Hms(int64_t(c.record.end) - int64_t(c.record.start)); }
// The same of the 32-bit unsigned difference.
std::string Duration32(const HistoryContext& c) { return Hms(uint32_t(c.record.end - c.record.start)); }

// The columns that are a number of the job, of the record, or a purge count.
template <auto Field>
std::string JobDec(const HistoryContext& c) {
  // The field is fixed at compile time, so each use is a plain function that fits into a column
  // table. A column that needs only the number takes no function of its own.
  return Dec(c.job.*Field);
}
template <auto Field>
std::string RecordDec(const HistoryContext& c) {
  return Dec(c.record.*Field);
}
template <size_t I>
std::string Purge(const HistoryContext& c) {
  return Dec(c.record.purges[I]);
}

constexpr auto PurgeK = Purge<0>;
constexpr auto PurgeMcy = Purge<1>;
constexpr auto PurgeW1 = Purge<2>;
constexpr auto PurgeW234 = Purge<3>;
std::string InkCmyk(const HistoryContext& c) { return Fixed(InkColour(c.job)); }
std::string InkW(const HistoryContext& c) { return Fixed(InkWhite(c.job)); }
std::string InkAll(const HistoryContext& c) { return Fixed(InkColour(c.job) + InkWhite(c.job)); }
std::string Machine(const HistoryContext& c) {
  return c.job.machine == 1 ? "QVR-257" : c.job.machine == 2 ? "QVR-268" : "unknown";
}
// The extra-ink models' print method: the cut sheet or DTG.
std::string CutSheetMethod(const HistoryContext& c) {
  if (c.job.cutSheet == 2) return "DTF Cut Sheet";
  if (c.job.cutSheet == 1) return "DTF Cut Sheet*";
  return "DTG";
}
// The cut sheet first, then the roll, else DTG.
std::string PrintMethod(const HistoryContext& c) {
  if (c.job.cutSheet != 1 && c.job.cutSheet != 2) {
    if (c.job.roll == 2) return "DTF-Roll";
    if (c.job.roll == 1) return "DTF-Roll*";
  }
  return CutSheetMethod(c);
}
// Quoted only when the text needs it, while the job name is quoted in every row.
std::string Platen(const HistoryContext& c) { return CsvField(c.job.platen); }
std::string SelectInk(const HistoryContext& c) {
  switch (c.job.selectInk) {
    case 0: return "Color Only";
    case 1: return "White Only";
    case 2: return "Color+White";
    default: return "unknown";
  }
}
std::string EcoMode(const HistoryContext& c) { return OnOff(c.job.ecoMode); }
constexpr auto Resolution = JobDec<&PrintJobInfo::resolution>;
std::string Quality(const HistoryContext& c) {
  // The quality counts only for a roll job; without a roll the column says "none", whatever the
  // quality byte holds.
  if (c.job.roll == 0) return "none";
  switch (c.job.quality) {
    case 0: return "High-Speed";
    case 1: return "Normal";
    case 2: return "High-Quality";
    default: return "unknown";
  }
}
constexpr auto Highlight = JobDec<&PrintJobInfo::highlight>;
constexpr auto Mask = JobDec<&PrintJobInfo::mask>;
constexpr auto WhiteEnhance = JobDec<&PrintJobInfo::whiteEnhance>;
constexpr auto NonBleed = JobDec<&PrintJobInfo::whiteEnhanceNonBleed>;
// The byte works the other way round from the other switches: 0 means ON.
std::string BlackInk(const HistoryContext& c) { return OnOff(c.job.blackInk == 0); }
std::string Multipass(const HistoryContext& c) { return OnOff(c.job.multipass != 0); }
constexpr auto MinWhite = JobDec<&PrintJobInfo::minWhite>;
std::string TransColour(const HistoryContext& c) {
  // The colour bytes matter only when the flag is set: 255, 0 and 16 then print as 0xFF0010.
  if (!c.job.transFlag) return "OFF";
  return Format("0x%02X%02X%02X", c.job.transColour[0], c.job.transColour[1], c.job.transColour[2]);
}
constexpr auto Choke = JobDec<&PrintJobInfo::choke>;
std::string Pause(const HistoryContext& c) { return OnOff(c.job.pause != 0); }
constexpr auto Saturation = JobDec<&PrintJobInfo::saturation>;
constexpr auto Brightness = JobDec<&PrintJobInfo::brightness>;
constexpr auto Contrast = JobDec<&PrintJobInfo::contrast>;
constexpr auto Volume = JobDec<&PrintJobInfo::volume>;
constexpr auto Double = JobDec<&PrintJobInfo::doublePrint>;
std::string UniDirection(const HistoryContext& c) { return OnOff(c.job.uniDirection != 0); }
constexpr auto Temperature = RecordDec<&PrintHistoryRecord::temperature>;
constexpr auto Humidity = RecordDec<&PrintHistoryRecord::humidity>;
std::string Create(const HistoryContext& c) { return UnixTimeText(int64_t(c.job.created)); }

// A column table without the columns of the K headers given (each must be
// there once).
template <size_t K, size_t N>
constexpr std::array<HistoryColumn, N - K> Without(const HistoryColumn (&all)[N],
                                                   const std::array<std::string_view, K>& drop) {
  std::array<HistoryColumn, N - K> out{};
  size_t n = 0;
  // A header in drop that is not in the table leaves one column too many, and out.at throws at the
  // index past the end. A header that occurs twice leaves too few, and the check below throws.
  // Either one stops a constant evaluation, so the mistake shows up at build time.
  for (const HistoryColumn& c : all)
    if (std::find(drop.begin(), drop.end(), std::string_view(c.header)) == drop.end()) out.at(n++) = c;
  if (n != out.size()) throw std::logic_error("a dropped column is missing");  // stops the compile
  return out;
}

// Each row ties a header to the function that fills it, so columns can be moved or added here
// without touching the writers. Blanks inside a header go into the CSV as they stand.
const HistoryColumn kHistory[] = {
    {"clock", Clock},
    {"name", Name},
    {"time", Duration},
    {"purgeK", PurgeK},
    {"purgeMCY", PurgeMcy},
    {"purgeW1", PurgeW1},
    {"purgeW234", PurgeW234},
    {"inkCMYK", InkCmyk},
    {"inkW", InkW},
    {"inkAll", InkAll},
    {"print method", PrintMethod},
    {" platen", Platen},
    {" select ink", SelectInk},
    {"ecomode", EcoMode},
    {" resoltion", Resolution},
    {"highlight", Highlight},
    {"mask", Mask},
    {"whiteenhance", WhiteEnhance},
    {"we_nonbleed", NonBleed},
    {"blackink", BlackInk},
    {"multipass", Multipass},
    {"minwhite", MinWhite},
    {"transcolor", TransColour},
    {"choke", Choke},
    {"pause", Pause},
    {"saturation", Saturation},
    {"brightness", Brightness},
    {"constrast", Contrast},
    {"volume", Volume},
    {"double", Double},
    {"uni-direction", UniDirection},
    {"temperture", Temperature},
    {"humidity", Humidity},
    {"create", Create},
};
static_assert(std::size(kHistory) == 34);

// Compared with kHistory this has machine and quality but not ecomode, whiteenhance and
// we_nonbleed, which makes 33 columns. It also takes the duration as an unsigned 32-bit
// difference.
constexpr HistoryColumn kMachineQuality[] = {
    {"clock", Clock},
    {"name", Name},
    {"time", Duration32},
    {"purgeK", PurgeK},
    {"purgeMCY", PurgeMcy},
    {"purgeW1", PurgeW1},
    {"purgeW234", PurgeW234},
    {"inkCMYK", InkCmyk},
    {"inkW", InkW},
    {"inkAll", InkAll},
    {"machine", Machine},
    {"print method", PrintMethod},
    {"platen", Platen},
    {"select ink", SelectInk},
    {"resoltion", Resolution},
    {"quality", Quality},
    {"highlight", Highlight},
    {"mask", Mask},
    {"blackink", BlackInk},
    {"multipass", Multipass},
    {"minwhite", MinWhite},
    {"transcolor", TransColour},
    {"choke", Choke},
    {"pause", Pause},
    {"saturation", Saturation},
    {"brightness", Brightness},
    {"constrast", Contrast},
    {"volume", Volume},
    {"double", Double},
    {"uni-direction", UniDirection},
    {"temperture", Temperature},
    {"humidity", Humidity},
    {"create", Create},
};
static_assert(std::size(kMachineQuality) == 33);

// The extra-ink models' columns.
constexpr auto PurgeColor = Purge<0>;
constexpr auto PurgeWhite = Purge<1>;
// The slots that hold K, MCY and W1 on other models hold Color, White and ORGR here, so these
// columns fit only records counted in the kExtraInk form.
constexpr auto PurgeOrgr = Purge<2>;
std::string Machine5(const HistoryContext& c) {
  return c.job.machine == 1 ? "QVR-537" : c.job.machine == 2 ? "QVR-548" : "unknown";
}
std::string SubInk(const HistoryContext& c) {
  // Prints ended by the plain end entry carry no sub-ink code and store 0, so they show "-".
  return c.record.subInk == 2 ? "ORGR" : c.record.subInk == 0 ? "-" : "unknown";
}
std::string ColourMode(const HistoryContext& c) {
  // 0 and 254 are the special values; every other one counts as "Natural".
  return c.job.colourMode == 0 ? "Vibrant" : c.job.colourMode == 254 ? "-" : "Natural";
}
std::string NonBleedFlag(const HistoryContext& c) { return OnOff(c.job.nonBleed); }

constexpr HistoryColumn kOrgr[] = {
    {"clock", Clock},
    {"name", Name},
    {"time", Duration32},
    {"purgeColor", PurgeColor},
    {"purgeWhite", PurgeWhite},
    {"purgeORGR", PurgeOrgr},
    {"inkColor", InkCmyk},
    {"inkWhite", InkW},
    {"inkAll", InkAll},
    {"machine", Machine5},
    {"print method", CutSheetMethod},
    {"platen", Platen},
    {"select ink", SelectInk},
    {"subink", SubInk},
    {"resoltion", Resolution},
    {"highlight", Highlight},
    {"mask", Mask},
    {"blackink", BlackInk},
    {"multipass", Multipass},
    {"minwhite", MinWhite},
    {"transcolor", TransColour},
    {"choke", Choke},
    {"pause", Pause},
    {"saturation", Saturation},
    {"brightness", Brightness},
    {"constrast", Contrast},
    {"volume", Volume},
    {"double", Double},
    {"colormode", ColourMode},
    {"ecomode", EcoMode},
    {"nonbleed", NonBleedFlag},
    {"uni-direction", UniDirection},
    {"temperture", Temperature},
    {"humidity", Humidity},
    {"create", Create},
};
static_assert(std::size(kOrgr) == 35);

// The extra-ink columns without the ORGR ink's four.
constexpr auto kNoOrgr = Without<4>(kOrgr, {"purgeORGR", "subink", "colormode", "nonbleed"});
static_assert(std::size(kNoOrgr) == 31);
// QVRmax's columns without print method and quality (QVR2).
constexpr auto kMachineOnly = Without<2>(kMachineQuality, {"print method", "quality"});
static_assert(std::size(kMachineOnly) == 31);

}  // namespace

// The spans refer to arrays that live as long as the program, so a model may keep them without
// copying.
const std::span<const HistoryColumn> kStandardHistory{kHistory};
const std::span<const HistoryColumn> kMachineQualityHistory{kMachineQuality};
const std::span<const HistoryColumn> kOrgrHistory{kOrgr};
const std::span<const HistoryColumn> kNoOrgrHistory{kNoOrgr};
const std::span<const HistoryColumn> kMachineHistory{kMachineOnly};
const std::span<const MaintenanceCode> kStandardMaintenance{kMaintenance};

// Makes a model's table from the standard one. A change gives a row a new code and first word, and
// a new format if it has one; the line kind stays, so the new format must take the same arguments.
// Added rows go to the end, and since Parse keeps the first row of a code, they cannot override a
// standard one.
std::vector<MaintenanceCode> StandardMaintenanceWith(std::span<const MaintenanceChange> changes,
                                                     std::span<const MaintenanceCode> added) {
  std::vector<MaintenanceCode> out(std::begin(kMaintenance), std::end(kMaintenance));
  for (MaintenanceCode& m : out)
    for (const MaintenanceChange& c : changes)
      if (m.code == c.standard) {
        m.code = c.code;
        m.firstWord = c.firstWord;
        if (c.format) m.format = c.format;
        // Only one change applies to a row. Its code has just been altered, so with changes from A
        // to B and from B to C, going on would carry row A through to C.
        break;
      }
  out.insert(out.end(), added.begin(), added.end());
  return out;
}
const std::span<const CleaningLine> kStandardCleanings{kCleanings};
const std::span<const char* const> kStandardHeadGroups{kHeadGroups};

}  // namespace qv::modelapi::log
