// The audio decoder's cost over its libraries: an elementary MPEG audio,
// AC-3, DTS or ADTS AAC file, an Ogg Vorbis file or raw 16-bit big-endian
// stereo (DVD LPCM once its packet headers are gone) decoded by a bare loop
// over the library (for LPCM the conversion loop alone), then through the
// decoder filter in Wine's filter graph (4 KiB samples in, or one raw AAC
// frame or one Vorbis packet a sample as the splitters deliver them; 16-bit
// PCM out to the null renderer, no clock). Each is timed RUNS times and the
// best and the median printed. mpadec-bench.sh runs it beside
// `ffmpeg -threads 1 -f null`.
//   mpadec_bench RUNS KIND FILE     KIND: mpeg, ac3, dts, aac, vorbis or lpcm
#include <windows.h>
#include <uuids.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <a52.h>
#include <dca.h>
#include <mad.h>
#include <neaacdec.h>
#include <tremor/ivorbiscodec.h>
}

#include "dshow/baseclasses.h"
#include "graph_util.h"
#include "mpadec_filter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The process's processor time (user and kernel) in seconds: beside the
// wall clock, what a loaded machine does not inflate.
double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  // A FILETIME counts 100-nanosecond ticks in two 32-bit halves, so the joined value divided by
  // 1e7 is seconds: 25,000,000 ticks give 2.5.
  auto seconds = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
  return seconds(kernel) + seconds(user);
}

