// The stream level of the decoder: units, headers, frame buffers and the
// display order (see mpeg2_dec.h).
#include "mpeg2_dec.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "mpeg2_tables.h"

namespace mpeg2 {
namespace {

// HandleUnit's answer when Parse should go on with the next unit instead of returning a state to
// the caller.
constexpr int kContinue = -1;

// The code is also the macroblock row, counted from 1, so 0xAF stands for row 175.
bool IsSlice(int code) { return code >= 0x01 && code <= 0xAF; }

// Header fields, MSB first; reads past the end give zeros and set `over`.
class HeaderBits {
 public:
  HeaderBits(const uint8_t* p, int len) : m_p(p), m_bits(int64_t(len) * 8) {}
  // Bit m_pos lies in byte m_pos >> 3 at shift 7 - (m_pos & 7): position 10 is byte 1, shift 5.
  // Since reading too far is harmless and remembered, a parser can read a run of fields and test
  // Over() once at the end.
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++m_pos) {
      const int bit = m_pos < m_bits ? (m_p[m_pos >> 3] >> (7 - (m_pos & 7))) & 1 : 0;
      if (m_pos >= m_bits) m_over = true;
      v = v << 1 | uint32_t(bit);
    }
    return v;
  }
  bool Marker() { return Get(1) == 1; }
  bool Over() const { return m_over; }
  int64_t Left() const { return m_bits - m_pos; }

 private:
  const uint8_t* m_p;
  int64_t m_bits;
  int64_t m_pos = 0;
  bool m_over = false;
};

// Weights arrive in zigzag order and are stored in raster order.
void ReadMatrix(HeaderBits& b, uint8_t* raster) {
  for (int i = 0; i < 64; ++i) {
    const uint32_t v = b.Get(8);
    raster[kZigZag[i]] = uint8_t(v ? v : 1);  // a zero weight is invalid; keep the arithmetic sane
  }
}

// Frame length in 27 MHz ticks by frame rate code: code 3, 25 frames a second, is 27000000 / 25 =
// 1080000. Code 0 and the codes from 9 up give 0.
constexpr uint32_t kFramePeriods[16] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};

// The colour description is left out of the comparison, so a change in it alone still counts as a
// repeated sequence.
bool SameSequence(const Sequence& a, const Sequence& b) {
  return a.width == b.width && a.height == b.height && a.chromaWidth == b.chromaWidth &&
         a.chromaHeight == b.chromaHeight && a.byteRate == b.byteRate && a.vbvBufferSize == b.vbvBufferSize &&
         a.flags == b.flags && a.pictureWidth == b.pictureWidth && a.pictureHeight == b.pictureHeight &&
         a.displayWidth == b.displayWidth && a.displayHeight == b.displayHeight && a.pixelWidth == b.pixelWidth &&
         a.pixelHeight == b.pixelHeight && a.framePeriod == b.framePeriod && a.profileLevel == b.profileLevel;
}

}  // namespace

CMpeg2Dec::CMpeg2Dec() { Restart(); }

CMpeg2Dec::~CMpeg2Dec() { Close(); }

// Without a chunk buffer Parse just returns kBuffer, so the decoder needs a Restart before it can
// be used again.
void CMpeg2Dec::Close() {
  FreeFrames();
  std::free(m_chunkBlock);
  m_chunkBlock = m_chunk = nullptr;
  m_sequenceActive = false;
  m_sequence = Sequence{};
  m_info = CMpeg2Info{};
}

// Forgets all parsing state but keeps the frames and the active sequence. After a jump in the
// stream a GOP or picture code can therefore end the seek, without waiting for another sequence
// header.
void CMpeg2Dec::Restart() {
  std::free(m_chunkBlock);
  // Slack after the chunk: the zero padding the slice reader reads ahead into.
  m_chunkBlock = static_cast<uint8_t*>(std::malloc(kChunkSize + 64));
  // Rounds up to a multiple of 16: 0x1008 becomes 0x1010. This uses at most 15 of the 64 spare
  // bytes, leaving room for the 16 zeros CopyUnit writes after a full chunk.
  m_chunk = m_chunkBlock ? reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_chunkBlock) + 15) & ~uintptr_t(15))
                         : nullptr;
  m_fill = 0;
  // All ones hold no part of a start code prefix, so the next code must bring its own zeros.
  m_shift = 0xFFFFFFFF;
  m_code = m_next = -1;
  m_copying = false;
  m_seeking = true;
  m_inSlices = false;
  m_action = Action::None;
  m_state = kInvalid;
  m_headerState = kInvalid;
  m_extMask = 0;
  m_firstReference = true;
  m_lastCoding = 0;
  m_pictureIndex = 0;
  ClearUserData();
}

