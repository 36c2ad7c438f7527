// CMpeg2Dec: the pull-style MPEG-1/MPEG-2 video decoder.
//
// The caller hands it byte ranges of elementary stream (SetBuffer) and asks
// it to Parse until it answers kBuffer (all input consumed). Each answer
// says what has just become available: a sequence header, a GOP header with
// the user data that followed it, a new picture header, a picture ready for
// display (kSlice, kEnd), and so on. The decoder collects each syntactic
// unit (start code to start code) in its chunk buffer, parses the headers,
// hands slices to CMpeg2Decoder, keeps three frame buffers and puts the
// pictures in display order:
//   - B pictures are shown as soon as they are decoded;
//   - I and P pictures one reference picture later (the first after a reset
//     or a sequence end is not shown at the next reference, only then);
//   - with low_delay every picture at once.
// A picture is shown at the kSlice answer that follows its last slice; the
// last reference picture of a sequence at kEnd.
//
// Picture records come in two pairs (frame or first field, second field);
// a picture goes into the other pair after an I or P picture and into the
// same pair after a B picture, so the record of the reference picture
// waiting for display survives.
//
// Malformed or misplaced units give kInvalid and a search for the next
// usable header; nothing escapes Parse. Only 4:2:0 sequences are decoded
// (the buffers are 4:2:0): others are refused as invalid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpeg2_decoder.h"

namespace mpeg2 {

enum State : int {
  kBuffer = 0,
  kSequence = 1,
  kSequenceRepeated = 2,
  kGop = 3,
  kPicture = 4,
  kSlice1st = 5,
  kPicture2nd = 6,
  kSlice = 7,
  kEnd = 8,
  kInvalid = 9,
  kPadding = 10,
};

enum SequenceFlags : uint32_t {
  kSeqMpeg2 = 1,
  kSeqConstrained = 2,
  kSeqProgressive = 4,
  kSeqLowDelay = 8,
};

enum PictureFlags : uint32_t {
  kPicCodingMask = 7,
  kPicTopFieldFirst = 8,
  kPicProgressiveFrame = 0x10,
  kPicCompositeDisplay = 0x20,
  kPicSkip = 0x40,
  kPicRepeatFirstField = 0x100,
};

struct Sequence {
  uint32_t width = 0xFFFFFFFF, height = 0;  // coded, multiples of 16 (32 for interlaced MPEG-2)
  uint32_t chromaWidth = 0, chromaHeight = 0;
  uint32_t byteRate = 0;
  uint32_t vbvBufferSize = 0;
  uint32_t flags = 0;
  uint32_t pictureWidth = 0, pictureHeight = 0;  // horizontal_size, vertical_size
  uint32_t displayWidth = 0, displayHeight = 0;
  uint32_t pixelWidth = 0, pixelHeight = 0;
  uint32_t framePeriod = 0;  // 27 MHz ticks
  uint8_t profileLevel = 0, colourPrimaries = 0, transferCharacteristics = 0, matrixCoefficients = 0;
};

struct Gop {
  uint8_t hours = 0, minutes = 0, seconds = 0, pictures = 0;
  uint32_t flags = 0;  // 1 drop_frame, 2 closed_gop, 4 broken_link
};

struct Picture {
  uint32_t temporalReference = 0;
  uint32_t nbFields = 0;
  uint32_t flags = 0;
  struct {
    int32_t x = 0, y = 0;
  } displayOffset[3];
  int64_t start = 0;  // 100 ns; written and read only by the filter
};

struct CMpeg2Info {
  const Sequence* sequence = nullptr;
  const Gop* gop = nullptr;
  Picture* currentPicture = nullptr;
  Picture* currentPicture2nd = nullptr;
  const FrameBuffer* currentFbuf = nullptr;
  Picture* displayPicture = nullptr;
  Picture* displayPicture2nd = nullptr;
  const FrameBuffer* displayFbuf = nullptr;
  const FrameBuffer* discardFbuf = nullptr;
  const uint8_t* userData = nullptr;
  uint32_t userDataLength = 0;
};

class CMpeg2Dec : public CMpeg2Decoder {
 public:
  static constexpr uint32_t kChunkSize = 1222656;
  // Pictures larger than this many luma samples are refused (three frame
  // buffers of 1.5 bytes a sample each).
  static constexpr uint64_t kMaxLumaSamples = 4096ull * 4096;