// A file that cannot be opened gives an empty vector, from which Prepare makes no pieces, and
// wmain stops on that.
std::vector<BYTE> ReadAll(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Samples decoded; the loops touch every output value so nothing is elided.
// What each input sample holds: bytes [at, at + size) of Input::bytes.
struct Piece {
  // Offsets rather than pointers, so that a piece stays valid while the byte vector grows or is
  // moved.
  size_t at, size;
};

// A file made ready for both loops: for Vorbis the audio packets one after
// another (the three header packets apart), for the rest the file itself.
struct Input {
  std::vector<BYTE> bytes;
  std::vector<Piece> pieces;
  std::vector<std::vector<BYTE>> vorbisHeaders;
};

// The packets of an Ogg stream with one logical stream: segments joined
// across pages, lacing values under 255 ending a packet.
std::vector<std::vector<BYTE>> OggPackets(const std::vector<BYTE>& data) {
  std::vector<std::vector<BYTE>> packets;
  // Carries an unfinished packet from one page to the next; what is still in it when the data ends
  // is dropped.
  std::vector<BYTE> partial;
  // 27 bytes is the fixed part of a page header, its last byte being the segment count. Without
  // the capture pattern at p the search moves on by one byte.
  for (size_t p = 0; p + 27 <= data.size();) {
    if (std::memcmp(data.data() + p, "OggS", 4) != 0) {
      ++p;
      continue;
    }
    const size_t segments = data[p + 26];
    size_t body = p + 27 + segments;
    if (body > data.size()) break;
    for (size_t i = 0; i < segments; ++i) {
      // A 600-byte packet has the lacing values 255, 255 and 90. One of 510 bytes needs a closing
      // 0 after its two 255s, which appends nothing but still ends the packet.
      const size_t lace = data[p + 27 + i];
      if (body + lace > data.size()) return packets;
      partial.insert(partial.end(), data.begin() + long(body), data.begin() + long(body + lace));
      body += lace;
      // The clear matters: a moved-from vector has no guaranteed content, and the next packet has
      // to start empty.
      if (lace < 255) packets.push_back(std::move(partial)), partial.clear();
    }
    p = body;
  }
  return packets;
}

Input Prepare(std::vector<BYTE> data, const std::string& kind) {
  Input input;
  if (kind == "vorbis") {
    std::vector<std::vector<BYTE>> packets = OggPackets(data);
    for (size_t i = 0; i < packets.size(); ++i) {
      // The first three packets set up the decoder and are not timed as audio. A stream with no
      // packet beyond them leaves the pieces empty.
      if (i < 3) {
        input.vorbisHeaders.push_back(std::move(packets[i]));
        continue;
      }
      // Recorded before the append, while the size of the bytes is still this packet's offset:
      // packets of 100 and 50 bytes become {0, 100} and {100, 50}.
      input.pieces.push_back({input.bytes.size(), packets[i].size()});
      input.bytes.insert(input.bytes.end(), packets[i].begin(), packets[i].end());
    }
    return input;
  }
  input.bytes = std::move(data);
  const std::vector<BYTE>& bytes = input.bytes;
  if (kind != "aac") {
    // Cut by size alone, without regard to frame borders: 10000 bytes become pieces of 4096, 4096
    // and 1808. The bare MPEG, AC-3 and DTS loops walk the bytes themselves and do not use these
    // pieces.
    for (size_t at = 0; at < bytes.size(); at += 4096)
      input.pieces.push_back({at, std::min<size_t>(4096, bytes.size() - at)});
    return input;
  }
  for (size_t p = 0; p + 7 <= bytes.size();) {
    // The mask checks the twelve sync bits and the two layer bits, which are zero in ADTS, and
    // lets the MPEG version and CRC bits take either value.
    if (bytes[p] != 0xFF || (bytes[p + 1] & 0xF6) != 0xF0) {
      ++p;
      continue;
    }
    // The 13-bit frame length counts the header too. Bytes 3 to 5 of 80 2E 7F (hex) give 0 + 368 +
    // 3 = 371, so with a 7-byte header the piece is 364 bytes.
    const size_t length = size_t(bytes[p + 3] & 3) << 11 | size_t(bytes[p + 4]) << 3 | bytes[p + 5] >> 5;
    // The lowest bit of the second byte is set when there is no CRC; otherwise two CRC bytes
    // lengthen the header to 9.
    const size_t header = bytes[p + 1] & 1 ? 7 : 9;
    // A length no greater than the header would make the subtraction below wrap or leave an empty
    // piece, and a length of zero would never advance p. A frame cut off by the end of the file is
    // left out as well.
    if (length <= header || p + length > bytes.size()) break;
    input.pieces.push_back({p + header, length - header});
    p += length;
  }
  return input;
}

// The two-byte audio specific configuration of the first ADTS header.
std::vector<BYTE> AacConfig(const std::vector<BYTE>& data) {
  // Too short for a header: the fallback spells object type 2 (AAC LC), rate index 3 (48000 Hz)
  // and two channels.
  if (data.size() < 7) return {0x11, 0x90};
  // Reads fixed positions, so the data has to begin with a header. The ADTS profile is the object
  // type less one. Third and fourth bytes of 4C 80 (hex) give object 2, rate index 3 and 2
  // channels, packed below as 11 90.
  const int object = (data[2] >> 6) + 1, rate = (data[2] >> 2) & 15, channels = (data[2] & 1) << 2 | data[3] >> 6;
  return {BYTE(object << 3 | rate >> 1), BYTE((rate & 1) << 7 | channels << 3)};
}

// The pieces have lost their ADTS headers, so the decoder learns the format from the separate
// configuration, the same one InputType puts into the filter's media type.
double BareAac(const Input& input, long* frames) {
  const std::vector<BYTE>& data = input.bytes;
  NeAACDecHandle decoder = NeAACDecOpen();
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
  // The cast of the decoded samples to float below depends on this output format.
  config->outputFormat = FAAD_FMT_FLOAT;
  NeAACDecSetConfiguration(decoder, config);
  std::vector<BYTE> asc = AacConfig(data);
  unsigned long rate = 0;
  unsigned char channels = 0;
  NeAACDecInit2(decoder, asc.data(), (unsigned long)asc.size(), &rate, &channels);
  double sum = 0;
  for (const Piece& p : input.pieces) {
    NeAACDecFrameInfo info = {};
    const auto* samples = static_cast<const float*>(
        NeAACDecDecode(decoder, &info, const_cast<BYTE*>(data.data() + p.at), (unsigned long)p.size));
    // The library counts values over all channels: 2048 values in stereo are 1024 frames. A call
    // that returns no samples adds nothing.
    if (samples && info.channels) sum += samples[0], *frames += long(info.samples / info.channels);
  }
  NeAACDecClose(decoder);
  return sum;
}

double BareVorbis(const Input& input, long* frames) {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  double sum = 0;
  // Without exactly three accepted headers nothing is decoded and the frame count stays as it was,
  // but the two clear calls at the end still run.
  bool ok = input.vorbisHeaders.size() == 3;
  for (size_t i = 0; ok && i < 3; ++i) {
    ogg_packet op = {};
    op.packet = const_cast<BYTE*>(input.vorbisHeaders[i].data());
    op.bytes = long(input.vorbisHeaders[i].size());
    // The library accepts the identification header only in a packet marked as the beginning of
    // the stream.
    op.b_o_s = i == 0;
    op.packetno = long(i);
    ok = vorbis_synthesis_headerin(&info, &comment, &op) == 0;
  }
  if (ok) {
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_synthesis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    // The headers were packets 0 to 2, so the audio is numbered on from 3.
    long number = 3;
    for (const Piece& p : input.pieces) {
      ogg_packet op = {};
      op.packet = const_cast<BYTE*>(input.bytes.data() + p.at);
      op.bytes = long(p.size);
      // -1 says that the packet has no known position.
      op.granulepos = -1;
      op.packetno = number++;
      // A packet that does not decode is skipped before it can reach the overlap stage.
      if (vorbis_synthesis(&block, &op) != 0) continue;
      vorbis_synthesis_blockin(&dsp, &block);
      ogg_int32_t** pcm = nullptr;
      int n;
      // The first audio packet yields no output, since each block is overlapped with the one
      // before. The read call marks the values as consumed; without it pcmout would report the
      // same ones again and the loop would not end.
      while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
        sum += pcm[0][0], *frames += n;
        vorbis_synthesis_read(&dsp, n);
      }
    }
    // Torn down in reverse order of setup: the block refers to the decoder state, and the state to
    // the stream info.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
  }
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return sum;
}