void CMpeg2Dec::ClearUserData() {
  m_userData.clear();
  m_info.userData = nullptr;
  m_info.userDataLength = 0;
}

// The bytes are read in place, so they must stay valid until Parse has used them up. A reversed
// range counts as empty.
void CMpeg2Dec::SetBuffer(const uint8_t* start, const uint8_t* end) {
  m_in = start;
  m_inEnd = end < start ? start : end;
}

// ---------------------------------------------------------------- units

int CMpeg2Dec::CopyUnit() {
  // Returns 1 at a start code, with its last byte in m_next; 0 when the input is used up, with
  // m_shift and the partly filled chunk kept for the next buffer; and -1 when the unit does not
  // fit the chunk.
  while (m_in < m_inEnd) {
    // Bulk path: no start code prefix pending in the shift register and
    // enough input to look at; scans three bytes a step where it can.
    if ((m_shift & 0xFF) != 0 && (m_shift & 0xFFFF) != 0x0001 && m_inEnd - m_in >= 4) {
      const uint8_t* p = m_in;
      const uint8_t* found = nullptr;
      // Looks at the third byte of a possible 00 00 01. Above 1, no prefix can include it, so
      // three bytes are skipped; 0 may belong to a prefix further on, so the step is one; 1
      // completes a prefix only after two zeros. Stopping three bytes short keeps found[3] inside
      // the input.
      while (p + 3 < m_inEnd) {
        if (p[2] > 1) {
          p += 3;
        } else if (p[2] == 0) {
          ++p;
        } else {
          if (!p[0] && !p[1]) {
            found = p;
            break;
          }
          p += 3;
        }
      }
      const uint8_t* end = found ? found : p;  // bytes surely before any start code
      const uint32_t n = uint32_t(end - m_in);
      if (m_copying) {
        if (n > kChunkSize - m_fill) {
          m_in = end;
          m_consumed += n;
          m_copying = false;
          m_fill = 0;
          return -1;
        }
        std::memcpy(m_chunk + m_fill, m_in, n);
        m_fill += n;
      }
      m_consumed += n;
      // Brings the register up to date with the skipped bytes, so the byte path below can
      // recognise a prefix split between two buffers.
      if (n >= 4) m_shift = uint32_t(end[-4]) << 24 | uint32_t(end[-3]) << 16 | uint32_t(end[-2]) << 8 | end[-1];
      else
        for (const uint8_t* q = m_in; q < end; ++q) m_shift = m_shift << 8 | *q;
      m_in = end;
      if (found) {
        m_next = found[3];
        // The four bytes of the code are stepped over and never enter the chunk here.
        m_in = found + 4;
        m_consumed += 4;
        m_shift = 0xFFFFFFFF;
        if (m_copying) std::memset(m_chunk + m_fill, 0, 16);
        return 1;
      }
      if (n) continue;
    }
    const uint8_t b = *m_in++;
    ++m_consumed;
    if (m_copying) {
      if (m_fill >= kChunkSize) {
        m_copying = false;
        m_fill = 0;
        return -1;
      }
      m_chunk[m_fill++] = b;
    }
    m_shift = m_shift << 8 | b;
    // True for 00 00 01 followed by whatever byte, and that byte is the code.
    if ((m_shift & 0xFFFFFF00) == 0x100) {
      m_next = b;
      m_shift = 0xFFFFFFFF;
      if (m_copying) {
        // On this path the four bytes of the start code were copied along with the unit, so they
        // are taken off again.
        m_fill = m_fill >= 4 ? m_fill - 4 : 0;
        std::memset(m_chunk + m_fill, 0, 16);
      }
      return 1;
    }
  }
  return 0;
}

// Opens the unit whose code CopyUnit just found and decides whether its bytes are worth copying.
// Units that are not copied are still scanned for the next start code.
void CMpeg2Dec::BeginUnit() {
  m_code = m_next;
  m_fill = 0;
  if (m_code == 0x00) m_pictureCodeAt = m_consumed - 4;  // just past the code now
  if (m_seeking) {
    // A sequence header ends a seek at any time; a GOP, picture or sequence end does so only while
    // a sequence is active, because they mean nothing without its size and flags.
    const bool ends = m_code == 0xB3 || (m_sequenceActive && (m_code == 0xB7 || m_code == 0xB8 || m_code == 0x00));
    if (ends) m_seeking = false;
  }
  if (m_seeking || !m_chunk) {
    m_copying = false;
    return;
  }
  if (m_code == 0xB7) {
    m_copying = false;
    // The end code is posted as an action, so the state of the unit before it can be returned
    // first.
    m_action = Action::SequenceEnd;
    return;
  }
  m_copying = IsSlice(m_code) || m_code == 0x00 || m_code == 0xB2 || m_code == 0xB3 || m_code == 0xB5 ||
              m_code == 0xB8;
}

