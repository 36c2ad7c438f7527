// Opening an AVI file: the pins with their media types and the INFO tags.
#include "avi_splitter.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include "graph_helpers.h"

using namespace avi;

namespace {

// The FOURCC and wave-format subtypes differ from the PCM subtype in Data1 alone, so replacing
// that field is enough: wave tag 0x55 becomes 00000055-0000-0010-8000-00AA00389B71.
GUID FourccSubtype(uint32_t fourcc) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = fourcc;
  return g;
}

// Sample sizes ask the allocator for buffers; a damaged header must not
// ask for gigabytes (packets larger than a buffer grow it anyway).
constexpr uint64_t kMaxSampleSize = 64u << 20;

// Takes the header's suggested size plus half, so 40000 asks for 60000 bytes; a header that
// suggests 0 falls back to the caller's estimate. Either result is capped at kMaxSampleSize.
ULONG SampleSize(uint32_t suggested, uint64_t fallback) {
  const uint64_t size = suggested ? uint32_t(suggested * 3 / 2) : fallback;
  return ULONG(std::min(size, kMaxSampleSize));
}

bool VideoTypes(const AviStream& s, CMediaType& mt) {
  if (s.format.size() < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER bih;
  memcpy(&bih, s.format.data(), sizeof bih);
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = FourccSubtype(bih.biCompression);
  // Uncompressed video carries no FOURCC in biCompression, so the bit count picks the subtype. An
  // unlisted depth leaves GUID_NULL, and the stream still gets its type.
  if (bih.biCompression == BI_RGB || bih.biCompression == BI_BITFIELDS) {
    switch (bih.biBitCount) {
      case 1: mt.subtype = MEDIASUBTYPE_RGB1; break;
      case 4: mt.subtype = MEDIASUBTYPE_RGB4; break;
      case 8: mt.subtype = MEDIASUBTYPE_RGB8; break;
      case 16: mt.subtype = MEDIASUBTYPE_RGB565; break;
      case 24: mt.subtype = MEDIASUBTYPE_RGB24; break;
      case 32: mt.subtype = MEDIASUBTYPE_ARGB32; break;
      default: mt.subtype = GUID_NULL; break;
    }
  }
  mt.formattype = FORMAT_VideoInfo;
  // The format is appended whole behind the fixed part, not cut to 40 bytes, so a palette or codec
  // data after the BITMAPINFOHEADER stays in the media type.
  const size_t head = offsetof(VIDEOINFOHEADER, bmiHeader);
  BYTE* block = mt.AllocFormatBuffer(ULONG(head + s.format.size()));
  if (!block) return false;
  memset(block, 0, head);
  memcpy(block + head, s.format.data(), s.format.size());
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  // Scale 1 and rate 25 give 400000 units of 100 ns. A zero rate leaves the cleared 0, which also
  // skips the bit rate below.
  if (s.header.dwRate) vih->AvgTimePerFrame = REFERENCE_TIME(10000000ull * s.header.dwScale / s.header.dwRate);
  if (!s.chunks.empty() && vih->AvgTimePerFrame > 0) {
    uint64_t bytes = 0;
    for (const AviChunk& c : s.chunks) bytes += c.size;
    // One chunk lasts AvgTimePerFrame, so this is the mean chunk in bits over that time: 1000
    // bytes at 400000 units make 8000 * 10000000 / 400000 = 200000 bit/s.
    vih->dwBitRate = DWORD(bytes * 8 / s.chunks.size() * 10000000ull / uint64_t(vih->AvgTimePerFrame));
  }
  // Top-down images have a negative height; widening first keeps the absolute value of even the
  // lowest 32-bit number representable.
  const uint64_t height = uint64_t(std::abs(int64_t(bih.biHeight)));
  mt.SetSampleSize(SampleSize(s.header.dwSuggestedBufferSize, uint64_t(uint32_t(bih.biWidth)) * height * 4));
  return true;
}

bool AudioTypes(const AviStream& s, bool isAmv, CMediaType& mt) {
  // 14 bytes reach just past nBlockAlign, the last field this function cannot do without.
  if (s.format.size() < 14 || s.BlockAlign() == 0) return false;
  std::vector<BYTE> format(s.format);
  // Short formats are padded with zeros in a copy, so a whole WAVEFORMATEX can be read and its
  // missing fields are 0; the stream's own format stays as it was read.
  if (format.size() < sizeof(WAVEFORMATEX)) format.resize(sizeof(WAVEFORMATEX));
  WAVEFORMATEX wfe;
  memcpy(&wfe, format.data(), sizeof wfe);
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = isAmv ? FourccSubtype(Fourcc("AMVA")) : FourccSubtype(wfe.wFormatTag);
  if (wfe.wFormatTag == WAVE_FORMAT_EXTENSIBLE) mt.subtype = MEDIASUBTYPE_PCM;
  if (wfe.wFormatTag == WAVE_FORMAT_PCM) {
    // PCM's alignment is worked out again from channels and bits, 2 * 16 / 8 = 4, and written back
    // into the copy that becomes the pin's format.
    wfe.nBlockAlign = WORD(wfe.nChannels * wfe.wBitsPerSample / 8);
    memcpy(format.data(), &wfe, sizeof wfe);
  }
  mt.formattype = FORMAT_WaveFormatEx;
  if (!mt.SetFormat(format.data(), ULONG(format.size()))) return false;
  mt.SetSampleSize(SampleSize(s.header.dwSuggestedBufferSize, uint64_t(wfe.nChannels) * wfe.nSamplesPerSec * 4));
  return true;
}

}  // namespace

