// The MPEG system, video and audio header readers against what ffprobe
// reads from the same ffmpeg-made streams, the readers' edge cases on
// hand-built headers, and truncated and mutated headers.
#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "memory_reader.h"
#include "probe_oracle.h"
#include "splitter_file_ex.h"

namespace {

using File = CBaseSplitterFileEx;

// The file is built on a raw pointer to the reader, so the order of the members matters: they are
// destroyed in reverse, the file first and the reader after it. Holding both by unique_ptr keeps
// their addresses fixed when an Opened is returned or moved.
struct Opened {
  std::unique_ptr<MemoryReader> reader;
  std::unique_ptr<File> file;
};

// hr starts as E_FAIL, so a constructor that leaves it alone fails the check just as one that
// reports an error does. The check is an EXPECT, so the caller still gets its Opened and goes on.
Opened Open(std::vector<BYTE> bytes) {
  Opened o;
  o.reader = std::make_unique<MemoryReader>(std::move(bytes));
  HRESULT hr = E_FAIL;
  o.file = std::make_unique<File>(o.reader.get(), hr);
  EXPECT_EQ(hr, S_OK);
  return o;
}

// A missing fixture is reported by name here and the run goes on with no bytes; the ASSERTs in the
// calling test are what stop it.
Opened OpenFixture(const std::string& name) {
  std::vector<BYTE> bytes = probe::FixtureBytes(name);
  EXPECT_FALSE(bytes.empty()) << "fixture " << name << " is missing";
  return Open(std::move(bytes));
}

// ffprobe's time in its time base, in 100-ns units, truncated.
int64_t ToRefTime(int64_t value, std::pair<int64_t, int64_t> timeBase) {
  // Multiplying first keeps the fraction until the one division: 368640 in a time base of
  // 1/14112000 gives 261224, from 261224.49. The denominator must not be 0, which is what Ratio
  // gives for an absent value.
  return value * timeBase.first * 10000000 / timeBase.second;
}

// 10,000,000 units over 90,000 ticks per second reduces to 10000 / 90. Multiplying before dividing
// matters for small values: 1 tick gives 111, and 3600 ticks give 400000, which is 1/25 s.
int64_t TicksToRefTime(int64_t ticks90k) { return ticks90k * 10000 / 90; }

// An absent ratio, {0, 0}, becomes 0 instead of dividing by zero, so a comparison with a real
// aspect ratio then fails in the ordinary way.
double AsDouble(std::pair<int64_t, int64_t> r) { return r.second ? double(r.first) / double(r.second) : 0; }

// --- elementary video ------------------------------------------------------

TEST(SplitterFileExTest, VideoSequenceHeadersMatchFfprobe) {
  struct Case {
    const char* name;
    GUID subtype;
    int profile;  // the header's 3-bit code for ffprobe's profile name, -1 for MPEG-1
  };
  const Case cases[] = {{"video.m1v", MEDIASUBTYPE_MPEG1Payload, -1}, {"video.m2v", MEDIASUBTYPE_MPEG2_VIDEO, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = OpenFixture(c.name);
    std::vector<probe::Stream> streams = probe::Streams(c.name);
    ASSERT_EQ(streams.size(), 1u);
    const probe::Stream& s = streams[0];
    File::VideoSequenceHeader h;
    CMediaType mt;
    ASSERT_TRUE(o.file->ReadMpegVideoSequenceHeader(h, 64, &mt));
    EXPECT_EQ(h.width, probe::Int(s, "width"));
    EXPECT_EQ(h.height, probe::Int(s, "height"));
    auto rate = probe::Ratio(s, "r_frame_rate");
    // The frame time is the inverse of the rate in 100-ns units, truncated: 25/1 gives 400000 and
    // 30000/1001 gives 333666.
    EXPECT_EQ(int64_t(h.ifps), 10000000 * rate.second / rate.first);
    EXPECT_NEAR(double(h.arx) / h.ary, AsDouble(probe::Ratio(s, "display_aspect_ratio")), 0.01);
    // ffprobe gives no rate for a variable one, whose code is all ones in
    // the 18 bits of the header (the extension's 12 bits are 0).
    int64_t bitrate = probe::Int(s, "bit_rate");
    // The field counts units of 400 bit/s, so 18 ones read as 262143 * 400 = 104857200. A negative
    // value from Int stands for no rate given by ffprobe.
    EXPECT_EQ(int64_t(h.bitrate), bitrate < 0 ? 0x3FFFF * 400 : bitrate);
    if (c.profile >= 0) {
      EXPECT_EQ(h.profile, c.profile);
      EXPECT_EQ(h.level, probe::Int(s, "level"));
    }

    EXPECT_EQ(mt.subtype, c.subtype);
    const BYTE* header;
    DWORD length;
    // The two format blocks keep the sequence header at different offsets and with different
    // element types (bytes against DWORDs), so each branch sets header and length for the shared
    // checks after it.
    if (c.profile < 0) {
      auto* vi = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.Format());
      EXPECT_EQ(vi->hdr.AvgTimePerFrame, h.ifps);
      // The MPEG-1 format block has no aspect ratio fields, so the picture's shape is carried by
      // the pixel densities. The horizontal one is width times ary: a 352-wide picture at 4:3
      // gives 352 * 3 = 1056.
      EXPECT_EQ(vi->hdr.bmiHeader.biXPelsPerMeter, h.width * LONG(h.ary));
      header = vi->bSequenceHeader;
      length = vi->cbSequenceHeader;
      // The block has to end with the last header byte. offsetof is used because the structure
      // declares a one-element array at its end, and sizeof would count that element and any
      // padding.
      EXPECT_EQ(mt.FormatLength(), offsetof(MPEG1VIDEOINFO, bSequenceHeader) + length);
    } else {
      auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
      EXPECT_EQ(vi->hdr.dwPictAspectRatioX, 16u);
      EXPECT_EQ(vi->hdr.dwPictAspectRatioY, 9u);
      header = reinterpret_cast<const BYTE*>(vi->dwSequenceHeader);
      length = vi->cbSequenceHeader;
      EXPECT_EQ(mt.FormatLength(), offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + length);
    }
    // ffmpeg writes the sequence header and its extension back to back at
    // the start of the stream; the block carries exactly those bytes.
    const std::vector<BYTE>& file = o.reader->data_;
    // 12 bytes is a sequence header with its start code and no quantizer matrices (96 bits).
    // Without this check a length of 0 would let the memcmp below succeed on nothing.
    ASSERT_GE(length, 12u);
    EXPECT_EQ(memcmp(header, file.data(), length), 0);
    // The reader must stop right behind the bytes it copied, so the length in the block and the
    // distance moved from 0 agree.
    EXPECT_EQ(o.file->GetPosition(), int64_t(length));
  }
}

TEST(SplitterFileExTest, AvcParameterSetsMatchFfprobe) {
  const struct {
    const char* name;
    int profile;
  } cases[] = {{"video.h264", 100}, {"video1080.h264", 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = OpenFixture(c.name);
    std::vector<probe::Stream> streams = probe::Streams(c.name);
    ASSERT_EQ(streams.size(), 1u);
    File::AvcHeader h;
    CMediaType mt;
    // The limit is the whole file, so the parameter sets may stand anywhere in it.
    ASSERT_TRUE(o.file->ReadAvcHeader(h, o.file->GetAvailableLength(), &mt));
    // The header gives whole macroblocks; ffprobe gives the picture after
    // cropping.
    EXPECT_EQ(int64_t(h.width), (probe::Int(streams[0], "coded_width") + 15) / 16 * 16);
    EXPECT_EQ(int64_t(h.height), (probe::Int(streams[0], "coded_height") + 15) / 16 * 16);
    EXPECT_EQ(h.profile, c.profile);
    EXPECT_EQ(h.level, probe::Int(streams[0], "level"));

    auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
    // For a FOURCC subtype the code is the first DWORD of the GUID, so Data1 alone tells which it
    // is.
    EXPECT_EQ(mt.subtype.Data1, MAKEFOURCC('A', 'V', 'C', '1'));
    // In an AVC1 type this field is the size in bytes of the length put before each NAL unit in
    // the samples. It is separate from the two-byte lengths inside the parameter set block read
    // below.
    EXPECT_EQ(vi->dwFlags, 4u);
    const BYTE* p = reinterpret_cast<const BYTE*>(vi->dwSequenceHeader);
    // The block is a big-endian 16-bit length, the SPS, a second such length and the PPS. With an
    // SPS of 25 bytes, the PPS length is at offset 27 and the PPS itself at 29.
    size_t sps = size_t(p[0]) << 8 | p[1];
    // This keeps the reads below inside the block: the furthest one is p[4 + sps], the first byte
    // of the PPS.
    ASSERT_LT(sps + 4, vi->cbSequenceHeader);
    // The low five bits of a NAL unit's first byte are its type: 7 for an SPS, and 8 for the PPS
    // checked below.
    EXPECT_EQ(p[2] & 0x1F, 7);
    size_t pps = size_t(p[2 + sps]) << 8 | p[3 + sps];
    EXPECT_EQ(p[4 + sps] & 0x1F, 8);
    // The two lengths of two bytes each make up the 4, so the block holds one SPS and one PPS and
    // nothing after them.
    EXPECT_EQ(vi->cbSequenceHeader, sps + pps + 4);
    // The SPS is copied as the file holds it.
    const std::vector<BYTE>& file = o.reader->data_;
    // Searching for the raw bytes shows that the copy keeps any emulation prevention bytes; a
    // block filled from the unescaped bits would not be found if the SPS had some.
    auto at = std::search(file.begin(), file.end(), p + 2, p + 2 + sps);
    EXPECT_NE(at, file.end());
  }
}

// --- elementary audio ------------------------------------------------------

enum class Reader { Mpeg, Adts, Ac3, Dts };

// The common result of the four audio readers, so that one loop can check them all. The other
// fields mean something only when ok is true.
struct AudioFrame {
  bool ok = false;
  int size = 0;             // bytes of the whole frame
  REFERENCE_TIME duration;  // -1 where the header gives none
  CMediaType mt;
};

// Runs one reader at the file's current position. The small limits (4, 7, 7 and 10 bytes) leave a
// reader next to no room to search past the place the caller seeked to, so a wrong position shows
// up as a failure.
AudioFrame ReadAudio(File& f, Reader reader) {
  AudioFrame a;
  a.duration = -1;
  switch (reader) {
    case Reader::Mpeg: {
      File::MpegAudioHeader h;
      // The false disallows MPEG-2.5, so such a header counts as not found here; the edge case
      // test calls the reader directly to allow it.
      a.ok = f.ReadMpegAudioHeader(h, 4, false, &a.mt);
      a.size = h.FrameSize;
      a.duration = h.rtDuration;
      break;
    }
    case Reader::Adts: {
      File::AdtsHeader h;
      a.ok = f.ReadAdtsHeader(h, 7, &a.mt);
      a.size = h.aac_frame_length;
      a.duration = h.rtDuration;
      break;
    }
    case Reader::Ac3: {
      File::Ac3Header h;
      a.ok = f.ReadAc3Header(h, 7, &a.mt);
      // The frame size is taken from the media type, as its block alignment. On failure the type
      // may have no format block to look into, hence the test of ok.
      if (a.ok) a.size = reinterpret_cast<const WAVEFORMATEX*>(a.mt.Format())->nBlockAlign;
      break;
    }
    case Reader::Dts: {
      File::DtsHeader h;
      a.ok = f.ReadDtsHeader(h, 10, &a.mt);
      a.size = h.framebytes;
      break;
    }
  }
  return a;
}

TEST(SplitterFileExTest, AudioFrameHeadersMatchFfprobeFrameByFrame) {
  struct Case {
    const char* name;
    Reader reader;
    WORD tag;
    // The bit rate is not compared for ADTS, whose header has none: the reader's byte rate follows
    // from the length of the one frame, so it varies from frame to frame and need not equal the
    // stream's average.
    bool compareBitrate, compareChannels;
  };
  const Case cases[] = {
      {"audio.mp2", Reader::Mpeg, WAVE_FORMAT_MPEG, true, true},
      {"audio.mp3", Reader::Mpeg, WAVE_FORMAT_MPEGLAYER3, true, true},
      {"audio22.mp3", Reader::Mpeg, WAVE_FORMAT_MPEGLAYER3, true, true},
      {"audio.aac", Reader::Adts, 0xFF, false, true},
      {"audio.ac3", Reader::Ac3, 0x2000, true, true},
      {"audio51.ac3", Reader::Ac3, 0x2000, true, true},
      // DTS: the channel arrangement counts no LFE channel.
      {"audio.dts", Reader::Dts, 0x2001, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = OpenFixture(c.name);
    std::vector<probe::Stream> streams = probe::Streams(c.name);
    std::vector<probe::Packet> packets = probe::Packets(c.name);
    ASSERT_EQ(streams.size(), 1u);
    // Too few packets would let the loop below pass having checked next to nothing.
    ASSERT_GT(packets.size(), 10u);
    const probe::Stream& s = streams[0];
    auto timeBase = probe::Ratio(s, "time_base");
    int64_t position = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
      SCOPED_TRACE(i);
      // Reading a header moves the file's position, so each round seeks to the place worked out
      // from the sizes so far. One wrong size puts the following frames off as well, and the
      // ASSERT on ok then ends the test.
      o.file->Seek(position);
      AudioFrame a = ReadAudio(*o.file, c.reader);
      ASSERT_TRUE(a.ok);
      EXPECT_EQ(a.size, packets[i].size);
      if (a.duration >= 0 && packets[i].hasDuration) {
        EXPECT_EQ(a.duration, ToRefTime(packets[i].duration, timeBase));
      }
      auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(a.mt.Format());
      EXPECT_EQ(wfe->wFormatTag, c.tag);
      // A subtype made from a wave format tag has the tag in its first DWORD and fixed values in
      // the rest, so tag 0x55 would give 00000055-0000-0010-8000-00AA00389B71. AC-3 and DTS are
      // expected with GUIDs of their own instead.
      const GUID subtype = c.reader == Reader::Ac3   ? MEDIASUBTYPE_DOLBY_AC3
                           : c.reader == Reader::Dts ? MEDIASUBTYPE_DTS
                                                     : GUID{c.tag, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
      EXPECT_EQ(a.mt.subtype, subtype);
      EXPECT_EQ(int64_t(wfe->nSamplesPerSec), probe::Int(s, "sample_rate"));
      if (c.compareChannels) {
        EXPECT_EQ(int64_t(wfe->nChannels), probe::Int(s, "channels"));
      }
      if (c.compareBitrate) {
        EXPECT_EQ(int64_t(wfe->nAvgBytesPerSec) * 8, probe::Int(s, "bit_rate"));
      }
      position += a.size;
    }
    // The frames must fill the file to its last byte, so neither a tag nor a partial frame is left
    // over.
    EXPECT_EQ(position, o.file->GetAvailableLength());
  }
}

// --- program and transport streams ------------------------------------------

struct Timestamps {
  // ProbeTimes and the transport stream test push to both lists together, so equal indexes belong
  // to one packet. The program stream test fills pts alone.
  std::vector<int64_t> pts, dts;  // 100-ns units, in file order
};

// ffprobe's pts (and dts) of one stream, as the header reader converts them.
Timestamps ProbeTimes(const std::vector<probe::Packet>& packets, int stream) {
  Timestamps t;
  for (const probe::Packet& p : packets)
    if (p.stream == stream && p.hasPts) {
      t.pts.push_back(TicksToRefTime(p.pts));
      // A PES header leaves out the DTS when it equals the PTS, so a packet without one repeats
      // its PTS. The transport stream test fills its own list by the same rule, which lets the two
      // be compared for equality.
      t.dts.push_back(TicksToRefTime(p.hasDts ? p.dts : p.pts));
    }
  return t;
}

// The id is compared as text, so it must be spelled as ffprobe prints it, such as "0x1e0". count
// comes before at because at throws on a missing key.
int StreamIndexById(const std::vector<probe::Stream>& streams, const std::string& id) {
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].count("id") && streams[i].at("id") == id) return int(i);
  return -1;
}

// Gives the first stream of the type, or -1 when there is none.
int StreamIndexByType(const std::vector<probe::Stream>& streams, const std::string& type) {
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].count("codec_type") && streams[i].at("codec_type") == type) return int(i);
  return -1;
}

