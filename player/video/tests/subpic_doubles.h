// Test doubles of the subpicture roles: pictures in plain memory, an
// allocator that makes them, and a provider with a table of segments that
// fills a rectangle per rendering and counts what it was asked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "subpic_impl.h"

namespace videotest {

// The pixel buffer has the maximum size and keeps it. SetSize changes only the size reported in
// GetSurfaceDesc, so a row is m_maxsize.cx pixels long whatever the current size, and tests index
// `pixels` with that row length.
class MemorySubPic : public ISubPicImpl {
 public:
  explicit MemorySubPic(SIZE maxSize) : pixels(size_t(maxSize.cx) * maxSize.cy, 0xFF000000) {
    m_maxsize = maxSize;
    // Everything starts dirty, so the first ClearDirtyRect really fills the buffer instead of
    // returning S_FALSE.
    m_rcDirty = {0, 0, maxSize.cx, maxSize.cy};
  }
  STDMETHODIMP_(void*) GetSurfaceObject() override { return pixels.data(); }
  STDMETHODIMP GetSurfaceDesc(SubPicSurfaceDesc& desc) override {
    desc.width = m_size.cx, desc.height = m_size.cy, desc.bitsPerPixel = 32, desc.videoRect = m_vidrect;
    return S_OK;
  }
  // The attempt is counted before anything can fail. With failCopy set, the base has already given
  // the target its span and geometry when this returns E_FAIL.
  STDMETHODIMP CopyTo(ISubPic* target) override {
    ++copies;
    HRESULT hr = ISubPicImpl::CopyTo(target);
    if (FAILED(hr) || failCopy) return E_FAIL;
    auto* to = static_cast<uint32_t*>(target->GetSurfaceObject());
    // Copies the whole maximum area, so the target's buffer must be at least as large as this one.
    std::copy(pixels.begin(), pixels.end(), to);
    return S_OK;
  }
  STDMETHODIMP ClearDirtyRect(DWORD color) override {
    if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
    // Fills the whole buffer, not just the dirty rectangle.
    std::fill(pixels.begin(), pixels.end(), color);
    SetRectEmpty(&m_rcDirty);
    return S_OK;
  }
  STDMETHODIMP Lock(SubPicSurfaceDesc& desc) override {
    GetSurfaceDesc(desc);
    // Bytes per row of the maximum size: a 200 pixel wide picture gives 800, even when its current
    // width is smaller.
    desc.pitch = m_maxsize.cx * 4;
    desc.bits = reinterpret_cast<BYTE*>(pixels.data());
    return S_OK;
  }
  STDMETHODIMP Unlock(const RECT* dirty) override {
    m_rcDirty = dirty ? *dirty : RECT{0, 0, m_size.cx, m_size.cy};
    return S_OK;
  }
  STDMETHODIMP AlphaBlt(const RECT*, const RECT*, SubPicSurfaceDesc*) override { return S_OK; }

  std::vector<uint32_t> pixels;
  bool failCopy = false;
  int copies = 0;
};

class MemoryAllocator : public ISubPicAllocatorImpl {
 public:
  explicit MemoryAllocator(SIZE size) : ISubPicAllocatorImpl(size, true, false), maxSize(size) {}
  // Counts the request before failAlloc can refuse it, so the counters hold attempts and not
  // pictures made.
  bool AllocSubPic(bool isStatic, ISubPic** subPic) override {
    (isStatic ? staticMade : dynamicMade)++;
    if (failAlloc) return false;
    auto* picture = new MemorySubPic(maxSize);
    if (isStatic) lastStatic = picture;
    *subPic = picture;
    // A new picture has no reference yet; this one belongs to the caller.
    picture->AddRef();
    return true;
  }
  SIZE maxSize;
  bool failAlloc = false;
  int staticMade = 0, dynamicMade = 0;
  MemorySubPic* lastStatic = nullptr;  // held by the allocator
};

struct Segment {
  REFERENCE_TIME start, stop;
  bool animated;
};

// Each rendering fills `drawRect` of the surface with `color` and reports it.
class TestProvider : public ISubPicProviderImpl {
 public:
  // Providers share one static lock unless a test passes its own, or null for a provider without a
  // lock.
  explicit TestProvider(std::vector<Segment> table, CCritSec* lock = &ownLock)
      : ISubPicProviderImpl(lock), segments(std::move(table)) {}

  STDMETHODIMP_(void*) FindFirstSegment(REFERENCE_TIME time, double) override {
    ++finds;
    // Takes the first segment that ends after `time`, even if it has not begun. With [1000, 3000)
    // and [5000, 6000), time 4000 gives the second one, so callers must check the start. The table
    // must be in time order.
    for (size_t i = 0; i < segments.size(); ++i)
      if (time < segments[i].stop) return Position(i);
    return nullptr;
  }
  STDMETHODIMP_(void*) NextSegment(void* pos) override {
    size_t i = Index(pos) + 1;
    return i < segments.size() ? Position(i) : nullptr;
  }
  STDMETHODIMP_(REFERENCE_TIME) GetSegmentStart(void* pos, double) override { return segments[Index(pos)].start; }
  STDMETHODIMP_(REFERENCE_TIME) GetSegmentStop(void* pos, double) override { return segments[Index(pos)].stop; }
  STDMETHODIMP_(bool) IsSegmentAnimated(void* pos) override { return segments[Index(pos)].animated; }
  STDMETHODIMP RenderSubPicture(SubPicSurfaceDesc& desc, REFERENCE_TIME time, double fps, RECT& bounds) override {
    renderTimes.push_back(time);
    lastFps = fps;
    lastDesc = desc;
    RECT area{};
    const RECT surface{0, 0, desc.width, desc.height};
    // Clips to the surface so the loops stay inside the buffer. A drawRect wholly outside leaves
    // `area` empty: nothing is drawn and empty bounds are reported.
    IntersectRect(&area, &drawRect, &surface);
    for (LONG y = area.top; y < area.bottom; ++y) {
      // The pitch is in bytes, so the row is found on the byte pointer before the cast to pixels.
      auto* row = reinterpret_cast<uint32_t*>(desc.bits + y * desc.pitch);
      for (LONG x = area.left; x < area.right; ++x) row[x] = color;
    }
    bounds = area;
    return S_OK;
  }

  static inline CCritSec ownLock;
  std::vector<Segment> segments;
  RECT drawRect{10, 10, 50, 30};
  uint32_t color = 0x00FFFF00;  // opaque yellow
  std::vector<REFERENCE_TIME> renderTimes;
  int finds = 0;
  double lastFps = 0;
  SubPicSurfaceDesc lastDesc;

 private:
  // Positions are the index plus one, because null means "no segment": segment 0 becomes 1 and
  // Index turns it back into 0.
  static void* Position(size_t i) { return reinterpret_cast<void*>(i + 1); }
  static size_t Index(void* pos) { return reinterpret_cast<size_t>(pos) - 1; }
};

// Holds a COM object built on CUnknown with one reference.
template <class T>
struct Held {
  explicit Held(T* object) : p(object) { p->NonDelegatingAddRef(); }
  ~Held() { p->NonDelegatingRelease(); }
  // A copy would release the same reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return p; }
  T* p;
};

}  // namespace videotest
