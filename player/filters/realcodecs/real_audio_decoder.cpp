/*
 * Turns RealAudio samples into PCM by driving a codec DLL. CheckInputType loads the library for
 * the subtype and opens an instance through InitCodec, which also keeps the stream's block sizes
 * in header; StartStreaming sizes the buffer from them, so a successful type check has to come
 * first. Receive gathers samples until a block is full, reorders it where the subtype needs that
 * and passes it to DecodeRange, which decodes chunk by chunk, stamps the output from runningTime
 * and delivers it. FreeCodec calls into the library and so must run before the library is
 * unloaded.
 */
#include "real_audio_decoder.h"

#include <ks.h>
#include <ksmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "rm_file.h"
#include "rm_media_types.h"

namespace {

// A block larger than this is refused at the type check: w and h come
// from the file.
constexpr uint64_t kMaxBlockBytes = 16 << 20;

const char* const kFourccs[] = {"14_4", "28_8", "ATRC", "COOK", "DNET", "SIPR", "RAAC", "RACP"};

bool IsAcceptedSubtype(const GUID& subtype) {
  if (subtype == kAacSubtype) return true;
  for (const char* f : kFourccs)
    if (subtype == RmFourccSubtype(f)) return true;
  return false;
}

bool IsAcceptedType(const CMediaType* mt) { return mt->majortype == MEDIATYPE_Audio && IsAcceptedSubtype(mt->subtype); }

// Nibble-block pairs exchanged in a SIPR block.
const BYTE kSiprSwaps[38][2] = {{0, 63},  {1, 22},  {2, 44},  {3, 90},  {5, 81},  {7, 31},  {8, 86},  {9, 58},
                                {10, 36}, {12, 68}, {13, 39}, {14, 73}, {15, 53}, {16, 69}, {17, 57}, {19, 88},
                                {20, 34}, {21, 71}, {24, 46}, {25, 94}, {26, 54}, {28, 75}, {29, 50}, {32, 70},
                                {33, 92}, {35, 74}, {38, 85}, {40, 56}, {42, 87}, {43, 65}, {45, 59}, {48, 79},
                                {49, 93}, {51, 89}, {55, 95}, {61, 76}, {67, 83}, {77, 80}};

// KSDATAFORMAT_SUBTYPE_PCM, spelled out: the import library has no copy.
constexpr GUID kPcmSubFormat = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Speaker masks indexed by channel count, for example 0x3F for 6 channels (5.1). GetMediaType
// reads entries 3 to 6 only.
const DWORD kChannelMasks[7] = {0, 0, 0, 0x7, 0x33, 0x37, 0x3F};

// Gives null unless the type carries a whole WAVEFORMATEX, so callers test the result first. The
// pointer looks into mt's own format block and is valid no longer than that block.
const WAVEFORMATEX* Wave(const CMediaType* mt) {
  return mt->formattype == FORMAT_WaveFormatEx && mt->FormatLength() >= sizeof(WAVEFORMATEX)
             ? reinterpret_cast<const WAVEFORMATEX*>(mt->Format())
             : nullptr;
}

}  // namespace

// The sub-packet in column x of a row lands in group x of h slots; within a group even rows fill
// the first (h + 1) / 2 slots and odd rows the rest. With h = 4 and w / s = 2, rows 0, 1, 2, 3 go
// to slots 0 and 4, 2 and 6, 1 and 5, 3 and 7. The two buffers must not overlap, since a slot may
// be written before its old content has been read.
void DeinterleaveRealAudio(const BYTE* in, BYTE* out, int w, int h, int s) {
  if (s <= 0) return;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / s; ++x) {
      const size_t to = (size_t(h) * x + size_t((h + 1) / 2) * (y & 1) + size_t(y >> 1)) * s;
      memcpy(out + to, in, size_t(s));
      in += s;
    }
}