// Order and repeats do not matter: {3, 3} is a subset of {1, 3}. An empty part counts as a
// failure, so a reader that found no times at all cannot pass.
bool Subset(const std::vector<int64_t>& part, const std::vector<int64_t>& whole) {
  std::set<int64_t> all(whole.begin(), whole.end());
  for (int64_t v : part)
    if (!all.count(v)) return false;
  return !part.empty();
}

TEST(SplitterFileExTest, ProgramStreamHeadersMatchFfprobe) {
  struct Case {
    const char* name;
    // The expected type of both the pack headers and the PES headers of the file: 1 for MPEG-1
    // syntax, 2 for MPEG-2.
    int packType;
    BYTE audioId;          // the PES stream id of the audio
    Reader audioReader;    // for private stream 1: the substream's reader
    bool lpcm;
  };
  const Case cases[] = {
      {"program1.mpg", 1, 0xC0, Reader::Mpeg, false},
      {"program2.vob", 2, 0xBD, Reader::Ac3, false},
      {"lpcm.vob", 2, 0xBD, Reader::Ac3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o = OpenFixture(c.name);
    File& f = *o.file;
    std::vector<probe::Stream> streams = probe::Streams(c.name);
    std::vector<probe::Packet> packets = probe::Packets(c.name);
    int video = StreamIndexById(streams, "0x1e0");
    ASSERT_GE(video, 0);
    // This holds for a file of exactly two streams, where the indexes are 0 and 1 and the audio is
    // whichever the video is not.
    int audio = 1 - video;

    Timestamps videoTimes, audioTimes;
    int packs = 0, systems = 0;
    bool audioTypeChecked = false;
    BYTE code = 0;
    // The search leaves the position just behind the code byte, which is where the header readers
    // start. Codes without a branch below are passed over by searching on. The loop ends when
    // 65536 bytes hold no start code or the data runs out.
    while (f.FindNextStartCode(code, 65536)) {
      if (code == 0xBA) {
        File::PackHeader pack;
        ASSERT_TRUE(f.ReadPackHeader(pack));
        EXPECT_EQ(pack.type, c.packType);
        EXPECT_GT(pack.bitrate, 0u);
        ++packs;
      } else if (code == 0xBB) {
        File::SystemHeader system;
        ASSERT_TRUE(f.ReadSystemHeader(system));
        ++systems;
      } else if (code == 0xE0 || code == c.audioId) {
        File::PesHeader pes;
        ASSERT_TRUE(f.ReadPesHeader(pes, code));
        EXPECT_EQ(pes.type, c.packType);
        // Taken before the substream header is read, as pes.len counts from here: it is what
        // remains of the packet after its header.
        int64_t payload = f.GetPosition();
        if (pes.fpts) (code == 0xE0 ? videoTimes : audioTimes).pts.push_back(pes.pts);
        if (code == c.audioId && c.audioId == 0xBD && !audioTypeChecked) {
          // Private stream 1: substream id, frame count, first access unit.
          BYTE substream = BYTE(f.ReadBits(8));
          // Passes the one-byte frame count and the two-byte access unit pointer, so the LPCM
          // header, or the search for an AC-3 frame, begins at the fifth payload byte.
          f.ReadBits(24);
          CMediaType mt;
          if (c.lpcm) {
            EXPECT_EQ(substream, 0xA0);
            File::LpcmHeader lpcm;
            ASSERT_TRUE(f.ReadLpcmHeader(lpcm, &mt));
            EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO);
          } else {
            EXPECT_EQ(substream, 0x80);
            File::Ac3Header ac3;
            // The limit is wider than the 7 bytes used for elementary streams because a packet may
            // begin with the tail of an earlier frame, and the sync word then lies further on.
            ASSERT_TRUE(f.ReadAc3Header(ac3, 2048, &mt));
          }
          auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
          EXPECT_EQ(int64_t(wfe->nSamplesPerSec), probe::Int(streams[audio], "sample_rate"));
          EXPECT_EQ(int64_t(wfe->nChannels), probe::Int(streams[audio], "channels"));
          audioTypeChecked = true;
        }
        // Jumps to the end of the packet however much of the payload was read above. It also keeps
        // bytes inside the payload that look like a start code from being taken for one.
        f.Seek(payload + pes.len);
      }
    }
    // These counts make sure the walk really went through the file; a loop that ended at once
    // would otherwise leave little to fail.
    EXPECT_GT(packs, 10);
    EXPECT_GE(systems, 1);
    if (c.audioId == 0xBD) {
      EXPECT_TRUE(audioTypeChecked);
    }
    // A PES packet carries the time of the first frame that starts in it;
    // ffprobe's parser gives every frame one. In a transport stream every
    // video frame starts its own packet, here only most do.
    Timestamps probeVideo = ProbeTimes(packets, video);
    EXPECT_TRUE(Subset(videoTimes.pts, probeVideo.pts));
    EXPECT_GE(videoTimes.pts.size() * 2, probeVideo.pts.size());
    EXPECT_TRUE(Subset(audioTimes.pts, ProbeTimes(packets, audio).pts));
  }
}

