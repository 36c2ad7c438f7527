// Sample entries, the children of "stsd" that say what a track's samples
// are: sound and visual entries (MPEG-4, AVC, QuickTime), the MPEG-4
// system entry, RTP hint entries and the two timed-text entries; their
// configuration boxes "esds", "avcC" and "ftab"; and the sample
// descriptions the entries summarise themselves into.
//
// An entry reads its own fields and then its children from what remains of
// the box: size - 8 - GetFieldsSize().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kx3_atom.h"
#include "kx3_descriptors.h"

// Models a sample entry as a container box with fixed fields in front of its children, and its
// summary as a separate object that the caller owns. A final entry class supplies ReadFields and,
// where children follow, a matching GetFieldsSize; the base class's Read uses both to find where
// the children begin. ToSampleDescription is meaningful only after Read, since it works from the
// fields and the child boxes. The MPEG descriptions hold copies and can outlive the entry, whereas
// the unknown one only points at it.
class KX3_SampleEntry;

// GetType tells a caller which subclass family it holds, and so whether a cast to the MPEG
// description is valid.
class KX3_SampleDescription {
 public:
  enum Type { TYPE_UNKNOWN = 0, TYPE_MPEG = 1 };
  explicit KX3_SampleDescription(Type type) : m_Type(type) {}
  // Virtual because callers delete the result of ToSampleDescription through this base class.
  virtual ~KX3_SampleDescription() = default;
  Type GetType() const { return m_Type; }

 private:
  Type m_Type;
};

class KX3_UnknownSampleDescription : public KX3_SampleDescription {
 public:
  explicit KX3_UnknownSampleDescription(KX3_SampleEntry* entry) : KX3_SampleDescription(TYPE_UNKNOWN), m_Entry(entry) {}
  KX3_SampleEntry* GetSampleEntry() const { return m_Entry; }

 private:
  KX3_SampleEntry* m_Entry;  // owned by the "stsd" box
};

// Copies the values and the decoder bytes out of the configuration, so it keeps no pointer into
// the "esds" box.
class KX3_MpegSampleDescription : public KX3_SampleDescription {
 public:
  // The audio and video subclasses pass these constants themselves, whatever stream type the
  // configuration states.
  static constexpr uint8_t STREAM_TYPE_VISUAL = 4, STREAM_TYPE_AUDIO = 5;
  KX3_MpegSampleDescription(uint8_t streamType, const KX3_DecoderConfigDescriptor& config);
  uint8_t GetStreamType() const { return m_StreamType; }
  uint8_t GetObjectTypeIndication() const { return m_ObjectTypeIndication; }
  // Empty when the configuration has no decoder specific information.
  const std::vector<uint8_t>& GetDecoderInfo() const { return m_DecoderInfo; }
  uint32_t GetBufferSize() const { return m_BufferSize; }
  uint32_t GetMaxBitrate() const { return m_MaxBitrate; }
  uint32_t GetAvgBitrate() const { return m_AvgBitrate; }

 private:
  uint8_t m_StreamType, m_ObjectTypeIndication;
  std::vector<uint8_t> m_DecoderInfo;
  uint32_t m_BufferSize, m_MaxBitrate, m_AvgBitrate;
};

class KX3_MpegSystemSampleDescription : public KX3_MpegSampleDescription {
 public:
  // Unlike the audio and video descriptions, this one takes the stream type from the
  // configuration, as the entry type does not settle it.
  explicit KX3_MpegSystemSampleDescription(const KX3_DecoderConfigDescriptor& config)
      : KX3_MpegSampleDescription(config.GetStreamType(), config) {}
};

