// The decoders fed damaged packets: mutated files split by the real
// splitter into the real decoder, its output into a null sink
// (filter_drive.h). Mutations land anywhere in the file, so most of them
// damage payloads rather than headers. The MPEG-2 video decoder with the
// DVD and SVCD subpicture input; the audio decoder's MPEG audio, AC-3,
// DTS, LPCM and PS2 paths, and AAC and Vorbis through their libraries.
// Seeds are ffmpeg's, mplex's, spumux's and dvdauthor's files, cut to their
// first packets where they are long. The DVD, CVD and SVCD subpicture units
// are also read alone and drawn onto a picture whose planes each end at an
// inaccessible page, from units written by the subpicture tests' writer (no
// outside tool writes CVD or SVCD units).
#include <windows.h>

#include "filter_drive.h"
#include "fuzz_harness.h"
#include "matroska_splitter.h"
#include "mpa_splitter.h"
#include "mpadec_filter.h"
#include "mpeg2dec_filter.h"
#include "mpeg_splitter.h"
#include "player/filters/mpeg2dec/tests/subpic_writer.h"
#include "subpic_units.h"

namespace fuzz {
namespace {

template <class Splitter, class Decoder>
bool Decode(const uint8_t* data, size_t size, const std::wstring&) {
  HRESULT hr = S_OK;
  const DriveResult r = DriveThrough(new Splitter(nullptr, &hr), new Decoder(nullptr, &hr), data, size);
  return r.decoderOut && r.Whole();
}

// A 720 x 576 I420 picture whose three planes each end flush against an
// inaccessible page: a run drawn past a plane faults at once.
class GuardedPicture {
 public:
  GuardedPicture() {
    const size_t sizes[3] = {size_t(kW) * kH, size_t(kW / 2) * (kH / 2), size_t(kW / 2) * (kH / 2)};
    for (int i = 0; i < 3; i++) {
      const size_t pages = (sizes[i] + 4095) / 4096 * 4096;
      base_[i] = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages + 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
      DWORD old;
      VirtualProtect(base_[i] + pages, 4096, PAGE_NOACCESS, &old);
      picture_.planes[i] = base_[i] + pages - sizes[i];
    }
    picture_.pitch = kW;
    picture_.height = kH;
  }
  ~GuardedPicture() {
    for (uint8_t* b : base_) VirtualFree(b, 0, MEM_RELEASE);
  }
  GuardedPicture(const GuardedPicture&) = delete;
  GuardedPicture& operator=(const GuardedPicture&) = delete;
  const subpic::Picture& Get() const { return picture_; }

 private:
  static constexpr int kW = 720, kH = 576;
  uint8_t* base_[3] = {};
  subpic::Picture picture_ = {};
};

template <class Unit>
bool DrawUnit(const uint8_t* data, size_t size, const std::wstring&) {
  static GuardedPicture picture;
  static const subpic::PaletteEntry palette[16] = {{0, 16, 128, 128}, {0, 235, 128, 128}, {0, 128, 60, 200}};
  Unit unit(0, data, size);
  if (!unit.Parse()) return false;
  for (subpic::Time t : {subpic::Time(0), subpic::Time(5000000), subpic::Time(600000000)})
    unit.Render(t, picture.Get(), palette, t != 0);
  return true;
}

std::vector<Bytes> UnitSeeds(int kind) {
  using namespace subpictest;
  const Colour4 colours[4] = {{16, 128, 128, 0}, {235, 128, 128, 15}, {128, 60, 200, 8}, {90, 200, 60, 15}};
  Bitmap stripes = Box(64, 24, 1);
  for (size_t i = 0; i < stripes.pixels.size(); i++) stripes.pixels[i] = uint8_t(i / 7 % 4);
  std::vector<Bytes> units;
  for (const Bitmap& b : {Box(40, 30, 1), stripes, Box(700, 8, 2)}) {
    DvdOptions o;
    o.x = 8, o.y = 500, o.stopDelay = 100;
    Bytes u = kind == 0 ? DvdUnit(b, o) : kind == 1 ? CvdUnit(b, 8, 500, colours, 9000) : SvcdUnit(b, 8, 500, colours, 9000);
    units.push_back(Bytes(u.begin(), u.end()));
  }
  return units;
}

constexpr char kVideo[] = "player/filters/mpeg2dec", kAudio[] = "player/filters/mpadec",
               kMpegFiles[] = "player/splitters/mpeg";

std::vector<Reader> DecoderReaders() {
  Reader video{"mpeg2_video",
               {{kVideo, "m1_ipb.mpg"}, {kVideo, "m2_open.vob"}, {kVideo, "m2_tff.dvd.vob"}, {kMpegFiles, "vcd.mpg"},
                {kMpegFiles, "mpeg1.mpg"}, {kMpegFiles, "mplex.mpg"}, {kMpegFiles, "mpeg2.ts"}},
               Decode<CMpegSplitterFilter, CMpeg2DecFilter>, 0, 1000};
  video.headerSpan = 0;
  video.cutSeeds = 96 * 1024;
  Reader subpictures{"subpicture",
                     {{kVideo, "dvdsub.vob"}, {kVideo, "spumux.vob"}, {kMpegFiles, "svcd.mpg"}},
                     Decode<CMpegSplitterFilter, CMpeg2DecFilter>, 0, 600};
  subpictures.headerSpan = 0;
  subpictures.cutSeeds = 192 * 1024;
  Reader mpa{"audio_mpeg",
             {{kAudio, "mp1.mp1"}, {kAudio, "mp2.mp2"}, {kAudio, "mp3_cbr.mp3"}, {kAudio, "mp3_vbr.mp3"},
              {kAudio, "mp3_shine.mp3"}, {kMpegFiles, "adts.aac"}},
             Decode<CMpaSplitterFilter, CMpaDecFilter>, 0, 1500};
  mpa.headerSpan = 0;
  mpa.cutSeeds = 24 * 1024;
  Reader vob{"audio_vob",
             {{kAudio, "ac3_20.vob"}, {kAudio, "ac3_51.vob"}, {kAudio, "dts_51.vob"}, {kAudio, "lpcm.vob"},
              {kMpegFiles, "ps2.pss"}},
             Decode<CMpegSplitterFilter, CMpaDecFilter>, 0, 1500};
  vob.headerSpan = 0;
  vob.cutSeeds = 64 * 1024;
  Reader mkv{"audio_mkv",
             {{kAudio, "vorbis.mkv"}, {kAudio, "vorbis_51.mkv"}, {kAudio, "vorbis_61.mkv"}, {kAudio, "aac_lc.mkv"},
              {kAudio, "aac_51.mkv"}},
             Decode<CMatroskaSplitterFilter, CMpaDecFilter>, 0, 1500};
  mkv.headerSpan = 0;
  Reader dvd{"dvd_subpicture_unit", {}, DrawUnit<subpic::dvdspu>, 0, 2500, [] { return UnitSeeds(0); }};
  Reader cvd{"cvd_subpicture_unit", {}, DrawUnit<subpic::cvdspu>, 0, 2500, [] { return UnitSeeds(1); }};
  Reader svcd{"svcd_subpicture_unit", {}, DrawUnit<subpic::svcdspu>, 0, 2500, [] { return UnitSeeds(2); }};
  return {video, subpictures, mpa, vob, mkv, dvd, cvd, svcd};
}

}  // namespace

QM_FUZZ_READERS(Decoders, DecoderReaders);

}  // namespace fuzz
