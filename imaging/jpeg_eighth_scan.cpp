#include "imaging/jpeg_eighth_scan.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// Zigzag position to natural position; the 16 extra entries catch a run that
// overshoots the block in bad data, as the library's own table does.
constexpr int kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

constexpr int32_t kValueEnd = 1 << 10;

// The value-table entry for index `at` holding a code of `length` bits
// followed by `extra` bits of value; 0 when they do not fit in the index.
int32_t ValueEntry(uint32_t at, int length, int extra, int run, bool end, bool zeroRun) {
  if (zeroRun || length + extra > kEighthFastBits) return 0;
  int32_t value = 0;
  if (extra) {
    int32_t bits = int32_t((at >> (kEighthFastBits - length - extra)) & ((1u << extra) - 1));
    value = bits < (1 << (extra - 1)) ? bits - (1 << extra) + 1 : bits;
  }
  return int32_t(uint32_t(length + extra) | uint32_t(run) << 6 | (end ? uint32_t(kValueEnd) : 0u) |
                 uint32_t(value) << 16);
}

// Builds the lookups of one table; false when its code lengths overflow.
bool BuildTable(const JHUFF_TBL* source, bool ac, JpegEighthTable* table) {
  std::memset(table->code, 0, sizeof(table->code));
  std::memset(table->skip, 0, sizeof(table->skip));
  std::memset(table->value, 0, sizeof(table->value));
  uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; length++) {
    int n = source->bits[length];
    table->first[length] = index - int(code);
    for (int i = 0; i < n; i++, index++, code++) {
      // Past 256 symbols, or every code of the length taken (the library
      // refuses such a table before the scan starts).
      if (index >= 256 || code >= (1u << length) - 1) return false;
      uint8_t symbol = source->huffval[index];
      table->symbols[index] = symbol;
      if (length > kEighthFastBits) continue;
      int shift = kEighthFastBits - length;
      uint32_t from = code << shift, to = (code + 1) << shift;
      uint16_t entry = uint16_t(length | (symbol << 8));
      int run = symbol >> 4, size = symbol & 15;
      // The step past this symbol: the run and the coefficient, sixteen for
      // a run of zeros, none at the end of the block.
      int step = size ? run + 1 : run == 15 ? 16 : 0;
      uint16_t skip = uint16_t((length + size) | (step << 5));
      // DC symbols are the size alone.
      int extra = ac ? size : symbol;
      for (uint32_t at = from; at < to; at++) {
        table->code[at] = entry;
        if (ac) table->skip[at] = skip;
        table->value[at] =
            ValueEntry(at, length, extra, ac ? run : 0, ac && size == 0 && run != 15, ac && symbol == 0xF0);
      }
    }
    // Codes of this length lie below this limit in a 16-bit window.
    table->limit[length] = code << (16 - length);
    code <<= 1;
  }
  table->limit[17] = 0xFFFFFFFFu;
  return true;
}

#define QM_INLINE inline __attribute__((always_inline))

constexpr uint32_t kGroupEnd = 128;
constexpr uint32_t kGroupNone = 255;

// The codes in each value of kEighthGroupBits bits, from a built AC table.
// A group stops once its step reaches the block's length (it can only be
// taken code by code then), so the step stays below kGroupEnd.
void BuildGroups(const JpegEighthTable* t, uint16_t* group) {
  for (uint32_t v = 0; v < (1u << kEighthGroupBits); v++) {
    int used = 0, step = 0;
    bool end = false;
    while (!end && step < 64) {
      int left = kEighthGroupBits - used;
      uint32_t window = ((v << used) & ((1u << kEighthGroupBits) - 1)) << (16 - kEighthGroupBits);
      int length = 0, symbol = 0;
      for (int n = 1; n <= left; n++) {
        if (window < t->limit[n]) {
          length = n;
          symbol = t->symbols[t->first[n] + int(window >> (16 - n))];
          break;
        }
      }
      int run = symbol >> 4, size = symbol & 15;
      if (length == 0 || length + size > left) break;
      used += length + size;
      if (size) {
        step += run + 1;
      } else if (run == 15) {
        step += 16;
      } else {
        end = true;
      }
    }
    uint32_t field = used == 0 ? kGroupNone : uint32_t(step) + (end ? kGroupEnd : 0u);
    group[v] = uint16_t(uint32_t(used) | field << 6);
  }
}