// DVD LPCM has no library: the bare loop is the conversion of the
// big-endian values to the floats the filter's output stage takes.
double BareLpcm(const Input& input, long* frames) {
  const std::vector<BYTE>& data = input.bytes;
  // Holds exactly one full piece from Prepare: 4096 bytes are 2048 16-bit values. A larger piece
  // size there needs a larger block here.
  std::vector<float> block(2048);
  double sum = 0;
  for (const Piece& p : input.pieces) {
    // Counts whole stereo frames only: 1810 bytes hold 452 of them, so 904 values, and the two
    // bytes left over are ignored.
    const size_t values = p.size / 4 * 2;
    const BYTE* in = data.data() + p.at;
    // The cast through int16_t restores the sign: bytes C0 00 (hex) are -16384, which becomes
    // -0.5.
    for (size_t i = 0; i < values; ++i)
      block[i] = float(int16_t(uint16_t(in[2 * i] << 8 | in[2 * i + 1]))) / 32768.0f;
    sum += block[0], *frames += long(values / 2);
  }
  return sum;
}

double BareMpeg(const Input& input, long* frames) {
  const std::vector<BYTE>& data = input.bytes;
  std::vector<BYTE> padded(data);
  // libmad reads past the end of a frame, so the last one decodes only with these guard bytes,
  // zero-filled by resize, behind it.
  padded.resize(data.size() + MAD_BUFFER_GUARD);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, padded.data(), padded.size());
  double sum = 0;
  for (;;) {
    // The whole file is in one buffer, so running out of data means the end, not a refill.
    // Recoverable errors such as lost sync go on to the next frame.
    if (mad_frame_decode(&frame, &stream) == -1) {
      if (stream.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(stream.error)) break;
      continue;
    }
    mad_synth_frame(&synth, &frame);
    *frames += synth.pcm.length;
    sum += synth.pcm.samples[0][0];
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return sum;
}

