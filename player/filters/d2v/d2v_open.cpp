// Opening and closing a project in CD2VDecoder: the project text, the
// media files, the geometry from the first sequence header, and every
// buffer decoding needs.
#include <algorithm>
#include <cstring>

#include "d2v_decoder.h"
#include "d2v_idct.h"

namespace d2v {
namespace {

// Pictures larger than this are refused before anything is allocated.
constexpr int kMaxDimension = 4096;

// Reads in binary mode so that the size from the seek matches the bytes read. The limit is checked
// before the string grows, and a short read fails; an empty file succeeds with empty text.
bool ReadWholeFile(const char* path, std::string& text) {
  FileHandle f(std::fopen(path, "rb"));
  if (!f) return false;
  if (_fseeki64(f.get(), 0, SEEK_END) != 0) return false;
  const int64_t size = _ftelli64(f.get());
  if (size < 0 || uint64_t(size) > kMaxProjectBytes) return false;
  _fseeki64(f.get(), 0, SEEK_SET);
  text.resize(size_t(size));
  return std::fread(text.data(), 1, text.size(), f.get()) == text.size();
}

}  // namespace

// Drops the old buffer first, so a failed allocation leaves the object empty rather than with its
// former contents.
bool AlignedBytes::Allocate(size_t size, bool zeroed) {
  Reset();
  storage_.reset(new (std::nothrow) uint8_t[size + 64]);
  if (!storage_) return false;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.get());
  // The 64 spare bytes cover the shift: an address with remainder 16 moves up by 48, an aligned
  // one by 0. Only storage_ owns the memory; data_ points into it.
  data_ = storage_.get() + ((64 - raw % 64) % 64);
  size_ = size;
  if (zeroed) std::memset(data_, 0, size);
  return true;
}

void AlignedBytes::Reset() {
  storage_.reset();
  data_ = nullptr;
  size_ = 0;
}

CD2VDecoder::CD2VDecoder() = default;
CD2VDecoder::~CD2VDecoder() { Close(); }

// Runs at the start of Open and from the destructor, so it has to work on a decoder that is empty
// or only partly opened.
void CD2VDecoder::Close() {
  cache_.clear();
  saved_.Reset();
  luma_.Reset();
  for (auto& c : chroma422_) c.Reset();
  for (auto& f : frames_) {
    f.store.Reset();
    f.plane[0] = f.plane[1] = f.plane[2] = nullptr;
  }
  blockStore_.Reset();
  files_.clear();
  fileSizes_.clear();
  project_ = Project{};
  current_ = nullptr;
}

// Returns 1 on success and 0 on failure. The steps depend on each other: files come from the
// project, geometry from the first sequence header, and buffer sizes from the geometry.
int CD2VDecoder::Open(const char* path, int outputFormat) {
  Close();
  if (outputFormat != kOutputYuy2 || !path) return 0;
  std::string text;
  projectPath_ = path;
  if (!ReadWholeFile(path, text) || !ParseProject(text, project_)) return 0;
  if (!OpenFiles(projectPath_)) return 0;
  PrepareIdct(project_.idct);
  if (!FindFirstSequenceHeader() || !ComputeGeometry() || !AllocateBuffers()) return 0;
  // One past the last GOP index, so no real GOP counts as current yet; lastFrameKey_ is set to the
  // frame count in the same way.
  currentGop_ = uint32_t(project_.gops.size());
  lastFrameKey_ = FrameCount();
  lastDecoded_ = 0;
  secondField_ = false;
  return 1;
}

// Keeps files_ and fileSizes_ parallel, in project order. One file that cannot be resolved or
// opened fails the whole project.
bool CD2VDecoder::OpenFiles(const std::string& projectPath) {
  uint64_t total = 0;
  for (const std::string& name : project_.files) {
    const std::string resolved = ResolveMediaPath(projectPath, name);
    if (resolved.empty()) return false;
    FileHandle f(std::fopen(resolved.c_str(), "rb"));
    if (!f) return false;
    _fseeki64(f.get(), 0, SEEK_END);
    const int64_t size = std::max<int64_t>(_ftelli64(f.get()), 0);
    _fseeki64(f.get(), 0, SEEK_SET);
    fileSizes_.push_back(size);
    total += uint64_t(size);
    files_.push_back(std::move(f));
  }
  // Searches give up after the whole set (at most 1 GB) and 4 MB more.
  budgetBlocks_ = std::min<uint64_t>(total, 1ull << 30) / 2048 + 2048;
  return true;
}

