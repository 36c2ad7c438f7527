/*
 * Decodes RealVideo to I420 through a codec DLL and delivers the pictures at the output size.
 * CheckInputType loads the library and tries the type with InitCodec; StartStreaming opens the
 * codec again and allocates the picture buffers, and StopStreaming releases both. TransformSample
 * splits a sample into segment table and frame data, decodes into the first buffer, then
 * deinterlaces and scales as needed, using the second buffer as scratch. It shares the receive
 * lock with NewSegment, because both call the codec and use the same timing state.
 */
#include "real_video_decoder.h"

#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "blitters.h"
#include "media_helpers.h"
#include "rm_file.h"
#include "rm_media_types.h"

namespace {

const GUID kI420 = RmFourccSubtype("I420");
// The characters of RV30 with the first in the low byte, so in a comparison RV20 (0x30325652) is
// lower and RV40 (0x30345652) higher.
constexpr uint32_t kRv30 = 0x30335652;

bool IsAcceptedSubtype(const GUID& s) {
  for (const char* f : {"RV20", "RV30", "RV40", "RV41"})
    if (s == RmFourccSubtype(f)) return true;
  return false;
}

// The RealVideo header after the format block.
std::vector<BYTE> FormatHeaderBytes(const CMediaType* mt) {
  // A format other than FORMAT_VideoInfo is measured as VIDEOINFOHEADER2.
  const size_t offset = mt->formattype == FORMAT_VideoInfo ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  if (mt->FormatLength() <= offset) return {};
  return std::vector<BYTE>(mt->Format() + offset, mt->Format() + mt->FormatLength());
}

void ScaleRows(const BYTE* src, int sw, int sh, BYTE* dst, int dw) {
  for (int y = 0; y < sh; ++y) {
    if (sw == dw)
      memcpy(dst + size_t(y) * dw, src + size_t(y) * sw, size_t(dw));
    else
      ScaleLine(src + size_t(y) * sw, sw, 1, dst + size_t(y) * dw, dw, 1);
  }
}

void ScaleColumns(const BYTE* src, int w, int sh, BYTE* dst, int dh) {
  if (sh == dh) {
    memcpy(dst, src, size_t(w) * dh);
    return;
  }
  for (int x = 0; x < w; ++x) ScaleLine(src + x, sh, w, dst + x, dh, w);
}

}  // namespace

// Resamples one row or column by linear interpolation, with the source position p in 16.16 fixed
// point. Going from the 2 samples 100, 200 to 4, step is 0x8000 and the result is 100, 150, 200,
// 200. The two weights add up to 0xFFFF, so the rounded sum still fits a byte. The last target
// sample is a plain copy of the last source sample.
void ScaleLine(const BYTE* source, int n, int sstride, BYTE* target, int m, int tstride) {
  if (n <= 0 || m <= 0) return;
  const uint32_t step = uint32_t((uint64_t(n) << 16) / uint32_t(m));
  uint32_t p = 0;
  for (int k = 0; k < m - 1; ++k, p += step) {
    const uint32_t i = p >> 16, f = p & 0xFFFF;
    // Enlarging, the next sample of the last steps would be one past the
    // row: the row's last sample stands in for it.
    const uint32_t next = std::min<uint32_t>(i + 1, uint32_t(n - 1));
    target[ptrdiff_t(k) * tstride] =
        BYTE((source[ptrdiff_t(i) * sstride] * (0xFFFF - f) + source[ptrdiff_t(next) * sstride] * f + 0x7FFF) >> 16);
  }
  target[ptrdiff_t(m - 1) * tstride] = source[ptrdiff_t(n - 1) * sstride];
}

// Enlarges an I420 picture and returns whichever buffer holds the result, or null for an empty
// size or one larger than the target. From 160x120 to 320x240 the width pass writes to target and
// the height pass writes back over picture, so both buffers need room for the full target size.
// The chroma planes start after the luma area and after 5/4 of it, at 76800 and 96000 for 320x240.
BYTE* ScalePlanes(BYTE* picture, int sw, int sh, BYTE* target, int dw, int dh) {
  if (sw <= 0 || sh <= 0 || sw > dw || sh > dh) return nullptr;
  if (sw == dw && sh == dh) return picture;
  struct Plane {
    int sw, sh, dw, dh;
    size_t from, to;
  };
  const size_t sa = size_t(sw) * sh, da = size_t(dw) * dh;
  const Plane planes[3] = {{sw, sh, dw, dh, 0, 0},
                           {sw / 2, sh / 2, dw / 2, dh / 2, sa, da},
                           {sw / 2, sh / 2, dw / 2, dh / 2, sa + sa / 4, da + da / 4}};
  if (sw < dw) {
    for (const Plane& p : planes) ScaleRows(picture + p.from, p.sw, p.sh, target + p.to, p.dw);
    if (sh == dh) return target;
    for (const Plane& p : planes) ScaleColumns(target + p.to, p.dw, p.sh, picture + p.to, p.dh);
    return picture;
  }
  for (const Plane& p : planes) ScaleColumns(picture + p.from, p.dw, p.sh, target + p.to, p.dh);
  return target;
}