// Drops everything up to the next usable header. BeginUnit runs right after and may end the seek
// at once if the code that closed the bad unit is itself such a header.
State CMpeg2Dec::Seek(State result) {
  m_seeking = true;
  m_inSlices = false;
  m_headerState = kInvalid;
  return result;
}

// Runs until there is something to report. kBuffer asks for more input; for other states the
// caller can look at m_info and call again, and parsing resumes where it stopped.
State CMpeg2Dec::Parse() {
  if (!m_chunk) return kBuffer;
  for (;;) {
    if (m_action != Action::None) {
      const Action a = m_action;
      m_action = Action::None;
      if (a == Action::SliceStart) StartSlices();
      if (a == Action::SequenceEnd) return EndOfSequence();
    }
    const int r = CopyUnit();
    if (r == 0) return kBuffer;
    if (r < 0) return Seek(kInvalid);  // a unit longer than the chunk buffer
    const int state = HandleUnit();
    // Must follow HandleUnit, which needs the old code, the new code and the chunk; this call
    // replaces m_code and empties the chunk. It comes before the return so that the next call
    // starts inside the new unit.
    BeginUnit();
    if (state != kContinue) return State(state);
  }
}

// Handles the finished unit m_code, whose bytes are in the chunk; m_next already holds the code
// that ended it.
int CMpeg2Dec::HandleUnit() {
  if (m_code < 0) return kContinue;
  if (IsSlice(m_code) && m_inSlices) {
    if (m_copying && m_decodeSlices) DecodeSlice(m_code, m_chunk, int(m_fill));
    // The picture is complete once something other than a slice follows, and only then is its
    // state reported.
    if (IsSlice(m_next)) return kContinue;
    m_inSlices = false;
    // A sequence or GOP code directly after a first field leaves the pair without its second half,
    // so this is reported as invalid.
    if ((m_next == 0xB3 || m_next == 0xB8) && m_state != kSlice) return kInvalid;
    return m_state;
  }
  if (!m_copying) {
    if (m_code == 0xBE) return kPadding;
    return m_seeking || m_code == 0xB7 ? kContinue : kInvalid;
  }
  const uint8_t* p = m_chunk;
  const int len = int(m_fill);
  switch (m_code) {
    case 0xB3:
      ClearUserData();
      if (!ParseSequenceHeader(p, len)) return Seek(kInvalid);
      m_headerState = kSequence;
      m_extMask = 1u << 1;
      break;
    case 0xB8:
      ClearUserData();
      if (!m_sequenceActive || !ParseGop(p, len)) return Seek(kInvalid);
      m_headerState = kGop;
      m_extMask = 0;
      break;
    case 0x00:
      ClearUserData();
      if (!m_sequenceActive) return Seek(kInvalid);
      StartPicture();
      if (!ParsePictureHeader(p, len)) return Seek(kInvalid);
      m_extMask = 1u << 8;
      break;
    case 0xB2:
      if (m_headerState != kSequence && m_headerState != kGop && m_headerState != kPicture &&
          m_headerState != kPicture2nd)
        return kInvalid;
      // Several user data units after one header are joined, with 00 00 01 between them. The
      // pointer is set again each time, since growing the vector can move its storage.
      if (!m_userData.empty()) m_userData.insert(m_userData.end(), {0, 0, 1});
      m_userData.insert(m_userData.end(), p, p + len);
      m_info.userData = m_userData.data();
      m_info.userDataLength = uint32_t(m_userData.size());
      break;
    case 0xB5: {
      const int id = len ? p[0] >> 4 : 0;
      if (m_headerState == kGop || m_headerState == kInvalid) return Seek(kInvalid);
      // m_extMask has one bit per extension id that may still come; clearing the bit lets each be
      // taken once. Bit 0 is never set, so an empty extension, read as id 0, is ignored.
      if (!(m_extMask & (1u << id))) break;  // out of place or repeated: ignored
      m_extMask &= ~(1u << id);
      bool ok = true;
      switch (id) {
        case 1:
          ok = ParseSequenceExtension(p, len);
          // A display extension is accepted only after the sequence extension, just as the
          // picture's other extensions wait for the coding extension below.
          m_extMask = 1u << 2;
          break;
        case 2:
          ok = ParseSequenceDisplay(p, len);
          break;
        case 8:
          ok = ParsePictureCoding(p, len);
          m_extMask = 1u << 3 | 1u << 4 | 1u << 7;
          break;
        case 3:
          ParseQuantMatrix(p, len);
          break;
        case 7:
          ParsePictureDisplay(p, len);
          break;
        default:
          break;
      }
      if (!ok) return Seek(kInvalid);
      break;
    }
    default:
      return kInvalid;
  }
  return AfterHeader();
}