class KX3_MpegAudioSampleDescription : public KX3_MpegSampleDescription {
 public:
  // The sample rate is a whole number: the audio entry passes the integer part of its 16.16 field.
  KX3_MpegAudioSampleDescription(const KX3_DecoderConfigDescriptor& config, uint32_t sampleRate,
                                 uint16_t sampleSize, uint16_t channelCount)
      : KX3_MpegSampleDescription(STREAM_TYPE_AUDIO, config),
        m_SampleRate(sampleRate),
        m_SampleSize(sampleSize),
        m_ChannelCount(channelCount) {}
  uint32_t GetSampleRate() const { return m_SampleRate; }
  uint16_t GetSampleSize() const { return m_SampleSize; }
  uint16_t GetChannelCount() const { return m_ChannelCount; }

 private:
  uint32_t m_SampleRate;
  uint16_t m_SampleSize, m_ChannelCount;
};

class KX3_MpegVideoSampleDescription : public KX3_MpegSampleDescription {
 public:
  KX3_MpegVideoSampleDescription(const KX3_DecoderConfigDescriptor& config, uint16_t width, uint16_t height,
                                 uint16_t depth, std::string compressorName)
      : KX3_MpegSampleDescription(STREAM_TYPE_VISUAL, config),
        m_Width(width),
        m_Height(height),
        m_Depth(depth),
        m_CompressorName(std::move(compressorName)) {}
  uint16_t GetWidth() const { return m_Width; }
  uint16_t GetHeight() const { return m_Height; }
  uint16_t GetDepth() const { return m_Depth; }
  const std::string& GetCompressorName() const { return m_CompressorName; }

 private:
  uint16_t m_Width, m_Height, m_Depth;
  std::string m_CompressorName;
};

class KX3_SampleEntry : public KX3_ContainerAtom {
 public:
  // Reads the fields (ReadFields of the final class) and the children.
  KX3_SampleEntry(uint32_t type, uint64_t size, KX3_ByteStream& stream);
  // Caller owns the result; none when the entry cannot describe itself.
  virtual KX3_SampleDescription* ToSampleDescription();
  // Bytes of fields behind the 8-byte box header: 6 skipped and 2 of data reference index. A class
  // that reads more and has children must override this, or Read would take field bytes for child
  // boxes.
  virtual uint32_t GetFieldsSize() const { return 8; }
  uint16_t GetDataReferenceIndex() const { return m_DataReferenceIndex; }
  void OnChildChanged(KX3_Atom* child) override;
  // Reads the fields and the children; the factory calls it once the
  // object is complete, so that the final class's fields are read.
  void Read(KX3_ByteStream& stream, KX3_AtomFactory& factory);

 protected:
  // An override calls this version first, because the index precedes the fields of the subclass in
  // the box.
  virtual KX3_Result ReadFields(KX3_ByteStream& stream);
  // When false, Read stops after the fields and leaves the rest of the box unread.
  virtual bool ReadsChildren() const { return true; }

  uint16_t m_DataReferenceIndex = 0;
};

class KX3_EsdsAtom : public KX3_Atom {
 public:
  KX3_EsdsAtom(uint64_t size, KX3_ByteStream& stream);
  const KX3_EsDescriptor* GetEsDescriptor() const { return m_EsDescriptor.get(); }

 private:
  // Null when the descriptor could not be read or was not an ES descriptor, so users check it
  // first.
  std::unique_ptr<KX3_EsDescriptor> m_EsDescriptor;
};

// Adds the search for the decoder configuration, which the system, audio and visual entries share
// for their descriptions.
class KX3_MpegSampleEntry : public KX3_SampleEntry {
 public:
  using KX3_SampleEntry::KX3_SampleEntry;
  // From "esds", or from the "esds" inside a QuickTime "wave" box.
  const KX3_DecoderConfigDescriptor* GetDecoderConfig() const;
};

class KX3_Mp4sSampleEntry : public KX3_MpegSampleEntry {
 public:
  KX3_Mp4sSampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_MpegSampleEntry(KX3_Type("mp4s"), size, stream) {}
  KX3_SampleDescription* ToSampleDescription() override;
};