// Names the same types that AviStreamMediaTypes accepts. A type added there needs a label here
// too, because the pin of an unnamed stream is called after it.
const wchar_t* AviStreamLabel(uint32_t fccType) {
  switch (fccType) {
    case kVids: return L"Video";
    case kAuds:
    case kAmva: return L"Audio";
    case kMids: return L"Midi";
    case kTxts: return L"Text";
    case kIavs: return L"Interleaved";
    default: return nullptr;
  }
}

bool AviStreamMediaTypes(const AviStream& s, bool isAmv, CAtlArray<CMediaType>& types) {
  CMediaType mt;
  switch (s.header.fccType) {
    case kVids:
      if (!VideoTypes(s, mt)) return false;
      break;
    case kAuds:
    case kAmva:
      if (!AudioTypes(s, isAmv, mt)) return false;
      break;
    case kMids:
    case kTxts:
      mt.majortype = s.header.fccType == kMids ? MEDIATYPE_Midi : MEDIATYPE_Text;
      mt.subtype = GUID_NULL;
      mt.formattype = FORMAT_None;
      mt.SetSampleSize(SampleSize(s.header.dwSuggestedBufferSize, 1048576));
      break;
    case kIavs: {
      mt.majortype = MEDIATYPE_Interleaved;
      mt.subtype = FourccSubtype(s.header.fccHandler);
      mt.formattype = FORMAT_DvInfo;
      std::vector<BYTE> format(s.format);
      // A DVINFO is 32 bytes long; a shorter format is filled up with zeros.
      if (format.size() < 32) format.resize(32);
      if (!mt.SetFormat(format.data(), ULONG(format.size()))) return false;
      mt.SetSampleSize(SampleSize(s.header.dwSuggestedBufferSize, 1048576));
      break;
    }
    default: return false;
  }
  types.Add(mt);
  return true;
}

// --- output pin ------------------------------------------------------------

CAviSplitterOutputPin::CAviSplitterOutputPin(const CAtlArray<CMediaType>& types, LPCWSTR name, CBaseFilter* filter,
                                             CCritSec* lock, HRESULT* phr)
    : CBaseSplitterOutputPin(types, name, filter, lock, phr) {}

