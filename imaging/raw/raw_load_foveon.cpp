// Three-layer X3F sensors: every site holds three measured values, coded as
// differences in 30-bit words or with a code tree. The loader stores them
// signed in channels 0-2 and reads the camera's calibration block (CAMF),
// which the correction below applies instead of the usual white balance.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "imaging/raw/raw_core.h"

namespace {

// Views the same storage as signed samples, because the layer values may be negative. Nothing is
// copied.
int16_t (*Signed(Pixel* pixels))[4] { return reinterpret_cast<int16_t(*)[4]>(pixels); }

}  // namespace

// Builds the code tree depth first. A code word holds its length in the upper 5 bits and its bits
// below them; the root is 0 and its children are 0x08000000 and 0x08000001. Only the root call
// reads the 1024 code words from the file and resets the node counter, so size has no effect in
// the nested calls.
void RawCore::foveon_build_tree(unsigned size, uint32_t code) {
  if (code == 0) {
    size = std::min(size, 1024u);
    for (unsigned i = 0; i < size; ++i) foveonCodes[i] = read_u32();
    // Unused slots hold 0, which cannot match, as the search below runs only for nonzero codes.
    for (unsigned i = size; i < 1024; ++i) foveonCodes[i] = 0;
    memset(foveonNodes, 0, sizeof foveonNodes);
    foveonNextNode = 0;
  }
  // Numbers are handed out in visiting order and the root takes 0. A child therefore has a nonzero
  // number, which lets the decoder recognise a leaf by child[0] being 0.
  unsigned node = foveonNextNode++;
  // Checked before the node is written. A table whose codes do not close the tree keeps branching
  // until it ends here.
  if (foveonNextNode > 2048) {
    post_message(1, "%ls: decoder table overflow\n", inputPath);
    fail_decode();
  }
  if (code) {
    for (unsigned i = 0; i < 1024; ++i)
      if (foveonCodes[i] == code) {
        foveonNodes[node].leaf = uint16_t(i);
        return;
      }
  }
  unsigned n = code >> 27;
  // The bit field holds 27 bits, so a code of that length cannot be extended; the node stays a
  // leaf with value 0.
  if (n > 26) return;
  code = ((n + 1) << 27) | ((code & 0x3FFFFFF) << 1);
  // The child's number is the next one to be handed out, so it must be noted before the recursion.
  // The second child's number is known only once the whole first subtree is built.
  foveonNodes[node].child[0] = uint16_t(foveonNextNode);
  foveon_build_tree(size, code);
  foveonNodes[node].child[1] = uint16_t(foveonNextNode);
  foveon_build_tree(size, code + 1);
}

// A nonzero first word selects fixed 30-bit words, zero selects the code tree. Both forms yield
// indexes into the same table of 1024 differences, which are summed along the row.
void RawCore::foveon_x3_load_raw() {
  uint32_t fixed = read_u32();
  int16_t difference[1024];
  read_u16_array(reinterpret_cast<uint16_t*>(difference), 1024);
  // The code words follow the difference table in the file, so the tree must be read at this
  // point.
  if (!fixed) foveon_build_tree(1024, 0);
  // Older models pad a row that ends on a word boundary with one more word.
  bool padded = strlen(cameraModel) > 2 && atoi(cameraModel + 2) < 14;
  // -1 keeps the first row from skipping a padding word, as no row has ended yet.
  int bitPosition = -1;
  uint32_t bits = 0;
  int16_t (*image)[4] = Signed(pixels);
  for (int row = 0; row < pictureHeight && !cancelled(); ++row) {
    // The running sums restart with the row, so a damaged code does not carry its error in the
    // sums into the next one.
    int p[3] = {0, 0, 0};
    if (bitPosition == 0 && !fixed && padded) read_u32();
    // Zero means the current word is used up, so a tree-coded row starts on a fresh word and
    // leftover bits are dropped.
    bitPosition = 0;
    for (int col = 0; col < pictureWidth && !cancelled(); ++col) {
      if (fixed) {
        uint32_t w = read_u32();
        // Ten bits per layer in reverse order: the lowest ten belong to channel 2, bits 20 to 29
        // to channel 0.
        for (int c = 0; c < 3; ++c) p[2 - c] += difference[(w >> (10 * c)) & 0x3FF];
      } else {
        for (int c = 0; c < 3; ++c) {
          const FoveonNode* node = foveonNodes;
          while (node->child[0] && !cancelled()) {
            if (bitPosition == 0)
              for (int i = 0; i < 4; ++i) bits = (bits << 8) | uint8_t(get_byte());
            // Steps from 0 to 31 after a refill and then down, so the bits are taken from the top
            // of the word.
            bitPosition = (bitPosition - 1) & 31;
            node = foveonNodes + node->child[(bits >> bitPosition) & 1];
          }
          p[c] += difference[node->leaf];
          // Reports sums outside -65536 to 65535; decoding goes on, and the low 16 bits are
          // stored.
          if ((p[c] >> 16) != 0 && (p[c] >> 16) != -1) report_data_error();
        }
      }
      for (int c = 0; c < 3; ++c) image[size_t(row) * pictureWidth + col][c] = int16_t(p[c]);
    }
  }
  // Comes last because it moves the file position away from the pixel data.
  foveon_read_camf();
}

