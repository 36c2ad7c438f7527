// The RoQ file: an 8-byte signature header (84 10 FF FF FF FF 1E 00: ID
// 0x1084, size all ones, 30 frames a second), then chunks, each an 8-byte
// header followed by its payload (little-endian):
//
//   offset 0  16-bit chunk ID     0x1001 info (16-bit width, height, two unused)
//                                 0x1002 quad codebook   0x1011 quad VQ
//                                 0x1020 mono sound      0x1021 stereo sound
//   offset 2  32-bit payload size
//   offset 6  16-bit argument (its meaning per chunk ID)
//
// The splitter delivers each media chunk, header included, as one packet;
// the decoders read the header from the packet.
#pragma once

#include <cstdint>
#include <cstring>

namespace roq {

constexpr uint16_t kSignature = 0x1084, kInfo = 0x1001, kCodebook = 0x1002, kQuadVq = 0x1011, kSoundMono = 0x1020,
                   kSoundStereo = 0x1021;
constexpr uint8_t kSignatureBytes[8] = {0x84, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x00};
constexpr int kHeaderSize = 8;
constexpr int kSampleRate = 22050;
constexpr int64_t kFrameTime = 333333;  // 100 ns, 1/30 s

struct ChunkHeader {
  uint16_t id;
  uint32_t size;
  uint16_t argument;
};

inline ChunkHeader ParseHeader(const uint8_t* p) {
  ChunkHeader h;
  h.id = uint16_t(p[0] | p[1] << 8);
  h.size = uint32_t(p[2]) | uint32_t(p[3]) << 8 | uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24;
  h.argument = uint16_t(p[6] | p[7] << 8);
  return h;
}

}  // namespace roq