// The next byte of entropy data into the window; a marker stops the reading
// and zero bits are appended from then on (counted in `fill`).
QM_INLINE void TakeByte(JpegEighthReader& r) {
  uint32_t byte = 0;
  if (r.marker == 0 && r.next < r.end) {
    byte = *r.next++;
    if (byte == 0xFF) {
      // Fill bytes may precede a marker; FF 00 is a data byte of FF.
      while (r.next < r.end && *r.next == 0xFF) r.next++;
      if (r.next >= r.end) {
        r.marker = JPEG_EOI;
        byte = 0;
      } else if (*r.next == 0) {
        r.next++;
      } else {
        r.marker = *r.next++;
        byte = 0;
      }
    }
  } else if (r.marker == 0) {
    r.marker = JPEG_EOI;  // the data ended without a marker
  }
  if (r.marker) r.fill += 8;
  r.bits |= uint64_t(byte) << (56 - r.count);
  r.count += 8;
}

// Where the reader's run of bytes without FF ends: the next FF at or after
// `next`, or the end; `next` itself once a marker has stopped the reading.
void FindClear(JpegEighthReader& r) {
  if (r.marker) {
    r.clear = r.next;
    return;
  }
  // Sixteen bytes at a time (the C library's memchr goes byte by byte here).
  const uint8_t* p = r.next;
  const __m128i ff = _mm_set1_epi8(char(0xFF));
  for (; r.end - p >= 16; p += 16) {
    int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ff));
    if (hits) {
      r.clear = p + __builtin_ctz(unsigned(hits));
      return;
    }
  }
  while (p < r.end && *p != 0xFF) p++;
  r.clear = p;
}

// Near an FF, the end or a marker: byte by byte.
__attribute__((noinline)) void RefillBytes(JpegEighthReader& r) {
  while (r.count < 56) TakeByte(r);
  FindClear(r);
}

// Fills the window to at least 56 bits, without a branch on the window (it
// would go either way from one code to the next). While the next eight bytes
// are known to hold no FF, they are put below the window whole and the
// pointer moves by the whole bytes that fit; bits below `count` are then the
// data's next bits, which the next fill puts there again.
QM_INLINE void Refill(JpegEighthReader& r) {
  if (r.clear - r.next >= 8) {
    uint64_t word;
    std::memcpy(&word, r.next, 8);
    r.bits |= __builtin_bswap64(word) >> r.count;
    r.next += (63 - r.count) >> 3;
    r.count |= 56;
    return;
  }
  // On a copy, so that the caller's reader can stay in registers.
  JpegEighthReader copy = r;
  RefillBytes(copy);
  r = copy;
}

QM_INLINE uint32_t Peek(const JpegEighthReader& r, int n) { return uint32_t(r.bits >> (64 - n)); }

QM_INLINE void Drop(JpegEighthReader& r, int n) {
  r.bits <<= n;
  r.count -= n;
}

// A code longer than the fast index: its symbol, or -1 for a code no table has.
QM_INLINE int SlowSymbol(JpegEighthReader& r, const JpegEighthTable* t) {
  uint32_t window = Peek(r, 16);
  for (int length = kEighthFastBits + 1; length <= 16; length++) {
    if (window < t->limit[length]) {
      Drop(r, length);
      return t->symbols[t->first[length] + int(window >> (16 - length))];
    }
  }
  return -1;
}

QM_INLINE int Symbol(JpegEighthReader& r, const JpegEighthTable* t) {
  uint32_t entry = t->code[Peek(r, kEighthFastBits)];
  if (entry & 0xFF) {
    Drop(r, int(entry & 0xFF));
    return int(entry >> 8);
  }
  return SlowSymbol(r, t);
}

// The value of `size` extra bits, sign-extended the JPEG way.
QM_INLINE int Extra(JpegEighthReader& r, int size) {
  int value = int(Peek(r, size));
  Drop(r, size);
  return value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
}

// At a restart interval's end: the rest of the byte is dropped and the
// expected restart marker must come next.
bool Restart(JpegEighthReader& r, int expected) {
  // Whole bytes already in the window would be data before the marker.
  if (r.count - r.fill >= 8) return false;
  if (r.marker == 0) {
    // The marker is not read yet: the next bytes must be it.
    const uint8_t* p = r.next;
    if (p >= r.end || *p != 0xFF) return false;
    while (p < r.end && *p == 0xFF) p++;
    if (p >= r.end) return false;
    r.marker = *p++;
    r.next = p;
  }
  if (r.marker != JPEG_RST0 + expected) return false;
  r.marker = 0;
  r.bits = 0;
  r.count = r.fill = 0;
  FindClear(r);
  return true;
}

