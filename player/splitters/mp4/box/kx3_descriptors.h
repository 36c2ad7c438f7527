// MPEG-4 Systems descriptors as carried in "esds": the ES descriptor, the
// decoder configuration, the decoder specific information, the SL
// configuration and a catch-all. A descriptor is a tag byte, a size of one
// to four bytes (7 bits each, the top bit saying another follows) and the
// payload; an ES or decoder configuration descriptor owns the
// sub-descriptors that follow its fields within its payload.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kx3_stream.h"

class KX3_Descriptor {
 public:
  KX3_Descriptor(uint8_t tag, uint32_t headerSize, uint32_t payloadSize)
      : m_Tag(tag), m_HeaderSize(headerSize), m_PayloadSize(payloadSize) {}
  virtual ~KX3_Descriptor() = default;
  uint8_t GetTag() const { return m_Tag; }
  uint32_t GetHeaderSize() const { return m_HeaderSize; }
  uint32_t GetPayloadSize() const { return m_PayloadSize; }
  uint64_t GetSize() const { return uint64_t(m_HeaderSize) + m_PayloadSize; }

 protected:
  uint8_t m_Tag;
  uint32_t m_HeaderSize, m_PayloadSize;
};

using KX3_DescriptorList = std::vector<std::unique_ptr<KX3_Descriptor>>;

class KX3_DecoderSpecificInfoDescriptor : public KX3_Descriptor {
 public:
  KX3_DecoderSpecificInfoDescriptor(KX3_ByteStream& s, uint32_t headerSize, uint32_t payloadSize);
  virtual const KX3_DataBuffer& GetDecoderSpecificInfo() const { return m_Info; }

 private:
  KX3_DataBuffer m_Info;
};

class KX3_DecoderConfigDescriptor : public KX3_Descriptor {
 public:
  KX3_DecoderConfigDescriptor(KX3_ByteStream& s, uint32_t headerSize, uint32_t payloadSize);
  virtual const KX3_DecoderSpecificInfoDescriptor* GetDecoderSpecificInfoDescriptor() const;
  virtual uint8_t GetObjectTypeIndication() const { return m_ObjectTypeIndication; }
  virtual uint8_t GetStreamType() const { return m_StreamType; }
  virtual uint32_t GetBufferSize() const { return m_BufferSize; }
  virtual uint32_t GetMaxBitrate() const { return m_MaxBitrate; }
  virtual uint32_t GetAvgBitrate() const { return m_AvgBitrate; }
  bool GetUpstream() const { return m_Upstream; }

 private:
  uint8_t m_ObjectTypeIndication = 0, m_StreamType = 0;
  bool m_Upstream = false;
  uint32_t m_BufferSize = 0, m_MaxBitrate = 0, m_AvgBitrate = 0;
  KX3_DescriptorList m_SubDescriptors;
};

class KX3_EsDescriptor : public KX3_Descriptor {
 public:
  KX3_EsDescriptor(KX3_ByteStream& s, uint32_t headerSize, uint32_t payloadSize);
  virtual const KX3_DecoderConfigDescriptor* GetDecoderConfigDescriptor() const;
  uint16_t GetEsId() const { return m_EsId; }
  uint8_t GetFlags() const { return m_Flags; }
  uint8_t GetStreamPriority() const { return m_StreamPriority; }
  const std::string& GetUrl() const { return m_Url; }
  const KX3_DescriptorList& GetSubDescriptors() const { return m_SubDescriptors; }

  static constexpr uint8_t FLAG_STREAM_DEPENDENCY = 4, FLAG_URL = 2, FLAG_OCR_STREAM = 1;

 private:
  uint16_t m_EsId = 0, m_DependsOn = 0, m_OcrEsId = 0;
  uint8_t m_Flags = 0, m_StreamPriority = 0;
  std::string m_Url;
  KX3_DescriptorList m_SubDescriptors;
};

class KX3_SLConfigDescriptor : public KX3_Descriptor {
 public:
  KX3_SLConfigDescriptor(uint32_t headerSize, uint32_t payloadSize) : KX3_Descriptor(6, headerSize, payloadSize) {}
  uint8_t GetPredefined() const { return 2; }
};

class KX3_UnknownDescriptor : public KX3_Descriptor {
 public:
  KX3_UnknownDescriptor(uint8_t tag, KX3_ByteStream& s, uint32_t headerSize, uint32_t payloadSize);
  const KX3_DataBuffer& GetData() const { return m_Data; }

 private:
  KX3_DataBuffer m_Data;
};

// One descriptor at the stream's position; the stream is left just after
// its declared end.
KX3_Result KX3_ReadDescriptor(KX3_ByteStream& stream, std::unique_ptr<KX3_Descriptor>& descriptor);