bool CD2VDecoder::FindFirstSequenceHeader() {
  SeekFile(0, 0);
  StartBudget();
  // Bits buffered from an earlier position must not mix with those at the start of the first file.
  ResetBitReader();
  for (;;) {
    NextStartCode();
    if (exhausted_) return false;
    if (Get(32) == 0x1B3) break;
  }
  ParseSequenceHeader();
  // ParseSequenceHeader sets sequenceSeen_ before it looks for extensions, so data that ends
  // during that search does not fail this step.
  return !exhausted_ || sequenceSeen_;
}

bool CD2VDecoder::ComputeGeometry() {
  // MPEG-1 (no sequence extension) and 4:4:4, which YUY2 cannot carry, are
  // refused.
  if (chromaFormat_ != 1 && chromaFormat_ != 2) return false;
  if (horizontalSize_ < 1 || verticalSize_ < 1 || horizontalSize_ > kMaxDimension || verticalSize_ > kMaxDimension)
    return false;
  mbWidth_ = (horizontalSize_ + 15) / 16;
  // Interlaced sequences round up to 32 lines so that each field has whole macroblock rows: 720
  // lines give 45 rows if progressive, but 46 otherwise.
  mbHeight_ = progressiveSequence_ ? (verticalSize_ + 15) / 16 : 2 * ((verticalSize_ + 31) / 32);
  codedWidth_ = 16 * mbWidth_;
  codedHeight_ = 16 * mbHeight_;
  chromaWidth_ = codedWidth_ / 2;
  chromaHeight_ = chromaFormat_ == 2 ? codedHeight_ : codedHeight_ / 2;
  // Four luma blocks plus two chroma blocks for 4:2:0 or four for 4:2:2.
  blockCount_ = chromaFormat_ == 2 ? 8 : 6;
  const Project& p = project_;
  if (p.cropTop < 0 || p.cropBottom < 0 || p.cropLeft < 0 || p.cropRight < 0) return false;
  // Cropping counts from the coded size, not the display size: 1080 lines are coded as 1088, and
  // the 8 extra remain unless cropped.
  clipWidth_ = codedWidth_ - p.cropLeft - p.cropRight;
  clipHeight_ = codedHeight_ - p.cropTop - p.cropBottom;
  return clipWidth_ > 0 && clipHeight_ > 0;
}

bool CD2VDecoder::AllocateBuffers() {
  if (!blockStore_.Allocate(12 * 64 * sizeof(int16_t))) return false;
  // Each block takes 128 bytes, so all of them keep the 64-byte alignment of the store.
  for (int i = 0; i < 12; ++i) blocks_[i] = reinterpret_cast<int16_t*>(blockStore_.get()) + 64 * i;
  const size_t luma = size_t(codedWidth_) * codedHeight_, chroma = size_t(chromaWidth_) * chromaHeight_;
  for (Frame& f : frames_) {
    if (!f.store.Allocate(luma + 2 * chroma)) return false;
    f.plane[0] = f.store.get();
    // The planes lie back to back, which lets the single fill below cover both chroma planes.
    f.plane[1] = f.plane[0] + luma;
    f.plane[2] = f.plane[1] + chroma;
    // Black until something is decoded: pictures predicted from an empty
    // store show no stray memory.
    std::memset(f.plane[1], 128, 2 * chroma);
  }
  if (project_.LuminanceAdjusted() && !luma_.Allocate(luma)) return false;
  // Half width but full height, whatever the chroma format of the stream.
  const size_t half = size_t(codedWidth_ / 2) * codedHeight_;
  if (!chroma422_[0].Allocate(half) || !chroma422_[1].Allocate(half)) return false;
  return saved_.Allocate(size_t(4) * clipWidth_ * clipHeight_);
}

}  // namespace d2v