double BareAc3(const Input& input, long* frames) {
  const std::vector<BYTE>& data = input.bytes;
  a52_state_t* state = a52_init(0);
  double sum = 0;
  // a52_syncinfo looks at 7 bytes and returns 0 where no frame starts; the scan then tries the
  // next byte.
  for (size_t p = 0; p + 7 <= data.size();) {
    int flags, rate, bitRate;
    const int size = a52_syncinfo(const_cast<BYTE*>(data.data() + p), &flags, &rate, &bitRate);
    if (size <= 0) {
      ++p;
      continue;
    }
    if (p + size_t(size) > data.size()) break;
    // Replaces the channel layout reported by the sync call with the wanted one: a stereo downmix,
    // its level adjusted against clipping.
    flags = A52_STEREO | A52_ADJUST_LEVEL;
    sample_t level = 1;
    // An AC-3 frame is six blocks of 256 samples a channel, 1536 in all. A frame that is refused,
    // or stops partway, is still stepped over by its full size.
    if (a52_frame(state, const_cast<BYTE*>(data.data() + p), &flags, &level, 0) == 0)
      for (int b = 0; b < 6 && a52_block(state) == 0; ++b) sum += a52_samples(state)[0], *frames += 256;
    p += size_t(size);
  }
  a52_free(state);
  return sum;
}

double BareDts(const Input& input, long* frames) {
  const std::vector<BYTE>& data = input.bytes;
  dca_state_t* state = dca_init(0);
  double sum = 0;
  for (size_t p = 0; p + 14 <= data.size();) {
    int flags, rate, bitRate, length;
    const int size = dca_syncinfo(state, const_cast<BYTE*>(data.data() + p), &flags, &rate, &bitRate, &length);
    if (size <= 0) {
      ++p;
      continue;
    }
    if (p + size_t(size) > data.size()) break;
    flags = DCA_STEREO | DCA_ADJUST_LEVEL;
    level_t level = 1;
    // Unlike AC-3, the number of 256-sample blocks varies from frame to frame, so the library is
    // asked: a frame of 512 samples has two.
    if (dca_frame(state, const_cast<BYTE*>(data.data() + p), &flags, &level, 0) == 0)
      for (int b = 0; b < dca_blocks_num(state) && dca_block(state) == 0; ++b) sum += dca_samples(state)[0], *frames += 256;
    p += size_t(size);
  }
  dca_free(state);
  return sum;
}

// Source pin that sends one piece as one media sample from the base class's worker thread. It
// copies the piece list but only points at the bytes, so the Input has to outlive the graph.
class FileStream : public CSourceStream {
 public:
  FileStream(CSource* filter, HRESULT* phr, const std::vector<BYTE>* data, std::vector<Piece> pieces, CMediaType type)
      : CSourceStream(NAME("file"), phr, filter, L"Out"), data_(data), pieces_(std::move(pieces)), type_(std::move(type)) {}
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = type_;
    return S_OK;
  }
  // FillBuffer copies without a check of its own, so each buffer has to hold the largest piece.
  // Starting from 1 keeps the requested size above zero.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    size_t largest = 1;
    for (const Piece& p : pieces_) largest = std::max(largest, p.size);
    request->cBuffers = 4;
    request->cbBuffer = long(largest);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  // Runs as the streaming thread starts, so that delivery begins at the first piece.
  HRESULT OnThreadCreate() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class send end of stream, which lets the graph complete.
    if (next_ >= pieces_.size()) return S_FALSE;
    const Piece& piece = pieces_[next_];
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    std::memcpy(p, data_->data() + piece.at, piece.size);
    sample->SetActualDataLength(long(piece.size));
    // Only the first sample gets a time, a nominal one starting at 0; the others go out without
    // times.
    if (next_ == 0) {
      REFERENCE_TIME start = 0, stop = 1;
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    ++next_;
    return S_OK;
  }

 private:
  const std::vector<BYTE>* data_;
  std::vector<Piece> pieces_;
  CMediaType type_;
  size_t next_ = 0;
};

class FileSource : public CSource {
 public:
  FileSource(const std::vector<BYTE>* data, std::vector<Piece> pieces, CMediaType type)
      : CSource(NAME("file source"), nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    // The result is not kept because the pin's base constructor adds it to this filter, which
    // deletes its pins when it is destroyed.
    new FileStream(this, &hr, data, std::move(pieces), std::move(type));
  }
};