// A header is complete only when the next code shows that no further extension or user data
// follows, so the reporting is decided here from m_next.
int CMpeg2Dec::AfterHeader() {
  const int n = m_next;
  switch (m_headerState) {
    case kSequence:
      if (n == 0x00 || n == 0xB8) return FinishSequence();
      if (n == 0xB2 || n == 0xB5) return kContinue;
      break;
    case kGop:
      if (n == 0x00) return kGop;
      if (n == 0xB2) return kContinue;
      break;
    case kPicture:
    case kPicture2nd:
      if (n == 0x01) {
        FinishPicture();
        // Slice set-up waits for the next Parse call, so the caller sees the picture header before
        // the slices are decoded.
        m_action = Action::SliceStart;
        return m_headerState;
      }
      if (n == 0xB2 || n == 0xB5) return kContinue;
      break;
    default:
      break;
  }
  return Seek(kInvalid);
}

// ---------------------------------------------------------------- headers

bool CMpeg2Dec::ParseSequenceHeader(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  Sequence s;
  s.pictureWidth = b.Get(12);
  s.pictureHeight = b.Get(12);
  m_aspect = int(b.Get(4));
  const uint32_t rate = b.Get(4);
  m_bitRate = b.Get(18);
  if (!b.Marker()) return false;
  // The field counts units of 16 Kbit, here turned into bytes: 112 gives 112 * 2048 = 229376.
  s.vbvBufferSize = b.Get(10) * 16 * 1024 / 8;
  const bool constrained = b.Get(1) != 0;
  // A header without matrices goes back to the defaults, which is why both bits of m_matrixCopy
  // are set below even when none was read.
  std::memcpy(m_newIntra, kDefaultIntraMatrix, 64);
  std::memset(m_newNonIntra, 16, 64);
  if (b.Get(1)) ReadMatrix(b, m_newIntra);
  if (b.Get(1)) ReadMatrix(b, m_newNonIntra);
  if (b.Over() || !s.pictureWidth || !s.pictureHeight) return false;
  m_matrixCopy = 3;
  s.framePeriod = kFramePeriods[rate];
  s.flags = kSeqProgressive | (5u << 5) | (constrained ? kSeqConstrained : 0);
  s.displayWidth = s.pictureWidth;
  s.displayHeight = s.pictureHeight;
  m_newSequence = s;
  // Clears the picture, frame and GOP pointers, so nothing from before the header is reported
  // along with it.
  m_info.currentPicture = m_info.currentPicture2nd = nullptr;
  m_info.displayPicture = m_info.displayPicture2nd = nullptr;
  m_info.currentFbuf = m_info.displayFbuf = m_info.discardFbuf = nullptr;
  m_info.gop = nullptr;
  return true;
}

bool CMpeg2Dec::ParseSequenceExtension(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  b.Get(4);
  Sequence& s = m_newSequence;
  s.flags |= kSeqMpeg2;
  s.profileLevel = uint8_t(b.Get(8));
  if (!b.Get(1)) s.flags &= ~kSeqProgressive;
  const uint32_t chroma = b.Get(2);
  // The extension supplies the two bits above the header's twelve: a 1 here adds 4096 to the
  // width.
  s.pictureWidth |= b.Get(2) << 12;
  s.pictureHeight |= b.Get(2) << 12;
  m_bitRate |= b.Get(12) << 18;
  if (!b.Marker()) return false;
  s.vbvBufferSize += b.Get(8) << 10 << 11;
  if (b.Get(1)) s.flags |= kSeqLowDelay;
  const uint32_t n = b.Get(2), d = b.Get(5);
  // The rate is multiplied by (n + 1) / (d + 1), so the period gets the inverse: 1080000 with n =
  // 1 and d = 0 becomes 540000, or 50 frames a second.
  s.framePeriod = uint32_t(uint64_t(s.framePeriod) * (d + 1) / (n + 1));
  // Repeats the copy made by the sequence header, now with the high bits in place. A display
  // extension can still replace both values.
  s.displayWidth = s.pictureWidth;
  s.displayHeight = s.pictureHeight;
  // The frame buffers hold 4:2:0 pictures only.
  return chroma == 1 && !b.Over();
}

bool CMpeg2Dec::ParseSequenceDisplay(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  b.Get(4);
  b.Get(3);
  Sequence& s = m_newSequence;
  if (b.Get(1)) {
    s.colourPrimaries = uint8_t(b.Get(8));
    s.transferCharacteristics = uint8_t(b.Get(8));
    s.matrixCoefficients = uint8_t(b.Get(8));
  }
  const uint32_t w = b.Get(14);
  if (!b.Marker()) return false;
  const uint32_t h = b.Get(14);
  if (b.Over()) return false;
  s.displayWidth = w;
  s.displayHeight = h;
  return true;
}

