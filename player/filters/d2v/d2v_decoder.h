// CD2VDecoder: the D2V source's own MPEG-2 decoder. It opens a project
// (d2v_project.h), reads its files as one stream (an elementary video
// stream, or the video packets of a program stream), decodes pictures into
// three frame stores and assembles any output frame of the project as YUY2.
//
// States: constructed empty; Open reads the project, finds the first
// sequence header for the geometry and allocates every buffer (decoding
// allocates nothing after that, except the frame cache on a seek); Decode
// may then be called with any frame number; Close (also from the
// destructor) releases whatever an Open, even a failed one, acquired.
//
// Frame assembly keeps the pictures of the current GOP in a frame cache, so
// frames played in order decode each picture once and frames of the same
// GOP are copied from the cache; an in-order step into the next GOP goes on
// decoding the stream without a seek.
//
// Threads: one caller at a time (the stream's worker, or its constructor).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "d2v_project.h"

namespace d2v {

struct VlcTable;

constexpr int kOutputYuy2 = 1;
constexpr uint32_t kMaxCachedFrames = kMaxGopPictures + 1;

// Bytes aligned for the block and row routines, zeroed unless the owner
// writes every byte it later reads (the frame cache: zeroing its frames
// costs a page fault per 4 KB at every seek that resizes it).
class AlignedBytes {
 public:
  AlignedBytes() = default;
  bool Allocate(size_t size, bool zeroed = true);
  uint8_t* get() const { return data_; }
  size_t size() const { return size_; }
  void Reset();

 private:
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Counters a test reads to see how much work a request took.
struct DecodeCounters {
  uint64_t pictures = 0;  // pictures decoded
  uint64_t seeks = 0;     // GOP seeks
};

class CD2VDecoder {
 public:
  CD2VDecoder();
  ~CD2VDecoder();
  CD2VDecoder(const CD2VDecoder&) = delete;
  CD2VDecoder& operator=(const CD2VDecoder&) = delete;

  // 1 on success, 0 on any failure. `path` is in the ANSI code page.
  int Open(const char* path, int outputFormat);
  void Close();

  // Writes output frame n (clip height rows of 2 x clip width bytes, rows
  // `pitch` apart). False, with nothing written, for a frame out of range or
  // before the first GOP.
  bool Decode(uint8_t* destination, uint32_t n, int pitch);

  const Project& project() const { return project_; }
  int ClipWidth() const { return clipWidth_; }
  int ClipHeight() const { return clipHeight_; }
  uint32_t FrameCount() const { return uint32_t(project_.frames.size()); }
  int FrameRate() const { return project_.frameRate; }
  int CodedWidth() const { return codedWidth_; }
  int CodedHeight() const { return codedHeight_; }
  const DecodeCounters& counters() const { return counters_; }

 private:
  struct Frame {
    uint8_t* plane[3] = {};  // into `store`
    AlignedBytes store;
    bool progressive = false;
  };
  // Motion vectors of the macroblock being decoded and their predictors,
  // [r first or second vector][s forward or backward][t horizontal or
  // vertical]; field vectors of frame pictures in field units.
  struct MotionState {
    int pmv[2][2][2] = {};
    int mv[2][2][2] = {};
    int fieldSelect[2][2] = {};
    int dmvector[2] = {};
    int lastType = 0;  // macroblock_type of the previous macroblock
  };

  // d2v_open.cpp
  bool OpenFiles(const std::string& projectPath);
  bool FindFirstSequenceHeader();
  bool ComputeGeometry();
  bool AllocateBuffers();

  // d2v_bitreader.cpp
  void ResetBitReader();
  void SeekFile(int file, int64_t position);
  void FillBlock();
  uint8_t RawByte();
  uint8_t VideoByte();
  void FindNextPayload();
  void SkipRaw(uint32_t count);
  // Tops the window up with whole bytes (to more than 56 bits).
  void Refill();
  uint32_t Show(int n) {
    if (bitCount_ < n) Refill();
    return n == 0 ? 0 : uint32_t(window_ >> (64 - n));
  }
  uint32_t Show32() {
    if (bitCount_ < 32) Refill();
    return uint32_t(window_ >> 32);
  }
  void Flush(int n) {
    if (bitCount_ < n) Refill();
    window_ <<= n;
    bitCount_ -= n;
  }
  uint32_t Get(int n) {
    uint32_t v = Show(n);
    Flush(n);
    return v;
  }
  bool Exhausted() const { return exhausted_; }
  void StartBudget();
  void NextStartCode();