CRealVideoDecoder::CRealVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CBaseVideoFilter(nullptr, outer, phr, CLSID_RealVideoDecoder, 1) {}

CRealVideoDecoder::~CRealVideoDecoder() {
  FreeCodec();
  library.Reset();
}

HRESULT CRealVideoDecoder::CheckInputType(const CMediaType* mt) {
  if (mt->majortype != MEDIATYPE_Video || !IsAcceptedSubtype(mt->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Aspect numbers below the picture size are refused, so a 640x480 type that states 4:3 does not
  // pass.
  if (mt->formattype == FORMAT_VideoInfo2 && mt->FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format());
    if (v->dwPictAspectRatioX < DWORD(v->bmiHeader.biWidth) || v->dwPictAspectRatioY < DWORD(v->bmiHeader.biHeight))
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (m_pInput && m_pInput->IsConnected()) return S_OK;
  FreeCodec();
  library.Reset();
  entry = RealVideoEntryPoints();
  const char c = char(mt->subtype.Data1 >> 16);  // the third character: '4' for "RV40"
  // RV40 gives drv43260.dll here and drvc.dll as the older name; RV41 shares the current name but
  // has drvi.dll as the older one.
  const std::wstring current = std::wstring(L"drv") + wchar_t(c) + L"3260.dll";
  const wchar_t* older = mt->subtype == RmFourccSubtype("RV41") ? L"drvi.dll"
                         : mt->subtype == RmFourccSubtype("RV20") ? L"drv2.dll"
                                                                  : L"drvc.dll";
  library = LoadRealCodecLibrary(older, current);
  if (!library) return VFW_E_TYPE_NOT_ACCEPTED;
  auto find = [&](auto& slot, const char* name) {
    // The exports carry one of two prefixes, so each function is looked up under the first and
    // then under the second.
    FARPROC f = library.Find((std::string("RV20toYUV420") + name).c_str());
    if (!f) f = library.Find((std::string("RV40toYUV420") + name).c_str());
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void*>(f));
  };
  find(entry.customMessage, "CustomMessage");
  find(entry.free, "Free");
  find(entry.hiveMessage, "HiveMessage");
  find(entry.init, "Init");
  find(entry.transform, "Transform");
  if (!entry.customMessage || !entry.free || !entry.hiveMessage || !entry.init || !entry.transform)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return SUCCEEDED(InitCodec(mt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRealVideoDecoder::InitCodec(const CMediaType* mt) {
  FreeCodec();
  if (!entry.init) return E_FAIL;
  const std::vector<BYTE> bytes = FormatHeaderBytes(mt);
  const RealVideoFormatHeader fh = ReadRealVideoFormatHeader(bytes.data(), bytes.size());
  RvCodecInit init = {11, fh.width, fh.height, 0, 0, fh.subFormat, 1, fh.format};
  HRESULT hr = entry.init(&init, &instance);
  if (hr < 0) return hr;
  if (fh.fourcc <= kRv30 && fh.format > 0x20200001) {
    // Three bits of subFormat hold the number of sizes less one. With 2 there, count is 3 and
    // values has 6 entries: the picture's own size, then bytes 34 to 37 times 4, so a byte of 44
    // means 176. Entries without a byte stay 0.
    const uint32_t count = ((fh.subFormat >> 16) & 7) + 1;
    std::vector<uint32_t> values(2 * count, 0);
    values[0] = fh.width;
    values[1] = fh.height;
    // The sizes after the header's first 34 bytes, as many as are there.
    for (size_t i = 2; i < values.size() && 34 + i - 2 < bytes.size(); ++i) values[i] = uint32_t(bytes[34 + i - 2]) * 4;
    RvSizeListMessage message = {36, count, values.data()};
    return entry.customMessage(&message, instance);
  }
  return hr;
}

void CRealVideoDecoder::FreeCodec() {
  if (!instance) return;
  entry.free(instance);
  instance = nullptr;
}

HRESULT CRealVideoDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  BITMAPINFOHEADER a, b;
  // The sign of biHeight gives only the row order, so the heights are compared without it.
  if (m_pOutput && m_pOutput->IsConnected() && ExtractBitmapInfoHeader(in, &a) && ExtractBitmapInfoHeader(out, &b) &&
      std::abs(a.biHeight) != std::abs(b.biHeight))
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (CheckInputType(in) != S_OK || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  // The base checks an uncompressed input: the output must be one of the
  // forms it offers.
  CMediaType offered;
  for (int i = 0; CBaseVideoFilter::GetMediaType(i, &offered) == S_OK; ++i)
    if (offered.subtype == out->subtype && offered.formattype == out->formattype) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRealVideoDecoder::StartStreaming() {
  if (FAILED(InitCodec(&m_pInput->CurrentMediaType()))) return E_FAIL;
  const size_t area = size_t(std::max(m_w, 0)) * size_t(std::max(m_h, 0));
  bufferBytes = area * 3 / 2;
  for (auto& b : buffers) {
    // The floor of 1 byte keeps the pointers non-null for an empty picture. The fill is black:
    // luma 0 and neutral chroma 0x80.
    b.reset(new (std::nothrow) BYTE[std::max<size_t>(bufferBytes, 1)]);
    if (!b) return E_OUTOFMEMORY;
    memset(b.get(), 0, area);
    memset(b.get() + area, 0x80, bufferBytes - area);
  }
  return CBaseVideoFilter::StartStreaming();
}

HRESULT CRealVideoDecoder::StopStreaming() {
  for (auto& b : buffers) b.reset();
  bufferBytes = 0;
  FreeCodec();
  return CBaseVideoFilter::StopStreaming();
}

HRESULT CRealVideoDecoder::AlterQuality(const Quality& q) {
  // The limit is half a second in 100 ns units. Between 0 and the limit the flag keeps its value,
  // so it does not flicker around one threshold.
  if (q.Late > 5000000)
    late = true;
  else if (q.Late <= 0)
    late = false;
  return E_NOTIMPL;
}

HRESULT CRealVideoDecoder::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    CAutoLock lock(&m_csReceive);
    lastTimestamp = uint32_t(-1);
    late = false;
    uint32_t reset[2] = {20, 0};
    if (instance && entry.hiveMessage) entry.hiveMessage(reset, instance);
    segmentStart = start;
  }
  return CBaseVideoFilter::NewSegment(start, stop, rate);
}

HRESULT CRealVideoDecoder::TransformSample(IMediaSample* in) {
  CAutoLock lock(&m_csReceive);
  BYTE* data = nullptr;
  HRESULT hr = in->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = in->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  in->GetTime(&start, &stop);
  // The codec gets times on the whole stream's scale in milliseconds: with a segment start of 10
  // s, a sample at 40 ms becomes 10040.
  start += segmentStart;
  // The table is one count byte n and n + 1 entries of 8 bytes; n = 2 makes 25 bytes, and the
  // frame data starts right behind them.
  const size_t table = size_t(data[0]) * 8 + 9;
  if (table > size_t(length) || !buffers[0]) return S_OK;
  RvFrameIn frameIn = {uint32_t(length - long(table)), 0, data[0], data + 1, 0, uint32_t(start / 10000)};
  // While the renderer is late, a frame stamped exactly 1 ms after the previous one is dropped
  // undecoded. Its time is still recorded, so a run such as 101, 102 after 100 is dropped whole.
  if (late && frameIn.timestamp == lastTimestamp + 1) {
    lastTimestamp = frameIn.timestamp;
    return S_OK;
  }
  // Zeroed, so that the flag bit tested below is set only if the codec sets it.
  RvFrameOut frameOut = {};
  const BYTE* frame = data + table;
  entry.transform(frame, buffers[0].get(), &frameIn, &frameOut, instance);
  RvPictureHeader ph;
  ReadRealVideo41PictureHeader(frame, frameIn.dataLength, ph);
  lastTimestamp = frameIn.timestamp;
  // Frames that are not to be shown still go through the codec first, because later frames may be
  // predicted from them.
  if (in->IsPreroll() == S_OK || start < 0 || !(frameOut.flags & 1)) return S_OK;

  const int w = m_w, h = m_h;
  BYTE* picture = buffers[0].get();
  BYTE* scratch = buffers[1].get();
  if (ph.flag1) {
    DeinterlaceByBlending(scratch, picture, w, h, w, w);
    const size_t area = size_t(w) * h;
    DeinterlaceByBlending(scratch + area, picture + area, w / 2, h / 2, w / 2, w / 2);
    DeinterlaceByBlending(scratch + area * 5 / 4, picture + area * 5 / 4, w / 2, h / 2, w / 2, w / 2);
    // After the swap picture names the deinterlaced planes, and the old picture buffer is free for
    // scaling.
    std::swap(picture, scratch);
  }
  if (int(frameOut.width) != w || int(frameOut.height) != h) {
    // A size the codec made up, or one not smaller than the output, is
    // not scaled from: nothing outside the buffers is read.
    BYTE* result = ScalePlanes(picture, int(frameOut.width), int(frameOut.height), scratch, w, h);
    if (!result) return S_OK;
    picture = result;
  }
  IMediaSample* out = nullptr;
  if (FAILED(hr = AcquireOutputSample(w, h, &out))) return hr;
  BYTE* dst = nullptr;
  if (FAILED(hr = out->GetPointer(&dst))) {
    out->Release();
    return hr;
  }
  // Undoes the shift by segmentStart: 10040 ms in a segment from 10 s comes out as 400000, which
  // is 40 ms. The stop is a nominal 100 ns later.
  REFERENCE_TIME outStart = REFERENCE_TIME(frameOut.timestamp) * 10000 - segmentStart, outStop = outStart + 1;
  out->SetTime(&outStart, &outStop);
  out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
  hr = CopyContiguousFrameToOutput(dst, out->GetSize(), picture, w, h, w, kI420, false);
  if (SUCCEEDED(hr)) {
    out->SetActualDataLength(out->GetSize());
    hr = m_pOutput->Deliver(out);
  }
  out->Release();
  return hr;
}
