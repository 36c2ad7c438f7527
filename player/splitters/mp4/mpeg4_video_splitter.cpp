// Headers, media types and VOP packets of raw MPEG-4 video.
#include "mpeg4_video_splitter.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Splits a raw MPEG-4 video stream into one timed packet per coded picture (VOP). CreateOutputPins
// scans the start of the file, lets ReadVisualObject fill m_headers with size, pixel aspect and
// frame duration, and offers a single video pin whose format block carries the header bytes.
// SeekDemux and RunDemuxLoop rely on those headers, so pin creation has to come first.
// RunDemuxLoop then cuts the stream at VOP start codes and stamps packets by adding up a constant
// frame duration.
constexpr DWORD Fourcc(const char (&s)[5]) {
  return DWORD(BYTE(s[0])) | DWORD(BYTE(s[1])) << 8 | DWORD(BYTE(s[2])) << 16 | DWORD(BYTE(s[3])) << 24;
}

GUID FourccSubtype(DWORD code) { return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

// Bytes from the start of the file in which headers are looked for.
constexpr int kHeaderScan = 1024;
constexpr size_t kBlock = 65536;

}  // namespace

CMPEG4VideoSplitterFilter::CMPEG4VideoSplitterFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseSplitterFilter(nullptr, outer, phr, CLSID_MPEG4VideoSplitterFilter) {}

CMPEG4VideoSplitterFilter::~CMPEG4VideoSplitterFilter() {
  RemoveOutputPins();
  m_file.reset();
}

// Passes over any run of user data blocks and stops at the next start code without consuming it.
// The fields read before it may end inside a byte, hence the alignment.
void CMPEG4VideoSplitterFilter::SkipUserData() {
  CBaseSplitterFileEx& f = *m_file;
  f.AlignToByte();
  // The second argument makes ReadBits peek, so a start code of another kind stays in place for
  // the caller.
  while (f.GetRemaining() >= 4 && f.ReadBits(32, true) == 0x000001B2) {
    f.ReadBits(32);
    while (f.GetRemaining() >= 3 && f.ReadBits(24, true) != 0x000001) f.ReadBits(8);
  }
}

// Expects the position just after a visual object start code. The fields are packed bit by bit, so
// each read must happen in this order even when its value is dropped. Values go into m_headers as
// they are found and stay there if a later marker bit is wrong and the result is false.
bool CMPEG4VideoSplitterFilter::ReadVisualObject() {
  CBaseSplitterFileEx& f = *m_file;
  if (f.ReadBits(1)) {
    f.ReadBits(4);  // visual_object_verid
    f.ReadBits(3);  // visual_object_priority
  }
  const int type = int(f.ReadBits(4));
  if ((type == 1 || type == 2) && f.ReadBits(1)) {  // video_signal_type
    f.ReadBits(3);
    f.ReadBits(1);
    // Three one-byte codes, skipped together.
    if (f.ReadBits(1)) f.ReadBits(24);  // colour description
  }
  SkipUserData();
  // Only type 1, video, is followed by the layer headers parsed below.
  if (type != 1) return true;

  // A video object start code ends in 00 to 1F, and the layer start code must come right after it.
  if (f.ReadBits(24) != 0x000001 || f.ReadBits(8) > 0x1F) return false;  // video_object_start_code
  if (f.ReadBits(24) != 0x000001) return false;
  const int layer = int(f.ReadBits(8));
  if (layer < 0x20 || layer > 0x2F) return false;  // video_object_layer_start_code
  f.ReadBits(1);                                   // random_accessible_vol
  if (f.ReadBits(8) == 0x12) return false;         // fine granularity scalable
  int verid = 0;
  if (f.ReadBits(1)) {
    verid = int(f.ReadBits(4));
    f.ReadBits(3);
  }
  Mpeg4VideoHeaders& h = m_headers;
  switch (f.ReadBits(4)) {
    case 1: h.parX = 1, h.parY = 1; break;
    case 2: h.parX = 12, h.parY = 11; break;
    case 3: h.parX = 10, h.parY = 11; break;
    case 4: h.parX = 16, h.parY = 11; break;
    case 5: h.parX = 40, h.parY = 33; break;
    case 15:
      // Value 15 announces an explicit ratio of two bytes; the codes above stand for fixed ones.
      // Other values leave the defaults in place.
      h.parX = int(f.ReadBits(8));
      h.parY = int(f.ReadBits(8));
      break;
    default: break;
  }
  if (f.ReadBits(1)) {  // vol_control_parameters
    f.ReadBits(2);      // chroma_format
    f.ReadBits(1);      // low_delay
    if (f.ReadBits(1)) {
      // vbv parameters: bit rate, buffer size and occupancy in halves.
      const int fields[][2] = {{15, 1}, {15, 1}, {15, 1}, {3, 0}, {11, 1}, {15, 1}};
      // Each row is a field width and whether a marker bit follows. The six fields and five
      // markers take 79 bits, and a marker of 0 means the position isn't where the syntax says.
      for (const auto& field : fields) {
        f.ReadBits(field[0]);
        if (field[1] && !f.ReadBits(1)) return false;
      }
    }
  }
  const int shape = int(f.ReadBits(2));
  if (shape == 3 && verid != 1) f.ReadBits(4);
  if (!f.ReadBits(1)) return false;
  // Clock ticks per second, the unit of the increment read below.
  const int resolution = int(f.ReadBits(16));
  if (!f.ReadBits(1)) return false;
  if (f.ReadBits(1)) {  // fixed_vop_rate
    // As many bits as the increments 0 .. resolution - 1 need, at least one.
    int bits = 1;
    while (resolution > 1 && (1 << bits) < resolution) ++bits;
    // A resolution of 30000 needs 15 bits, as 2^14 is too small and 2^15 is enough. An increment
    // of 1001 then gives 1001 * 10000000 / 30000 = 333666 units of 100 ns; the product exceeds 32
    // bits, hence the wide type.
    const int64_t increment = int64_t(f.ReadBits(bits));
    if (increment && resolution) h.frameDuration = increment * 10000000 / resolution;
  }
  if (shape == 2) return true;
  // Shape 0 is a rectangular layer, the one case in which a size is read. The marker bits around
  // the two 13-bit values are checked as well.
  if (shape == 0) {
    if (!f.ReadBits(1)) return false;
    h.width = int(f.ReadBits(13));
    if (!f.ReadBits(1)) return false;
    h.height = int(f.ReadBits(13));
    if (!f.ReadBits(1)) return false;
  }
  f.ReadBits(1);  // interlaced
  f.ReadBits(1);  // obmc_disable
  return true;
}

