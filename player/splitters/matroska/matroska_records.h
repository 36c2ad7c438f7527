// The Matroska element records: one record per master element, one field
// per child element it knows, with the defaults a missing element leaves.
// A single field keeps the last occurrence read; repeated elements append
// to a CElementList; unknown children are skipped.
#pragma once

#include "ebml.h"

namespace MatroskaReader {

struct EBMLHeader {
  CUInt EBMLVersion, EBMLReadVersion, EBMLMaxIDLength, EBMLMaxSizeLength;
  CAnsiValue DocType;
  CUInt DocTypeVersion, DocTypeReadVersion;
  HRESULT Parse(CElementNode* node);
};

struct Info {
  CBinaryValue SegmentUID, PrevUID, NextUID;
  CUtf8Value SegmentFilename, PrevFilename, NextFilename;
  CUInt TimecodeScale;
  CFloat Duration;
  CInt DateUTC;
  CUtf8Value Title, MuxingApp, WritingApp;
  Info() { TimecodeScale.Set(1000000); }
  HRESULT Parse(CElementNode* node);
};

struct Seek {
  CID SeekID;
  CUInt SeekPosition;  // from the Segment's content position
  HRESULT Parse(CElementNode* node);
};

struct SeekHead : CElementList<Seek> {
  HRESULT Parse(CElementNode* node);
};

struct Video {
  CUInt FlagInterlaced, StereoMode, PixelWidth, PixelHeight, DisplayWidth, DisplayHeight, DisplayUnit,
      AspectRatioType, ColourSpace;
  CFloat GammaValue, FrameRate;
  HRESULT Parse(CElementNode* node);
};

struct Audio {
  CFloat SamplingFrequency, OutputSamplingFrequency;
  CUInt Channels;
  CBinaryValue ChannelPositions;
  CUInt BitDepth;
  Audio() { SamplingFrequency.Set(8000.0), Channels.Set(1); }
  HRESULT Parse(CElementNode* node);
};

struct ContentCompression {
  CUInt ContentCompAlgo;  // 0 zlib, 3 header stripping
  CBinaryValue ContentCompSettings;
  ContentCompression() { ContentCompAlgo.Set(0); }
  HRESULT Parse(CElementNode* node);
};

// Read and kept, never applied: an encrypted track's data fails to decode.
struct ContentEncryption {
  CUInt ContentEncAlgo;
  CBinaryValue ContentEncKeyID, ContentSignature, ContentSigKeyID;
  CUInt ContentSigAlgo, ContentSigHashAlgo;
  ContentEncryption() { ContentEncAlgo.Set(0), ContentSigAlgo.Set(0), ContentSigHashAlgo.Set(0); }
  HRESULT Parse(CElementNode* node);
};

struct ContentEncoding {
  CUInt ContentEncodingOrder, ContentEncodingScope, ContentEncodingType;
  MatroskaReader::ContentCompression ContentCompression;
  MatroskaReader::ContentEncryption ContentEncryption;
  ContentEncoding() { ContentEncodingOrder.Set(0), ContentEncodingScope.Set(1), ContentEncodingType.Set(0); }
  HRESULT Parse(CElementNode* node);
};

struct ContentEncodings : CElementList<ContentEncoding> {
  HRESULT Parse(CElementNode* node);
};

// Scopes of a content encoding.
enum : uint64_t { kScopeFrames = 1, kScopeCodecPrivate = 2 };

struct TrackEntry {
  CUInt TrackNumber, TrackUID, TrackType, FlagEnabled, FlagDefault, FlagLacing, MinCache, MaxCache;
  CUtf8Value Name;
  CAnsiValue Language;
  CBinaryValue CodecID, CodecPrivate;
  CUtf8Value CodecName, CodecSettings;
  CAnsiValue CodecInfoURL, CodecDownloadURL;
  CUInt CodecDecodeAll, TrackOverlay, DefaultDuration;
  CFloat TrackTimecodeScale;
  uint32_t SettingsPresent = 0;  // bit 0 a Video element had children, bit 1 an Audio element
  MatroskaReader::Video Video;
  MatroskaReader::Audio Audio;
  MatroskaReader::ContentEncodings ContentEncodings;
  TrackEntry() { FlagEnabled.Set(1), FlagDefault.Set(1), FlagLacing.Set(1); }
  HRESULT Parse(CElementNode* node);
  // Undoes the encodings whose scope meets `scope`, highest order first;
  // false for encryption, a compression other than zlib, or bad zlib data.
  bool DecodeContent(CBinaryValue& data, uint64_t scope) const;
  // The CodecID as a string, up to the first zero byte (padding).
  std::string CodecIdText() const {
    return CAnsiValue::TextOf(reinterpret_cast<const char*>(CodecID.data()), CodecID.size());
  }
};

enum : uint64_t { kTrackVideo = 1, kTrackAudio = 2, kTrackSubtitle = 17 };

struct Tracks : CElementList<TrackEntry> {
  HRESULT Parse(CElementNode* node);
};

// A block's header and, read in full, its frames.
struct Block {
  CLength TrackNumber;
  CInt TimeCode;
  CByte Flags;
  CElementList<CBinaryValue> BlockData;
  // Set before a full parse, the frames stay in the file: FrameSpans says
  // where each one lies (BlockData stays empty) and the caller reads them
  // into buffers of its own.
  struct FrameSpan {
    uint64_t pos, size;
  };
  bool LeaveFramesInFile = false;
  std::vector<FrameSpan> FrameSpans;
  // With full clear only the header; E_FAIL when the lace sizes do not fit
  // the block (BlockData and FrameSpans then stay empty).
  HRESULT Parse(CElementNode* node, bool full);
};

struct BlockMore {
  CInt BlockAddID;
  CBinaryValue BlockAdditional;
  BlockMore() { BlockAddID.Set(1); }
  HRESULT Parse(CElementNode* node);
};

struct BlockAdditions : CElementList<BlockMore> {
  HRESULT Parse(CElementNode* node);
};

struct TimeSlice {
  CUInt LaceNumber, FrameNumber, Delay, SliceDuration;
  HRESULT Parse(CElementNode* node);
};

struct BlockGroup {
  MatroskaReader::Block Block;
  CUInt BlockDuration, ReferencePriority;
  CInt ReferenceBlock, ReferenceVirtual;
  CBinaryValue CodecState;
  CElementList<TimeSlice> TimeSlices;
  MatroskaReader::BlockAdditions BlockAdditions;
  HRESULT Parse(CElementNode* node, bool full);
};

struct Cluster {
  CUInt Timecode, Position, PrevSize;
  // Reads the children only up to the first Timecode.
  HRESULT ParseTimecodeOnly(CElementNode* node);
};

struct CueReference {
  CUInt CueRefTime, CueRefCluster, CueRefNumber, CueRefCodecState;
  HRESULT Parse(CElementNode* node);
};

struct CueTrackPositions {
  CUInt CueTrack, CueClusterPosition, CueBlockNumber, CueCodecState;
  CElementList<CueReference> CueReferences;
  HRESULT Parse(CElementNode* node);
};

struct CuePoint {
  CUInt CueTime;
  CElementList<MatroskaReader::CueTrackPositions> CueTrackPositions;
  HRESULT Parse(CElementNode* node);
};

struct Cues : CElementList<CuePoint> {
  HRESULT Parse(CElementNode* node);
};

struct ChapterDisplay {
  CUtf8Value ChapString;
  CAnsiValue ChapLanguage, ChapCountry;
  ChapterDisplay() : ChapLanguage("eng") {}
  HRESULT Parse(CElementNode* node);
};

struct ChapterAtom {
  CUInt ChapterUID, ChapterTimeStart, ChapterTimeEnd, ChapterFlagHidden, ChapterFlagEnabled;
  CElementList<ChapterDisplay> ChapterDisplays;
  CElementList<ChapterAtom> ChapterAtoms;
  int depth = 0;  // nesting below the edition; deeper atoms than kMaxChapterDepth are not read
  ChapterAtom();
  virtual ~ChapterAtom() = default;
  virtual HRESULT Parse(CElementNode* node);
  ChapterAtom* LookupChapterAtom(uint64_t uid);
};

constexpr int kMaxChapterDepth = 64;

// An edition: the root atom of its chapters; only its ChapterAtom children
// are read, so its own ChapterUID keeps the random default.
struct EditionEntry : ChapterAtom {
  HRESULT Parse(CElementNode* node) override;
};

struct Chapters : CElementList<EditionEntry> {
  HRESULT Parse(CElementNode* node);
};

struct AttachedFile {
  CUtf8Value FileDescription, FileName;
  CAnsiValue FileMimeType;
  uint64_t FileDataPos = 0;
  uint64_t FileDataLen = 0;  // the FileData element's whole 64-bit length
  CUInt FileUID;
  HRESULT Parse(CElementNode* node);
};

struct Attachments : CElementList<AttachedFile> {
  HRESULT Parse(CElementNode* node);
};

struct Segment {
  uint64_t Pos = 0, Len = 0;  // the content's position and length
  MatroskaReader::Info Info;
  CElementList<MatroskaReader::SeekHead> SeekHead;
  CElementList<MatroskaReader::Tracks> Tracks;
  CElementList<MatroskaReader::Cues> Cues;
  CElementList<MatroskaReader::Attachments> Attachments;
  CElementList<MatroskaReader::Chapters> Chapters;

  HRESULT ParseHeaders(CElementNode* node);
  int64_t TimecodeToRefTime(int64_t timecode) const;
  uint64_t FindPrimaryTrack() const;
  ChapterAtom* LookupChapterAtom(uint64_t uid, int edition = 0);
};

}  // namespace MatroskaReader
