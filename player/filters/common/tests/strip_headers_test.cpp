// Header stripping on hand-made pack, system and PES headers: where the
// data starts and how long it is for each wrapping and media type, and
// every cut of each sample read against a no-access page.
#include <gtest/gtest.h>

#include <uuids.h>

#include <vector>

#include "decoder_input_pin.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kPack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};  // stuffing 0
// Begins with a start code of its own, B3, which matches none of the pack, system or PES checks,
// so stripping must stop in front of it.
const Bytes kPayload = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xAA, 0xBB};
// Repeated here because the decoder's constant sits in an unnamed namespace and can't be reached
// from this file.
const GUID kWaveAc3 = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// An MPEG-2 PES packet of stream `id` with a PTS and the payload.
Bytes Pes2(BYTE id, const Bytes& payload) {
  // The PES length counts what follows the length field: 3 flag and size bytes, 5 PTS bytes and
  // the payload. The 10-byte kPayload gives 18.
  const size_t length = 3 + 5 + payload.size();
  return Cat({{0, 0, 1, id, BYTE(length >> 8), BYTE(length), 0x81, 0x80, 5, 0x21, 0, 1, 0, 1}, payload});
}

struct Case {
  const char* name;
  GUID major, subtype;
  Bytes sample;
  size_t offset, length;  // where the data must start and how long it must be
};

// Expected offsets are sums of the header sizes. The stuffed pack case, for example, is 17 for the
// pack, 12 for the system header and 14 for the PES header, so its data starts at 43.
std::vector<Case> Cases() {
  const Bytes video = Pes2(0xE0, kPayload);
  // Follows the video packet in some samples. The stripped length stays at 10 only if the packet
  // length is applied; otherwise these 10 bytes would be counted too.
  const Bytes padding = {0, 0, 1, 0xBE, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF};
  // MPEG-1 packet: two stuffing bytes, STD buffer field, PTS only.
  const Bytes mpeg1 = Cat({{0, 0, 1, 0xE0, 0, BYTE(2 + 2 + 5 + kPayload.size()), 0xFF, 0xFF, 0x40, 0x20, 0x21, 0, 1, 0, 1},
                           kPayload});
  const Bytes lpcmData = {1, 2, 3, 4, 5, 6, 7, 8};
  // The byte in front is the sub-stream id, skipped for every private stream; the six after it are
  // skipped only for the LPCM subtype.
  const Bytes lpcm = Pes2(0xBD, Cat({{0xA0, 1, 0, 4, 0, 0x80, 0x11}, lpcmData}));
  const Bytes ac3 = Pes2(0xBD, Cat({{0x80, 1, 0, 1}, lpcmData}));
  // Subpictures have just the id byte in front, so this case fails if audio header bytes are
  // skipped for other subtypes.
  const Bytes spu = Pes2(0xBD, Cat({{0x20}, lpcmData}));
  Bytes stuffedPack = kPack;
  // The low three bits of the last pack byte hold the stuffing count: 0xFB & 7 is 3, which makes
  // the whole pack header 17 bytes.
  stuffedPack[13] = 0xFB;  // three stuffing bytes
  stuffedPack.insert(stuffedPack.end(), {0xFF, 0xFF, 0xFF});
  // The length field says 6, so the header takes 12 bytes in all.
  const Bytes system = {0, 0, 1, 0xBB, 0, 6, 0x80, 0, 1, 4, 0xE1, 0xFF};
  // 6 bytes of start code and length, 3 of flags and header size, 5 of PTS, as Pes2 writes them.
  const size_t pes2Header = 14;
  return {
      {"DVD video pack", MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, Cat({kPack, video, padding}),
       kPack.size() + pes2Header, kPayload.size()},
      {"MPEG-2 pack, stuffing, system header", MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_VIDEO,
       Cat({stuffedPack, system, video}), stuffedPack.size() + system.size() + pes2Header, kPayload.size()},
      {"PES packet", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, Cat({video, padding}), pes2Header,
       kPayload.size()},
      {"PES cut in its header", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, Bytes(video.begin(), video.begin() + 10),
       10, 0},
      {"elementary data", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, kPayload, 0, kPayload.size()},
      {"pack header on a PES type", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, Cat({kPack, video}), 0,
       kPack.size() + video.size()},
      {"video type", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, Cat({kPack, video}), 0, kPack.size() + video.size()},
      {"MPEG-1 packet", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG1Packet, mpeg1, 6 + 2 + 2 + 5, kPayload.size()},
      {"LPCM", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, lpcm, pes2Header + 1 + 6, lpcmData.size()},
      {"AC-3", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3, ac3, pes2Header + 1 + 3, lpcmData.size()},
      {"AC-3 wave subtype", MEDIATYPE_MPEG2_PES, kWaveAc3, ac3, pes2Header + 1 + 3, lpcmData.size()},
      {"subpicture", MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE, spu, pes2Header + 1, lpcmData.size()},
  };
}

// `size` bytes ending at a no-access page.
class Fenced {
 public:
  // size must not exceed kPage, or the data would begin before the allocation.
  explicit Fenced(size_t size) {
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + kPage, kPage, PAGE_NOACCESS, &old);
    // The data ends exactly where the no-access half begins, so reading one byte too many faults
    // at once. With size 0 the pointer is already on the fence and no byte may be read.
    data_ = base_ + kPage - size;
  }
  ~Fenced() { VirtualFree(base_, 0, MEM_RELEASE); }
  BYTE* data() const { return data_; }

 private:
  // A multiple of the system page size, so the protection starts exactly at base_ + kPage and
  // leaves the data writable.
  static constexpr size_t kPage = 65536;
  BYTE* base_;
  BYTE* data_;
};

}  // namespace

TEST(StripPacketHeaders, DataStartsAfterTheHeadersTheTypeAnnounces) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Fenced fence(c.sample.size());
    std::copy(c.sample.begin(), c.sample.end(), fence.data());
    // A copy, because the call moves the pointer it is given; the distance from the fence's start
    // is the offset.
    BYTE* data = fence.data();
    long length = long(c.sample.size());
    StripPacketHeaders(c.major, c.subtype, data, length);
    EXPECT_EQ(size_t(data - fence.data()), c.offset);
    EXPECT_EQ(size_t(length), c.length);
  }
}

TEST(StripPacketHeaders, CutSamplesEndWithinThemselves) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut <= c.sample.size(); ++cut) {
      // Each cut needs its own fence so that its last byte touches the no-access page; within a
      // longer buffer an over-read would go unnoticed.
      Fenced fence(cut);
      std::copy(c.sample.begin(), c.sample.begin() + long(cut), fence.data());
      BYTE* data = fence.data();
      long length = long(cut);
      StripPacketHeaders(c.major, c.subtype, data, length);
      ASSERT_GE(length, 0) << cut;
      ASSERT_GE(data, fence.data());
      // The cuts have no expected offsets, so only the bounds are checked: the remaining range
      // must lie inside the cut sample.
      ASSERT_LE(data + length, fence.data() + cut) << cut;
    }
  }
}
