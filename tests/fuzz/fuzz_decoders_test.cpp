// The decoders fed damaged packets: mutated files split by the real
// splitter into the real decoder, its output into a null sink
// (filter_drive.h). Mutations land anywhere in the file, so most of them
// damage payloads rather than headers. The MPEG-2 video decoder with the
// DVD and SVCD subpicture input; the audio decoder's MPEG audio, AC-3,
// DTS, LPCM and PS2 paths, and AAC and Vorbis through their libraries.
// Seeds are ffmpeg's, mplex's, spumux's and dvdauthor's files, cut to their
// first packets where they are long.
#include <windows.h>

#include "filter_drive.h"
#include "fuzz_harness.h"
#include "matroska_splitter.h"
#include "mpa_splitter.h"
#include "mpadec_filter.h"
#include "mpeg2dec_filter.h"
#include "mpeg_splitter.h"

namespace fuzz {
namespace {

template <class Splitter, class Decoder>
bool Decode(const uint8_t* data, size_t size, const std::wstring&) {
  HRESULT hr = S_OK;
  const DriveResult r = DriveThrough(new Splitter(nullptr, &hr), new Decoder(nullptr, &hr), data, size);
  return r.decoderOut && r.Whole();
}

constexpr char kVideo[] = "player/filters/mpeg2dec", kAudio[] = "player/filters/mpadec",
               kMpegFiles[] = "player/splitters/mpeg";

std::vector<Reader> DecoderReaders() {
  Reader video{"mpeg2_video",
               {{kVideo, "m1_ipb.mpg"}, {kVideo, "m2_open.vob"}, {kVideo, "m2_tff.dvd.vob"}, {kMpegFiles, "vcd.mpg"},
                {kMpegFiles, "mpeg1.mpg"}, {kMpegFiles, "mplex.mpg"}, {kMpegFiles, "mpeg2.ts"}},
               Decode<CMpegSplitterFilter, CMpeg2DecFilter>, 0, 600};
  video.headerSpan = 0;
  video.cutSeeds = 96 * 1024;
  Reader subpictures{"subpicture",
                     {{kVideo, "dvdsub.vob"}, {kVideo, "spumux.vob"}, {kMpegFiles, "svcd.mpg"}},
                     Decode<CMpegSplitterFilter, CMpeg2DecFilter>, 0, 400};
  subpictures.headerSpan = 0;
  subpictures.cutSeeds = 192 * 1024;
  Reader mpa{"audio_mpeg",
             {{kAudio, "mp1.mp1"}, {kAudio, "mp2.mp2"}, {kAudio, "mp3_cbr.mp3"}, {kAudio, "mp3_vbr.mp3"},
              {kAudio, "mp3_shine.mp3"}, {kMpegFiles, "adts.aac"}},
             Decode<CMpaSplitterFilter, CMpaDecFilter>, 0, 1000};
  mpa.headerSpan = 0;
  mpa.cutSeeds = 24 * 1024;
  Reader vob{"audio_vob",
             {{kAudio, "ac3_20.vob"}, {kAudio, "ac3_51.vob"}, {kAudio, "dts_51.vob"}, {kAudio, "lpcm.vob"},
              {kMpegFiles, "ps2.pss"}},
             Decode<CMpegSplitterFilter, CMpaDecFilter>, 0, 800};
  vob.headerSpan = 0;
  vob.cutSeeds = 64 * 1024;
  Reader mkv{"audio_mkv",
             {{kAudio, "vorbis.mkv"}, {kAudio, "vorbis_51.mkv"}, {kAudio, "vorbis_61.mkv"}, {kAudio, "aac_lc.mkv"},
              {kAudio, "aac_51.mkv"}},
             Decode<CMatroskaSplitterFilter, CMpaDecFilter>, 0, 800};
  mkv.headerSpan = 0;
  return {video, subpictures, mpa, vob, mkv};
}

}  // namespace

QM_FUZZ_READERS(Decoders, DecoderReaders);

}  // namespace fuzz