HRESULT CMPEG4VideoSplitterFilter::CreateOutputPins(IAsyncReader* reader) {
  if (!reader) return E_POINTER;
  m_file.reset();
  HRESULT hr = S_OK;
  m_file.reset(new (std::nothrow) CBaseSplitterFileEx(reader, hr, 2048, true, false));
  if (!m_file) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    m_file.reset();
    return hr;
  }
  m_rtCurrent = 0;
  m_rtNewStart = m_rtDuration = m_rtNewStop = m_rtStop = 0;
  m_headers = Mpeg4VideoHeaders();

  CBaseSplitterFileEx& f = *m_file;
  // The file must open with a start code prefix. It is only peeked at, so the scan below still
  // finds that first code.
  if (f.GetRemaining() < 3 || f.ReadBits(24, true) != 0x000001) return E_FAIL;
  BYTE code = 0;
  while (f.GetPosition() < kHeaderScan && f.FindNextStartCode(code, kHeaderScan - f.GetPosition())) {
    if (code == 0xB6) {
      // The position is already past the four-byte code, so going back 4 gives the offset of its
      // first byte.
      m_headers.headerLength = f.GetPosition() - 4;
    } else if (code == 0xB5) {
      if (!ReadVisualObject()) break;
    }
  }
  const Mpeg4VideoHeaders& h = m_headers;
  if (h.width == 0 || h.height == 0) return E_FAIL;

  // The bytes ahead of that offset are read again from the start of the file and become the
  // sequence header in each media type.
  std::vector<BYTE> header(size_t(h.headerLength));
  f.Seek(0);
  if (!header.empty() && FAILED(f.ReadBytes(header.data(), int64_t(header.size())))) return E_FAIL;

  CAtlArray<CMediaType> types;
  // The two types differ only in the case of the code, which appears in both the subtype and
  // biCompression.
  for (const char* code4 : {"mp4v", "MP4V"}) {
    // The literal's five characters, terminator included, match the array Fourcc takes. The first
    // letter lands in the lowest byte, so "mp4v" gives 0x7634706D.
    const DWORD fourcc = Fourcc(*reinterpret_cast<const char(*)[5]>(code4));
    CMediaType mt;
    mt.InitMediaType();
    mt.SetType(&MEDIATYPE_Video);
    const GUID subtype = FourccSubtype(fourcc);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    // MPEG2VIDEOINFO ends in a one-element array, so the size runs to that array's offset plus the
    // real header length.
    const ULONG size = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size());
    BYTE* block = mt.AllocFormatBuffer(size);
    if (!block) return E_OUTOFMEMORY;
    memset(block, 0, size);
    auto* vi = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    vi->hdr.AvgTimePerFrame = h.frameDuration;
    vi->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->hdr.bmiHeader.biWidth = h.width;
    vi->hdr.bmiHeader.biHeight = h.height;
    vi->hdr.bmiHeader.biPlanes = 1;
    vi->hdr.bmiHeader.biBitCount = 24;
    vi->hdr.bmiHeader.biCompression = fourcc;
    // Pixel aspect times frame size gives the picture aspect: 720 by 576 with 12:11 pixels gives
    // 8640:6336, which is 15:11. The ratio isn't reduced.
    vi->hdr.dwPictAspectRatioX = DWORD(h.parX * h.width);
    vi->hdr.dwPictAspectRatioY = DWORD(h.parY * h.height);
    vi->cbSequenceHeader = DWORD(header.size());
    if (!header.empty()) memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), header.data(), header.size());
    types.Add(mt);
  }
  HRESULT pinResult = S_OK;
  AddOutputPin(0, std::make_unique<CBaseSplitterOutputPin>(types, L"Video", this, this, &pinResult));
  m_rtNewStop = m_rtStop = m_rtDuration;
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

