// Byte builders for the box library's tests: boxes written out in the
// test, read back through memory streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kx3_movie.h"

namespace boxtest {

using Bytes = std::vector<uint8_t>;

inline Bytes U8(unsigned v) { return {uint8_t(v)}; }
inline Bytes U16(unsigned v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes U24(unsigned v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes U32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes U64(uint64_t v) {
  Bytes b = U32(uint32_t(v >> 32)), l = U32(uint32_t(v));
  b.insert(b.end(), l.begin(), l.end());
  return b;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Zeros(size_t n) { return Bytes(n, 0); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Box(const char* type, const Bytes& payload) {
  return Cat({U32(uint32_t(8 + payload.size())), Text(std::string(type, 4)), payload});
}
inline Bytes FullBox(const char* type, unsigned version, unsigned flags, const Bytes& payload) {
  return Box(type, Cat({U8(version), U24(flags), payload}));
}

// The stream owns a copy of the bytes; the caller holds one reference.
struct MemoryStream {
  explicit MemoryStream(Bytes bytes) : stream(new KX3_MemoryByteStream(std::move(bytes))) {}
  ~MemoryStream() { stream->Release(); }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  KX3_MemoryByteStream* stream;
};

// One box read from bytes (the stream is released when the test ends; the
// box may keep its own reference).
template <class T = KX3_Atom>
struct ReadBox {
  explicit ReadBox(const Bytes& bytes, KX3_Atom* parent = nullptr) : s(bytes) {
    uint64_t available = bytes.size();
    result = KX3_AtomFactory::DefaultFactory.CreateAtomFromStream(*s.stream, available, atom, parent);
    typed = dynamic_cast<T*>(atom);
  }
  ~ReadBox() { delete atom; }
  MemoryStream s;
  KX3_Atom* atom = nullptr;
  T* typed = nullptr;
  KX3_Result result;
};

// Sample entry boxes.
inline Bytes SampleEntryBase() { return Cat({Zeros(6), U16(1)}); }
inline Bytes SoundFieldsV0(unsigned channels, unsigned bits, uint32_t rate) {
  return Cat({SampleEntryBase(), U16(0), U16(0), U32(0), U16(channels), U16(bits), U16(0), U16(0), U32(rate << 16)});
}
inline Bytes VisualFields(unsigned width, unsigned height, const Bytes& name32) {
  return Cat({SampleEntryBase(), Zeros(16), U16(width), U16(height), U32(0x480000), U32(0x480000), U32(0), U16(1),
              name32, U16(24), U16(0xFFFF)});
}

// A descriptor size in four bytes.
inline Bytes Size4(size_t n) {
  return {uint8_t(0x80 | (n >> 21 & 0x7F)), uint8_t(0x80 | (n >> 14 & 0x7F)), uint8_t(0x80 | (n >> 7 & 0x7F)),
          uint8_t(n & 0x7F)};
}
// A descriptor with a one-byte size.
inline Bytes Descriptor(unsigned tag, const Bytes& payload) { return Cat({U8(tag), U8(unsigned(payload.size())), payload}); }
inline Bytes DecoderConfig(unsigned objectType, unsigned streamType, const Bytes& info) {
  return Descriptor(4, Cat({U8(objectType), U8(streamType << 2 | 1), U24(1000), U32(128000), U32(96000),
                            info.empty() ? Bytes{} : Descriptor(5, info)}));
}
inline Bytes Esds(const Bytes& decoderConfig) {
  return FullBox("esds", 0, 0, Descriptor(3, Cat({U16(1), U8(0), decoderConfig, Descriptor(6, U8(2))})));
}

}  // namespace boxtest