// Treats the block as 96 runs of b nibbles, the low half of a byte counting first. For w = 160 and
// h = 6 there are 1920 nibbles, so b is 20 and the pair {0, 63} exchanges nibbles 0 to 19 with
// 1260 to 1279. No run appears twice in the table, so the order of the pairs does not matter.
void DeinterleaveSipr(BYTE* block, int w, int h) {
  const int b = h * w * 2 / 96;
  auto get = [&](int n) { return n & 1 ? block[n >> 1] >> 4 : block[n >> 1] & 0x0F; };
  auto set = [&](int n, int v) {
    BYTE& byte = block[n >> 1];
    byte = n & 1 ? BYTE((byte & 0x0F) | v << 4) : BYTE((byte & 0xF0) | v);
  };
  for (const auto& pair : kSiprSwaps)
    for (int k = 0; k < b; ++k) {
      const int i = pair[0] * b + k, o = pair[1] * b + k;
      const int a = get(i);
      set(i, get(o));
      set(o, a);
    }
}

// The division drops fractions: 4096 bytes at 176400 bytes a second are 23.2 ms, so stop is start
// + 230000 in 100 ns units. The product is 64-bit because bytes * 1000 can overflow 32 bits, and a
// rate of 0 counts as 1.
REFERENCE_TIME RealAudioChunkStop(REFERENCE_TIME start, ULONG bytes, DWORD bytesPerSecond) {
  return start + REFERENCE_TIME(uint64_t(bytes) * 1000 / std::max<DWORD>(bytesPerSecond, 1)) * 10000;
}

CRealAudioDecoder::CRealAudioDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("CRealAudioDecoder"), outer, CLSID_RealAudioDecoder) {
  if (phr) *phr = S_OK;
}

CRealAudioDecoder::~CRealAudioDecoder() {
  FreeCodec();
  library.Reset();
}

bool CRealAudioDecoder::IsAac() const {
  const GUID& subtype = m_pInput->CurrentMediaType().subtype;
  return subtype == RmFourccSubtype("RAAC") || subtype == RmFourccSubtype("RACP") || subtype == kAacSubtype;
}