TEST(SplitterFileExTest, TransportStreamHeadersMatchFfprobe) {
  // A packet is 188 bytes in a plain transport stream; in the 192-byte form 4 more bytes stand
  // before each sync byte.
  for (auto [name, length] : {std::pair<const char*, int>{"transport.ts", 188}, {"transport.m2ts", 192}}) {
    SCOPED_TRACE(name);
    Opened o = OpenFixture(name);
    File& f = *o.file;
    std::vector<probe::Stream> streams = probe::Streams(name);
    std::vector<probe::Packet> packets = probe::Packets(name);
    int video = StreamIndexByType(streams, "video"), audio = StreamIndexByType(streams, "audio");
    ASSERT_GE(video, 0);
    ASSERT_GE(audio, 0);
    // With base 16, strtol takes the "0x" prefix as part of the number, so "0x100" gives 256.
    const int videoPid = int(strtol(streams[video]["id"].c_str(), nullptr, 16));
    const int audioPid = int(strtol(streams[audio]["id"].c_str(), nullptr, 16));

    Timestamps times[2];
    std::map<int, int> counters;  // last continuity counter per stream PID
    int tables = 0, packetCount = 0;
    File::TransportPacketHeader h;
    // A header that fails to read also ends the loop; the comparison of packetCount with the file
    // length afterwards tells that apart from reaching the end.
    while (f.GetRemaining() > 0 && f.ReadTransportPacketHeader(h)) {
      ++packetCount;
      EXPECT_EQ(f.TransportPacketLength(), length);
      if (h.payload && (h.pid == videoPid || h.pid == audioPid)) {
        // The counter has four bits and advances with packets that carry payload, so 15 is
        // followed by 0. The first packet of a PID has no predecessor and sets the start.
        if (counters.count(h.pid)) {
          EXPECT_EQ(h.counter, (counters[h.pid] + 1) & 15) << "PID " << h.pid;
        }
        counters[h.pid] = h.counter;
      }
      if (h.payloadstart && h.pid == 0) {
        File::PsiSectionHeader psi;
        ASSERT_TRUE(f.ReadPsiSectionHeader(psi));
        EXPECT_EQ(psi.table_id, 0);  // the program association table
        ++tables;
      } else if (h.payloadstart && (h.pid == videoPid || h.pid == audioPid)) {
        BYTE id = 0;
        // A limit of 4 bytes is just enough for 00 00 01 and the id, so the PES packet must begin
        // exactly where the payload does.
        ASSERT_TRUE(f.FindNextStartCode(id, 4));
        File::PesHeader pes;
        ASSERT_TRUE(f.ReadPesHeader(pes, id));
        EXPECT_EQ(pes.type, 2);
        Timestamps& t = times[h.pid == videoPid ? 0 : 1];
        if (pes.fpts) {
          t.pts.push_back(pes.pts);
          t.dts.push_back(pes.fdts ? pes.dts : pes.pts);
        }
      }
      EXPECT_EQ(h.sync, 0x47);
      // h.next is the position of the next sync byte, not of the next packet's prefix. For
      // 192-byte packets the first header gives 196, and 196 - 192 = 4 = 0 * 192 + (192 - 188);
      // for 188-byte packets it gives 188.
      EXPECT_EQ(h.next - length, int64_t(packetCount - 1) * length + (length - 188));
      f.Seek(h.next);
    }
    // The packets counted must cover the file completely, so none was skipped and the walk did not
    // stop early.
    EXPECT_EQ(int64_t(packetCount) * length, f.GetAvailableLength());
    EXPECT_GE(tables, 1);
    Timestamps probeVideo = ProbeTimes(packets, video);
    // The video times must agree one for one and in order. Audio is held to a subset, since one
    // PES packet can carry several audio frames but has a single time.
    EXPECT_EQ(times[0].pts, probeVideo.pts);
    EXPECT_EQ(times[0].dts, probeVideo.dts);
    EXPECT_TRUE(Subset(times[1].pts, ProbeTimes(packets, audio).pts));
  }
}