CMediaType InputType(const std::string& kind, const Input& input) {
  const std::vector<BYTE>& data = input.bytes;
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  if (kind == "vorbis") {
    // Channels, rate and bits, then the three header sizes and the headers.
    static const GUID formatVorbis2 = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};
    mt.SetSubtype(&MEDIASUBTYPE_VorbisHeaders);
    mt.SetFormatType(&formatVorbis2);
    DWORD head[6] = {2, 48000, 16, 0, 0, 0};
    const std::vector<std::vector<BYTE>>& headers = input.vorbisHeaders;
    // In the identification header the channel count is byte 11 and the little-endian rate bytes
    // 12 to 15, hence the minimum of 16 bytes.
    if (headers.size() == 3 && headers[0].size() >= 16) {
      head[0] = headers[0][11];
      std::memcpy(&head[1], headers[0].data() + 12, 4);
    }
    // Room for the fixed part comes first and is filled after the loop, once the header sizes are
    // known. Headers of 30, 60 and 4000 bytes make a block of 24 + 4090 = 4114.
    std::vector<BYTE> format(sizeof head);
    for (size_t i = 0; i < headers.size() && i < 3; ++i) {
      head[3 + i] = DWORD(headers[i].size());
      format.insert(format.end(), headers[i].begin(), headers[i].end());
    }
    std::memcpy(format.data(), head, sizeof head);
    mt.SetFormat(format.data(), ULONG(format.size()));
    return mt;
  }
  WAVEFORMATEX wf = {};
  wf.nChannels = 2;
  wf.nSamplesPerSec = 48000;
  if (kind == "mpeg") {
    // The first frame header's rate and mode.
    for (size_t i = 0; i + 4 <= data.size(); ++i)
      if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0 && (data[i + 2] >> 4) != 15 && ((data[i + 2] >> 2) & 3) != 3) {
        static const DWORD rates[3] = {44100, 48000, 32000};
        const int version = (data[i + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        // Lower MPEG versions halve or quarter the base rate. A second byte of F3 (hex) has
        // version bits 2, and a third byte of 84 picks index 1, so 48000 becomes 24000.
        wf.nSamplesPerSec = rates[(data[i + 2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        wf.nChannels = (data[i + 3] >> 6) == 3 ? 1 : 2;
        break;
      }
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
  } else if (kind == "ac3") {
    mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  } else if (kind == "aac") {
    const GUID aac = WaveSubtype(0x00FF);
    mt.SetSubtype(&aac);
  } else if (kind == "lpcm") {
    mt.SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = 48000 * 4;
  } else {
    mt.SetSubtype(&MEDIASUBTYPE_DTS);
  }
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  std::vector<BYTE> format(sizeof wf);
  // Raw AAC frames do not describe themselves, so the two configuration bytes follow the structure
  // and cbSize announces them. The structure is copied in afterwards, so that it includes cbSize.
  if (kind == "aac") {
    const std::vector<BYTE> asc = AacConfig(data);
    wf.cbSize = WORD(asc.size());
    format.insert(format.end(), asc.begin(), asc.end());
  }
  std::memcpy(format.data(), &wf, sizeof wf);
  mt.SetFormat(format.data(), ULONG(format.size()));
  return mt;
}

// Builds a new graph and new filters on each call, so no decoder state passes from one run to the
// next. The returned time covers only the run itself.
double ThroughFilter(const Input& input, const std::string& kind) {
  dshowtest::AggregatedGraph graph;
  auto* source = new FileSource(&input.bytes, input.pieces, InputType(kind, input));
  // Base class filters start with a count of zero. This reference keeps the filter alive until the
  // release at the end.
  source->AddRef();
  HRESULT hr = S_OK;
  auto* decoder = new CMpaDecFilter(nullptr, &hr);
  decoder->AddRef();
  IBaseFilter* sink = dshowtest::CreateNullRenderer();
  graph.builder()->AddFilter(source, L"Source");
  graph.builder()->AddFilter(decoder, L"Decoder");
  graph.builder()->AddFilter(sink, L"Sink");
  IMediaFilter* mf = graph.Get<IMediaFilter>(IID_IMediaFilter);
  mf->SetSyncSource(nullptr);  // as fast as decoding goes
  mf->Release();
  // The source side is connected first, so the decoder has its input type by the time its output
  // is connected. A failure is printed and the run still attempted.
  hr = graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr);
  if (FAILED(hr)) std::printf("the source does not connect to the decoder: 0x%08lx\n", hr);
  IPin* in = dshowtest::FindPin(sink, PINDIR_INPUT);
  hr = graph.builder()->ConnectDirect(decoder->GetPin(1), in, nullptr);
  if (FAILED(hr)) std::printf("the decoder does not connect to the null renderer: 0x%08lx\n", hr);
  in->Release();
  const auto t0 = Clock::now();
  HRESULT wait;
  const long event = graph.RunToCompletion(600000, &wait);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (event != EC_COMPLETE) std::printf("filter run ended with event %ld\n", event);
  // The graph gives up its reference first, then the function's own is released. The cast gives
  // the list a single element type.
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(decoder), sink}) {
    graph.builder()->RemoveFilter(f);
    f->Release();
  }
  return seconds;
}