  CMpeg2Dec();
  ~CMpeg2Dec() override;
  CMpeg2Dec(const CMpeg2Dec&) = delete;
  CMpeg2Dec& operator=(const CMpeg2Dec&) = delete;

  // The next input bytes; they stay valid until Parse answers kBuffer.
  void SetBuffer(const uint8_t* start, const uint8_t* end);
  State Parse();
  // true: the slices of following pictures are not decoded and those
  // pictures get the skip flag.
  void Skip(bool skip) { m_skip = skip; }
  // Forgets the sequence and frees the buffers; Restart returns to the
  // search for a sequence header.
  void Close();
  void Restart();

  const CMpeg2Info& Info() const { return m_info; }
  Picture* Pictures() { return m_pictures; }  // the four records
  uint64_t BytesConsumed() const { return m_consumed; }
  // Where (in BytesConsumed's count) the newest picture start code began:
  // a picture is reported once its extensions are in, which may be after
  // the next input range was given.
  uint64_t PictureCodeAt() const { return m_pictureCodeAt; }
  // False after a failed allocation, until Restart.
  bool Usable() const { return m_chunk != nullptr; }

 private:
  enum class Action { None, PictureStart, Headers, SliceStart, SequenceEnd };

  // 1 when the unit at m_code is complete (m_next holds the code that ended
  // it), 0 when the input ran out, -1 when the unit outgrew the chunk buffer.
  int CopyUnit();
  void BeginUnit();
  int HandleUnit();  // a state to report, or -1 to go on
  int AfterHeader();
  State Seek(State result);
  bool ParseSequenceHeader(const uint8_t* p, int len);
  bool ParseSequenceExtension(const uint8_t* p, int len);
  bool ParseSequenceDisplay(const uint8_t* p, int len);
  bool ParseGop(const uint8_t* p, int len);
  bool ParsePictureHeader(const uint8_t* p, int len);
  bool ParsePictureCoding(const uint8_t* p, int len);
  void ParseQuantMatrix(const uint8_t* p, int len);
  void ParsePictureDisplay(const uint8_t* p, int len);
  State FinishSequence();
  void StartPicture();
  void FinishPicture();
  void StartSlices();
  State EndOfSequence();
  bool AllocateFrames();
  void FreeFrames();
  void ClearUserData();

  CMpeg2Info m_info;
  // Input and the unit being collected.
  const uint8_t* m_in = nullptr;
  const uint8_t* m_inEnd = nullptr;
  uint64_t m_consumed = 0;
  uint64_t m_pictureCodeAt = 0;
  uint8_t* m_chunkBlock = nullptr;  // owned allocation
  uint8_t* m_chunk = nullptr;       // 16-byte aligned start
  uint32_t m_fill = 0;              // bytes in the chunk (start code of the next unit included once found)
  uint32_t m_shift = 0xFFFFFFFF;
  int m_code = -1;                  // start code of the unit in the chunk; -1 before the first
  int m_next = -1;                  // start code that ended it
  bool m_copying = false;           // collect the unit (else skip it)
  bool m_seeking = true;            // looking for a usable header
  bool m_inSlices = false;          // between a picture's first slice and its end
  Action m_action = Action::None;
  State m_state = kInvalid;
  State m_headerState = kInvalid;   // what the headers being parsed belong to
  uint32_t m_extMask = 0;           // extensions allowed next
  bool m_skip = false;
  bool m_decodeSlices = true;
  // Records.
  Sequence m_newSequence, m_sequence;
  bool m_sequenceActive = false;
  int m_aspect = 0;
  uint32_t m_bitRate = 0;
  Gop m_gop;
  Picture m_pictures[4];
  int m_pictureIndex = 0;          // record of the picture being parsed
  int m_lastCoding = 0;            // coding type of the last picture (field pair: its first field's)
  bool m_firstReference = true;
  bool m_pairFields[2] = {};       // the record pair holds a field pair
  PictureParameters m_params;
  int32_t m_displayOffsets[3][2] = {};
  uint8_t m_newIntra[64], m_newNonIntra[64];
  int m_matrixCopy = 0;            // 1 intra, 2 non-intra pending for the slice decoder
  // Frames.
  uint8_t* m_frameBlock[3] = {};
  FrameBuffer m_frames[3];
  int m_framesFor[2] = {};         // size the frames were made for
  int m_current = -1, m_ref0 = -1, m_ref1 = -1;  // newest and older reference
  std::vector<uint8_t> m_userData;
};

}  // namespace mpeg2
