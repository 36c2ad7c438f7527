// Text subtitles reaching the screen from a graph or a file.
//
// CStandaloneTextSubtitle is a rendering subtitle document with a lock of its
// own, so it can outlive whoever made it (the player view keeps it while the
// presenter's queue draws from it). OpenSubtitleFile loads a file into one.
//
// CSubtitleRendererFilter is the sink at the end of a text subtitle pin: it
// collects the stream's cues into such a document as they arrive and offers
// the document (ISubtitleRendererFilter) for the presenter to draw from.
//
//   splitter pin --cue samples--> CSubtitleRendererFilter --document--> view
//                                                          --provider--> presenter's queue
//
// Stream types taken: MEDIATYPE_Subtitle with the UTF-8 text, SSA, ASS and
// v4++ script subtypes (a script's header, styles included, is the format
// block's text after its SUBTITLEINFO). Plain MEDIATYPE_Text is left to the
// null renderer: an AVI text stream is a whole file in one sample. A script
// cue is "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text" (v4++
// has MarginT and MarginB in place of MarginV); a text cue is the text.
// Cue times are the segment start plus the sample's time, which is how the
// video renderer times the presenter. A cue delivered again (after a seek)
// is kept once; cues stay across seeks, their times being the stream's.
//
// The filter is not a renderer the graph waits for: it has no seeking and
// reports no end of stream, as sparse streams may end late or never.
//
// Threads: cues arrive on the splitter's delivery thread and are added under
// the document's lock, which the subpicture queue takes while it renders.
#pragma once

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "dshow/baseclasses.h"
#include "rendered_document.h"
#include "subpic_interfaces.h"

namespace subtitle_detail {
struct OwnLock {
  CCritSec lock;
};
}  // namespace subtitle_detail

// The lock base comes first, so it is made before the document and goes after it.
class CStandaloneTextSubtitle : private subtitle_detail::OwnLock, public CRenderedTextSubtitle {
 public:
  CStandaloneTextSubtitle() : CRenderedTextSubtitle(&lock) {}
  CCritSec& DocumentLock() { return lock; }
};

// A file's subtitles as a provider with one reference, or null when no reader
// takes the file. Frame-timed files are timed at 25 frames a second.
CComPtr<ISubPicProvider> OpenSubtitleFile(const std::wstring& path);

inline constexpr CLSID CLSID_SubtitleRendererFilter = {
    0x9D2A4E61, 0x3B7C, 0x4F08, {0x8A, 0x55, 0x1C, 0xE2, 0x69, 0x0B, 0x74, 0xD3}};

class CSubtitleRendererFilter : public CBaseFilter, public ISubtitleRendererFilter {
 public:
  CSubtitleRendererFilter(LPUNKNOWN outer, HRESULT* phr);
  ~CSubtitleRendererFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubtitleRendererFilter: E_FAIL until the pin is connected.
  STDMETHODIMP GetSubPicProvider(ISubPicProvider** provider) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // Whether a stream type is one the filter takes.
  static bool Accepts(const AM_MEDIA_TYPE& mt);

 private:
  class CInputPin;
  friend class CInputPin;

  // A fresh document for the connection's type.
  HRESULT StartDocument(const CMediaType& mt);
  HRESULT AddCue(IMediaSample* sample, REFERENCE_TIME segmentStart);

  CCritSec m_filterLock;
  std::unique_ptr<CInputPin> m_pin;
  // The document of the current connection; referenced by the filter and
  // by whoever took its provider.
  CComPtr<ISubPicProvider> m_provider;
  CStandaloneTextSubtitle* m_document = nullptr;  // owned through m_provider
  bool m_script = false;
  int m_marginFields = 3;  // 4 for v4++ cues
  std::set<std::tuple<int32_t, int32_t, std::wstring>> m_seen;
};