bool CMpeg2Dec::ParseGop(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  Gop g;
  g.flags = b.Get(1);
  g.hours = uint8_t(b.Get(5));
  g.minutes = uint8_t(b.Get(6));
  if (!b.Marker()) return false;
  g.seconds = uint8_t(b.Get(6));
  g.pictures = uint8_t(b.Get(6));
  if (b.Get(1)) g.flags |= 2;
  if (b.Get(1)) g.flags |= 4;
  if (b.Over()) return false;
  m_gop = g;
  m_info.gop = &m_gop;
  m_info.currentPicture = m_info.currentPicture2nd = nullptr;
  m_info.displayPicture = m_info.displayPicture2nd = nullptr;
  m_info.currentFbuf = m_info.displayFbuf = m_info.discardFbuf = nullptr;
  return true;
}

// Works out the values that need both the header and its extensions, then compares the result with
// the active sequence.
State CMpeg2Dec::FinishSequence() {
  Sequence& s = m_newSequence;
  const bool mpeg2 = (s.flags & kSeqMpeg2) != 0;
  s.width = (s.pictureWidth + 15) & ~15u;
  s.height = (s.pictureHeight + 15) & ~15u;
  // An interlaced picture may be coded as two fields, each a whole number of 16-line rows, so the
  // frame height must divide by 32: 240 lines become 256, while a progressive 240 stays.
  if (mpeg2 && !(s.flags & kSeqProgressive)) s.height = (s.pictureHeight + 31) & ~31u;
  s.chromaWidth = s.width / 2;
  s.chromaHeight = s.height / 2;
  if (uint64_t(s.width) * s.height > kMaxLumaSamples) return Seek(kInvalid);
  // The bit rate counts units of 400 bits a second, which is 50 bytes. In MPEG-1 the all-ones
  // value means a variable rate and is given as 0.
  s.byteRate = !mpeg2 && m_bitRate == 0x3FFFF ? 0 : m_bitRate * 50;
  uint32_t px = 0, py = 0;
  // MPEG-2 codes the shape of the whole display, so the pixel shape depends on its size: 4:3 at
  // 720x576 gives 2304:2160, reduced to 16:15. MPEG-1 codes the pixel shape directly; code 8 gives
  // 2000:1875, also 16:15.
  if (mpeg2) {
    const uint32_t w = s.displayWidth, h = s.displayHeight;
    switch (m_aspect) {
      case 1: px = py = 1; break;
      case 2: px = 4 * h, py = 3 * w; break;
      case 3: px = 16 * h, py = 9 * w; break;
      case 4: px = 221 * h, py = 100 * w; break;
      default: break;
    }
  } else {
    switch (m_aspect) {
      case 0: case 15: break;
      case 1: px = py = 1; break;
      case 3: px = 64, py = 45; break;
      case 6: px = 32, py = 27; break;
      case 12: px = 8, py = 9; break;
      default: px = 2000, py = 88 * m_aspect + 1171; break;
    }
  }
  if (px && py) {
    const uint32_t g = std::gcd(px, py);
    px /= g, py /= g;
  }
  s.pixelWidth = px, s.pixelHeight = py;
  SetMatrices(m_matrixCopy & 1 ? m_newIntra : nullptr, m_matrixCopy & 2 ? m_newNonIntra : nullptr);
  m_matrixCopy = 0;
  // Slice codes end at row 175, and 175 rows of 16 lines make 2800, so taller pictures are marked.
  SetSequence(int(s.width), int(s.height), !mpeg2, s.pictureHeight > 2800);
  m_info.sequence = &m_sequence;
  if (!m_sequenceActive) {
    m_sequence = s;
    m_sequenceActive = true;
    m_state = kSequence;
    return kSequence;
  }
  if (SameSequence(s, m_sequence)) {
    // Copied even though it compares equal, to take over a changed colour description.
    m_sequence = s;
    return kSequenceRepeated;
  }
  // A different sequence: start over at the next sequence header.
  FreeFrames();
  // With no active sequence, BeginUnit passes over GOPs and pictures until another sequence header
  // arrives; the header that caused the change is not used itself.
  m_sequenceActive = false;
  m_sequence = Sequence{};
  m_info = CMpeg2Info{};
  m_firstReference = true;
  m_lastCoding = 0;
  return Seek(kInvalid);
}