// Holds the fields of all sound entry versions; those that the version read does not carry stay 0.
struct KX3_AudioFields {
  uint16_t version = 0, revision = 0;
  uint32_t vendor = 0;
  uint16_t channel_count = 0, sample_size = 0, compression_id = 0, packet_size = 0;
  uint32_t sample_rate = 0;  // 16.16
  // Filled for version 1 only.
  uint32_t samples_per_packet = 0, bytes_per_packet = 0, bytes_per_frame = 0, bytes_per_sample = 0;
};

class KX3_AudioSampleEntry : public KX3_MpegSampleEntry {
 public:
  KX3_AudioSampleEntry(uint32_t type, uint64_t size, KX3_ByteStream& stream) : KX3_MpegSampleEntry(type, size, stream) {}
  KX3_SampleDescription* ToSampleDescription() override;
  // Depends on the version found in the box, so it is right only after ReadFields: 28 for version
  // 0, 44 for version 1, and 32, 64 or more for version 2.
  uint32_t GetFieldsSize() const override { return m_FieldsSize; }
  const KX3_AudioFields& GetFields() const { return m_Fields; }
  // Drops the 16 fraction bits: 0xAC440000 gives 0xAC44, which is 44100.
  uint32_t GetSampleRateIntegerPart() const { return m_Fields.sample_rate >> 16; }

 protected:
  KX3_Result ReadFields(KX3_ByteStream& stream) override;

 private:
  KX3_AudioFields m_Fields;
  // The version 0 size: 8 bytes of base fields and 20 of sound fields.
  uint32_t m_FieldsSize = 28;
};

class KX3_Mp4aSampleEntry : public KX3_AudioSampleEntry {
 public:
  KX3_Mp4aSampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_AudioSampleEntry(KX3_Type("mp4a"), size, stream) {}
};

class KX3_VisualSampleEntry : public KX3_MpegSampleEntry {
 public:
  KX3_VisualSampleEntry(uint32_t type, uint64_t size, KX3_ByteStream& stream) : KX3_MpegSampleEntry(type, size, stream) {}
  KX3_SampleDescription* ToSampleDescription() override;
  // 8 of base fields, 16 skipped, 4 of width and height, 8 of resolutions, 4 skipped, 2 of frame
  // count, 32 of name, 2 of depth and 2 skipped make 78. A change in ReadFields must keep this
  // sum.
  uint32_t GetFieldsSize() const override { return 78; }
  uint16_t GetWidth() const { return m_Width; }
  uint16_t GetHeight() const { return m_Height; }
  uint16_t GetDepth() const { return m_Depth; }
  const std::string& GetCompressorName() const { return m_CompressorName; }

 protected:
  KX3_Result ReadFields(KX3_ByteStream& stream) override;

 private:
  uint16_t m_Width = 0, m_Height = 0;
  uint32_t m_HorizResolution = 0, m_VertResolution = 0;
  uint16_t m_FrameCount = 0, m_Depth = 0;
  std::string m_CompressorName;
};

class KX3_Mp4vSampleEntry : public KX3_VisualSampleEntry {
 public:
  KX3_Mp4vSampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_VisualSampleEntry(KX3_Type("mp4v"), size, stream) {}
};

// Gets its description through the visual entry, so that is null unless an "esds" box is found;
// the "avcC" child is not consulted for it.
class KX3_Avc1SampleEntry : public KX3_VisualSampleEntry {
 public:
  KX3_Avc1SampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_VisualSampleEntry(KX3_Type("avc1"), size, stream) {}
};

class KX3_RtpHintSampleEntry : public KX3_SampleEntry {
 public:
  KX3_RtpHintSampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_SampleEntry(KX3_Type("rtp "), size, stream) {}
  // The base 8 bytes, two 16-bit versions and the 32-bit packet size.
  uint32_t GetFieldsSize() const override { return 16; }

 protected:
  KX3_Result ReadFields(KX3_ByteStream& stream) override;