// Best and median of a run's times.
struct Times {
  // Has to hold at least one time before Best or Median is called; wmain makes sure of it by doing
  // at least one run.
  std::vector<double> all;
  double Best() const { return *std::min_element(all.begin(), all.end()); }
  double Median() const {
    std::vector<double> sorted(all);
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // With an even count the two middle values are averaged: 1, 2, 3 and 10 give 2.5.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::printf("usage: mpadec_bench RUNS mpeg|ac3|dts|aac|vorbis|lpcm FILE\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // _wtoi returns 0 for text that is not a number, which becomes one run here.
  const int runs = std::max(1, _wtoi(argv[1]));
  const std::wstring wkind = argv[2];
  const std::string kind(wkind.begin(), wkind.end());
  const Input input = Prepare(ReadAll(argv[3]), kind);
  if (input.pieces.empty()) {
    std::printf("%s: nothing to decode in the file\n", kind.c_str());
    return 1;
  }
  Times bare, filter, bareCpu, filterCpu;
  // Collects the sums of the bare loops so that their work has a visible use; it goes into the
  // final printf multiplied by zero.
  double sink = 0;
  long frames = 0;
  for (int r = 0; r < runs; ++r) {
    // Reset for each run, so the printed count is that of one pass and not the total.
    frames = 0;
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds();
    // A kind that matches none of these names is taken as DTS, as it is in InputType.
    sink += kind == "mpeg"     ? BareMpeg(input, &frames)
            : kind == "ac3"    ? BareAc3(input, &frames)
            : kind == "aac"    ? BareAac(input, &frames)
            : kind == "vorbis" ? BareVorbis(input, &frames)
            : kind == "lpcm"   ? BareLpcm(input, &frames)
                               : BareDts(input, &frames);
    bare.all.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    // Ends the bare loop's processor time and starts the filter's, so no work between the two goes
    // uncounted.
    const double c1 = CpuSeconds();
    bareCpu.all.push_back(c1 - c0);
    filter.all.push_back(ThroughFilter(input, kind));
    // Unlike the wall time from ThroughFilter, this also includes building the graph and taking it
    // down.
    filterCpu.all.push_back(CpuSeconds() - c1);
  }
  // The ratios compare best with best and median with median: 2.0 s bare and 2.5 s through the
  // filter print as 1.250.
  std::printf("%s: %ld samples a channel; bare library loop best of %d %.3f s (median %.3f s), "
              "through the filter %.3f s (median %.3f s), filter/bare %.3f (medians %.3f); "
              "processor time %.3f s and %.3f s, filter/bare %.3f (%g)\n",
              kind.c_str(), frames, runs, bare.Best(), bare.Median(), filter.Best(), filter.Median(),
              filter.Best() / bare.Best(), filter.Median() / bare.Median(), bareCpu.Best(), filterCpu.Best(),
              filterCpu.Best() / bareCpu.Best(), sink * 0);
  CoUninitialize();
  return 0;
}