// Picks the record for the new picture. The four records form two pairs, the even one for a frame
// or first field and the odd one for a second field.
void CMpeg2Dec::StartPicture() {
  if (m_state == kSlice1st) {
    m_headerState = kPicture2nd;
    m_pictureIndex |= 1;
  } else {
    m_headerState = kPicture;
    const int pair = m_pictureIndex >> 1;
    const bool afterReference = m_lastCoding != kCodingB;
    // The pair changes after a reference picture and stays after a B picture. Successive B
    // pictures thus share one pair, while the other keeps the reference still waiting to be shown.
    m_pictureIndex = (afterReference ? pair ^ 1 : pair) * 2;
    m_pairFields[m_pictureIndex >> 1] = false;
  }
  Picture& pic = m_pictures[m_pictureIndex];
  pic.flags = 0;
  // Display offsets carry over from earlier pictures until a picture display extension brings new
  // ones.
  for (int i = 0; i < 3; ++i) pic.displayOffset[i] = {m_displayOffsets[i][0], m_displayOffsets[i][1]};
}

// Assigns frames and display order besides reading the header. For I P B B P the pictures decode
// into frames 0, 1, 2, 2, 2, and the frames shown are none, 0, 2, 2, 1.
bool CMpeg2Dec::ParsePictureHeader(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  Picture& pic = m_pictures[m_pictureIndex];
  const uint32_t temporal = b.Get(10);
  const int coding = int(b.Get(3));
  b.Get(16);
  if (coding < kCodingI || coding > kCodingD || b.Over()) return false;
  PictureParameters params;
  if (coding == kCodingP || coding == kCodingB) {
    params.fullPel[0] = b.Get(1) != 0;
    // Both directions get the single code of the header; an MPEG-2 coding extension overwrites all
    // four.
    params.fCode[0][0] = params.fCode[0][1] = int(b.Get(3));
  }
  if (coding == kCodingB) {
    params.fullPel[1] = b.Get(1) != 0;
    params.fCode[1][0] = params.fCode[1][1] = int(b.Get(3));
  }
  params.codingType = coding;
  const bool lowDelay = (m_sequence.flags & kSeqLowDelay) != 0;
  const bool reference = coding == kCodingI || coding == kCodingP || coding == kCodingD;

  // A second field goes into the frame its first field opened, so no frame is chosen and the
  // references do not move.
  if (m_headerState == kPicture2nd) {
    params.secondField = true;
    m_info.currentPicture2nd = &pic;
    if (coding == kCodingB || lowDelay) m_info.displayPicture2nd = &pic;
    m_pairFields[m_pictureIndex >> 1] = true;
  } else {
    // The previous picture becomes a reference only now, when the next one begins, which is why
    // EndOfSequence still finds the last reference in m_current. B pictures never move the
    // references.
    if (m_lastCoding != kCodingB && m_lastCoding != 0 && m_current >= 0) {
      m_ref1 = m_ref0;
      m_ref0 = m_current;
    }
    m_info.currentPicture = m_info.currentPicture2nd = nullptr;
    m_info.displayPicture = m_info.displayPicture2nd = nullptr;
    m_info.currentFbuf = m_info.displayFbuf = m_info.discardFbuf = nullptr;
    m_info.currentPicture = m_info.displayPicture = &pic;
    if (!AllocateFrames()) return false;
    if (reference) {
      if (!lowDelay) {
        // A reference picture is held back until the next one arrives, because B pictures coded
        // after it are shown before it. The first one therefore shows nothing, and later ones show
        // the reference before them.
        if (m_firstReference) {
          m_info.displayPicture = nullptr;
          m_firstReference = false;
        } else {
          const int other = (m_pictureIndex >> 1) ^ 1;
          m_info.displayPicture = &m_pictures[other * 2];
          if (m_pairFields[other]) m_info.displayPicture2nd = &m_pictures[other * 2 + 1];
          m_info.displayFbuf = m_ref0 >= 0 ? &m_frames[m_ref0] : nullptr;
          if (!m_info.displayFbuf) m_info.displayPicture = m_info.displayPicture2nd = nullptr;
        }
        m_info.discardFbuf = m_ref1 >= 0 ? &m_frames[m_ref1] : nullptr;
      } else {
        m_info.discardFbuf = m_ref0 >= 0 ? &m_frames[m_ref0] : nullptr;
      }
    }
    // Takes the lowest frame that is not a reference. With three frames and two references one is
    // always free.
    m_current = 0;
    while (m_current == m_ref0 || m_current == m_ref1) ++m_current;
    m_info.currentFbuf = &m_frames[m_current];
    // No later picture refers to a B picture, so its frame is shown and given up at once.
    if (coding == kCodingB) m_info.displayFbuf = m_info.discardFbuf = &m_frames[m_current];
    if (lowDelay && reference) m_info.displayFbuf = &m_frames[m_current];
    m_lastCoding = coding;
  }
  pic.temporalReference = temporal;
  pic.flags = uint32_t(coding);
  pic.nbFields = 2;
  m_params = params;
  return true;
}

