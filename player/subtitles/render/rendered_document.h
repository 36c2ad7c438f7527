// The rendering subtitle document: a subtitle document that draws itself.
// It is the provider the subpicture queue asks for segments and pictures
// (ISubPicProvider) and presents itself as a one-track stream (ISubStream).
//
// Per entry drawn it assembles a CSubtitle (cached by entry index while the
// entry stays within 30 s of the moment rendered; animated ones are
// assembled at every request), applies the effects, places it with the
// layout allocator and draws its lines. Assembly and the override-tag parser
// share the entry's time, animation interval, karaoke and drawing state kept
// here. The screen size and video rectangle are in 1/8 pixel.
//
// Everything runs under the lock given at construction (the queue calls Lock
// and Unlock around RenderSubPicture).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lines.h"
#include "sub_stream.h"
#include "subpic_impl.h"
#include "subtitle_document.h"

inline constexpr CLSID RenderedTextSubtitleClassId = {
    0x537DCACA, 0x2812, 0x4A4F, {0xB2, 0xC6, 0x1A, 0x34, 0xC1, 0x7A, 0xDE, 0xB0}};

class CRenderedTextSubtitle : public CSimpleTextSubtitle, public ISubPicProviderImpl, public ISubStream {
 public:
  explicit CRenderedTextSubtitle(CCritSec* lock);
  ~CRenderedTextSubtitle() override;

  // Document operations.
  void OnChanged() override;
  void Copy(const CSimpleTextSubtitle& source) override;
  void Empty() override;
  void ResetLayout();
  bool SetScreen(int width, int height, const RECT& videoRect);

  // Assembly state helpers.
  double Animate(double target, double source, bool animate) const;
  void AddDrawingWord(CSubtitle* subtitle, const std::wstring& text, const STSStyle& style);
  bool ParseOverrideTags(CSubtitle* subtitle, const std::wstring& block, STSStyle& style, const STSStyle& baseStyle,
                         bool animate);
  CSubtitle* AssembleSubtitle(int entry);
  void ParseEffect(CSubtitle* subtitle, const std::wstring& effect);
  void SplitTextIntoWords(CSubtitle* subtitle, const std::wstring& text, const STSStyle& style);
  bool ParseHtmlTag(CSubtitle* subtitle, const std::wstring& tag, STSStyle& style, const STSStyle& baseStyle);

  // COM.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicProvider.
  STDMETHODIMP_(void*) FindFirstSegment(REFERENCE_TIME time, double fps) override;
  STDMETHODIMP_(void*) NextSegment(void* pos) override;
  STDMETHODIMP_(REFERENCE_TIME) GetSegmentStart(void* pos, double fps) override;
  STDMETHODIMP_(REFERENCE_TIME) GetSegmentStop(void* pos, double fps) override;
  STDMETHODIMP_(bool) IsSegmentAnimated(void* pos) override;
  STDMETHODIMP RenderSubPicture(SubPicSurfaceDesc& desc, REFERENCE_TIME time, double fps, RECT& bounds) override;

  // IPersist and ISubStream.
  STDMETHODIMP GetClassID(CLSID* classId) override;
  STDMETHODIMP_(int) GetStreamCount() override;
  STDMETHODIMP GetStreamInfo(int index, WCHAR** name, LCID* language) override;
  STDMETHODIMP_(int) GetStream() override;
  STDMETHODIMP SetStream(int index) override;
  STDMETHODIMP Reload() override;

  std::map<int, std::unique_ptr<CSubtitle>> subtitleCache;
  CScreenLayoutAllocator layoutAllocator;
  SIZE screenSize{0, 0};
  RECT videoRect{0, 0, 0, 0};
  int32_t timeInEntry = 0;
  int32_t entryDuration = 0;
  int32_t animationStart = 0, animationEnd = 0;
  double animationAccel = 1.0;
  int32_t karaokeType = 0, karaokeStart = 0, karaokeEnd = 0;
  int32_t drawingLevel = 0;
  int32_t drawingBaseline = 0;

 private:
  void ApplyTag(CSubtitle* subtitle, const std::wstring& name, const std::vector<std::wstring>& params,
                STSStyle& style, const STSStyle& baseStyle, bool animate);
  RECT RenderEntry(const SubPicSurfaceDesc& surface, int entry, int layer, int segmentIndex, int t, double fps);
  void WalkText(CSubtitle* subtitle, std::wstring& text, STSStyle& style, const STSStyle& baseStyle);
  void ApplyClip(CSubtitle* subtitle, const std::vector<std::wstring>& params, bool inverse, bool animate);

  // Depth of animation tags being parsed: an animation inside an animation
  // is parsed once more at most.
  int animationDepth_ = 0;
};
