// Word sum, job-end padding and PackBits coding of the record stream.
#include "records/stream_format.h"

#include <bit>
#include <cstring>

namespace qv::img {

void WordSum::Add(const uint8_t* data, size_t n) {
  size_t j = 0;
  // Finish a partly filled word first.
  while (j < n && position_ != 0) {
    sum_ += uint32_t{data[j]} << (24 - 8 * position_);
    position_ = (position_ + 1) & 3u;
    ++j;
  }
  for (; j + 4 <= n; j += 4) sum_ += GetBE32(data + j);
  for (; j < n; ++j) {
    sum_ += uint32_t{data[j]} << (24 - 8 * position_);
    position_ = (position_ + 1) & 3u;
  }
}

uint32_t RecordWordSum(const uint8_t* data, size_t n) {
  WordSum sum;
  sum.Add(data, n);
  return sum.value();
}

uint32_t JobEndPaddingBytes(uint64_t total) {
  const uint64_t r = (total + kJobEndZeroBytes) % kJobLengthMultiple;
  return kJobEndZeroBytes + (r ? static_cast<uint32_t>(kJobLengthMultiple - r) : 0u);
}

namespace {

// First position j >= i with j + 2 < L where bytes j, j+1 and j+2 are equal;
// L - 2 when there is none (i + 2 < L on entry).
uint32_t NextTriple(const uint8_t* in, uint32_t i, uint32_t L) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  uint32_t j = i;
  for (; j + 10 <= L; j += 8) {
    uint64_t a, b, c;
    std::memcpy(&a, in + j, 8);
    std::memcpy(&b, in + j + 1, 8);
    std::memcpy(&c, in + j + 2, 8);
    const uint64_t x = (a ^ b) | (b ^ c);
    const uint64_t zero = (x - kOnes) & ~x & kHighs;  // lowest flag is exact
    if (zero) {
      if constexpr (std::endian::native == std::endian::little) return j + (std::countr_zero(zero) >> 3);
      break;
    }
  }
  for (; j + 2 < L; ++j)
    if (in[j] == in[j + 1] && in[j + 1] == in[j + 2]) return j;
  return L - 2;
}

}  // namespace

bool PackBitsEncode(const uint8_t* in, uint32_t L, uint8_t* out, uint32_t* length, int32_t ratio) {
  *length = 0;
  uint32_t i = 0, p = 1, h = 0, c = 0;
  bool literalEnd = false;  // the code ends with literal bytes rather than a repeat
  // Once p reaches L the line can no longer be kept (the bound is at most L),
  // so coding stops there instead of writing past the buffer.
#define QV_PUT(index, value)        \
  do {                              \
    if ((index) >= L) return false; \
    out[index] = (value);           \
  } while (0)
  while (i + 2 < L && p < L) {
    const uint8_t v = in[i];
    if (in[i + 1] == v && in[i + 2] == v) {
      if (c > 0) {
        QV_PUT(h, static_cast<uint8_t>(c - 1));
        h = p;
        p = p + 1;
        c = 0;
      }
      uint32_t r = 3;
      const uint64_t pattern = 0x0101010101010101ull * v;
      for (uint64_t word; i + r + 8 <= L; r += 8) {
        std::memcpy(&word, in + i + r, 8);
        if (word != pattern) break;
      }
      while (i + r < L && in[i + r] == v) ++r;
      i += r;
      while (r > 127) {
        QV_PUT(h, 0x82);
        QV_PUT(p, v);
        h = p + 1;
        p = p + 2;
        r -= 127;
      }
      QV_PUT(h, static_cast<uint8_t>(1 - static_cast<int32_t>(r)));
      QV_PUT(p, v);
      h = p + 1;
      p = h + 1;
    } else {
      // Literal bytes up to the next three equal bytes (or the loop's end),
      // copied in pieces bounded by the 128-byte literal limit and by L.
      const uint32_t e = NextTriple(in, i, L);
      while (i < e && p < L) {
        if (c == 128) {
          QV_PUT(h, 127);
          h = p;
          p = p + 1;
          c = 0;
          if (p >= L) break;
        }
        uint32_t k = e - i;
        if (k > 128 - c) k = 128 - c;
        if (k > L - p) k = L - p;
        std::memcpy(out + p, in + i, k);
        p += k;
        c += k;
        i += k;
      }
    }
  }
  if (i < L && p < L) {
    const uint32_t rest = L - i;
    if (c + rest >= 128 && c > 0) {
      QV_PUT(h, static_cast<uint8_t>(c - 1));
      h = p;
      p = p + 1;
      c = 0;
    }
    for (uint32_t k = 0; k < rest; ++k) {
      QV_PUT(p, in[i + k]);
      ++p;
    }
    c += rest;
    QV_PUT(h, static_cast<uint8_t>(c - 1));
    literalEnd = true;
  }
#undef QV_PUT
  const uint64_t bound = static_cast<uint64_t>(L) * static_cast<uint64_t>(ratio > 0 ? ratio : 0) / 100u;
  // After a repeat p is one past the next (unused) header slot, so the code
  // is p - 1 bytes; after trailing literals p is one past the last byte and
  // the code is p bytes (p - 1 would drop that byte and the line would
  // decode one byte short). The keep decision is taken on p in both cases.
  if (p < bound) {
    *length = literalEnd ? p : p - 1;
    return true;
  }
  return false;
}

int64_t PackBitsDecode(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  size_t i = 0, o = 0;
  while (i < n) {
    const uint8_t h = in[i++];
    if (h <= 127) {
      const size_t count = size_t{h} + 1;
      if (i + count > n || o + count > capacity) return kPackBitsBad;
      std::memcpy(out + o, in + i, count);
      i += count;
      o += count;
    } else if (h >= 0x82) {
      const size_t count = 257 - size_t{h};  // 1 - (int8)h
      if (i >= n || o + count > capacity) return kPackBitsBad;
      std::memset(out + o, in[i++], count);
      o += count;
    } else {
      return kPackBitsBad;
    }
  }
  return static_cast<int64_t>(o);
}

}  // namespace qv::img
