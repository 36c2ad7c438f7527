// Boxes beyond the plain tree: the compressed movie header ("cmov" with
// "dcom" and "cmvd", inflated by the "moov" box into itself), the chapter
// list "chpl" and the value box "data" of iTunes-style metadata items.
//
//   "dcom": compressor type (32)
//   "cmvd": uncompressed size (32), compressed "moov" box (the rest)
//   "chpl": full box; a 32-bit value, count (8), count x [start (64),
//           title length (8), title]
//   "data": data type (32), locale (32), value (the rest)
#pragma once

#include <string>
#include <vector>

#include "kx3_atom.h"

class KX3_DcomAtom : public KX3_Atom {
 public:
  KX3_DcomAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetCompressorType() const { return m_CompressorType; }

 private:
  uint32_t m_CompressorType = 0;
};

class KX3_CmvdAtom : public KX3_ContainerAtom {
 public:
  KX3_CmvdAtom(uint64_t size, KX3_ByteStream& stream);
  const KX3_DataBuffer& GetData() const { return m_Data; }
  uint32_t GetUncompressedSize() const { return m_UncompressedSize; }

 private:
  uint32_t m_UncompressedSize = 0;
  KX3_DataBuffer m_Data;
};

class KX3_ChplAtom : public KX3_Atom {
 public:
  struct KX3_Chapter {
    uint64_t m_Time = 0;  // as stored
    std::string m_Title;
  };
  KX3_ChplAtom(uint64_t size, KX3_ByteStream& stream);
  const std::vector<KX3_Chapter>& GetChapters() const { return m_Chapters; }

 private:
  std::vector<KX3_Chapter> m_Chapters;
};

class KX3_DataAtom : public KX3_Atom {
 public:
  KX3_DataAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetDataType() const { return m_DataType; }
  const KX3_DataBuffer& GetData() const { return m_Data; }

 private:
  uint32_t m_DataType = 0, m_Locale = 0;
  KX3_DataBuffer m_Data;
};

// The inflated bytes of a compressed movie header: the output of zlib, up
// to `limit` bytes. Empty when zlib fails.
std::vector<uint8_t> KX3_InflateMovieHeader(const uint8_t* data, uint32_t size, uint64_t limit);
