// Decoding the input samples and delivering pictures: the core's states,
// time stamps, the deinterlacing methods (1 weave, 2 blend, 3 bob, 4 field
// shift; 0 chooses weave for progressive material and detected film, blend
// otherwise), the colour adjustments and the two delivery paths (straight
// into a planar output sample, or through work frame A, and B when a
// subpicture is blended).
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <emmintrin.h>
#include <uuids.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "blitters.h"
#include "cpu_features.h"
#include "media_helpers.h"
#include "mpeg2_dec.h"
#include "mpeg2dec_filter.h"
#include "subpic_input_pin.h"

using namespace mpeg2;

namespace {

// Both marks are far below zero, so a picture that still carries one is dropped by the
// m_pictureStart < 0 tests. kNoTime asks ShowPicture to go on from the previous stop; kResetTime
// is left as it is, so it cannot turn into a continued time.
constexpr REFERENCE_TIME kNoTime = LLONG_MIN;
constexpr REFERENCE_TIME kResetTime = LLONG_MIN + 1;
const GUID kI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The sequence header a connection's format block carries, if any.
void StoredSequenceHeader(const CMediaType& mt, const BYTE*& data, DWORD& length) {
  // Other format types leave null and 0, which ResetDecoder tests before feeding anything.
  data = nullptr, length = 0;
  if (mt.formattype == FORMAT_MPEGVideo && mt.pbFormat && mt.cbFormat >= sizeof(MPEG1VIDEOINFO)) {
    const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.pbFormat);
    // The length the block declares is capped by the bytes that follow the header's offset: if 40
    // bytes follow and 140 are declared, 40 are used.
    const DWORD room = mt.cbFormat - DWORD(offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    data = info->bSequenceHeader, length = std::min(info->cbSequenceHeader, room);
  } else if (mt.formattype == FORMAT_MPEG2_VIDEO && mt.pbFormat && mt.cbFormat >= sizeof(MPEG2VIDEOINFO)) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    const DWORD room = mt.cbFormat - DWORD(offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    data = reinterpret_cast<const BYTE*>(info->dwSequenceHeader), length = std::min(info->cbSequenceHeader, room);
  }
}

REFERENCE_TIME FormatFrameTime(const CMediaType& mt) {
  if (!mt.pbFormat) return 0;
  // An MPEG-1 format block begins with a VIDEOINFOHEADER and an MPEG-2 block with a
  // VIDEOINFOHEADER2, so each cast serves two format types. The size test comes before the read.
  if ((mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
  if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2_VIDEO) &&
      mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
  return 0;
}

int PictureCoding(const Picture* p) { return p ? int(p->flags & kPicCodingMask) : 0; }

// Lines of one field: rows` rows of `bytes`, every other line.
void CopyField(BYTE* dst, const BYTE* src, int bytes, int rows, int dstPitch, int srcPitch) {
  // Doubling both pitches steps over the other field. The caller picks the field by starting at
  // row 0 or row 1 and passes half the plane's rows.
  BlitRGBToRGB(bytes, rows, dst, dstPitch * 2, 8, src, srcPitch * 2, 8);
}

}  // namespace

// ---------------------------------------------------------------- decoding

void CMpeg2DecFilter::ResetDecoder() {
  CAutoLock lock(&m_csReceive2);
  if (!m_decoder) return;
  Picture* pictures = m_decoder->Pictures();
  for (int i = 0; i < 4; ++i) {
    pictures[i].start = kResetTime;
    pictures[i].flags &= ~kPicCodingMask;
  }
  m_decoder->Close();
  m_decoder->Restart();
  const BYTE* header;
  DWORD length;
  // The restarted core gets the connection's sequence header first, so it can know the sequence
  // before the stream repeats it. Parse runs until it asks for more bytes; the states in between
  // are ignored, so m_avgTimePerFrame is not touched here.
  StoredSequenceHeader(m_pInput->CurrentMediaType(), header, length);
  if (header && length) {
    m_decoder->SetBuffer(header, header + length);
    while (m_decoder->Parse() != kBuffer) {
    }
  }
  // m_film and m_deliveredFlags describe the pictures before the break, and would otherwise steer
  // the film detection of the first pictures after it.
  m_waitForKeyFrame = true;
  m_film = false;
  m_deliveredFlags = 0;
}

HRESULT CMpeg2DecFilter::TransformSample(IMediaSample* in) {
  // The decoder exists only between StartStreaming and StopStreaming; a sample outside that span
  // is accepted and dropped.
  if (!m_decoder) return S_OK;
  BYTE* data = nullptr;
  HRESULT hr = in->GetPointer(&data);
  if (FAILED(hr)) return hr;
  long length = in->GetActualDataLength();
  static_cast<CMpeg2DecInputPin*>(m_pInput)->StripPacketHeaders(data, length);
  // The reset has to come before Decode, so that this sample's bytes are the first the restarted
  // core sees.
  if (in->IsDiscontinuity() == S_OK) ResetDecoder();
  REFERENCE_TIME start = kNoTime, stop;
  if (FAILED(in->GetTime(&start, &stop))) start = kNoTime;
  return Decode(data, length, start);
}

// Runs the core over the bytes; pictures it releases are delivered.
// A sample's time belongs to the first picture whose start code begins in
// the sample's bytes. The decoder reports a picture once its extensions are
// in: a start code in a sample's last bytes is reported while the next
// sample is decoded, and takes the time of the sample it began in.
HRESULT CMpeg2DecFilter::Decode(const BYTE* data, long length, REFERENCE_TIME start) {
  // The loop ends through its returns: the first kBuffer hands the sample over and sets length to
  // 0, the second means its bytes are used up. Parsing starts before the hand-over, so work left
  // from the previous sample is finished first.
  while (length >= 0) {
    const State state = m_decoder->Parse();
    const CMpeg2Info& info = m_decoder->Info();
    switch (state) {
      case kBuffer:
        if (length == 0) return S_OK;
        // The count is taken before SetBuffer, so it marks where this sample's first byte falls.
        // With samples beginning at 0 and 5000, a picture code at 4998 that is reported during the
        // second sample still takes the first one's time.
        m_pending[0] = m_pending[1];
        m_pending[1] = {start, m_decoder->BytesConsumed(), false};
        m_decoder->SetBuffer(data, data + length);
        length = 0;
        break;
      case kSequence: {
        // Multiplying by 10/27 turns ticks of 27 MHz into units of 100 ns: 900900 becomes 333666.
        // A missing or zero period falls back to the connection's frame time.
        const uint32_t period = info.sequence ? info.sequence->framePeriod : 0;
        m_avgTimePerFrame = period ? REFERENCE_TIME(uint64_t(period) * 10 / 27) : FormatFrameTime(m_pInput->CurrentMediaType());
        break;
      }
      case kGop:
        m_ccPin->DeliverUserData(info.userData, info.userDataLength);
        break;
      case kPicture:
        if (info.currentPicture) {
          const uint64_t at = m_decoder->PictureCodeAt();
          PendingTime* from = !m_pending[1].used && at >= m_pending[1].at   ? &m_pending[1]
                              : !m_pending[0].used && at >= m_pending[0].at && at < m_pending[1].at ? &m_pending[0]
                                                                                                     : nullptr;
          // A second picture begun in the same sample finds the time used and gets kNoTime, so it
          // follows on from the picture shown before it.
          info.currentPicture->start = from ? from->start : kNoTime;
          if (from) from->used = true;
          // Once the newer sample has given its time, the older one's is given up too, so a later
          // picture cannot be stamped with an earlier time.
          if (from == &m_pending[1]) m_pending[0].used = true;
          m_decoder->Skip(m_late && PictureCoding(info.currentPicture) == kCodingB);
        }
        break;
      case kSlice:
      case kEnd: {
        const HRESULT hr = ShowPicture();
        if (hr != S_OK) return hr;
        break;
      }
      default:
        break;
    }
  }
  return S_OK;
}

// A picture ready for display: S_OK when it was handled or dropped, else
// the failure that stops the input sample.
HRESULT CMpeg2DecFilter::ShowPicture() {
  const CMpeg2Info& info = m_decoder->Info();
  // A skipped picture returns before the stamps are worked out, so m_pictureStop stays at the last
  // picture handled.
  if (!info.displayPicture || (info.displayPicture->flags & kPicSkip) || !info.displayFbuf || !info.sequence)
    return S_OK;
  const Sequence& s = *info.sequence;
  // The coded width is rounded up to a multiple of 32, 720 giving 736, which leaves the chroma
  // pitch of 368 a multiple of 16.
  const int pitch = int((s.width + 31) & ~31u);
  // The frames are kept while the size stays the same; method 4 depends on this, as it leaves a
  // field in frame A for the next picture.
  if (int(s.pictureWidth) != m_work.width || int(s.pictureHeight) != m_work.height || pitch != m_work.pitch) {
    if (!AllocateWorkFrames(int(s.pictureWidth), int(s.pictureHeight), pitch)) return E_OUTOFMEMORY;
  }
  m_pictureStart = info.displayPicture->start;
  if (m_pictureStart == kNoTime) m_pictureStart = m_pictureStop;
  const int d = info.displayPicture2nd ? 1 : 2;
  // Multiplying before dividing keeps the odd half frame: 3 fields at 333666 last 500499.
  m_pictureStop = m_pictureStart + REFERENCE_TIME(info.displayPicture->nbFields) * m_avgTimePerFrame / d;
  m_pictureMethod = ChooseDeinterlace();
  HRESULT hr = DeliverDirect();
  // Anything but S_OK from the direct path sends the picture through the work frames. ShowPicture
  // passes on only failures, because Decode would stop the sample on S_FALSE as well.
  if (hr != S_OK) hr = DeliverPicture();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CMpeg2DecFilter::EndOfStream() {
  {
    CAutoLock lock(&m_csReceive2);
    // The last reference picture waits for the next one: a sequence end
    // code releases it before the stream ends.
    if (m_decoder) {
      static const BYTE kSequenceEnd[] = {0, 0, 1, 0xB7};
      // The result is ignored so that the end of stream is passed on even if this last picture
      // could not be delivered.
      Decode(kSequenceEnd, sizeof kSequenceEnd, kNoTime);
    }
    if (m_ccPin->IsConnected()) m_ccPin->DeliverEndOfStream();
  }
  return CBaseVideoFilter::EndOfStream();
}

// ---------------------------------------------------------------- work frames

bool CMpeg2DecFilter::AllocateWorkFrames(int width, int height, int pitch) {
  // Freeing first leaves m_work empty if the allocation fails; its size then matches no picture,
  // and ShowPicture tries again with the next one.
  FreeWorkFrames();
  if (width <= 0 || height <= 0 || pitch <= 0) return false;
  const size_t area = size_t(pitch) * size_t(height);
  const size_t luma = (area + 31) & ~size_t(31), chroma = (area / 4 + 31) & ~size_t(31);
  // Two 4:2:0 frames take 3 x area. Rounding six planes up to 32 adds at most 6 x 31 = 186 bytes,
  // which the extra 192 cover.
  BYTE* block = static_cast<BYTE*>(_aligned_malloc(area * 3 + 192, 32));
  if (!block) return false;
  // The first picture under method 4 fills one field before it is delivered, so the other field's
  // rows must already hold defined values.
  std::memset(block, 0, area * 3 + 192);
  m_work.block = block;
  m_work.width = width, m_work.height = height, m_work.pitch = pitch;
  m_work.a[0] = block, m_work.b[0] = block + luma;
  m_work.a[1] = block + 2 * luma, m_work.b[1] = block + 2 * luma + chroma;
  m_work.a[2] = block + 2 * luma + 2 * chroma, m_work.b[2] = block + 2 * luma + 3 * chroma;
  return true;
}

void CMpeg2DecFilter::FreeWorkFrames() {
  _aligned_free(m_work.block);
  m_work = WorkFrames{};
}

// ---------------------------------------------------------------- delivery

bool CMpeg2DecFilter::OutputIsInterlacedVideoInfo2() {
  const CMediaType& mt = m_pOutput->CurrentMediaType();
  return mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
         (reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->dwInterlaceFlags & AMINTERLACE_IsInterlaced);
}

int CMpeg2DecFilter::ChooseDeinterlace() {
  const CMpeg2Info& info = m_decoder->Info();
  const uint32_t p = info.displayPicture->flags, s = info.sequence->flags;
  // Film is recognised by the repeat flag of 3:2 pulldown, which is set on alternate pictures. A
  // set flag after a clear one turns m_film on; the clear one that follows is not judged, since
  // the picture before it repeated. Two progressive frames in a row without the flag turn it off,
  // and interlaced frames leave it alone.
  if (!(s & kSeqProgressive) && !(m_deliveredFlags & kPicRepeatFirstField) && (p & kPicProgressiveFrame))
    m_film = (p & kPicRepeatFirstField) != 0;
  int method;
  if (OutputIsInterlacedVideoInfo2()) {
    // An output type marked interlaced gets the fields woven, whatever the setting;
    // SetTypeSpecificFlags then tells the receiver the field order.
    method = 1;
  } else {
    method = GetDeinterlaceMethod();
    if (method < 1 || method > 4) method = (s & kSeqProgressive) || m_film ? 1 : 2;
  }
  // The line filters need two chroma lines at least.
  if (m_work.height < 4) method = 1;
  // Stored after the film test, which needs the previous picture's flags. The method must
  // therefore run once for each displayed picture, as ShowPicture does.
  m_deliveredFlags = p;
  return method;
}

bool CMpeg2DecFilter::NeutralAdjustments() {
  // The caller holds the settings lock. The tolerance matches the one in ApplyColorAdjustments, so
  // whatever counts as neutral here would not be changed there either.
  return std::fabs(m_brightness) <= 0.0001f && std::fabs(m_contrast - 1) <= 0.0001f && std::fabs(m_hue) <= 0.0001f &&
         std::fabs(m_saturation - 1) <= 0.0001f;
}

HRESULT CMpeg2DecFilter::DeliverDirect() {
  const CMpeg2Info& info = m_decoder->Info();
  // S_FALSE here means the picture cannot go this way and DeliverPicture must take it; S_OK means
  // it was delivered or deliberately dropped.
  if (!info.displayFbuf) return S_FALSE;
  {
    CAutoLock lock(&m_settingsLock);
    if (!NeutralAdjustments()) return S_FALSE;
  }
  // Subpictures are blended from the work frame, and RedeliverWorkFrame sends that frame again
  // after a highlight change, so both cases need the picture in frame A.
  if (UpstreamIsDvdNavigator() || m_subpicPin->HasAnythingToRender(m_pictureStart)) return S_FALSE;
  if (PictureCoding(info.displayPicture) == kCodingI) m_waitForKeyFrame = false;
  if (m_pictureStart < 0 || m_waitForKeyFrame) return S_OK;
  const CMediaType& outType = m_pOutput->CurrentMediaType();
  if (outType.subtype != kI420 && outType.subtype != MEDIASUBTYPE_IYUV && outType.subtype != MEDIASUBTYPE_YV12)
    return S_FALSE;
  // Method 3 delivers two samples for a picture and method 4 needs the field kept in frame A, so
  // neither can write straight to a single output sample.
  if (m_pictureMethod != 1 && m_pictureMethod != 2) return S_FALSE;
  IMediaSample* out = nullptr;
  HRESULT hr = AcquireOutputSample(m_work.width, m_work.height, &out);
  if (FAILED(hr)) return hr;
  BYTE* dst = nullptr;
  BITMAPINFOHEADER bih;
  if (FAILED(hr = out->GetPointer(&dst)) || !ExtractBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bih)) {
    out->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  const int pitch = bih.biWidth, h = std::abs(bih.biHeight);
  const long size = out->GetSize();
  // The output's own layout must fit its buffer, and only the picture's
  // own size is read from the decoder's frame.
  if (pitch < m_work.width || h < m_work.height || int64_t(pitch) * h * 3 / 2 > size) {
    out->Release();
    return S_FALSE;
  }
  BYTE* y = dst;
  // The planes follow each other without gaps: at 720 x 480, the second begins at 345600 and the
  // third at 432000, of 518400 bytes in all. YV12 stores V before U, hence the swap below.
  BYTE* u = dst + pitch * h;
  BYTE* v = u + pitch * h / 4;
  if (bih.biCompression == MAKEFOURCC('Y', 'V', '1', '2')) std::swap(u, v);
  const FrameBuffer& f = *info.displayFbuf;
  // The decoder's rows are the coded width apart, not the rounded pitch of the work frames.
  const int srcPitch = int(info.sequence->width);
  const int w = m_work.width, rows = m_work.height;
  if (m_pictureMethod == 1) {
    BlitI420ToI420(w, rows, y, u, v, pitch, f.y, f.u, f.v, srcPitch);
  } else {
    DeinterlaceByBlending(y, f.y, w, rows, pitch, srcPitch);
    DeinterlaceByBlending(u, f.u, w / 2, rows / 2, pitch / 2, srcPitch / 2);
    DeinterlaceByBlending(v, f.v, w / 2, rows / 2, pitch / 2, srcPitch / 2);
  }
  // 1080 lines are coded as 1088 to fill whole 16-line macroblocks. The 8 extra lines get fixed
  // values, chroma 128 being neutral; in the half-height chroma planes they are 4 rows from row
  // 540.
  if (h == 1088) {
    std::memset(y + 1080 * pitch, 255, size_t(pitch) * 8);
    std::memset(u + 540 * (pitch / 2), 128, size_t(pitch / 2) * 4);
    std::memset(v + 540 * (pitch / 2), 128, size_t(pitch / 2) * 4);
  }
  out->SetActualDataLength(long(int64_t(pitch) * h * 3 / 2));
  hr = StampAndDeliver(out);
  out->Release();
  return hr;
}

HRESULT CMpeg2DecFilter::DeliverPicture() {
  const CMpeg2Info& info = m_decoder->Info();
  if (!info.displayFbuf) return S_FALSE;
  const FrameBuffer& f = *info.displayFbuf;
  const int srcPitch = int(info.sequence->width), w = m_work.width, h = m_work.height, pitch = m_work.pitch;
  const bool tff = (info.displayPicture->flags & kPicTopFieldFirst) != 0;
  const BYTE* src[3] = {f.y, f.u, f.v};
  // Writes the decoder's frame into frame A. Methods 3 and 4 use one field a call, and firstField
  // == tff is true when that field is the top one; methods 1 and 2 take both fields and ignore the
  // argument.
  auto fill = [&](int method, bool firstField) {
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? w / 2 : w, ph = p ? h / 2 : h, dp = p ? pitch / 2 : pitch, sp = p ? srcPitch / 2 : srcPitch;
      switch (method) {
        case 1: break;
        case 2: DeinterlaceByBlending(m_work.a[p], src[p], pw, ph, dp, sp); break;
        case 3: DeinterlaceByBob(m_work.a[p], src[p], pw, ph, dp, sp, firstField == tff); break;
        case 4: {
          const int field = firstField == tff ? 0 : 1;
          // The rows of the other field are not touched, so frame A then joins fields of two
          // successive pictures.
          CopyField(m_work.a[p] + field * dp, src[p] + field * sp, pw, ph / 2, dp, sp);
          break;
        }
        default: break;
      }
    }
    if (method == 1) BlitI420ToI420(w, h, m_work.a[0], m_work.a[1], m_work.a[2], pitch, f.y, f.u, f.v, srcPitch);
  };
  const REFERENCE_TIME start = m_pictureStart, stop = m_pictureStop;
  // Bob shows each field for half the time: a picture from 0 to 333666 goes out as 0 to 166833 and
  // 166833 to 333666. The second delivery restores the full stop, from which the next picture may
  // continue.
  if (m_pictureMethod == 3) m_pictureStop = (start + stop) / 2;
  fill(m_pictureMethod, true);
  // The adjustment works in place, so it must follow a fresh fill; running it twice on the same
  // rows would apply the colours twice.
  ApplyColorAdjustments();
  HRESULT hr = DeliverWorkFrame();
  if (FAILED(hr)) return hr;
  if (m_pictureMethod == 3) {
    m_pictureStart = (start + stop) / 2;
    m_pictureStop = stop;
    fill(3, false);
    ApplyColorAdjustments();
    hr = DeliverWorkFrame();
    if (FAILED(hr)) return hr;
  }
  // Filled after the colour step, so these rows stay unadjusted until the next picture's pass over
  // the whole frame. While the field order stays the same, each field is thus adjusted once.
  if (m_pictureMethod == 4) fill(4, false);  // the other field goes out with the next picture
  return S_OK;
}

HRESULT CMpeg2DecFilter::DeliverWorkFrame() {
  if (!m_decoder || !m_work.block) return S_FALSE;
  const CMpeg2Info& info = m_decoder->Info();
  // Tested here as well, because DeliverDirect can return S_FALSE before it reaches its own test.
  if (PictureCoding(info.displayPicture) == kCodingI) m_waitForKeyFrame = false;
  if (m_pictureStart < 0 || m_waitForKeyFrame) return S_OK;
  IMediaSample* out = nullptr;
  HRESULT hr = AcquireOutputSample(m_work.width, m_work.height, &out);
  if (FAILED(hr)) return hr;
  BYTE* dst = nullptr;
  if (FAILED(hr = out->GetPointer(&dst))) {
    out->Release();
    return hr;
  }
  const int w = m_work.width, h = m_work.height, pitch = m_work.pitch;
  // Done after the colour step, so brightness and contrast do not change the padding.
  if (h == 1088) {
    std::memset(m_work.a[0] + 1080 * pitch, 255, size_t(pitch) * 8);
    std::memset(m_work.a[1] + 540 * (pitch / 2), 128, size_t(pitch / 2) * 4);
    std::memset(m_work.a[2] + 540 * (pitch / 2), 128, size_t(pitch / 2) * 4);
  }
  BYTE** frame = m_work.a;
  // Blending on a copy keeps frame A free of subpictures, so a later redelivery can draw a changed
  // highlight over the same picture.
  if (m_subpicPin->HasAnythingToRender(m_pictureStart)) {
    BlitI420ToI420(w, h, m_work.b[0], m_work.b[1], m_work.b[2], pitch, m_work.a[0], m_work.a[1], m_work.a[2], pitch);
    m_subpicPin->RenderSubpictures(m_pictureStart, m_work.b, pitch, h);
    frame = m_work.b;
  }
  const bool interlaced = info.displayPicture && !(info.displayPicture->flags & kPicProgressiveFrame);
  // The width is rounded up to 8 pixels, 354 giving 360; the pitch, a multiple of 32 taken from
  // the coded width, has room for it.
  hr = CopyFrameToOutput(dst, out->GetSize(), frame, (w + 7) & ~7, h, pitch, kI420, interlaced);
  if (SUCCEEDED(hr)) {
    out->SetActualDataLength(out->GetSize());
    hr = StampAndDeliver(out);
  }
  out->Release();
  return hr;
}

HRESULT CMpeg2DecFilter::RedeliverWorkFrame() {
  CAutoLock lock(&m_csReceive2);
  // The frame goes out with the last picture's times, since m_pictureStart and m_pictureStop still
  // hold them.
  return DeliverWorkFrame();
}

HRESULT CMpeg2DecFilter::StampAndDeliver(IMediaSample* out) {
  if (auto* pin = dynamic_cast<CMpeg2DecInputPin*>(m_pInput)) {
    const LONG rate = pin->Rate();
    // A new rate is anchored at the current picture, whose start maps to itself, so the time line
    // does not jump. With rate 5000 and the anchor at 10000000, a picture at 10400000 is stamped
    // 10200000; 10000 leaves times unchanged.
    if (rate != m_rate) {
      m_rate = rate;
      m_rateStart = m_pictureStart;
    }
  }
  REFERENCE_TIME start = m_rateStart + (m_pictureStart - m_rateStart) * m_rate / 10000;
  REFERENCE_TIME stop = m_rateStart + (m_pictureStop - m_rateStart) * m_rate / 10000;
  out->SetTime(&start, &stop);
  out->SetMediaTime(nullptr, nullptr);
  SetTypeSpecificFlags(out);
  return m_pOutput->Deliver(out);
}

void CMpeg2DecFilter::SetTypeSpecificFlags(IMediaSample* out) {
  IMediaSample2* sample2 = nullptr;
  if (FAILED(out->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) return;
  AM_SAMPLE2_PROPERTIES props = {};
  // The properties are read first because SetProperties writes the whole structure back, including
  // the times StampAndDeliver has just set.
  if (SUCCEEDED(sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) {
    // Clears the bits set below, so that a reused sample does not carry an earlier picture's
    // flags; for an output that is not interlaced they stay clear.
    props.dwTypeSpecificFlags &= ~0x7Fu;
    if (OutputIsInterlacedVideoInfo2() && m_decoder) {
      const CMpeg2Info& info = m_decoder->Info();
      const uint32_t p = info.displayPicture ? info.displayPicture->flags : 0;
      if (info.sequence && (info.sequence->flags & kSeqProgressive)) props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_WEAVE;
      if (p & kPicTopFieldFirst) props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_FIELD1FIRST;
      if (p & kPicRepeatFirstField) props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_REPEAT_FIELD;
      if ((p & kPicCodingMask) == kCodingP) props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_P_SAMPLE;
      if ((p & kPicCodingMask) == kCodingB) props.dwTypeSpecificFlags |= AM_VIDEO_FLAG_B_SAMPLE;
    }
    sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
  }
  sample2->Release();
}

// ---------------------------------------------------------------- colour

void CMpeg2DecFilter::ApplyColorAdjustments() {
  // Keeps the setters from changing the values and tables in the middle of a frame.
  CAutoLock lock(&m_settingsLock);
  const int pitch = m_work.pitch, h = m_work.height;
  if (std::fabs(m_brightness) > 0.0001f || std::fabs(m_contrast - 1) > 0.0001f) {
    BYTE* y = m_work.a[0];
    const size_t n = size_t(pitch) * h;
    size_t i = 0;
    // The table's arithmetic, ((y - 16) * C + 512 * (B + 16)) >> 9 with C and
    // B truncated apart, on 16 pixels a step, saturated. (Truncating B + 16
    // as one made brightness -0.5 one step darker than the table, and
    // limiting C to 0..65535 left negative or very large contrasts flat:
    // the picture depended on the processor.) The products fit 32 bits for
    // C up to 65535; other contrasts take the table.
    const int cw = int(m_contrast * 512);
    // The aligned loads and stores need a 16-byte boundary. As an example, contrast 1.5 and
    // brightness 10 give C = 768 and t = 26, so luma 100 becomes (84 x 768 + 512 x 26) >> 9 = 152.
    if ((CpuFeatureFlags & CpuSse2) && !(reinterpret_cast<uintptr_t>(y) & 15) && cw >= 0 && cw <= 65535) {
      const int t = int(m_brightness) + 16;
      const __m128i z = _mm_setzero_si128(), sixteen = _mm_set1_epi32(16);
      const __m128i c = _mm_set1_epi32(cw), bias = _mm_set1_epi32(512 * t);
      auto scale = [&](__m128i v16) {  // 8 words in, 8 saturated words out
        __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi16(v16, z), sixteen);
        __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(v16, z), sixteen);
        // 32-bit products from 16-bit halves (no 32-bit multiply in SSE2).
        auto mul = [&](__m128i a) {
          // Luma below 16 makes the factor negative, but the low 32 bits of an unsigned product
          // equal those of the signed one. The shuffles pick those low halves and the unpack puts
          // them back in order.
          const __m128i even = _mm_mul_epu32(a, c), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), c);
          return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
        };
        lo = _mm_srai_epi32(_mm_add_epi32(mul(lo), bias), 9);
        hi = _mm_srai_epi32(_mm_add_epi32(mul(hi), bias), 9);
        return _mm_packs_epi32(lo, hi);
      };
      for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i r = _mm_packus_epi16(scale(_mm_unpacklo_epi8(v, z)), scale(_mm_unpackhi_epi8(v, z)));
        _mm_store_si128(reinterpret_cast<__m128i*>(y + i), r);
      }
    }
    // Takes the last pixels that do not fill a step of 16, or the whole plane when the vector loop
    // did not run.
    for (; i < n; ++i) y[i] = m_lumaTable[y[i]];
  }
  if (std::fabs(m_hue) > 0.0001f || std::fabs(m_saturation - 1) > 0.0001f) {
    BYTE* u = m_work.a[1];
    BYTE* v = m_work.a[2];
    const size_t n = size_t(pitch / 2) * (h / 2);
    for (size_t i = 0; i < n; ++i) {
      // Both new values depend on the old pair, so the index is formed before u[i] is overwritten.
      // V is the high byte: 128 and 128 give entry 32896 of 65536.
      const int k = v[i] * 256 + u[i];
      u[i] = m_uTable[k];
      v[i] = m_vTable[k];
    }
  }
}