// --- edge cases on hand-built headers ----------------------------------------

std::vector<BYTE> Bits(std::initializer_list<std::pair<uint64_t, int>> fields) {
  // The fields are joined most significant bit first, without regard to byte borders: {2, 4}, {0,
  // 3}, {1, 1} gives 0010 000 1, the byte 0x21. Bits of a value above its width are dropped.
  std::vector<BYTE> out;
  uint64_t buffer = 0;
  int bits = 0;
  for (auto [value, width] : fields) {
    for (int i = width - 1; i >= 0; --i) {
      buffer = buffer << 1 | ((value >> i) & 1);
      if (++bits == 8) out.push_back(BYTE(buffer)), buffer = 0, bits = 0;
    }
  }
  // A last partial byte is filled up with zeros on the right: the three bits 101 give 0xA0.
  if (bits) out.push_back(BYTE(buffer << (8 - bits)));
  return out;
}

// A PES packet of stream 0xC0 with a PTS and no payload. Its length of 8 is 3 bytes of flags and
// header length plus 5 of PTS. The 33-bit time is split into 3, 15 and 15 bits, a marker bit of 1
// after each: 90000 gives 0, 2 and 0x5F90.
std::vector<BYTE> Pes(uint64_t pts) {
  return Bits({{0x000001C0, 32}, {8, 16}, {2, 2}, {0, 6}, {2, 2}, {0, 6}, {5, 8}, {2, 4}, {pts >> 30, 3}, {1, 1},
               {(pts >> 15) & 0x7FFF, 15}, {1, 1}, {pts & 0x7FFF, 15}, {1, 1}});
}