// The check has side effects: it replaces the library, the entry points, the header and the open
// instance. Once the pin is connected these belong to the stream in use, so a further check
// returns before touching them.
HRESULT CRealAudioDecoder::CheckInputType(const CMediaType* mt) {
  if (!IsAcceptedType(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_pInput->IsConnected()) return S_OK;
  FreeCodec();
  library.Reset();
  entry = RealAudioEntryPoints();

  char name[5] = {};
  // Data1 holds the characters of the code, so COOK asks for COOK.dll and COOK3260.dll. RACP and
  // kAacSubtype share the RAAC library.
  if (mt->subtype == kAacSubtype || mt->subtype == RmFourccSubtype("RACP"))
    memcpy(name, "RAAC", 4);
  else
    memcpy(name, &mt->subtype.Data1, 4);
  const std::wstring wide(name, name + 4);
  library = LoadRealCodecLibrary(wide + L".dll", wide + L"3260.dll");
  if (!library) return VFW_E_TYPE_NOT_ACCEPTED;
  auto find = [&](auto& slot, const char* symbol) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void*>(library.Find(symbol)));
  };
  find(entry.closeCodec, "RACloseCodec");
  find(entry.decode, "RADecode");
  find(entry.flush, "RAFlush");
  find(entry.freeDecoder, "RAFreeDecoder");
  find(entry.getFlavorProperty, "RAGetFlavorProperty");
  find(entry.initDecoder, "RAInitDecoder");
  find(entry.openCodec, "RAOpenCodec");
  find(entry.openCodec2, "RAOpenCodec2");
  find(entry.setFlavor, "RASetFlavor");
  find(entry.setDllAccessPath, "RASetDLLAccessPath");
  // RAFlush, RASetFlavor and RASetDLLAccessPath may be missing, as may one of the two open
  // functions; the other names are required.
  if (!entry.closeCodec || !entry.decode || !entry.freeDecoder || !entry.getFlavorProperty || !entry.initDecoder ||
      (!entry.openCodec && !entry.openCodec2)) {
    library.Reset();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(library.Get(), path, MAX_PATH);
  codecFolder = path;
  codecFolder.erase(codecFolder.find_last_of("\\/") + 1);
  if (codecFolder.empty() || codecFolder.back() != '\\') codecFolder += '\\';
  if (entry.setDllAccessPath) entry.setDllAccessPath(("DT_Codecs=" + codecFolder).c_str());
  return SUCCEEDED(InitCodec(mt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Opens an instance and sets it up from the format block. A failure after opening leaves instance
// set, and the next FreeCodec call releases it.
HRESULT CRealAudioDecoder::InitCodec(const CMediaType* mt) {
  FreeCodec();
  if (entry.openCodec2 && entry.openCodec2(&instance, codecFolder.c_str()) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  if (entry.openCodec && entry.openCodec(&instance) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wfe = Wave(mt);
  if (!wfe) return VFW_E_TYPE_NOT_ACCEPTED;
  // 18 is the size of WAVEFORMATEX itself; such a cbSize is taken as no extra bytes, so the
  // RealAudio header is looked for directly behind the structure.
  const size_t extra = wfe->cbSize == 18 ? 0 : wfe->cbSize;
  RaCodecInit init = {};
  init.samplesPerSec = wfe->nSamplesPerSec;
  init.bitsPerSample = wfe->wBitsPerSample ? wfe->wBitsPerSample : 16;
  init.channels = wfe->nChannels;
  init.quality = 100;
  std::vector<BYTE> codecData;
  // Cleared so that a kAacSubtype stream, which fills in no header, has a block size of 0 and gets
  // no block buffer.
  header = Header();
  if (mt->subtype == kAacSubtype) {
    if (sizeof(WAVEFORMATEX) + extra > mt->FormatLength()) return VFW_E_TYPE_NOT_ACCEPTED;
    codecData.push_back(2);
    codecData.insert(codecData.end(), mt->Format() + sizeof(WAVEFORMATEX), mt->Format() + sizeof(WAVEFORMATEX) + extra);
  } else {
    // At least one byte must follow the extra bytes, which also keeps the subtraction for size
    // from wrapping.
    if (extra + sizeof(WAVEFORMATEX) >= mt->FormatLength()) return VFW_E_TYPE_NOT_ACCEPTED;
    const BYTE* data = mt->Format() + sizeof(WAVEFORMATEX) + extra;
    const size_t size = mt->FormatLength() - sizeof(WAVEFORMATEX) - extra;
    RealAudioFormatHeader h;
    if (!ReadRealAudioFormatHeader(data, size, h) || !h.codecDataLengthAt) return VFW_E_TYPE_NOT_ACCEPTED;
    header.version = h.version;
    header.flavor = h.flavor;
    header.codedFrameSize = h.codedFrameSize;
    header.subPacketHeight = h.subPacketHeight;
    header.subPacketSize = h.subPacketSize;
    // Multiplied in 64 bits, since a 32-bit product could wrap to a small number and pass the
    // limit.
    if (uint64_t(h.codedFrameSize) * h.subPacketHeight > kMaxBlockBytes) return VFW_E_TYPE_NOT_ACCEPTED;
    init.subPacketSize = h.subPacketSize;
    init.codedFrameSize = h.codedFrameSize;
    const size_t at = h.codecDataLengthAt + 4;
    // The stored length is cut to the bytes that are there: with size 100, at 78 and a stored
    // length of 50, 22 bytes are copied.
    const uint32_t length = std::min<uint64_t>(Be32(data + h.codecDataLengthAt), size - at);
    codecData.assign(data + at, data + at + length);
  }
  init.codecDataLength = uint32_t(codecData.size());
  init.codecData = codecData.empty() ? nullptr : codecData.data();
  if (entry.initDecoder(instance, &init) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  if (entry.setFlavor && entry.setFlavor(instance, header.flavor) < 0) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

void CRealAudioDecoder::FreeCodec() {
  if (!instance) return;
  entry.freeDecoder(instance);
  entry.closeCodec(instance);
  instance = nullptr;
}

HRESULT CRealAudioDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return IsAcceptedType(in) && out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_PCM
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRealAudioDecoder::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  const CMediaType& in = m_pInput->CurrentMediaType();
  const WAVEFORMATEX* source = Wave(&in);
  if (!source) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  // Three to six channels get two offers, WAVEFORMATEXTENSIBLE with a speaker mask first and plain
  // PCM second; other counts get plain PCM alone. The range also bounds the index into
  // kChannelMasks.
  const int last = source->nChannels >= 3 && source->nChannels <= 6 ? 1 : 0;
  if (position > last) return VFW_S_NO_MORE_ITEMS;
  *mt = in;
  mt->subtype = MEDIASUBTYPE_PCM;
  WAVEFORMATEX wfe = *source;
  if (!wfe.wBitsPerSample) wfe.wBitsPerSample = 16;
  wfe.cbSize = 0;
  wfe.wFormatTag = WAVE_FORMAT_PCM;
  // Worked out anew for PCM: 6 channels of 16 bits give 12 bytes a frame and, at 44100 Hz, 529200
  // bytes a second. DecodeRange times its chunks by the output type's byte rate.
  wfe.nBlockAlign = WORD(wfe.nChannels * wfe.wBitsPerSample / 8);
  wfe.nAvgBytesPerSec = wfe.nBlockAlign * wfe.nSamplesPerSec;
  if (position == 0 && last == 1) {
    WAVEFORMATEXTENSIBLE x = {};
    x.Format = wfe;
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = sizeof x - sizeof(WAVEFORMATEX);
    x.Samples.wValidBitsPerSample = wfe.wBitsPerSample;
    x.dwChannelMask = kChannelMasks[wfe.nChannels];
    x.SubFormat = kPcmSubFormat;
    mt->SetFormat(reinterpret_cast<BYTE*>(&x), sizeof x);
  } else {
    mt->SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
  }
  return S_OK;
}

HRESULT CRealAudioDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput->IsConnected() || !allocator) return E_UNEXPECTED;
  const WAVEFORMATEX* wfe = Wave(&m_pInput->CurrentMediaType());
  if (!wfe) return E_UNEXPECTED;
  const WORD bits = wfe->wBitsPerSample ? wfe->wBitsPerSample : 16;
  request->cBuffers = 8;
  // Room for one second of PCM, 176400 bytes for 16-bit stereo at 44100 Hz. The floor of 1 avoids
  // asking for an empty buffer.
  request->cbBuffer = LONG(std::max<uint64_t>(uint64_t(wfe->nChannels) * wfe->nSamplesPerSec * bits / 8, 1));
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CRealAudioDecoder::StartStreaming() {
  blockBytes = size_t(header.codedFrameSize) * header.subPacketHeight;
  // A block size of 0 leaves the pointer null, on which Receive drops samples that are not AAC.
  block.reset(blockBytes ? new (std::nothrow) BYTE[2 * blockBytes] : nullptr);
  if (blockBytes && !block) return E_OUTOFMEMORY;
  fill = 0;
  runningTime = 0;
  return CTransformFilter::StartStreaming();
}

// The codec stays open for the next run, because StartStreaming does not call InitCodec.
HRESULT CRealAudioDecoder::StopStreaming() {
  block.reset();
  fill = 0;
  return CTransformFilter::StopStreaming();
}

HRESULT CRealAudioDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_csReceive);
    segmentStart = start;
    fill = 0;
    runningTime = 0;
  }
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CRealAudioDecoder::EndOfStream() { return CTransformFilter::EndOfStream(); }
HRESULT CRealAudioDecoder::BeginFlush() { return CTransformFilter::BeginFlush(); }
HRESULT CRealAudioDecoder::EndFlush() { return CTransformFilter::EndFlush(); }

// Replaces the base's one-in, one-out path: a full block yields up to h output samples, and a
// sample that does not complete a block yields none.
HRESULT CRealAudioDecoder::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_csReceive);
  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    AM_SAMPLE2_PROPERTIES props = {};
    const HRESULT got = sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
    sample2->Release();
    if (SUCCEEDED(got) && props.dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  }
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  // A sync point begins a new block: a part-filled one is thrown away and the clock takes the
  // sample's time. The times of other samples are not used, as DecodeRange moves the clock on by
  // the PCM produced.
  if (sample->IsSyncPoint() == S_OK) {
    fill = 0;
    runningTime = start;
    discontinuity = sample->IsDiscontinuity() == S_OK;
  }
  if (IsAac()) return DecodeRange(data, size_t(length), size_t(length));
  if (!block) return S_OK;
  // A sample that would carry the block past w x h bytes gives only what
  // fits; the rest is dropped.
  const size_t n = std::min(size_t(length), blockBytes - fill);
  memcpy(block.get() + fill, data, n);
  fill += n;
  if (fill < blockBytes) return S_OK;
  // Reset before decoding, so the next sample starts a fresh block even when DecodeRange returns
  // early.
  fill = 0;
  const GUID& subtype = m_pInput->CurrentMediaType().subtype;
  const int w = int(header.codedFrameSize), h = header.subPacketHeight, s = header.subPacketSize;
  BYTE* range = block.get();
  if ((subtype == RmFourccSubtype("COOK") || subtype == RmFourccSubtype("ATRC")) && s > 0) {
    range = block.get() + blockBytes;
    DeinterleaveRealAudio(block.get(), range, w, h, s);
  } else if (subtype == RmFourccSubtype("SIPR")) {
    DeinterleaveSipr(block.get(), w, h);
  }
  return DecodeRange(range, blockBytes, size_t(w));
}

// Delivers at most one sample per chunk and leaves out a tail shorter than chunk. runningTime is
// stored after the last chunk, so an early return keeps its old value.
HRESULT CRealAudioDecoder::DecodeRange(BYTE* data, size_t length, size_t chunk) {
  if (!chunk) return S_OK;
  const WAVEFORMATEX* out = Wave(&m_pOutput->CurrentMediaType());
  const DWORD bytesPerSecond = out && out->nAvgBytesPerSec ? out->nAvgBytesPerSec : 1;
  REFERENCE_TIME start = runningTime;
  for (size_t at = 0; at + chunk <= length; at += chunk) {
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    if (FAILED(hr = sample->GetPointer(&buffer))) {
      sample->Release();
      return hr;
    }
    AM_MEDIA_TYPE* changed = nullptr;
    // A type attached to the buffer is the downstream filter's request to switch format.
    // GetMediaType hands out an allocated copy, hence the delete.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
      m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
      DeleteMediaType(changed);
    }
    // The codec is told the buffer's size and its answer is held to it.
    const ULONG room = ULONG(std::max(sample->GetSize(), 0L));
    ULONG produced = room;
    // A chunk the codec refuses is skipped without moving start, so the next good chunk takes over
    // its time.
    if (entry.decode(instance, data + at, ULONG(chunk), buffer, &produced, ULONG(-1)) < 0) {
      sample->Release();
      continue;
    }
    produced = std::min(produced, room);
    REFERENCE_TIME stop = RealAudioChunkStop(start, produced, bytesPerSecond);
    sample->SetTime(&start, &stop);
    sample->SetMediaTime(nullptr, nullptr);
    sample->SetDiscontinuity(discontinuity);
    discontinuity = false;
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(long(produced));
    // Chunks that start before time 0 are not delivered, but they still move the clock on.
    if (start >= 0) hr = m_pOutput->Deliver(sample);
    sample->Release();
    if (hr != S_OK) return hr;
    start = stop;
  }
  runningTime = start;
  return S_OK;
}