// Whatever the start time, reading resumes right after the headers, and the clock in RunDemuxLoop
// begins at 0 again.
void CMPEG4VideoSplitterFilter::SeekDemux(REFERENCE_TIME) { m_file->Seek(m_headers.headerLength); }

// One packet from each VOP start code up to the next, read a block at a
// time; the pending command is checked once a block.
bool CMPEG4VideoSplitterFilter::RunDemuxLoop() {
  CBaseSplitterFileEx& f = *m_file;
  REFERENCE_TIME frame = 400000;
  // The frame duration agreed on the connection takes precedence over the one parsed from the
  // stream. The 40 ms preset applies only when there is no pin.
  if (CBaseSplitterOutputPin* pin = FindOutputPin(0)) {
    CMediaType mt;
    if (SUCCEEDED(pin->ConnectionMediaType(&mt)) && mt.formattype == FORMAT_MPEG2Video &&
        mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
      frame = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
    else
      frame = m_headers.frameDuration;
    FreeMediaType(mt);
  }
  REFERENCE_TIME running = 0;
  std::unique_ptr<Packet> packet;
  HRESULT hr = S_OK;
  // Hands over the open packet, if it has data, and leaves none open, so the next append starts a
  // new one. A failed delivery lands in hr and ends both loops below.
  auto deliver = [&]() {
    if (packet && packet->GetCount() > 0) hr = DeliverPacket(std::move(packet));
    packet.reset();
  };
  // Opens a packet on the first bytes and advances the clock by one frame. At 400000 units a
  // frame, packets start at 0, 400000, 800000 and so on.
  auto append = [&](const BYTE* data, size_t size) {
    if (!size) return;
    if (!packet) {
      packet = std::make_unique<Packet>();
      packet->StreamId = 0;
      packet->Start = running;
      packet->Stop = running + frame;
      running += frame;
    }
    const size_t old = packet->GetCount();
    packet->SetCount(old + size);
    memcpy(packet->GetData() + old, data, size);
  };

  std::vector<BYTE> block(kBlock);
  // The last four bytes seen. It lives outside the block loop so that a start code split between
  // two blocks is still recognised; the initial ones can't be part of a match.
  uint32_t window = 0xFFFFFFFF;
  while (SUCCEEDED(hr) && !CheckRequest(nullptr)) {
    const int64_t left = f.GetRemaining();
    if (left == 0) {
      // No further start code will close the last packet, so the end of the stream does.
      deliver();
      break;
    }
    const size_t n = size_t(std::min<int64_t>(left, int64_t(kBlock)));
    if (FAILED(f.ReadBytes(block.data(), int64_t(n)))) break;
    size_t from = 0;
    for (size_t i = 0; i < n && SUCCEEDED(hr); ++i) {
      window = window << 8 | block[i];
      if (window != 0x000001B6) continue;
      // A VOP start code ends at i: what came before it is one packet.
      const ptrdiff_t code = ptrdiff_t(i) - 3;
      if (code >= ptrdiff_t(from)) {
        append(block.data() + from, size_t(code) - from);
      } else if (packet) {
        // The start code began in the previous block: take its head back.
        const size_t back = std::min(packet->GetCount(), size_t(ptrdiff_t(from) - code));
        packet->RemoveAt(packet->GetCount() - back, back);
      }
      deliver();
      static const BYTE kVop[] = {0x00, 0x00, 0x01, 0xB6};
      // The start code opens the new packet. It is written from a constant because part of it may
      // lie in the previous block.
      append(kVop, 4);
      from = i + 1;
    }
    // The rest of the block belongs to the open packet, which the next block continues.
    if (SUCCEEDED(hr)) append(block.data() + from, n - from);
  }
  return true;
}

// Opened by file name rather than through a connection: it takes its own class id and drops the
// input pin.
CMPEG4VideoSourceFilter::CMPEG4VideoSourceFilter(LPUNKNOWN outer, HRESULT* phr)
    : CMPEG4VideoSplitterFilter(outer, phr) {
  m_clsid = CLSID_MPEG4VideoSourceFilter;
  m_pInput.reset();
}