std::vector<BYTE> SequenceHeader(int width, int height, int aspect, int rateCode, uint64_t bitrate18,
                                 bool extension, uint64_t bitrate12 = 0) {
  // The two last zeros say that no quantizer matrices follow, which keeps the header at 12 bytes.
  std::vector<BYTE> b = Bits({{0x000001B3, 32}, {uint64_t(width), 12}, {uint64_t(height), 12},
                              {uint64_t(aspect), 4}, {uint64_t(rateCode), 4}, {bitrate18, 18}, {1, 1}, {112, 10},
                              {0, 1}, {0, 1}, {0, 1}});
  if (extension) {
    // The extension's 12 bits of bit rate go above the header's 18. The last two fields, both 0,
    // are the frame rate's n and d, which scale it by (n + 1) / (d + 1) = 1.
    std::vector<BYTE> e = Bits({{0x000001B5, 32}, {1, 4}, {0, 1}, {4, 3}, {8, 4}, {1, 1}, {1, 2}, {0, 2}, {0, 2},
                                {bitrate12, 12}, {1, 1}, {0, 8}, {0, 1}, {0, 2}, {0, 5}});
    b.insert(b.end(), e.begin(), e.end());
  }
  b.insert(b.end(), {0, 0, 1, 0xB8, 0, 0, 0, 0});  // a GOP header follows
  return b;
}

TEST(SplitterFileExTest, SystemAndVideoHeaderEdgeCases) {
  {
    SCOPED_TRACE("MPEG-1 pack: SCR stays in 90 kHz units");
    Opened o = Open(Bits({{2, 4}, {0, 3}, {1, 1}, {2, 15}, {1, 1}, {0x5F90, 15}, {1, 1}, {1, 1}, {100, 22}, {1, 1}}));
    File::PackHeader h;
    ASSERT_TRUE(o.file->ReadPackHeader(h));
    EXPECT_EQ(h.type, 1);
    // The SCR is spread over 3, 15 and 15 bits: 2 * 32768 + 0x5F90 = 65536 + 24464 = 90000.
    EXPECT_EQ(h.scr, 90000u);
    // The rate field counts units of 50 bytes per second: 100 * 50 * 8 = 40000 bit/s.
    EXPECT_EQ(h.bitrate, 40000u);
  }
  {
    SCOPED_TRACE("MPEG-2 pack: SCR in 100-ns units");
    Opened o = Open(Bits({{1, 2}, {0, 3}, {1, 1}, {2, 15}, {1, 1}, {0x5F90, 15}, {1, 1}, {0, 9}, {1, 1}, {100, 22},
                          {1, 1}, {1, 1}, {0, 5}, {0, 3}}));
    File::PackHeader h;
    ASSERT_TRUE(o.file->ReadPackHeader(h));
    EXPECT_EQ(h.type, 2);
    EXPECT_EQ(h.scr, 10000000u);  // 90,000 ticks of 90 kHz
  }
  {
    SCOPED_TRACE("a pack marker bit of 0 fails");
    // The marker after the top three SCR bits is 0 and the remaining fields are well formed, so
    // that bit alone decides the result.
    Opened o = Open(Bits({{2, 4}, {0, 3}, {0, 1}, {0, 15}, {1, 1}, {0, 15}, {1, 1}, {1, 1}, {100, 22}, {1, 1}}));
    File::PackHeader h;
    EXPECT_FALSE(o.file->ReadPackHeader(h));
  }
  {
    SCOPED_TRACE("PES of stream 0xBF: only the length");
    Opened o = Open({0x01, 0x23, 0x80, 0x80});
    File::PesHeader h;
    ASSERT_TRUE(o.file->ReadPesHeader(h, 0xBF));
    EXPECT_EQ(h.len, 0x123);
    EXPECT_EQ(o.file->GetPosition(), 2);
    EXPECT_FALSE(o.file->ReadPesHeader(h, 0xBC));
  }
  {
    SCOPED_TRACE("PTS of 90,000 ticks is one second");
    Opened o = Open(Pes(90000));
    BYTE id = 0;
    ASSERT_TRUE(o.file->FindNextStartCode(id, 4));
    File::PesHeader h;
    ASSERT_TRUE(o.file->ReadPesHeader(h, id));
    EXPECT_EQ(h.pts, 10000000);
    EXPECT_EQ(h.len, 0);  // 8 - (5 + 3)
  }
  struct Sequence {
    const char* what;
    std::vector<BYTE> bytes;
    DWORD ifps, arx, ary, bitrate;
  };
  // The expected bit rate is 1000 * 400 = 400000. Ones in all 30 bits give 0, whereas 18 ones
  // below 12 zeros, as in the ffprobe comparison, give a number. An MPEG-1 aspect code describes
  // the shape of a pel, so 4:3 there comes from the code and the picture size together.
  const Sequence sequences[] = {
      {"MPEG-2, rate code 4, n = d = 0", SequenceHeader(720, 480, 2, 4, 1000, true), 333666, 4, 3, 400000},
      {"MPEG-2, aspect code 3", SequenceHeader(720, 576, 3, 3, 1000, true), 400000, 16, 9, 400000},
      {"MPEG-1 352x288, pel aspect code 8", SequenceHeader(352, 288, 8, 3, 1000, false), 400000, 4, 3, 400000},
      {"MPEG-2 bit rate of all ones", SequenceHeader(720, 576, 3, 3, 0x3FFFF, true, 0xFFF), 400000, 16, 9, 0},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.what);
    Opened o = Open(s.bytes);
    File::VideoSequenceHeader h;
    ASSERT_TRUE(o.file->ReadMpegVideoSequenceHeader(h, 16));
    EXPECT_EQ(h.ifps, s.ifps);
    EXPECT_EQ(h.arx, s.arx);
    EXPECT_EQ(h.ary, s.ary);
    EXPECT_EQ(h.bitrate, s.bitrate);
  }
  {
    SCOPED_TRACE("transport: adaptation field longer than 183 bytes fails");
    // Three packets put sync bytes at 0, 188 and 376, a spacing from which the packet length can
    // be told.
    std::vector<BYTE> ts(188 * 3, 0xFF);
    for (int i = 0; i < 3; ++i) {
      ts[188 * i] = 0x47;
      ts[188 * i + 3] = 0x30;  // adaptation field and payload
      // After the 4 header bytes and this length byte, 183 bytes of a packet are left. 184 would
      // reach into the next packet and is refused; 183 is accepted and leaves a payload of 0
      // bytes.
      ts[188 * i + 4] = i == 0 ? 184 : 183;
      ts[188 * i + 5] = 0;
    }
    Opened o = Open(ts);
    File::TransportPacketHeader h;
    EXPECT_FALSE(o.file->ReadTransportPacketHeader(h));
    // The packet length is known even though the header itself was refused.
    EXPECT_EQ(o.file->TransportPacketLength(), 188);
    o.file->Seek(188);
    ASSERT_TRUE(o.file->ReadTransportPacketHeader(h));
    EXPECT_EQ(h.bytes, 0);
  }
  {
    SCOPED_TRACE("PVA: a length of 6,137 fails, 6,136 is read");
    for (int length : {6137, 6136}) {
      std::vector<BYTE> pva = {'A', 'V', 1, 0, 0x55, 0x00, BYTE(length >> 8), BYTE(length)};
      // The buffer holds the longer of the two payloads, so a refusal comes from the length limit
      // and not from data running out.
      pva.resize(8 + 6137);
      Opened o = Open(pva);
      File::PvaHeader h;
      EXPECT_EQ(o.file->ReadPvaHeader(h, false), length == 6136);
    }
  }
}