// Crosses one AC code of a block whose ACs are dropped, advancing *k: 1
// while the block goes on, 0 at its end, -1 for a code no table has.
QM_INLINE int SkipCode(JpegEighthReader& r, const JpegEighthTable* ac, int* k) {
  uint32_t entry = ac->skip[Peek(r, kEighthFastBits)];
  int step;
  if (entry) {
    Drop(r, int(entry & 31));
    step = int(entry >> 5);
  } else {
    int symbol = SlowSymbol(r, ac);
    if (symbol < 0) return -1;
    int run = symbol >> 4, bits = symbol & 15;
    Drop(r, bits);
    step = bits ? run + 1 : run == 15 ? 16 : 0;
  }
  if (step == 0) return 0;
  *k += step;
  return *k < 64 ? 1 : 0;
}

// A block's DC difference; false on a code no table has. The window holds
// at least 56 bits: a code and its extra bits take 31 at most.
QM_INLINE bool DecodeDc(JpegEighthReader& r, const JpegEighthTable* dc, int* diff) {
  int32_t entry = dc->value[Peek(r, kEighthFastBits)];
  if (entry & 63) {
    Drop(r, entry & 63);
    *diff = entry >> 16;
    return true;
  }
  int size = Symbol(r, dc);
  if (size < 0) return false;
  *diff = size ? Extra(r, size) : 0;
  return true;
}

// The AC values of a block from k = 1 on, into `block`; false on a code no
// table has.
QM_INLINE bool DecodeAcValues(JpegEighthReader& r, const JpegEighthTable* ac, JBLOCKROW block) {
  int k = 1;
  for (;;) {
    Refill(r);
    // A filled window holds four codes of the value table with their values
    // (kEighthFastBits bits each at most).
#pragma GCC unroll 8
    for (int i = 0; i < 56 / kEighthFastBits; i++) {
      int32_t entry = ac->value[Peek(r, kEighthFastBits)];
      if (!(entry & 63)) goto single;
      Drop(r, entry & 63);
      if (entry & kValueEnd) return true;
      k += (entry >> 6) & 15;
      (*block)[kNatural[k]] = JCOEF(entry >> 16);
      if (++k >= 64) return true;
    }
    continue;
  single:
    // A code with its value longer than the index, or a run of sixteen zeros.
    Refill(r);
    int symbol = Symbol(r, ac);
    if (symbol < 0) return false;
    int run = symbol >> 4, bits = symbol & 15;
    if (bits) {
      k += run;
      (*block)[kNatural[k]] = JCOEF(Extra(r, bits));
    } else {
      if (run != 15) return true;
      k += 15;
    }
    if (++k >= 64) return true;
  }
}

// Crosses the AC codes of a block whose values are dropped, from k = 1 on;
// false on a code no table has.
QM_INLINE bool SkipAc(JpegEighthReader& r, const JpegEighthTable* ac, const uint16_t* group) {
  int k = 1;
  for (;;) {
    Refill(r);
    // A filled window holds four groups (kEighthGroupBits bits each at
    // most); a group is taken whole while all its codes stay inside the
    // block and it does not end it.
    uint32_t g;
#pragma GCC unroll 8
    for (int i = 0; i < 56 / kEighthGroupBits; i++) {
      g = group[Peek(r, kEighthGroupBits)];
      int next = k + int(g >> 6);
      if (next >= 64) goto last;
      Drop(r, int(g & 63));
      k = next;
    }
    continue;
  last:
    // The group ends the block inside it: taken whole.
    if ((g >> 6) != kGroupNone && (g >> 6) >= kGroupEnd && k + int((g >> 6) - kGroupEnd) < 64) {
      Drop(r, int(g & 63));
      return true;
    }
    // Otherwise one code at a time (a long one takes up to 31 bits).
    Refill(r);
    int step = SkipCode(r, ac, &k);
    if (step < 0) return false;
    if (step == 0) return true;
  }
}

// One MCU's blocks; false on a code no table has.
QM_INLINE bool DecodeBlocks(JpegEighthScan* s, JpegEighthReader& r, JBLOCKROW* mcu) {
  for (int b = 0; b < s->blocks; b++) {
    JBLOCKROW block = mcu ? mcu[b] : nullptr;
    Refill(r);
    int diff;
    if (!DecodeDc(r, &s->dc[s->blockDc[b]], &diff)) return false;
    int component = s->blockComponent[b];
    s->lastDc[component] += diff;
    if (block) (*block)[0] = JCOEF(s->lastDc[component]);
    const JpegEighthTable* ac = &s->ac[s->blockAc[b]];
    bool ok = s->blockValues[b] && block ? DecodeAcValues(r, ac, block) : SkipAc(r, ac, s->group[s->blockAc[b]]);
    if (!ok) return false;
  }
  return true;
}