  // d2v_headers.cpp
  bool ReadPictureHeaders();
  void ParseSequenceHeader();
  void ParseExtensionsAndUserData();
  void ParseSequenceExtension();
  void ParseQuantMatrixExtension();
  void ParsePictureCodingExtension();
  void ParsePictureHeader();
  void LoadMatrix(int* matrix);

  // d2v_picture.cpp
  void DecodeNextPicture(bool output, uint8_t* destination, int pitch);
  bool DecodeSlice(int* macroblocksLeft);
  bool DecodeMacroblock(int address, MotionState& ms, int& quantiserScaleCode, bool skipped);
  bool ReadMacroblockModes(int& type, int& motionType, int& dctType);
  bool ReadBlocks(int type, int cbp);
  bool ReadIntraBlock(int comp, int16_t* block);
  bool ReadInterBlock(int comp, int16_t* block);
  int ReadCoefficient(const VlcTable& table, int& run, int& level);
  void Reconstruct(int address, int type, int cbp, int dctType);
  void ResetDcPredictors();
  void SetQuantiserScale(int code);

  // d2v_motion.cpp
  bool ReadMotionVectors(MotionState& ms, int s, int motionType);
  bool ReadMotionVector(MotionState& ms, int r, int s, bool halveVertical, bool dualPrime);
  void Predict(int address, int type, int motionType, const MotionState& ms);
  // Predicts a w x h luma area at (x, y) and the matching chroma into the
  // current store. A field of -1 means the whole frame; otherwise x, y
  // count in lines of that field.
  void PredictBlock(const Frame& ref, int refField, int dstField, int x, int y, int w, int h, int mvx, int mvy,
                    bool average);
  void DualPrimeVectors(const int* mv, const int* dmvector, int (*out)[2]) const;

  // d2v_output.cpp
  void OutputFrame(const Frame& frame, uint8_t* destination, int pitch);
  void CopyField(uint8_t* caller, uint8_t* internal, int pitch, int field, bool intoInternal);
  void DecodeFrameWithOutput(uint8_t* destination, int pitch);
  bool ResizeCache(uint32_t size);
  uint8_t* Cached(uint32_t i) { return cache_[i].get(); }

  Project project_;
  std::string projectPath_;
  std::vector<FileHandle> files_;
  std::vector<int64_t> fileSizes_;
  int currentFile_ = 0;

  // Bit reader.
  uint8_t buffer_[2048] = {};
  uint32_t bufferPos_ = 0, bufferLen_ = 0;
  uint32_t payloadLeft_ = 0;  // program streams: video bytes left in the packet
  uint64_t window_ = 0;
  int bitCount_ = 0;
  uint64_t blocksRead_ = 0, budgetEnd_ = 0;
  uint64_t budgetBlocks_ = 0;
  bool exhausted_ = false;
  int errorCode_ = 0;

  // Sequence and picture values.
  int horizontalSize_ = 0, verticalSize_ = 0;
  bool progressiveSequence_ = false;
  int chromaFormat_ = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int pictureCodingType_ = 0, temporalReference_ = 0;
  int fCode_[2][2] = {};
  int pictureStructure_ = 0;  // 1 top field, 2 bottom field, 3 frame
  bool framePredFrameDct_ = false, progressiveFrame_ = false, concealmentVectors_ = false;
  int intraDcPrecision_ = 0;
  bool topFieldFirst_ = false, repeatFirstField_ = false, intraVlcFormat_ = false;
  bool qScaleType_ = false, alternateScan_ = false;
  int quantiserScale_ = 0;
  int intraMatrix_[64] = {}, nonIntraMatrix_[64] = {}, chromaIntraMatrix_[64] = {}, chromaNonIntraMatrix_[64] = {};
  bool sequenceSeen_ = false;

  // Geometry.
  int mbWidth_ = 0, mbHeight_ = 0, codedWidth_ = 0, codedHeight_ = 0;
  int chromaWidth_ = 0, chromaHeight_ = 0, blockCount_ = 0;
  int clipWidth_ = 0, clipHeight_ = 0;

  // Decoding state.
  Frame frames_[3];  // two references and the B store
  int forward_ = 0, backward_ = 1;
  static constexpr int kAux = 2;
  Frame* current_ = nullptr;
  bool secondField_ = false;
  int dcPredictor_[3] = {};
  AlignedBytes blockStore_;
  int16_t* blocks_[12] = {};

  // Output state.
  std::vector<AlignedBytes> cache_;
  AlignedBytes saved_;
  AlignedBytes luma_;
  AlignedBytes chroma422_[2];
  uint32_t currentGop_ = 0;  // gops.size() = none
  uint32_t lastFrameKey_ = 0;
  uint32_t lastDecoded_ = 0;
  DecodeCounters counters_;
};

}  // namespace d2v