TEST(SplitterFileExTest, AudioHeaderEdgeCases) {
  struct Case {
    const char* what;
    Reader reader;
    std::vector<BYTE> bytes;
    bool ok;
    // 0 leaves the size unchecked. MPEG frame sizes are rounded down: 144 * 128000 / 44100 gives
    // 417, 72 * 64000 / 22050 gives 208 and 144 * 32000 / 44100 gives 104. The DTS field holds the
    // size less one, so 1023 means 1024.
    int size;           // frame size read, when ok
    // For AC-3 a bsid above 8 halves the rate for each step: 10 gives 48000 / 4 = 12000.
    DWORD rate;         // samples per second of the type, when ok
    // For MPEG audio this is the bit rate over 8. For ADTS it comes from the frame: 10 bytes *
    // 44100 / 1024 samples gives 430, rounded down. The AC-3 value is not reduced along with the
    // sample rate.
    DWORD bytesPerSec;  // of the type, when ok
  };
  // The pairs differ in one respect, so that it alone decides. The ADTS header with its CRC takes
  // 9 bytes: a frame length of 9 leaves no data and is refused, 10 leaves one byte. The layer II
  // pair differs in the channel mode bits of the last byte (0x00 against 0xC0).
  const Case cases[] = {
      {"MP3 128 kbit/s at 44.1 kHz", Reader::Mpeg, {0xFF, 0xFB, 0x90, 0x00}, true, 417, 44100, 16000},
      {"MPEG-2 layer III 64 kbit/s at 22.05 kHz", Reader::Mpeg, {0xFF, 0xF3, 0x80, 0x00}, true, 208, 22050, 8000},
      {"MPEG-2.5 is not found unless allowed", Reader::Mpeg, {0xFF, 0xE3, 0x80, 0x00, 0, 0, 0, 0}, false, 0, 0, 0},
      {"layer II index 1 in stereo", Reader::Mpeg, {0xFF, 0xFD, 0x10, 0x00}, false, 0, 0, 0},
      {"layer II index 1 single channel", Reader::Mpeg, {0xFF, 0xFD, 0x10, 0xC0}, true, 104, 44100, 4000},
      {"ADTS with CRC, length 9", Reader::Adts, Bits({{0xFFF, 12}, {0, 4}, {1, 2}, {4, 4}, {0, 1}, {2, 3}, {0, 4},
                                                      {9, 13}, {0x7FF, 11}, {0, 2}, {0, 16}}), false, 0, 0, 0},
      {"ADTS with CRC, length 10", Reader::Adts, Bits({{0xFFF, 12}, {0, 4}, {1, 2}, {4, 4}, {0, 1}, {2, 3}, {0, 4},
                                                       {10, 13}, {0x7FF, 11}, {0, 2}, {0, 16}, {0, 8}}), true, 10,
       44100, 430},
      {"AC-3 bsid 10 at 48 kHz code", Reader::Ac3, Bits({{0x0B77, 16}, {0, 16}, {0, 2}, {8, 6}, {10, 5}, {0, 3},
                                                         {2, 3}, {0, 2}, {0, 1}}), true, 0, 12000, 8000},
      {"DTS bit rate code 15", Reader::Dts, Bits({{0x7FFE8001, 32}, {1, 1}, {31, 5}, {0, 1}, {15, 7}, {1023, 14},
                                                  {2, 6}, {13, 4}, {15, 5}, {0, 8}}), true, 1024, 48000, 94312},
      {"DTS sampling code 0", Reader::Dts, Bits({{0x7FFE8001, 32}, {1, 1}, {31, 5}, {0, 1}, {15, 7}, {1023, 14},
                                                 {2, 6}, {0, 4}, {15, 5}, {0, 8}}), false, 0, 0, 0},
      {"DTS bit rate code 30", Reader::Dts, Bits({{0x7FFE8001, 32}, {1, 1}, {31, 5}, {0, 1}, {15, 7}, {1023, 14},
                                                  {2, 6}, {13, 4}, {30, 5}, {0, 8}}), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened o = Open(c.bytes);
    AudioFrame a = ReadAudio(*o.file, c.reader);
    ASSERT_EQ(a.ok, c.ok);
    // A refused header gives no format block that the checks below could look into.
    if (!c.ok) continue;
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(a.mt.Format());
    if (c.size) {
      EXPECT_EQ(a.size, c.size);
    }
    EXPECT_EQ(wfe->nSamplesPerSec, c.rate);
    EXPECT_EQ(wfe->nAvgBytesPerSec, c.bytesPerSec);
  }
  {
    SCOPED_TRACE("MP3 frame duration and MPEG-2.5 when allowed");
    Opened o = Open({0xFF, 0xFB, 0x90, 0x00});
    File::MpegAudioHeader h;
    ASSERT_TRUE(o.file->ReadMpegAudioHeader(h, 4, false));
    // A frame has 1152 samples: 1152 * 10,000,000 / 44100 = 261224.49, truncated.
    EXPECT_EQ(h.rtDuration, 261224);
    // 0xE3 differs from the 0xF3 of the MPEG-2 case above in one bit, the last of the longer sync
    // pattern, which MPEG-2.5 clears.
    Opened o25 = Open({0xFF, 0xE3, 0x80, 0x00});
    EXPECT_TRUE(o25.file->ReadMpegAudioHeader(h, 4, true));
    EXPECT_EQ(h.nSamplesPerSec, 11025);
  }
  {
    SCOPED_TRACE("DVD LPCM: 4 channels are refused");
    // The field holds the number of channels less one, so 1 is stereo and 3 is four channels.
    // Stereo with 16-bit samples makes the block alignment of 4 checked below.
    for (BYTE channels : {1, 3}) {
      Opened o = Open({0x00, BYTE(channels), 0x80});
      File::LpcmHeader h;
      CMediaType mt;
      EXPECT_EQ(o.file->ReadLpcmHeader(h, &mt), channels == 1);
      if (channels == 1) {
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nBlockAlign, 4);
      }
    }
  }
  {
    SCOPED_TRACE("PS2 audio: header block, then back to the start");
    // The numbers are little-endian: 80 BB 00 00 is 48000 samples per second, 02 00 00 00 two
    // channels and 00 02 00 00 an interleave of 0x200.
    std::vector<BYTE> ps2 = {'S', 'S', 'h', 'd', 24, 0, 0, 0, 1, 0, 0, 0, 0x80, 0xBB, 0, 0, 2, 0, 0, 0,
                             0, 2, 0, 0, 'S', 'S', 'b', 'd', 0, 0, 1, 0};
    Opened o = Open(ps2);
    File::Ps2AudioHeader h;
    CMediaType mt;
    ASSERT_TRUE(o.file->ReadPs2AudioHeader(h, &mt));
    EXPECT_EQ(o.file->GetPosition(), 0);
    auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    EXPECT_EQ(wfe->wFormatTag, 0xF521);
    EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
    EXPECT_EQ(wfe->nChannels, 2);
    DWORD interleave = 0;
    // WAVEFORMATEX takes 18 bytes, and the interleave follows at offset 20, on a DWORD boundary.
    // It is copied out because the format block is handled as plain bytes here.
    memcpy(&interleave, mt.Format() + 20, 4);
    EXPECT_EQ(interleave, 0x200u);
    Opened unknown = Open({'S', 'S', 'x', 'x', 0, 0, 0, 0});
    // A tag the reader does not know is still a successful read, so a true result alone does not
    // mean that a header was found.
    EXPECT_TRUE(unknown.file->ReadPs2AudioHeader(h));
  }
}