// Reads the calibration block and decodes it in place. The word in front of it seeds a key
// sequence in which each key follows from the one before, so the bytes must be handled in order
// from the start. A short read is reported and the rest is treated as zeros before decoding.
void RawCore::foveon_read_camf() {
  if (!makerBlockLength) return;
  seek(makerBlockOffset);
  uint32_t key = read_u32();
  makerBlock.assign(makerBlockLength, 0);
  size_t got = fread(makerBlock.data(), 1, makerBlockLength, input);
  if (got < makerBlockLength) report_data_error();
  for (uint8_t& byte : makerBlock) {
    key = (key * 1597 + 51749) % 244944;
    // Division by multiplication: the two lines yield key * 256 / 244944, a value from 0 to 255.
    // Key 122472 gives 128. The product needs 64 bits.
    uint32_t t = uint32_t((uint64_t(key) * 301593171) >> 24);
    byte ^= uint8_t(((((key << 8) - t) >> 1) + t) >> 17);
  }
}

// Walks the chain of "CMb" records to the first property list of that name and returns the value
// stored under key, or nullptr. Positions in a record count from its start, those of the texts
// from the list's data area. The result points into makerBlock and dies when the block is read
// again.
const char* RawCore::foveon_camf_lookup(const char* list, const char* key) const {
  const size_t length = std::min<size_t>(makerBlockLength, makerBlock.size());
  const uint8_t* block = makerBlock.data();
  // A text inside the block, or nullptr when it is not terminated there.
  auto text = [&](size_t at) -> const char* {
    if (at >= length || !memchr(block + at, 0, length - at)) return nullptr;
    return reinterpret_cast<const char*>(block + at);
  };
  for (size_t pos = 0; pos + 20 <= length && !memcmp(block + pos, "CMb", 3);) {
    size_t next = pos + decode_u32(block + pos + 8);
    const char* name = text(pos + decode_u32(block + pos + 12));
    if (block[pos + 3] == 'P' && name && !strcmp(name, list)) {
      size_t body = pos + decode_u32(block + pos + 16);
      if (body + 8 > length) return nullptr;
      uint32_t count = decode_u32(block + body);
      size_t data = pos + decode_u32(block + body + 4);
      for (uint32_t i = 0; i < count && body + 16 + 8 * size_t(i) <= length; ++i) {
        const char* entry = text(data + decode_u32(block + body + 8 + 8 * i));
        if (entry && !strcmp(entry, key)) return text(data + decode_u32(block + body + 12 + 8 * i));
      }
      return nullptr;
    }
    // A record that does not advance would keep the loop running forever on a damaged block.
    if (next <= pos) break;
    pos = next;
  }
  return nullptr;
}

// Finds a matrix record by name and returns its elements widened to 32-bit words, with floats kept
// as bit patterns. An empty result means failure, and dim is then not to be used.
std::vector<uint32_t> RawCore::foveon_camf_matrix(unsigned dim[3], const char* name) const {
  const size_t length = std::min<size_t>(makerBlockLength, makerBlock.size());
  const uint8_t* block = makerBlock.data();
  for (size_t pos = 0; pos + 20 <= length && !memcmp(block + pos, "CMb", 3);) {
    size_t next = pos + decode_u32(block + pos + 8);
    size_t at = pos + decode_u32(block + pos + 12);
    bool named = at < length && !strncmp(reinterpret_cast<const char*>(block + at), name, length - at);
    if (block[pos + 3] == 'M' && named) {
      size_t body = pos + decode_u32(block + pos + 16);
      if (body + 12 > length) break;
      dim[0] = dim[1] = dim[2] = 1;
      uint32_t type = decode_u32(block + body), dims = decode_u32(block + body + 4);
      size_t data = pos + decode_u32(block + body + 8);
      if (dims > 3 || body + 12 + 12 * size_t(dims) > length) break;
      // The sizes are stored in the opposite order: with two dimensions, the first stored one goes
      // to dim[1] and the second to dim[0]. Missing dimensions count as 1.
      for (uint32_t i = 0; i < dims; ++i) dim[dims - 1 - i] = decode_u32(block + body + 12 + 12 * i);
      // Computed in double because the product of three 32-bit sizes could overflow; the limit
      // below then stops a damaged size from causing a huge allocation.
      double count = double(dim[0]) * dim[1] * dim[2];
      if (count > double(makerBlockLength) / 4) break;
      const size_t step = type == 0 || type == 6 ? 2 : 4;
      std::vector<uint32_t> words(size_t(count), 0);
      for (size_t i = 0; i < words.size(); ++i) {
        size_t from = data + step * i;
        if (from < data || from + 4 > length) break;  // elements past the block read as 0
        words[i] = step == 2 ? decode_u32(block + from) & 0xFFFF : decode_u32(block + from);
      }
      return words;
    }
    if (next <= pos) break;
    pos = next;
  }
  // Also reached through the breaks above, so a damaged matrix is reported the same way as an
  // absent one.
  post_message(1, "%ls: \"%s\" matrix not found!\n", inputPath, name);
  return {};
}

