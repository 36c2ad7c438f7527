// The header leaves of a movie, a track and a medium ("mvhd", "tkhd",
// "mdhd", "hdlr", the media information headers), the data references
// ("dref", "url "), "ftyp", and the hinting and protection boxes. Fields
// are kept in file order; reads are not checked one by one (a failed read
// leaves 0) and the factory moves to the declared end of the box.
#pragma once

#include <string>
#include <vector>

#include "kx3_atom.h"

// Version 0: 32-bit times widened; version 1: 64-bit times; other
// versions: these fields are absent and 0.
struct KX3_TimesAndDuration {
  uint64_t creation_time = 0, modification_time = 0;
  uint32_t timescale = 0;
  uint64_t duration = 0;
};

class KX3_MvhdAtom : public KX3_Atom {
 public:
  KX3_MvhdAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetTimeScale() const { return m_Times.timescale; }
  uint64_t GetDuration() const { return m_Times.duration; }
  uint32_t GetRate() const { return m_Rate; }
  uint32_t GetNextTrackId() const { return m_NextTrackId; }

 private:
  KX3_TimesAndDuration m_Times;
  uint32_t m_Rate = 0;
  uint16_t m_Volume = 0;
  uint32_t m_Matrix[9] = {};
  uint32_t m_NextTrackId = 0;
};

class KX3_TkhdAtom : public KX3_Atom {
 public:
  KX3_TkhdAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetTrackId() const { return m_TrackId; }
  uint64_t GetDuration() const { return m_Duration; }
  const uint32_t* GetMatrix() const { return m_Matrix; }
  uint32_t GetWidth() const { return m_Width; }    // 16.16
  uint32_t GetHeight() const { return m_Height; }  // 16.16

 private:
  uint64_t m_CreationTime = 0, m_ModificationTime = 0;
  uint32_t m_TrackId = 0;
  uint64_t m_Duration = 0;
  int16_t m_Layer = 0, m_AlternateGroup = 0;
  uint16_t m_Volume = 0;
  uint32_t m_Matrix[9] = {};
  uint32_t m_Width = 0, m_Height = 0;
};

class KX3_MdhdAtom : public KX3_Atom {
 public:
  KX3_MdhdAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetTimeScale() const { return m_Times.timescale; }
  uint64_t GetDuration() const { return m_Times.duration; }
  // Three bytes, each 0 where the packed letter is 0.
  const char* GetLanguage() const { return m_Language; }

 private:
  KX3_TimesAndDuration m_Times;
  char m_Language[4] = {};
};

class KX3_HdlrAtom : public KX3_Atom {
 public:
  KX3_HdlrAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetHandlerType() const { return m_HandlerType; }
  const std::string& GetHandlerName() const { return m_HandlerName; }

 private:
  uint32_t m_HandlerType = 0;
  std::string m_HandlerName;
};

class KX3_VmhdAtom : public KX3_Atom {
 public:
  KX3_VmhdAtom(uint64_t size, KX3_ByteStream& stream);

 private:
  uint16_t m_GraphicsMode = 0;
  uint8_t m_OpColor[6] = {};
};

class KX3_SmhdAtom : public KX3_Atom {
 public:
  KX3_SmhdAtom(uint64_t size, KX3_ByteStream& stream);
  int16_t GetBalance() const { return m_Balance; }

 private:
  int16_t m_Balance = 0;
};

class KX3_NmhdAtom : public KX3_Atom {
 public:
  KX3_NmhdAtom(uint64_t size, KX3_ByteStream& stream) : KX3_Atom(KX3_Type("nmhd"), size, true, stream) {}
};

class KX3_HmhdAtom : public KX3_Atom {
 public:
  KX3_HmhdAtom(uint64_t size, KX3_ByteStream& stream);

 private:
  uint16_t m_MaxPduSize = 0, m_AvgPduSize = 0;
  uint32_t m_MaxBitrate = 0, m_AvgBitrate = 0;
};

class KX3_DrefAtom : public KX3_ContainerAtom {
 public:
  KX3_DrefAtom(uint64_t size, KX3_ByteStream& stream, KX3_AtomFactory& factory);
};

class KX3_UrlAtom : public KX3_Atom {
 public:
  KX3_UrlAtom(uint64_t size, KX3_ByteStream& stream);
  const std::string& GetLocation() const { return m_Location; }

 private:
  std::string m_Location;
};

class KX3_FtypAtom : public KX3_Atom {
 public:
  KX3_FtypAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetMajorBrand() const { return m_MajorBrand; }
  const std::vector<uint32_t>& GetCompatibleBrands() const { return m_CompatibleBrands; }

 private:
  uint32_t m_MajorBrand = 0, m_MinorVersion = 0;
  std::vector<uint32_t> m_CompatibleBrands;
};

class KX3_TrefTypeAtom : public KX3_Atom {
 public:
  KX3_TrefTypeAtom(uint32_t type, uint64_t size, KX3_ByteStream& stream);
  const std::vector<uint32_t>& GetTrackIds() const { return m_TrackIds; }

 private:
  std::vector<uint32_t> m_TrackIds;
};

class KX3_SdpAtom : public KX3_Atom {
 public:
  KX3_SdpAtom(uint64_t size, KX3_ByteStream& stream);
  const std::string& GetSdpText() const { return m_SdpText; }

 private:
  std::string m_SdpText;
};

class KX3_RtpAtom : public KX3_Atom {
 public:
  KX3_RtpAtom(uint64_t size, KX3_ByteStream& stream);
  const std::string& GetSdpText() const { return m_SdpText; }

 private:
  uint32_t m_DescriptionFormat = 0;
  std::string m_SdpText;
};

class KX3_TimsAtom : public KX3_Atom {
 public:
  KX3_TimsAtom(uint64_t size, KX3_ByteStream& stream);
  virtual uint32_t GetTimeScale() const { return m_TimeScale; }

 private:
  uint32_t m_TimeScale = 0;
};

class KX3_IsfmAtom : public KX3_Atom {
 public:
  KX3_IsfmAtom(uint64_t size, KX3_ByteStream& stream);
  KX3_Atom* Clone() const override;
  bool GetSelectiveEncryption() const { return m_SelectiveEncryption; }

 private:
  KX3_IsfmAtom() : KX3_Atom(KX3_Type("iSFM"), true) {}
  bool m_SelectiveEncryption = false;
  uint8_t m_KeyIndicatorLength = 0, m_IvLength = 0;
};

class KX3_IkmsAtom : public KX3_Atom {
 public:
  KX3_IkmsAtom(uint64_t size, KX3_ByteStream& stream);
  KX3_Atom* Clone() const override;
  const std::string& GetKmsUri() const { return m_KmsUri; }

 private:
  KX3_IkmsAtom() : KX3_Atom(KX3_Type("iKMS"), true) {}
  std::string m_KmsUri;
};

class KX3_SchmAtom : public KX3_Atom {
 public:
  KX3_SchmAtom(uint64_t size, KX3_ByteStream& stream);
  const std::string& GetSchemeUri() const { return m_SchemeUri; }

 private:
  uint32_t m_SchemeType = 0, m_SchemeVersion = 0;
  std::string m_SchemeUri;
};

class KX3_FrmaAtom : public KX3_Atom {
 public:
  KX3_FrmaAtom(uint64_t size, KX3_ByteStream& stream);
  uint32_t GetOriginalFormat() const { return m_OriginalFormat; }

 private:
  uint32_t m_OriginalFormat = 0;
};