// --- searches -----------------------------------------------------------------

// The searches against a byte-at-a-time model of them: where a start code or
// a PVA header is found (or the position where the search gave up), over
// data with marks at the ends of the blocks the file is read in, a start
// split across them, bit-level reads before the search, and limits that
// end just before or just after a mark.
TEST(SplitterFileExTest, SearchesFindWhatAByteByByteScanFinds) {
  // The fixed seed gives the same bytes on each run, so a failing position can be reproduced.
  std::mt19937 random(77);
  std::vector<BYTE> bytes(70000);
  // No zero bytes, so no start code but the planted ones.
  for (BYTE& b : bytes) b = BYTE(1 + random() % 255);
  const BYTE pva[8] = {0x41, 0x56, 0x02, 0x07, 0x55, 0x00, 0x00, 0x10};  // "AV", stream 2, 0x55, no PTS, 16 bytes
  // The start code at 12286 lies across 12288, a multiple of 4096, as the PVA header at 4090 lies
  // across 4096. The one at 69990 is near the end of the data. The code byte follows from the
  // place: 13 gives 0xBD, 30 gives 0xBE.
  for (size_t at : {size_t(13), size_t(30), size_t(1000), size_t(5000), size_t(12286), size_t(69990)}) {
    bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 1, bytes[at + 3] = BYTE(0xB0 + at % 16);
  }
  for (size_t at : {size_t(45), size_t(4090), size_t(40000)}) std::copy(pva, pva + 8, bytes.begin() + at);

  struct StartCodeResult {
    bool found;
    BYTE code;
    int64_t position;
  };
  auto startCodeModel = [&](int64_t from, int64_t maxBytes) {
    // Starting from all ones means that bytes before the starting position cannot form part of a
    // start code.
    uint32_t window = 0xFFFFFFFF;
    int64_t pos = from;
    for (int64_t i = 0; i < maxBytes; ++i) {
      if (pos >= int64_t(bytes.size())) return StartCodeResult{false, 0, pos};
      BYTE b = bytes[size_t(pos++)];
      // The window is tested before the new byte goes in, so the byte just read is the code, and
      // it counts against maxBytes. The code at 13 therefore needs 17 bytes from position 0; with
      // 16 the search fails at position 16.
      if ((window & 0x00FFFFFF) == 1) return StartCodeResult{true, b, pos};
      window = (window << 8) | b;
    }
    return StartCodeResult{false, 0, pos};
  };
  auto pvaModel = [&](int64_t from) {
    for (int64_t i = 0; i < 65536; ++i, ++from) {
      // The model gives up where fewer than 8 bytes, a whole header, remain. Here that is position
      // 69993, or the starting position itself if it is later.
      if (int64_t(bytes.size()) - from < 8) return from;
      if (bytes[size_t(from)] == 0x41 && bytes[size_t(from) + 1] == 0x56 && bytes[size_t(from) + 4] == 0x55 &&
          (bytes[size_t(from) + 5] & 0xE0) == 0)
        return from;
    }
    return from;
  };

  Opened o = Open(bytes);
  File& f = *o.file;
  struct Case {
    int64_t from, maxBytes;
  };
  // Starts at 14, 31 and 12289 lie inside a mark, which must then be missed. From 33, 970 bytes
  // end just before the code byte at 1003; from 5004, 7286 bytes end with the one at 12289 and
  // find it.
  for (Case c : {Case{0, 65536}, Case{0, 16}, Case{0, 17}, Case{14, 4}, Case{31, 65536}, Case{33, 966},
                 Case{33, 970}, Case{1004, 65536}, Case{5004, 7280}, Case{5004, 7286}, Case{12271, 65536}, Case{12273, 65536}, Case{12289, 65536},
                 Case{69000, 65536}, Case{69994, 65536}, Case{70000, 10}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << ", at most " << c.maxBytes);
    StartCodeResult want = startCodeModel(c.from, c.maxBytes);
    f.Seek(c.from);
    BYTE code = 0;
    EXPECT_EQ(f.FindNextStartCode(code, c.maxBytes), want.found);
    if (want.found) EXPECT_EQ(code, want.code);
    // The position is compared after a failed search too, since callers go on reading from there.
    EXPECT_EQ(f.GetPosition(), want.position);
  }
  // After a read of a few bits, the search starts at the next whole byte.
  f.Seek(11);
  f.ReadBits(3);
  BYTE code = 0;
  EXPECT_TRUE(f.FindNextStartCode(code, 100));
  EXPECT_EQ(code, 0xBD);
  EXPECT_EQ(f.GetPosition(), 17);

  for (int64_t from : {int64_t(0), int64_t(46), int64_t(4074), int64_t(4091), int64_t(40001), int64_t(69000), int64_t(69995)}) {
    SCOPED_TRACE(testing::Message() << "PVA from " << from);
    const int64_t want = pvaModel(from);
    // The model returns a position in either case, so its first byte tells a header from giving
    // up. The length is tested first, which keeps the index inside the data.
    const bool header = int64_t(bytes.size()) - want >= 8 && bytes[size_t(want)] == 0x41;
    f.Seek(from);
    File::PvaHeader h;
    EXPECT_EQ(f.ReadPvaHeader(h), header);
    if (header) {
      EXPECT_EQ(h.streamid, 2);
      EXPECT_EQ(h.length, 0x10);
    } else {
      EXPECT_EQ(f.GetPosition(), want);
    }
  }
}

