// Platen table reader.
#include "driver/platen_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/machine.h"
#include "platform/text_file.h"

namespace qv::driver {

namespace {

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// atoi within [p, end): leading white space, a sign, digits; stops at the first
// non-digit. Saturates instead of overflowing.
int32_t BoundedAtoi(const uint8_t* p, const uint8_t* end) {
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Pinning the value one past INT32_MAX after each digit keeps the 64-bit product small however
    // long the number is. One past is enough for both signs: "-99999999999" ends as -2147483648,
    // which is INT32_MIN, and without the sign the result is INT32_MAX.
    if (v > INT32_MAX) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A half-open range of bytes inside the caller's buffer. Nothing is copied, so the buffer must
// stay in place until the rows are built.
struct Field {
  const uint8_t* begin;
  const uint8_t* end;
};

}  // namespace

// Returns 0 and hands over two arrays of count elements, which the caller releases with std::free.
// On a refusal both pointers stay null, while count may already hold the number from the file.
int ParsePlatenTable(const uint8_t* data, size_t size, img::PlatenEntry** entries, int32_t** ids, int32_t* count) {
  if (entries) *entries = nullptr;
  if (ids) *ids = nullptr;
  if (count) *count = 0;
  if (!entries || !ids || !count) return kPlatenTableInvalid;
  const uint8_t* p = data;
  const uint8_t* end = data ? data + size : data;

  // Line 1, then blanks, then the count line.
  while (p < end && *p != '\n') ++p;
  if (p < end) ++p;
  while (p < end && IsBlank(*p)) ++p;
  int32_t n = 0;
  const uint8_t* lineEnd = p;
  while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
  if (end - p >= 4 && std::memcmp(p, "Num:", 4) == 0) n = BoundedAtoi(p + 4, lineEnd);
  *count = n;
  // The range check comes before the number sizes any allocation. A missing "Num:" leaves n at 0
  // and is refused here, as is a count line without a line feed.
  if (n < 1 || n > kPlatenTableMaxRows || lineEnd == end) return kPlatenTableInvalid;
  p = lineEnd + 1;
  while (p < end && IsBlank(*p)) ++p;

  // Fields: commas end fields, a line feed ends a row after exactly five commas.
  const size_t wanted = size_t(n) * 6;
  std::vector<Field> fields;
  try {
    fields.reserve(wanted);
  } catch (const std::bad_alloc&) {
    return kPlatenTableNoMemory;
  }
  const uint8_t* start = p;
  int commas = 0;
  while (p < end && fields.size() < wanted) {
    if (*p == ',') {
      fields.push_back({start, p});
      ++commas;
      start = ++p;
    } else if (*p == '\n') {
      // For "3,A,300,400,0,0" the commas push five fields and the line feed pushes the sixth. The
      // last row needs its line feed too, as the end of the data pushes nothing.
      if (commas != 5) return kPlatenTableInvalid;
      fields.push_back({start, p});
      commas = 0;
      ++p;
      while (p < end && IsBlank(*p)) ++p;
      start = p;
    } else {
      ++p;
    }
  }
  // A sixth comma in the last row fills the wanted count and ends the loop before a line feed can
  // check the row; the leftover comma count refuses it.
  if (fields.size() < wanted || commas != 0) return kPlatenTableInvalid;

  auto* rows = static_cast<img::PlatenEntry*>(std::calloc(size_t(n), sizeof(img::PlatenEntry)));
  auto* rowIds = static_cast<int32_t*>(std::calloc(size_t(n), sizeof(int32_t)));
  if (!rows || !rowIds) {
    std::free(rows);
    std::free(rowIds);
    return kPlatenTableNoMemory;
  }
  for (int32_t r = 0; r < n; ++r) {
    const Field* f = &fields[size_t(r) * 6];
    size_t nameLength = size_t(f[1].end - f[1].begin);
    // Checked before the copy, so a name of exactly kPlatenNameMax bytes still gets its terminator
    // at name[kPlatenNameMax].
    if (nameLength > kPlatenNameMax) {
      std::free(rows);
      std::free(rowIds);
      return kPlatenTableInvalid;
    }
    rowIds[r] = BoundedAtoi(f[0].begin, f[0].end);
    std::memcpy(rows[r].name, f[1].begin, nameLength);
    rows[r].name[nameLength] = 0;
    rows[r].width = BoundedAtoi(f[2].begin, f[2].end);
    rows[r].height = BoundedAtoi(f[3].begin, f[3].end);
    rows[r].offsetX = BoundedAtoi(f[4].begin, f[4].end);
    rows[r].offsetY = BoundedAtoi(f[5].begin, f[5].end);
    // A platen no printer of the family takes refuses the table.
    if (rows[r].width < 1 || rows[r].width > img::kFamilyPlatenMax || rows[r].height < 1 ||
        rows[r].height > img::kFamilyPlatenMax) {
      std::free(rows);
      std::free(rowIds);
      return kPlatenTableInvalid;
    }
  }
  *entries = rows;
  *ids = rowIds;
  return 0;
}

int ReadPlatenTable(img::PlatenEntry** entries, int32_t** ids, int32_t* count) {
  if (entries) *entries = nullptr;
  if (ids) *ids = nullptr;
  if (count) *count = 0;
  // The whole file in a buffer of exactly its size. A pipe, device or folder
  // in its place counts as missing, and its open never waits.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
      platform::OpenRegularFile(platform::Machine::SpoolDriverDirectory() / kPlatenTableFileName), &std::fclose);
  if (!f) return kPlatenTableInvalid;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return kPlatenTableInvalid;
  const long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return kPlatenTableInvalid;
  // An empty file still gets a one-byte buffer, so the parser receives a real pointer with size 0
  // and refuses it at the count line.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(size) + (size == 0)]);
  if (!data) return kPlatenTableNoMemory;
  if (size > 0 && std::fread(data.get(), 1, size_t(size), f.get()) != size_t(size)) return kPlatenTableInvalid;
  return ParsePlatenTable(data.get(), size_t(size), entries, ids, count);
}

}  // namespace qv::driver