HRESULT CAviSplitterOutputPin::CheckConnect(IPin* pin) {
  for (int i = 0;; ++i) {
    CMediaType mt;
    if (GetMediaType(i, &mt) != S_OK) break;
    const DWORD fourcc = mt.subtype.Data1;
    // Comparing the whole GUID as well tells a real FOURCC subtype from one that merely has the
    // same Data1.
    const bool indeo = mt.majortype == MEDIATYPE_Video && mt.subtype == FourccSubtype(fourcc) &&
                       (fourcc == Fourcc("IV32") || fourcc == Fourcc("IV31") || fourcc == Fourcc("IF09"));
    if (!indeo) continue;
    const CLSID clsid = GetFilterClsid(GetPinOwnerFilter(pin));
    if (clsid == CLSID_VideoMixingRenderer || clsid == CLSID_OverlayMixer) return E_FAIL;
  }
  return CBaseSplitterOutputPin::CheckConnect(pin);
}

// --- filter ----------------------------------------------------------------

CAviSplitterFilter::CAviSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(nullptr, outer, phr, CLSID_AviSplitterFilter) {}

CAviSplitterFilter::~CAviSplitterFilter() {
  RemoveOutputPins();
  file.reset();
}

STDMETHODIMP CAviSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CBaseSplitterFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAviSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  // The old file goes before the new one is tried, so after a failed open File() returns null.
  file.reset();
  nextChunk.clear();
  HRESULT hr = S_OK;
  auto opened = std::unique_ptr<CAviFile>(new (std::nothrow) CAviFile(reader, hr));
  if (!opened) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  file = std::move(opened);

  m_rtNewStart = 0;
  m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = file->TotalDuration();

  // If no stream has a chunk, the file came without a usable index and every stream is considered,
  // since InitDemux can still find the chunks by scanning. Once one stream has chunks, those
  // without get no pin.
  bool anyChunks = false;
  for (auto& s : file->streams) anyChunks |= !s->chunks.empty();
  for (size_t n = 0; n < file->streams.size(); ++n) {
    const AviStream& s = *file->streams[n];
    if (anyChunks && s.chunks.empty()) continue;
    CAtlArray<CMediaType> types;
    if (!AviStreamMediaTypes(s, file->isAmv, types)) continue;
    CStringW label;
    const std::string name = s.name.substr(0, s.name.find('\0'));
    if (!name.empty())
      label = CStringW(name.c_str());
    else
      label = AviStreamLabel(s.header.fccType);
    CStringW pinName;
    // The number is the stream's, not the pin's: if stream 1 is skipped, the pins are called
    // "Video 0" and "Audio 2".
    pinName.Format(L"%s %d", label.GetString(), int(n));
    HRESULT pinResult = S_OK;
    auto pin = std::make_unique<CAviSplitterOutputPin>(types, pinName, this, this, &pinResult);
    AddOutputPin(DWORD(n), std::move(pin));
  }

  const std::pair<uint32_t, const wchar_t*> tags[] = {
      {Fourcc("INAM"), L"TITL"}, {Fourcc("IART"), L"AUTH"}, {Fourcc("ICOP"), L"CPYR"}, {Fourcc("ISBJ"), L"DESC"}};
  for (const auto& [tag, key] : tags) {
    auto it = file->infoTags.find(tag);
    if (it == file->infoTags.end()) continue;
    const std::string text = it->second.substr(0, it->second.find('\0'));
    SetProperty(key, CStringW(text.c_str()));
  }
  nextChunk.assign(file->mainHeader.dwStreams, 0);
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

CAviSourceFilter::CAviSourceFilter(LPUNKNOWN outer, HRESULT* phr) : CAviSplitterFilter(outer, phr) {
  m_clsid = CLSID_AviSourceFilter;
  // This variant is opened by file name, so the input pin is dropped.
  m_pInput.reset();
}