 private:
  uint16_t m_HintTrackVersion = 0, m_HighestCompatibleVersion = 0;
  uint32_t m_MaxPacketSize = 0;
};

// The timed-text sample description in 3GPP order.
struct KX3_Tx3gDescription {
  uint32_t display_flags = 0;
  // Signed, so a stored 0xFF is -1.
  int8_t horizontal_justification = 0, vertical_justification = 0;
  uint8_t background_color[4] = {};  // r, g, b, a
  uint16_t top = 0, left = 0, bottom = 0, right = 0;  // default text box
  uint16_t start_char = 0, end_char = 0, font_id = 0;
  uint8_t face_style_flags = 0, font_size = 0;
  uint8_t text_color[4] = {};  // r, g, b, a
};

// The font table is a child box, so names can be looked up only after Read has gone through the
// children.
class KX3_Tx3gSampleEntry : public KX3_SampleEntry {
 public:
  KX3_Tx3gSampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_SampleEntry(KX3_Type("tx3g"), size, stream) {}
  // 8 of base fields and 30 of description: 4 + 1 + 1 + 4 up to the background colour, 7 x 2 for
  // box, characters and font id, then 1 + 1 + 4.
  uint32_t GetFieldsSize() const override { return 38; }
  const KX3_Tx3gDescription& GetDescription() const { return m_Description; }
  // From the "ftab" child; KX3_FAILED without it or without the id.
  KX3_Result GetFontNameById(uint16_t fontId, std::string& name) const;

 protected:
  KX3_Result ReadFields(KX3_ByteStream& stream) override;

 private:
  KX3_Tx3gDescription m_Description;
};

// Differs from the 3GPP form in its 32-bit justification and the extra 16-bit value before the
// font id, so the two cannot share a reader.
struct KX3_TextDescription {
  uint32_t display_flags = 0, text_justification = 0;
  uint8_t background_color[4] = {};
  uint16_t top = 0, left = 0, bottom = 0, right = 0;
  uint16_t start_char = 0, end_char = 0, reserved = 0, font_id = 0;
  uint8_t face_style_flags = 0, font_size = 0;
  uint8_t text_color[4] = {};
  std::string default_font_name;  // stays empty
};

class KX3_TextSampleEntry : public KX3_SampleEntry {
 public:
  KX3_TextSampleEntry(uint64_t size, KX3_ByteStream& stream) : KX3_SampleEntry(KX3_Type("text"), size, stream) {}
  const KX3_TextDescription& GetDescription() const { return m_Description; }

 protected:
  KX3_Result ReadFields(KX3_ByteStream& stream) override;
  // Read returns before it asks for the field size, which is why GetFieldsSize is not overridden
  // here.
  bool ReadsChildren() const override { return false; }

 private:
  KX3_TextDescription m_Description;
};

// Keeps the payload as it stands in the box, without the 8-byte header and without parsing it. It
// stays empty when the box has no payload, when the payload exceeds KX3_MAX_PAYLOAD_IN_MEMORY or
// when it cannot be read whole.
class KX3_AvcCAtom : public KX3_Atom {
 public:
  KX3_AvcCAtom(uint64_t size, KX3_ByteStream& stream);
  const KX3_DataBuffer& GetRawBytes() const { return m_RawBytes; }

 private:
  KX3_DataBuffer m_RawBytes;
};

class KX3_FtabAtom : public KX3_Atom {
 public:
  struct KX3_Tx3gFontRecord {
    uint16_t id = 0;
    std::string name;
  };
  KX3_FtabAtom(uint64_t size, KX3_ByteStream& stream);
  const std::vector<KX3_Tx3gFontRecord>& GetFontRecords() const { return m_FontRecords; }

 private:
  // In box order, with repeated ids kept; the lookup by id depends on that order.
  std::vector<KX3_Tx3gFontRecord> m_FontRecords;
};
