// Payloads joined into runs: the packets the MPEG splitter hands on, read
// on the test's thread, against the same file read one payload a packet.
// Each joined packet must be a run of its stream's packets in a row (only
// the first timed, the bytes one after the other, whatever other streams'
// packets came between them), and every one of them must be in some run;
// a run ends only where its stream's next time begins or where it is full:
// transport streams of 188- and 192-byte packets, program and PES streams,
// after a seek, and files cut short inside a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mpeg_test_support.h"

using namespace mpegtest;

namespace {

struct Handed {
  DWORD id;
  bool timed;
  REFERENCE_TIME start;
  std::vector<BYTE> bytes;
};

class RunCapture : public OpenSplitter {
 public:
  explicit RunCapture(bool join) {
    if (!join) m_maxRunBytes = 0;
  }
  static constexpr size_t kRunBytes = kMaxRunBytes;
  std::vector<Handed> handed;

 protected:
  HRESULT Deliver(std::unique_ptr<Packet> p) override {
    const BYTE* data = p->GetData();
    handed.push_back({p->StreamId, p->Start != Packet::NoTime, p->Start,
                      std::vector<BYTE>(data, data + p->GetCount())});
    return S_OK;
  }
};

std::vector<Handed> HandedPackets(const std::vector<BYTE>& file, bool join, REFERENCE_TIME seek) {
  MemoryReader reader(file);
  RunCapture capture(join);
  EXPECT_EQ(capture.CreateOutputPins(&reader), S_OK);
  EXPECT_TRUE(capture.InitDemux());
  capture.SeekDemux(seek);
  capture.RunDemuxLoop();
  return std::move(capture.handed);
}

// The packets of one stream, in the order they were handed on.
std::vector<Handed> OfStream(const std::vector<Handed>& handed, DWORD id) {
  std::vector<Handed> of;
  for (const Handed& h : handed)
    if (h.id == id) of.push_back(h);
  return of;
}

// Every joined packet against the single ones it is made of, stream by
// stream in order (a run gathers its stream's payloads past other streams'
// packets); the single packets all used up.
void ExpectRuns(const std::vector<Handed>& joined, const std::vector<Handed>& single) {
  std::vector<DWORD> ids;
  for (const Handed& h : single)
    if (std::find(ids.begin(), ids.end(), h.id) == ids.end()) ids.push_back(h.id);
  size_t total = 0;
  for (DWORD id : ids) {
    SCOPED_TRACE("stream " + std::to_string(id));
    const std::vector<Handed> in = OfStream(single, id), out = OfStream(joined, id);
    total += out.size();
    size_t k = 0;
    for (size_t j = 0; j < out.size(); ++j) {
      SCOPED_TRACE(j);
      ASSERT_LT(k, in.size()) << "a joined packet after the last single one";
      const Handed& first = in[k];
      ASSERT_EQ(out[j].timed, first.timed);
      if (first.timed) {
        EXPECT_EQ(out[j].start, first.start);
      }
      std::vector<BYTE> run = first.bytes;
      for (++k; k < in.size() && run.size() < out[j].bytes.size(); ++k) {
        if (in[k].timed) break;
        run.insert(run.end(), in[k].bytes.begin(), in[k].bytes.end());
      }
      ASSERT_TRUE(run == out[j].bytes) << "run of " << run.size() << " bytes, packet of " << out[j].bytes.size();
      EXPECT_LE(out[j].bytes.size(), RunCapture::kRunBytes);
    }
    EXPECT_EQ(k, in.size()) << "single packets left over";
    // One run a time (and one before the first), besides the runs that
    // filled up (each more than half the bound).
    size_t timed = 0, bytes = 0;
    for (const Handed& h : in) timed += h.timed, bytes += h.bytes.size();
    EXPECT_LE(out.size(), timed + 1 + bytes / (RunCapture::kRunBytes / 2)) << "runs ended early";
  }
  EXPECT_EQ(total, joined.size()) << "joined packets of a stream the single ones do not have";
}

// A packet of the video PID (0x100) without an adaptation field or a PES
// start, between two just like it, two thirds of the way into the file.
size_t PacketInsideARun(const std::vector<BYTE>& file) {
  const size_t packets = file.size() / 188;
  auto plain = [&](size_t k) {
    const BYTE* t = &file[k * 188];
    return t[0] == 0x47 && (t[1] & 0x5F) == 0x01 && t[2] == 0x00 && (t[3] & 0xF0) == 0x10;
  };
  size_t k = packets * 2 / 3;
  while (k + 1 < packets && !(plain(k - 1) && plain(k) && plain(k + 1))) ++k;
  EXPECT_LT(k + 1, packets);
  return k;
}

}  // namespace