QM_INLINE boolean DecodeMcuWith(j_decompress_ptr info, JBLOCKROW* mcu) {
  JpegEighthScan* s = reinterpret_cast<JpegEighthScan*>(info->entropy);
  if (s->failed) return TRUE;
  if (info->restart_interval) {
    if (s->restartsLeft == 0) {
      if (!Restart(s->reader, s->nextRestart)) {
        s->failed = true;
        return TRUE;
      }
      s->nextRestart = (s->nextRestart + 1) & 7;
      std::memset(s->lastDc, 0, sizeof(s->lastDc));
      s->restartsLeft = info->restart_interval;
    }
    s->restartsLeft--;
  }
  // A copy whose address goes nowhere, so that it can live in registers.
  JpegEighthReader r = s->reader;
  // Bits past the data taken: the file ends early.
  if (!DecodeBlocks(s, r, mcu) || r.count < r.fill) {
    s->failed = true;
    return TRUE;
  }
  s->reader = r;
  if (--s->mcusLeft == 0) {
    // Hand the source back where the library's own decoder would leave it,
    // for the markers after the scan.
    jpeg_source_mgr* src = info->src;
    src->next_input_byte = r.next;
    src->bytes_in_buffer = size_t(r.end - r.next);
    if (r.marker) info->unread_marker = r.marker;
  }
  return TRUE;
}

boolean DecodeMcu(j_decompress_ptr info, JBLOCKROW* mcu) { return DecodeMcuWith(info, mcu); }

// The same built for processors with BMI2, whose shifts by a register take
// one step: every code's bits are dropped by such a shift, one after another.
__attribute__((target("bmi2"))) boolean DecodeMcuBmi2(j_decompress_ptr info, JBLOCKROW* mcu) {
  return DecodeMcuWith(info, mcu);
}

}  // namespace

bool JpegInstallEighthScan(j_decompress_ptr info, JpegEighthScan* scan) {
  if (info->progressive_mode || info->arith_code || info->comps_in_scan != info->num_components ||
      info->blocks_in_MCU > 10 || info->data_precision != 8 || !info->entropy || !info->src)
    return false;
  bool anySkipped = false;
  for (int ci = 0; ci < info->comps_in_scan; ci++) {
    const jpeg_component_info* c = info->cur_comp_info[ci];
    if (c->DCT_h_scaled_size == 1 && c->DCT_v_scaled_size == 1) anySkipped = true;
  }
  if (!anySkipped) return false;
  bool dcBuilt[4] = {}, acBuilt[4] = {}, grouped[4] = {};
  for (int b = 0; b < info->blocks_in_MCU; b++) {
    int ci = info->MCU_membership[b];
    const jpeg_component_info* c = info->cur_comp_info[ci];
    int dc = c->dc_tbl_no, ac = c->ac_tbl_no;
    if (dc < 0 || dc > 3 || ac < 0 || ac > 3 || !info->dc_huff_tbl_ptrs[dc] || !info->ac_huff_tbl_ptrs[ac])
      return false;
    if (!dcBuilt[dc] && !BuildTable(info->dc_huff_tbl_ptrs[dc], false, &scan->dc[dc])) return false;
    if (!acBuilt[ac] && !BuildTable(info->ac_huff_tbl_ptrs[ac], true, &scan->ac[ac])) return false;
    dcBuilt[dc] = acBuilt[ac] = true;
    scan->blockDc[b] = uint8_t(dc);
    scan->blockAc[b] = uint8_t(ac);
    scan->blockComponent[b] = uint8_t(ci);
    scan->blockValues[b] = c->DCT_h_scaled_size > 1 || c->DCT_v_scaled_size > 1;
    if (!scan->blockValues[b] && !grouped[ac]) {
      BuildGroups(&scan->ac[ac], scan->group[ac]);
      grouped[ac] = true;
    }
  }
  scan->blocks = info->blocks_in_MCU;
  scan->pub = *info->entropy;
  scan->pub.decode_mcu = __builtin_cpu_supports("bmi2") ? DecodeMcuBmi2 : DecodeMcu;
  JpegEighthReader& r = scan->reader;
  r.next = info->src->next_input_byte;
  r.end = r.next + info->src->bytes_in_buffer;
  r.bits = 0;
  r.count = r.fill = r.marker = 0;
  FindClear(r);
  std::memset(scan->lastDc, 0, sizeof(scan->lastDc));
  scan->restartsLeft = info->restart_interval;
  scan->nextRestart = 0;
  scan->mcusLeft = info->MCUs_per_row * info->MCU_rows_in_scan;
  scan->failed = false;
  info->entropy = &scan->pub;
  return true;
}
