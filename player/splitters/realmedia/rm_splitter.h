// The RealMedia splitter: one pin per RealVideo and RealAudio stream and
// one per embedded text entry, chapters from the "logical-fileinfo"
// stream's CHAPTERnnTIME properties, the content description in the
// property bag. The demultiplexing thread seeks by the key-frame index and
// delivers the packets of every data section in file order, after the text
// entries. A file without an index chunk gets an index from its packets
// (RmIndexScan): from those the demultiplexer reads while playing from the
// start, and from a walk of the packet headers not read yet, made when a
// seek or a key-frame query needs the whole index.
// CRealMediaSourceFilter is the same filter opening the file by name.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "base_splitter.h"
#include "rm_file.h"
#include "rm_index_scan.h"

inline constexpr CLSID CLSID_RealMediaSplitter = {0xE21BE468, 0x5C18, 0x43EB, {0xB0, 0xCC, 0xDB, 0x93, 0xA8, 0x47, 0xD7, 0x69}};
inline constexpr CLSID CLSID_RealMediaSource = {0x765035B3, 0x5944, 0x4A94, {0x80, 0x6B, 0x20, 0xEE, 0x34, 0x15, 0xF2, 0x6F}};

class CRealMediaSplitterFilter : public CBaseSplitterFilter {
 public:
  CRealMediaSplitterFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CRealMediaSplitterFilter() override;

  // IKeyFrameInfo
  STDMETHODIMP GetKeyFrameCount(UINT& count) override;
  STDMETHODIMP GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT& count) override;

 protected:
  HRESULT CreateOutputPins(IAsyncReader* reader) override;
  bool InitDemux() override;
  void SeekDemux(REFERENCE_TIME start) override;
  bool RunDemuxLoop() override;

  // Completes the index of a file without an index chunk. On the
  // demultiplexing thread the walk reads through `file` and stops for a
  // pending exit (it goes on at the next need); on any other
  // thread it reads through a reader of its own over the upstream reader.
  // Both stop when the open is aborted.
  void CompleteIndex(bool demuxThread);
  // With indexLock held: the scan is done.
  void EndScan();
  void AddChapters(const RmStreamProperties& s);

  std::unique_ptr<CRMFile> file;
  CComPtr<IAsyncReader> upstream;  // the file's reader, for walks off the demultiplexing thread
  // Guards file->index, scan and the duration the scan sets: the index is
  // added to on the demultiplexing thread and may be completed and read on
  // the graph's thread.
  CCritSec indexLock;
  RmIndexScan scan;
  std::atomic<bool> scanning{false};  // the scan is not done; set and cleared under indexLock
  struct Cursor {
    size_t section = SIZE_MAX;  // none
    uint32_t packet = 0;
    int64_t offset = 0;  // 0: the section's first packet
  } cursor;
};

class CRealMediaSourceFilter : public CRealMediaSplitterFilter {
 public:
  CRealMediaSourceFilter(LPUNKNOWN outer, HRESULT* phr);
};

// The payload of a text pin's packet: "TLV2\0", then field 2 (the name as
// UTF-16 with its terminator) and field 4 (the data), little-endian.
std::vector<BYTE> EmbeddedTextRecord(const RmTextEntry& entry);

// Name-to-value properties of a "logical-fileinfo" stream's type-specific
// data; a later name replaces an earlier one.
std::map<std::string, std::string> ReadFileInfoProperties(const std::vector<BYTE>& data);
