#include "imaging/jpeg_eighth_scan.h"

#include <cstring>

namespace {

// Zigzag position to natural position; the 16 extra entries catch a run that
// overshoots the block in bad data, as the library's own table does.
constexpr int kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// Builds the lookups of one table; false when its code lengths overflow.
bool BuildTable(const JHUFF_TBL* source, bool ac, JpegEighthTable* table) {
  std::memset(table->code, 0, sizeof(table->code));
  std::memset(table->skip, 0, sizeof(table->skip));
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
      for (uint32_t at = from; at < to; at++) {
        table->code[at] = entry;
        if (ac) table->skip[at] = skip;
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

// The codes in each value of kEighthGroupBits bits, from a built AC table.
void BuildGroups(const JpegEighthTable* t, uint32_t* group) {
  for (uint32_t v = 0; v < (1u << kEighthGroupBits); v++) {
    int used = 0, step = 0;
    bool end = false;
    while (!end) {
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
    group[v] = used == 0 ? 0 : uint32_t(used) | uint32_t(step) << 4 | (end ? 1u << 12 : 0u);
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

// Fills the window to at least 56 bits, without a branch on the window (it
// would go either way from one code to the next). While the next eight bytes
// hold no FF, they are put below the window whole and the pointer moves by
// the whole bytes that fit; bits below `count` are then the data's next bits,
// which the next fill puts there again. Near an FF, byte by byte.
QM_INLINE void Refill(JpegEighthReader& r) {
  if (r.marker == 0 && r.end - r.next >= 8) {
    uint64_t word;
    std::memcpy(&word, r.next, 8);
    uint64_t inverted = ~word;
    if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
      r.bits |= __builtin_bswap64(word) >> r.count;
      r.next += (63 - r.count) >> 3;
      r.count |= 56;
      return;
    }
  }
  while (r.count <= 56) TakeByte(r);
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

// One MCU's blocks; false on a code no table has.
QM_INLINE bool DecodeBlocks(JpegEighthScan* s, JpegEighthReader& r, JBLOCKROW* mcu) {
  for (int b = 0; b < s->blocks; b++) {
    JBLOCKROW block = mcu ? mcu[b] : nullptr;
    Refill(r);
    int size = Symbol(r, &s->dc[s->blockDc[b]]);
    if (size < 0) return false;
    int diff = 0;
    if (size) {
      Refill(r);
      diff = Extra(r, size);
    }
    int component = s->blockComponent[b];
    s->lastDc[component] += diff;
    if (block) (*block)[0] = JCOEF(s->lastDc[component]);
    const JpegEighthTable* ac = &s->ac[s->blockAc[b]];
    if (s->blockValues[b] && block) {
      for (int k = 1; k < 64; k++) {
        Refill(r);
        int symbol = Symbol(r, ac);
        if (symbol < 0) return false;
        int run = symbol >> 4, bits = symbol & 15;
        if (bits) {
          k += run;
          (*block)[kNatural[k]] = JCOEF(Extra(r, bits));
        } else {
          if (run != 15) break;
          k += 15;
        }
      }
    } else {
      // A filled window (56 bits) holds two codes with their extra bits
      // when the first was in the table (25 bits at most); a longer code
      // takes up to 31 bits.
      const uint32_t* group = s->group[s->blockAc[b]];
      int k = 1;
      for (;;) {
        Refill(r);
        // Several codes at once while all of them stay inside the block.
        uint32_t g = group[Peek(r, kEighthGroupBits)];
        if (g && k + int((g >> 4) & 0xFF) < 64) {
          Drop(r, int(g & 15));
          if (g & (1u << 12)) break;
          k += int((g >> 4) & 0xFF);
          continue;
        }
        int step = SkipCode(r, ac, &k);
        if (step < 0) return false;
        if (step == 0) break;
      }
    }
  }
  return true;
}

boolean DecodeMcu(j_decompress_ptr info, JBLOCKROW* mcu) {
  JpegEighthScan* s = reinterpret_cast<JpegEighthScan*>(info->entropy);
  if (s->failed) return TRUE;
  JpegEighthReader r = s->reader;
  if (info->restart_interval) {
    if (s->restartsLeft == 0) {
      if (!Restart(r, s->nextRestart)) {
        s->failed = true;
        return TRUE;
      }
      s->nextRestart = (s->nextRestart + 1) & 7;
      std::memset(s->lastDc, 0, sizeof(s->lastDc));
      s->restartsLeft = info->restart_interval;
    }
    s->restartsLeft--;
  }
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
  scan->pub.decode_mcu = DecodeMcu;
  JpegEighthReader& r = scan->reader;
  r.next = info->src->next_input_byte;
  r.end = r.next + info->src->bytes_in_buffer;
  r.bits = 0;
  r.count = r.fill = r.marker = 0;
  std::memset(scan->lastDc, 0, sizeof(scan->lastDc));
  scan->restartsLeft = info->restart_interval;
  scan->nextRestart = 0;
  scan->mcusLeft = info->MCUs_per_row * info->MCU_rows_in_scan;
  scan->failed = false;
  info->entropy = &scan->pub;
  return true;
}