// Copies n words bit for bit, so destination must have room for 4 * n bytes and the caller must
// know whether they are floats or integers. Returns 0 and leaves destination untouched when the
// matrix is absent.
int RawCore::foveon_camf_copy(void* destination, unsigned n, const char* name) const {
  if (!name) return 0;
  unsigned dim[3];
  std::vector<uint32_t> words = foveon_camf_matrix(dim, name);
  if (words.empty()) return 0;
  // A matrix shorter than n is filled up with zeros, so the copy does not read past its end.
  words.resize(std::max<size_t>(words.size(), n), 0);
  memcpy(destination, words.data(), size_t(n) * 4);
  return 1;
}

std::vector<int16_t> RawCore::foveon_make_curve(double max, double mul, double filt) {
  if (!filt) filt = 0.8;
  // The first element holds the size, so a curve never outgrows 16 bits.
  double size = 4 * std::numbers::pi * max / filt;
  // A negative or NaN size yields a curve of length 0, for which the lookup returns 0.
  unsigned n = size >= 0 && size < 32767 ? unsigned(size) : size >= 32767 ? 32767 : 0;
  std::vector<int16_t> curve(size_t(n) + 1);
  curve[0] = int16_t(n);
  // The cosine factor falls from 1 at the start to 0 where its argument reaches pi, which is the
  // length computed above. The tanh factor rises with slope filt and levels off at mul. Small
  // values are thus scaled by about filt and large ones fade out.
  for (unsigned i = 0; i < n; ++i)
    curve[i + 1] = int16_t(SaturatingInt((cos(i * filt / max / 4) + 1) / 2 * tanh(i * filt / mul) * mul + 0.5));
  return curve;
}

// The three curves share the largest quotient as max, so they have the same length and differ only
// in where they level off.
void RawCore::foveon_make_curve_set(std::vector<int16_t> curves[3], const float dq[3], const float div[3],
                                    double filt) {
  double mul[3], max = 0;
  for (int c = 0; c < 3; ++c) {
    mul[c] = dq[c] / div[c];
    if (mul[c] > max) max = mul[c];
  }
  for (int c = 0; c < 3; ++c) curves[c] = foveon_make_curve(max, mul[c], filt);
}

// The curve is stored for positive values and mirrored: 3 and -3 both read element 4, the latter
// with its sign reversed. Values at or beyond the stored size give 0.
int RawCore::foveon_curve_lookup(const std::vector<int16_t>& curve, int v) {
  int size = curve.empty() ? 0 : curve[0];
  if (abs(v) >= size) return 0;
  return v >= 0 ? curve[size_t(v) + 1] : -curve[size_t(1 - v)];
}

// Averages a stretch of one row without its smallest and largest value, so a single defective
// pixel has little effect. Each sample is first corrected by cfilt times its difference from the
// left neighbour, which is why the range may not start at column 0.
float RawCore::foveon_trimmed_mean(int row, int channel, const int range[2], float cfilt) const {
  // A range outside the row (a damaged block) gives no sample.
  if (range[0] < 1 || range[1] < range[0] || range[1] >= pictureWidth) return 0;
  const int16_t(*pix)[4] = reinterpret_cast<const int16_t(*)[4]>(pixels) + size_t(row) * pictureWidth;
  float sum = 0, min = 1e30f, max = -1e30f;
  for (int i = range[0]; i <= range[1]; ++i) {
    float v = pix[i][channel] + (pix[i][channel] - pix[i - 1][channel]) * cfilt;
    sum += v;
    min = std::min(min, v);
    max = std::max(max, v);
  }
  // Two samples are averaged plainly, because dropping both extremes would leave 0 / 0. Columns 10
  // to 14 give five values, and three remain for the division. A single sample v gives (v - v - v)
  // / -1, which is v again.
  if (range[1] - range[0] == 1) return sum / 2;
  return (sum - min - max) / float(range[1] - range[0] - 1);
}