// Fills in what MPEG-1 pictures leave at the defaults and sets how many fields the picture is
// shown for.
bool CMpeg2Dec::ParsePictureCoding(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  b.Get(4);
  PictureParameters& q = m_params;
  for (auto& f : q.fCode)
    for (int& c : f) c = int(b.Get(4));
  q.intraDcPrecision = int(b.Get(2));
  q.structure = int(b.Get(2));
  const bool tff = b.Get(1) != 0;
  q.framePredFrameDct = b.Get(1) != 0;
  q.concealmentVectors = b.Get(1) != 0;
  q.qScaleType = b.Get(1) != 0;
  q.intraVlcFormat = b.Get(1) != 0;
  q.alternateScan = b.Get(1) != 0;
  const bool rff = b.Get(1) != 0;
  b.Get(1);  // chroma_420_type
  const bool progressiveFrame = b.Get(1) != 0;
  const bool composite = b.Get(1) != 0;
  uint32_t compositeFields = 0;
  if (composite) compositeFields = b.Get(20);
  if (b.Over() || q.structure == 0) return false;
  if (q.structure == kFramePicture && q.secondField) return false;
  q.topFieldFirst = tff;
  Picture& pic = m_pictures[m_pictureIndex];
  const bool progressiveSequence = (m_sequence.flags & kSeqProgressive) != 0;
  if (q.structure != kFramePicture) {
    pic.nbFields = 1;
    if (q.structure == kTopField) pic.flags |= kPicTopFieldFirst;
  } else if (progressiveSequence) {
    // A progressive sequence repeats whole frames, so the count is even: two frames make 4 fields,
    // three make 6. An interlaced one repeats a single field, giving 3.
    pic.nbFields = rff ? (tff ? 6 : 4) : 2;
  } else {
    pic.nbFields = rff ? 3 : 2;
    if (tff) pic.flags |= kPicTopFieldFirst;
  }
  if (rff) pic.flags |= kPicRepeatFirstField;
  if (progressiveFrame) pic.flags |= kPicProgressiveFrame;
  if (composite) pic.flags |= kPicCompositeDisplay | compositeFields << 10;
  // A first field alone in a frame-picture state cannot be decoded as a
  // pair later; a frame picture after a lone first field starts anew.
  return true;
}

void CMpeg2Dec::ParseQuantMatrix(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  b.Get(4);
  if (b.Get(1)) {
    ReadMatrix(b, m_newIntra);
    m_matrixCopy |= 1;
  }
  if (b.Get(1)) {
    ReadMatrix(b, m_newNonIntra);
    m_matrixCopy |= 2;
  }
  // A truncated extension applies neither matrix.
  if (b.Over()) m_matrixCopy = 0;
}

void CMpeg2Dec::ParsePictureDisplay(const uint8_t* p, int len) {
  HeaderBits b(p, len);
  b.Get(4);
  const Picture& pic = m_pictures[m_pictureIndex];
  const bool progressiveSequence = (m_sequence.flags & kSeqProgressive) != 0;
  const bool rff = (pic.flags & kPicRepeatFirstField) != 0;
  int count;
  if (progressiveSequence)
    count = rff ? ((pic.flags & kPicTopFieldFirst) ? 3 : 2) : 1;
  else if (m_params.structure != kFramePicture)
    count = 1;
  else
    count = rff ? 3 : 2;
  // One offset takes 34 bits, two values of 16 with a marker bit after each. If fewer remain, the
  // remaining entries keep their older values.
  for (int i = 0; i < count && b.Left() >= 34; ++i) {
    const int x = int16_t(b.Get(16));
    b.Get(1);
    const int y = int16_t(b.Get(16));
    b.Get(1);
    m_displayOffsets[i][0] = x;
    m_displayOffsets[i][1] = y;
  }
  Picture& record = m_pictures[m_pictureIndex];
  for (int i = 0; i < 3; ++i) record.displayOffset[i] = {m_displayOffsets[i][0], m_displayOffsets[i][1]};
}

// Matrices from a quant matrix extension take effect here, after the picture's last extension and
// before its first slice.
void CMpeg2Dec::FinishPicture() {
  if (m_matrixCopy) {
    SetMatrices(m_matrixCopy & 1 ? m_newIntra : nullptr, m_matrixCopy & 2 ? m_newNonIntra : nullptr);
    m_matrixCopy = 0;
  }
}