// --- damaged input ------------------------------------------------------------

// Runs every reader at a few positions of the data; they must return
// (true or false) without faulting or hanging.
void ReadEverything(std::vector<BYTE> bytes) {
  Opened o = Open(std::move(bytes));
  File& f = *o.file;
  const int64_t length = f.GetAvailableLength();
  // Offset 1 puts the readers out of step with the headers, and the other two land in the middle
  // of the data. With a single byte of input, 1 is already the end and both fractions are 0.
  for (int64_t at : {int64_t(0), int64_t(1), length / 3, length / 2}) {
    // One media type is passed to several readers in turn, so they also have to cope with a format
    // block left by an earlier one.
    CMediaType mt;
    BYTE code;
    // The seek is repeated before each reader because the one before has moved the position, by an
    // amount that depends on the damage.
    f.Seek(at), f.FindNextStartCode(code, 4096);
    File::PackHeader pack;
    f.Seek(at), f.ReadPackHeader(pack);
    File::SystemHeader system;
    f.Seek(at), f.ReadSystemHeader(system);
    File::PesHeader pes;
    for (BYTE id : {BYTE(0xBD), BYTE(0xC0), BYTE(0xE0), BYTE(0xFD)}) f.Seek(at), f.ReadPesHeader(pes, id);
    File::VideoSequenceHeader sequence;
    f.Seek(at), f.ReadMpegVideoSequenceHeader(sequence, 4096, &mt);
    File::AvcHeader avc;
    f.Seek(at), f.ReadAvcHeader(avc, 4096, &mt);
    File::TransportPacketHeader ts;
    f.Seek(at), f.ReadTransportPacketHeader(ts);
    File::PsiSectionHeader psi;
    f.Seek(at), f.ReadPsiSectionHeader(psi);
    File::PvaHeader pva;
    f.Seek(at), f.ReadPvaHeader(pva);
    for (Reader r : {Reader::Mpeg, Reader::Adts, Reader::Ac3, Reader::Dts}) f.Seek(at), ReadAudio(f, r);
    File::LpcmHeader lpcm;
    f.Seek(at), f.ReadLpcmHeader(lpcm, &mt);
    File::Ps2AudioHeader ps2;
    f.Seek(at), f.ReadPs2AudioHeader(ps2, &mt);
  }
}

TEST(SplitterFileExTest, TruncatedAndMutatedHeadersNeverFault) {
  std::mt19937 random(1234);
  const char* names[] = {"video.m1v",   "video.m2v", "video.h264", "audio.mp3",    "audio.aac",     "audio.ac3",
                         "audio.dts",   "audio.mp2", "lpcm.vob",   "program1.mpg", "transport.ts", "transport.m2ts"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<BYTE> whole = probe::FixtureBytes(name);
    ASSERT_GT(whole.size(), 1024u);
    whole.resize(8192 < whole.size() ? 8192 : whole.size());
    // 1 and 3 bytes are less than a start code, 11 is one short of a plain sequence header and 189
    // is one byte into a second 188-byte transport packet.
    for (size_t cut : {size_t(1), size_t(3), size_t(11), size_t(64), size_t(189)}) {
      ReadEverything(std::vector<BYTE>(whole.begin(), whole.begin() + std::min(cut, whole.size())));
    }
    // Length fields 0, maximum and all ones, and random bytes, at random
    // places in the first headers.
    for (int round = 0; round < 40; ++round) {
      // Each round damages a fresh copy, so the changes of earlier rounds do not add up.
      std::vector<BYTE> bytes = whole;
      for (int k = 0; k < 4; ++k) {
        // at + 1 is at most 600, which is inside the data because the fixture was checked to be
        // longer than 1024 bytes.
        size_t at = random() % 600;
        // The 40 rounds are shared out equally, 10 for each kind of damage, with four places
        // changed in a round.
        switch (round % 4) {
          case 0: bytes[at] = 0; bytes[at + 1] = 0; break;
          case 1: bytes[at] = 0xFF; bytes[at + 1] = 0xFF; break;
          case 2: bytes[at] = 0x7F; bytes[at + 1] = 0xFF; break;
          default: bytes[at] = BYTE(random()); break;
        }
      }
      ReadEverything(bytes);
    }
  }
}

}  // namespace
