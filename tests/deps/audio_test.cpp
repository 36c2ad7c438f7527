// Audio decoder libraries: liba52 and libdca (double samples), libmad, faad2,
// and tremor over libogg. Each is set up and fed a little data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <a52.h>
#include <dca.h>
#include <mad.h>
#include <neaacdec.h>
#include <ogg/ogg.h>
#include <tremor/ivorbisfile.h>

namespace {

// Sets up each audio library and feeds it input whose outcome is known: silence and junk must be
// turned down, a short configuration must give the right rate and channels, and a packet must come
// through a page unchanged. Decoder states are made and released inside each test. The one helper
// shared with a library is the memory reader near the end, which is passed in as a callback.
TEST(A52, InitialisesWithDoubleSamplesAndFindsNoFrameInSilence) {
  static_assert(sizeof(sample_t) == sizeof(double), "the AC-3 decoder works on double samples");
  a52_state_t* state = a52_init(0);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(a52_samples(state), nullptr);
  // The sync header that a52_syncinfo examines is seven bytes long. It returns the length of the
  // frame, so 0 means that none starts here.
  uint8_t silence[7] = {};
  int flags = 0, rate = 0, bitrate = 0;
  EXPECT_EQ(a52_syncinfo(silence, &flags, &rate, &bitrate), 0);
  a52_free(state);
}

TEST(Dca, InitialisesAndFindsNoFrameInSilence) {
  dca_state_t* state = dca_init(0);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(dca_samples(state), nullptr);
  uint8_t silence[14] = {};
  int flags = 0, rate = 0, bitrate = 0, frameLength = 0;
  EXPECT_EQ(dca_syncinfo(state, silence, &flags, &rate, &bitrate, &frameLength), 0);
  dca_free(state);
}

TEST(Mad, LosesSyncOnDataThatIsNoMpegAudio) {
  mad_stream stream;
  mad_frame frame;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  // libmad may read a little beyond the data it is decoding, and the guard bytes give it room for
  // that.
  std::vector<unsigned char> noise(4096 + MAD_BUFFER_GUARD);
  // Neighbouring bytes differ by 7 modulo 256, so 0xFF is followed by 0x06 and the run of eleven
  // set bits that marks a frame never appears.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(i * 7);
  mad_stream_buffer(&stream, noise.data(), noise.size());
  EXPECT_EQ(mad_frame_decode(&frame, &stream), -1);
  // Losing sync and running out of data while searching for it are both proper outcomes here.
  EXPECT_TRUE(MAD_RECOVERABLE(stream.error) || stream.error == MAD_ERROR_BUFLEN);
  // The fixed-point arithmetic works: 0.5 * 0.5 == 0.25.
  EXPECT_EQ(mad_f_mul(MAD_F_ONE / 2, MAD_F_ONE / 2), MAD_F_ONE / 4);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
}

TEST(Faad, InitialisesFromAnAacLcConfiguration) {
  NeAACDecHandle decoder = NeAACDecOpen();
  ASSERT_NE(decoder, nullptr);
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
  config->outputFormat = FAAD_FMT_16BIT;
  // Success is 1 for this call but 0 for NeAACDecInit2 below.
  EXPECT_EQ(NeAACDecSetConfiguration(decoder, config), 1);
  // AudioSpecificConfig: AAC LC, 44100 Hz, two channels.
  unsigned char asc[] = {0x12, 0x10};
  unsigned long rate = 0;
  unsigned char channels = 0;
  EXPECT_EQ(NeAACDecInit2(decoder, asc, sizeof asc, &rate, &channels), 0);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(channels, 2);
  NeAACDecClose(decoder);
}

TEST(Ogg, PacketsRoundTripThroughAPage) {
  ogg_stream_state out;
  ASSERT_EQ(ogg_stream_init(&out, 1234), 0);
  unsigned char payload[] = "quillmarten";
  ogg_packet packet = {};
  packet.packet = payload;
  // The size counts the terminating zero, so the packet is 11 + 1 = 12 bytes.
  packet.bytes = sizeof payload;
  packet.b_o_s = 1;
  ASSERT_EQ(ogg_stream_packetin(&out, &packet), 0);
  ogg_page page;
  // Flushing makes a page from whatever is queued, however little that is.
  ASSERT_NE(ogg_stream_flush(&out, &page), 0);

  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, page.header_len + page.body_len);
  // Header and body lie in separate memory and must be joined as they would be in a file.
  // ogg_sync_wrote then says how many bytes arrived; until then the sync layer doesn't count them.
  std::memcpy(buffer, page.header, page.header_len);
  std::memcpy(buffer + page.header_len, page.body, page.body_len);
  ogg_sync_wrote(&sync, page.header_len + page.body_len);
  ogg_page read;
  ASSERT_EQ(ogg_sync_pageout(&sync, &read), 1);
  EXPECT_EQ(ogg_page_serialno(&read), 1234);
  ogg_stream_state in;
  // The serial number must equal the writer's, or ogg_stream_pagein refuses the page.
  ogg_stream_init(&in, 1234);
  ASSERT_EQ(ogg_stream_pagein(&in, &read), 0);
  ogg_packet back;
  ASSERT_EQ(ogg_stream_packetout(&in, &back), 1);
  ASSERT_EQ(back.bytes, long(sizeof payload));
  // The packet's bytes belong to the stream state, so they are compared before it is cleared.
  EXPECT_EQ(std::memcmp(back.packet, payload, sizeof payload), 0);
  ogg_stream_clear(&in);
  ogg_sync_clear(&sync);
  ogg_stream_clear(&out);
}

// Tremor reads through callbacks; this one serves a memory buffer.
struct MemoryFile {
  // The buffer is only borrowed and must outlive the reader.
  const unsigned char* data;
  size_t size, pos;
};
// Works like fread: it copies what is left, up to the amount asked for, and returns whole
// elements. With 10 bytes left, a request for 3 elements of 4 copies 10 bytes and returns 2. At
// the end it returns 0. pos never passes size, which keeps the subtraction from wrapping, and an
// element size of 0 gives 0 without a division.
size_t ReadMemory(void* dest, size_t size, size_t count, void* source) {
  auto* file = static_cast<MemoryFile*>(source);
  size_t n = std::min(size * count, file->size - file->pos);
  std::memcpy(dest, file->data + file->pos, n);
  file->pos += n;
  return size ? n / size : 0;
}

TEST(Tremor, RejectsAStreamThatIsNoVorbis) {
  // A run of one repeated byte can't contain the "OggS" mark that begins a page.
  std::vector<unsigned char> junk(8192, 0x5A);
  MemoryFile file{junk.data(), junk.size(), 0};
  // Only reading is offered; without a seek function the library has to treat the source as a
  // plain forward stream.
  ov_callbacks callbacks = {ReadMemory, nullptr, nullptr, nullptr};
  OggVorbis_File vf;
  EXPECT_LT(ov_open_callbacks(&file, &vf, nullptr, 0, callbacks), 0);
  vorbis_info info;
  vorbis_info_init(&info);
  vorbis_info_clear(&info);
}

}  // namespace