// Runs as the posted action of the Parse call after the picture header was reported. The state set
// here tells HandleUnit what to return after the slices and StartPicture whether a second field is
// due.
void CMpeg2Dec::StartSlices() {
  const bool firstField = m_params.structure != kFramePicture && !m_params.secondField;
  m_state = firstField ? kSlice1st : kSlice;
  ClearUserData();
  m_inSlices = true;
  Picture& pic = m_pictures[m_pictureIndex];
  m_decodeSlices = !m_skip && m_current >= 0 && m_frames[m_current].y;
  if (!m_decodeSlices) {
    pic.flags |= kPicSkip;
    // A skipped second field marks the first field's record too, so a frame that is only half
    // decoded is flagged in both.
    if (m_params.secondField) m_pictures[m_pictureIndex & ~1].flags |= kPicSkip;
    return;
  }
  const FrameBuffer* forward = nullptr;
  const FrameBuffer* backward = nullptr;
  // m_ref0 is the newer reference and m_ref1 the older. A P picture predicts from the newer one; a
  // B picture lies between them, so the older is forward and the newer backward. A missing
  // reference is passed as null.
  if (m_params.codingType == kCodingP) {
    forward = m_ref0 >= 0 ? &m_frames[m_ref0] : nullptr;
  } else if (m_params.codingType == kCodingB) {
    forward = m_ref1 >= 0 ? &m_frames[m_ref1] : nullptr;
    backward = m_ref0 >= 0 ? &m_frames[m_ref0] : nullptr;
  }
  SetPicture(m_params, m_frames[m_current], forward, backward);
}

// Releases the reference still held back for display, since no later picture will push it out.
State CMpeg2Dec::EndOfSequence() {
  m_state = kEnd;
  m_inSlices = false;
  m_info.currentPicture = m_info.currentPicture2nd = nullptr;
  m_info.displayPicture = m_info.displayPicture2nd = nullptr;
  m_info.currentFbuf = m_info.displayFbuf = m_info.discardFbuf = nullptr;
  ClearUserData();
  const bool lowDelay = (m_sequence.flags & kSeqLowDelay) != 0;
  // No picture has been started, so there is nothing to show or give up.
  if (m_lastCoding == 0 || m_current < 0) {
    m_firstReference = true;
    return kEnd;
  }
  const bool lastWasB = m_lastCoding == kCodingB;
  // After a B picture the waiting reference has already moved to m_ref0, and its records are in
  // the other pair; otherwise it is still the current frame and pair.
  const int refFrame = lastWasB ? m_ref0 : m_current;
  const int otherFrame = lastWasB ? m_current : m_ref0;
  // In low delay streams references were shown as they were decoded, so nothing is waiting.
  if (!lowDelay && !m_firstReference && refFrame >= 0) {
    const int pair = lastWasB ? (m_pictureIndex >> 1) ^ 1 : m_pictureIndex >> 1;
    m_info.displayPicture = &m_pictures[pair * 2];
    if (m_pairFields[pair]) m_info.displayPicture2nd = &m_pictures[pair * 2 + 1];
    m_info.displayFbuf = &m_frames[refFrame];
  }
  m_info.discardFbuf = otherFrame >= 0 ? &m_frames[otherFrame] : nullptr;
  m_firstReference = true;
  return kEnd;
}

// ---------------------------------------------------------------- frames

bool CMpeg2Dec::AllocateFrames() {
  const int w = int(m_sequence.width), h = int(m_sequence.height);
  // Called for each new frame, but buffers of the right size are kept, and with them the
  // references.
  if (m_frames[0].y && m_framesFor[0] == w && m_framesFor[1] == h) return true;
  FreeFrames();
  const size_t luma = size_t(w) * h;
  for (int i = 0; i < 3; ++i) {
    // One luma plane and two chroma planes of a quarter each make 3/2 of the luma size; the extra
    // 16 bytes allow for the alignment.
    m_frameBlock[i] = static_cast<uint8_t*>(std::malloc(luma * 3 / 2 + 16));
    if (!m_frameBlock[i]) {
      FreeFrames();
      return false;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_frameBlock[i]) + 15) & ~uintptr_t(15));
    // Luma 16 and chroma 128 are black, so parts that no slice reaches do not show leftover
    // memory.
    std::memset(base, 16, luma);
    std::memset(base + luma, 128, luma / 2);
    m_frames[i] = FrameBuffer{base, base + luma, base + luma + luma / 4, i};
  }
  m_framesFor[0] = w, m_framesFor[1] = h;
  return true;
}

void CMpeg2Dec::FreeFrames() {
  for (int i = 0; i < 3; ++i) {
    std::free(m_frameBlock[i]);
    m_frameBlock[i] = nullptr;
    m_frames[i] = FrameBuffer{};
  }
  m_framesFor[0] = m_framesFor[1] = 0;
  // The indexes must go with the buffers, or a later picture would predict from frames that no
  // longer exist.
  m_current = m_ref0 = m_ref1 = -1;
}

}  // namespace mpeg2
