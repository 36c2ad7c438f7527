// The provider side of the rendering document: COM identity, the segment
// walk for the subpicture queue, the one-track stream, and the rendering of
// one moment (effects, placement, three drawing passes).
#include <algorithm>
#include <cstring>

#include "rendered_document.h"

STDMETHODIMP CRenderedTextSubtitle::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Both ids are answered through the ISubStream base, so a caller asking for IPersist gets that
  // base's pointer.
  if (riid == IID_IPersist || riid == IID_ISubStream) return GetInterface(static_cast<ISubStream*>(this), ppv);
  if (riid == IID_ISubPicProvider) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
  return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// Positions are segment index + 1; 0 is none.
STDMETHODIMP_(void*) CRenderedTextSubtitle::FindFirstSegment(REFERENCE_TIME time, double fps) {
  int32_t index = -1;
  // Times come in units of 100 ns. The clamp below has to act before the narrowing to 32 bits, or
  // a far time would wrap.
  const int64_t ms = time / 10000;
  FindSegmentAt(int32_t(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX)), fps, &index);
  // The bare index is passed, not index + 1: NextSegment starts at the index equal to pos, so 3
  // tests segment 3 itself and returns position 4. A negative index starts at segment 0.
  return NextSegment(reinterpret_cast<void*>(intptr_t(std::max(index, 0))));
}

// Skips segments without entries and returns null past the last; a null pos starts from the first.
STDMETHODIMP_(void*) CRenderedTextSubtitle::NextSegment(void* pos) {
  const int count = GetSegmentCount();
  for (intptr_t i = std::max<intptr_t>(reinterpret_cast<intptr_t>(pos), 0); i < count; ++i)
    if (!GetSegment(int32_t(i)).entries.empty()) return reinterpret_cast<void*>(i + 1);
  return nullptr;
}

STDMETHODIMP_(REFERENCE_TIME) CRenderedTextSubtitle::GetSegmentStart(void* pos, double fps) {
  // Taking 1 off the position gives the index back; the 64-bit factor keeps the product from
  // overflowing.
  return 10000LL * SegmentStartMs(int32_t(reinterpret_cast<intptr_t>(pos) - 1), fps);
}

STDMETHODIMP_(REFERENCE_TIME) CRenderedTextSubtitle::GetSegmentStop(void* pos, double fps) {
  return 10000LL * SegmentEndMs(int32_t(reinterpret_cast<intptr_t>(pos) - 1), fps);
}

STDMETHODIMP_(bool) CRenderedTextSubtitle::IsSegmentAnimated(void*) { return true; }

STDMETHODIMP CRenderedTextSubtitle::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = RenderedTextSubtitleClassId;
  return S_OK;
}

STDMETHODIMP_(int) CRenderedTextSubtitle::GetStreamCount() { return 1; }

STDMETHODIMP CRenderedTextSubtitle::GetStreamInfo(int index, WCHAR** outName, LCID* language) {
  if (index != 0) return E_INVALIDARG;
  if (outName) {
    // Counts the terminator too. The buffer comes from the COM task allocator, so the caller frees
    // it with CoTaskMemFree.
    const size_t bytes = (name.size() + 1) * sizeof(WCHAR);
    *outName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!*outName) return E_OUTOFMEMORY;
    memcpy(*outName, name.c_str(), bytes);
  }
  if (language) *language = 0;
  return S_OK;
}

STDMETHODIMP_(int) CRenderedTextSubtitle::GetStream() { return 0; }

STDMETHODIMP CRenderedTextSubtitle::SetStream(int index) { return index == 0 ? S_OK : E_FAIL; }

STDMETHODIMP CRenderedTextSubtitle::Reload() {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing file fails here, before Open is called.
  if (sourcePath.empty() || !GetFileAttributesExW(sourcePath.c_str(), GetFileExInfoStandard, &data)) return E_FAIL;
  // The copy keeps Open's argument valid even if Open assigns sourcePath.
  const std::wstring path = sourcePath;
  return Open(path.c_str(), DEFAULT_CHARSET, L"") ? S_OK : E_FAIL;
}
