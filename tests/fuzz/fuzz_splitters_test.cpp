// The splitters under mutated files: each splitter's file parser and
// demultiplexing loop over a memory-backed reader, every output pin into a
// null sink (filter_drive.h). Seeds are other programs' files: ffmpeg's,
// mkvmerge's, GStreamer's muxers', oggenc's, mplex's, dvdauthor's; DSM, a
// format only this program writes, from the DSM tests' writer.
#include <windows.h>

#include "avi_splitter.h"
#include "dsm_splitter.h"
#include "filter_drive.h"
#include "flv_splitter.h"
#include "fuzz_harness.h"
#include "matroska_splitter.h"
#include "mp4_splitter.h"
#include "mpa_splitter.h"
#include "mpeg4_video_splitter.h"
#include "mpeg_splitter.h"
#include "ogg_splitter.h"
#include "player/splitters/dsm/tests/dsm_writer.h"
#include "rm_splitter.h"
#include "roq_splitter.h"
#include "ssf_splitter.h"

namespace fuzz {
namespace {

// Makes a fuzz reader out of each splitter class. The template builds a filter, hands it with the
// input bytes to DriveSplitter and returns the answer of Whole(), which the harness counts as read
// or refused. The table pairs each instantiation with its seed fixtures, or for DSM with a
// function that makes the seed in memory, and the macro at the end turns the rows into tests. The
// input is read from memory, so the file path goes unused.
template <class Splitter>
bool Split(const uint8_t* data, size_t size, const std::wstring&) {
  HRESULT hr = S_OK;
  // A new filter for each input, so nothing held in the filter object carries over and a failing
  // input can be replayed on its own.
  return DriveSplitter(new Splitter(nullptr, &hr), data, size).Whole();
}

// The only seed of the dsm reader: two streams, 1 for video and 2 for audio. Descriptions,
// resource, chapters and seek points come first, then the samples. The seek times 0, 4000000 and
// 8000000 are the start times of samples 0, 10 and 20 below.
std::vector<Bytes> DsmFiles() {
  using dsmtest::DsmWriter;
  DsmWriter w;
  w.FileInfo({{"TITL", "seed"}, {"AUTH", "x"}})
      .StreamInfo(1, {{"NAME", "video"}, {"LANG", "eng"}})
      .MediaType(1, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false, true, 0, FORMAT_VideoInfo, dsmtest::Bytes(88, 1))
      .MediaType(2, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 4, FORMAT_WaveFormatEx, dsmtest::Bytes(18, 2))
      .Resource("r", "d", "application/x-truetype-font", dsmtest::Bytes(64, 3))
      .Chapters({{0, "a"}, {5000000, "b"}})
      .SeekPoints({{0, 0}, {4000000, 900}, {8000000, 1800}});
  // Samples of the two streams alternate and share their times: sample i starts at i * 400000, so
  // the last one starts at 15600000 and ends at 16000000.
  for (int i = 0; i < 40; ++i) {
    // The first flag is true for i = 0, 5, 10 and so on, eight of the 40 video samples. The
    // payload length runs from 40 to 46 bytes, so neighbouring packets differ in size.
    w.Sample(1, i % 5 == 0, true, i * 400000LL, 400000, dsmtest::Bytes(40 + i % 7, BYTE(i)));
    // One audio sample, i = 3, has its second flag false, so the seed holds both values.
    w.Sample(2, true, i != 3, i * 400000LL, 400000, dsmtest::Bytes(30, BYTE(i)));
  }
  // Copied into the harness's own byte vector, because the writer and its buffer end with this
  // function.
  return {Bytes(w.bytes.begin(), w.bytes.end())};
}

// Fixture folders. kSources and kMpa belong to other components, whose files serve as extra seeds
// in several rows.
constexpr char kMkv[] = "player/splitters/matroska", kAvi[] = "player/splitters/avi", kMp4[] = "player/splitters/mp4",
               kMpeg[] = "player/splitters/mpeg", kOgg[] = "player/splitters/ogg", kFlv[] = "player/splitters/flv",
               kRm[] = "player/splitters/realmedia", kRoq[] = "player/splitters/roq",
               kSources[] = "player/filters/sources", kMpa[] = "player/filters/mpadec";

// Rows are filled by position: name, seeds, function, skip, count, made. The 0 must stay for the
// count to land in its field. Names become gtest parameter names, so they must be unique in the
// table and hold only letters, digits and underscores.
std::vector<Reader> SplitterReaders() {
  // mpeg_ps and mpeg_ts drive the same class; as two rows, program and transport streams each get
  // 2500 inputs of their own.
  return {
      {"matroska",
       {{kMkv, "h264_aac.mkv"}, {kMkv, "ac3_fixed.mkv"}, {kMkv, "aac_sbr.mkv"}, {kMkv, "vobsub.mkv"},
        {kMkv, "vorbis_xiph.mkv"}, {kMkv, "flac.mkv"}, {kMkv, "zlib.mkv"}, {kMkv, "stripped.mkv"},
        {kMkv, "live.mkv"}, {kMkv, "gst_h264_vorbis.mkv"}, {kMkv, "mp3_ebml.mkv"}, {kMkv, "mpeg2_ac3.mkv"},
        {kMkv, "vfw_mp3.mkv"}, {kMkv, "nocues.mkv"}, {kMpa, "aac_lc.mkv"}},
       Split<CMatroskaSplitterFilter>, 0, 2500},
      {"avi",
       {{kAvi, "mpeg4_mp3.avi"}, {kAvi, "mpeg4_mp3vbr.avi"}, {kAvi, "noindex.avi"}, {kAvi, "opendml.avi"},
        {kAvi, "superonly.avi"}, {kAvi, "text.avi"}, {kAvi, "absolute.avi"}, {kAvi, "amv.amv"},
        {kAvi, "gst_h264_mp3.avi"}, {kSources, "small.avi"}},
       Split<CAviSplitterFilter>, 0, 2500},
      {"roq", {{kRoq, "stereo.roq"}, {kRoq, "mono.roq"}, {kRoq, "rate25.roq"}}, Split<CRoQSplitterFilter>, 0, 2500},
      {"ogg",
       {{kOgg, "ffmpeg.ogg"}, {kOgg, "oggenc.ogg"}, {kOgg, "flac.ogg"}, {kOgg, "gst_opus.ogg"},
        {kOgg, "gst_speex.ogg"}, {kOgg, "gst_theora_vorbis.ogg"}, {kOgg, "long.ogg"}, {kOgg, "mixed.ogg"}},
       Split<COggSplitterFilter>, 0, 2500},
      {"mpeg_ps",
       {{kMpeg, "vcd.mpg"}, {kMpeg, "mpeg1.mpg"}, {kMpeg, "mplex.mpg"}, {kMpeg, "gstps.mpg"}, {kMpeg, "ac3.vob"},
        {kMpeg, "x264.vob"}, {kMpeg, "avcaud.vob"}, {kMpeg, "pes.mpg"}, {kMpeg, "pva.pva"}, {kMpeg, "aaccrc.mpg"},
        {kMpeg, "ps2.pss"}, {kMpeg, "svcd.mpg"}, {kSources, "dvd.mpg"}},
       Split<CMpegSplitterFilter>, 0, 2500},
      {"mpeg_ts",
       {{kMpeg, "mpeg2.ts"}, {kMpeg, "h264.ts"}, {kMpeg, "x264ts.ts"}, {kMpeg, "gstts.ts"}, {kMpeg, "bd.m2ts"},
        {kMpeg, "programs.ts"}, {kSources, "udp.ts"}},
       Split<CMpegSplitterFilter>, 0, 2500},
      {"mpeg_audio",
       {{kMpeg, "cbr.mp3"}, {kMpeg, "vbr.mp3"}, {kMpeg, "padded.mp3"}, {kMpeg, "mp2.mp2"}, {kMpeg, "adts.aac"},
        {kMpeg, "aacsrc.adts"}, {kMpa, "mp1.mp1"}, {kMpa, "mp3_shine.mp3"}},
       Split<CMpaSplitterFilter>, 0, 2500},
      {"mp4",
       {{kMp4, "h264_aac.mp4"}, {kMp4, "h264_ac3.mp4"}, {kMp4, "mpeg4_mp3.mp4"}, {kMp4, "text.mp4"},
        {kMp4, "gst_h264_aac.mp4"}, {kMp4, "qt.mov"}, {kMp4, "cmov.mov"}, {kMp4, "mp4v.3gp"}, {kMp4, "alac.m4a"},
        {kMp4, "ima4.mov"}, {kMp4, "twos.mov"}, {kMp4, "sowt.mov"}, {kMp4, "stsdmore.mp4"}},
       Split<CMP4SplitterFilter>, 0, 2500},
      {"mpeg4_video", {{kMp4, "ntsc.m4v"}, {kMp4, "tiny.m4v"}, {kMp4, "pal.m4v"}},
       Split<CMPEG4VideoSplitterFilter>, 0, 2500},
      {"dsm", {}, Split<CDSMSplitterFilter>, 0, 2500, DsmFiles},
      {"flv",
       {{kFlv, "h264_mp3.flv"}, {kFlv, "h264_aac.flv"}, {kFlv, "flv1_mp3.flv"}, {kFlv, "flv1_nelly.flv"},
        {kFlv, "pcm_u8.flv"}, {kFlv, "noflags.flv"}, {kFlv, "adpcm.flv"}, {kFlv, "nelly8k.flv"},
        {kFlv, "gst_h264_mp3.flv"}},
       Split<CFLVSplitterFilter>, 0, 2500},
      {"realmedia", {{kRm, "rv20.rm"}, {kRm, "rv10_ac3.rm"}, {kRm, "rv20_ac3.rm"}},
       Split<CRealMediaSplitterFilter>, 0, 2500},
      {"ssf_splitter",
       {{"player/subtitles", "ssf/subtitles.utf8.ssf"}, {"player/subtitles", "ssf/styles.utf16le.ssf"},
        {"player/subtitles", "ssf/model.utf8.ssf"}},
       Split<CSSFSplitterFilter>, 0, 2500},
  };
}

}  // namespace

// Must stand inside namespace fuzz, since the macro names the fixture class Fuzz unqualified. The
// group name starts the test names (Splitters/Fuzz...), so filters that select this group depend
// on it.
QM_FUZZ_READERS(Splitters, SplitterReaders);

}  // namespace fuzz