TEST(PayloadRunsTest, JoinedPacketsAreRunsOfThePayloadsInARow) {
  struct Case {
    const char* file;
    REFERENCE_TIME seek;
    bool scrambled;  // one packet inside a video run marked scrambled (passed over)
  };
  for (const Case& c : {Case{"mpeg2.ts", 0, false}, Case{"bd.m2ts", 0, false}, Case{"h264.ts", 0, false},
                        Case{"programs.ts", 0, false}, Case{"mpeg2.ts", 15000000, false},
                        Case{"h264.ts", 15000000, false}, Case{"mpeg2.ts", 0, true}, Case{"svcd.mpg", 0, false},
                        Case{"ac3.vob", 0, false}, Case{"lpcm.vob", 0, false}, Case{"two.vob", 0, false},
                        Case{"pes.mpg", 0, false}, Case{"ps2.pss", 0, false}, Case{"svcd.mpg", 15000000, false}}) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.seek) + (c.scrambled ? ", scrambled" : ""));
    std::vector<BYTE> file = ReadFile(c.file);
    ASSERT_GT(file.size(), 188u * 100);
    if (c.scrambled) file[PacketInsideARun(file) * 188 + 3] |= 0x80;
    const std::vector<Handed> single = HandedPackets(file, false, c.seek);
    const std::vector<Handed> joined = HandedPackets(file, true, c.seek);
    ASSERT_GT(single.size(), 50u);
    ExpectRuns(joined, single);
    // Runs were joined (these small pictures take one to three packs).
    EXPECT_LT(joined.size(), single.size());
  }
}

TEST(PayloadRunsTest, ProgramStreamCutInsideARunKeepsItsLastBytes) {
  const std::vector<BYTE> whole = ReadFile("svcd.mpg");
  ASSERT_GT(whole.size(), 65536u);
  // Cut 100 bytes into a video PES packet without a time (MPEG-2 PES
  // flags byte: no PTS) two thirds of the way in.
  size_t at = whole.size() * 2 / 3;
  while (at + 16 < whole.size() && !(whole[at] == 0 && whole[at + 1] == 0 && whole[at + 2] == 1 &&
                                      whole[at + 3] == 0xE0 && (whole[at + 7] & 0x80) == 0))
    ++at;
  ASSERT_LT(at + 16, whole.size());
  const size_t header = 9 + whole[at + 8];
  const std::vector<BYTE> cut(whole.begin(), whole.begin() + ptrdiff_t(at + header + 100));
  const std::vector<Handed> single = HandedPackets(cut, false, 0);
  const std::vector<Handed> joined = HandedPackets(cut, true, 0);
  ExpectRuns(joined, single);
  const std::vector<BYTE> tail(cut.end() - 100, cut.end());
  for (const std::vector<Handed>* handed : {&single, &joined}) {
    const std::vector<Handed> video = OfStream(*handed, 0xE000);
    ASSERT_FALSE(video.empty());
    ASSERT_GE(video.back().bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), video.back().bytes.end() - 100));
  }
}

TEST(PayloadRunsTest, FileCutInsideARunKeepsItsLastBytes) {
  const std::vector<BYTE> whole = ReadFile("mpeg2.ts");
  ASSERT_GT(whole.size(), 188u * 100);
  // The file cut 100 bytes into a packet inside a video run.
  const size_t k = PacketInsideARun(whole);
  const std::vector<BYTE> cut(whole.begin(), whole.begin() + ptrdiff_t(k * 188 + 100));

  const std::vector<Handed> single = HandedPackets(cut, false, 0);
  const std::vector<Handed> joined = HandedPackets(cut, true, 0);
  ExpectRuns(joined, single);
  // The cut packet's 96 payload bytes come last, at the end of the run they
  // belong to.
  const std::vector<BYTE> tail(cut.begin() + ptrdiff_t(k * 188 + 4), cut.end());
  const std::vector<Handed> alone = OfStream(single, 0x100), run = OfStream(joined, 0x100);
  ASSERT_FALSE(alone.empty());
  EXPECT_TRUE(alone.back().bytes == tail);
  ASSERT_FALSE(run.empty());
  ASSERT_GT(run.back().bytes.size(), tail.size()) << "the run before the cut packet was not joined";
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), run.back().bytes.end() - ptrdiff_t(tail.size())));
}
