// CCDXAReader: the RIFF "CDXA" files a video CD shows for its MPEG tracks,
// presented as the sectors' user data only, one contiguous stream.
//
// File layout: a 44-byte RIFF header ("RIFF", size, "CDXA", ..., the data
// size at 40; size = data size + 36), then 2352-byte sectors: 12 bytes sync,
// 4 header, 8 subheader, 2324 user data, 4 EDC (0: none). Stream byte p is
// in sector firstPayloadSector + p / 2324 at offset 24 + p % 2324.
//
// The payload kind is found from the user data (RealMedia, Ogg, Matroska,
// MPEG-1 system / MPEG-2 program streams, AVI, QuickTime), and failing that
// from the system's check-byte entries for MEDIATYPE_Stream. A sector whose
// EDC does not check is read again, three reads in all, then used as read.
#pragma once

#include <cstdint>
#include <string>

#include "async/async_reader.h"
#include "sources_ids.h"

// The CD-ROM EDC (ECMA-130) of bytes; over a sector's bytes 16..2351
// (subheader, user data and the stored EDC) it is 0 for an intact sector.
uint32_t CdromEdc(const BYTE* data, size_t length);

class CCDXAStream : public CAsyncStream {
 public:
  CCDXAStream() = default;
  ~CCDXAStream() override;
  bool Load(const std::wstring& path);
  const GUID& Subtype() const { return m_subtype; }
  int64_t FirstPayloadSector() const { return m_firstSector; }
  int SectorReads() const { return m_sectorReads; }  // file reads of sectors so far (for tests)

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(BYTE* buffer, DWORD count, BOOL align, DWORD* read) override;
  LONGLONG Size(LONGLONG* available) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

 private:
  void Close();
  bool DetectPayload();
  bool MatchCheckBytes();
  bool MatchCheckBytesValue(const std::string& text);

  HANDLE m_file = INVALID_HANDLE_VALUE;  // owned
  int64_t m_len = 0, m_pos = 0;
  int64_t m_firstSector = 0;
  int64_t m_bufferedSector = -1;
  BYTE m_sector[2352] = {};
  GUID m_subtype = GUID_NULL;
  int m_sectorReads = 0;
  CCritSec m_csLock;
};

class CCDXAReader : public CFileReaderFilter {
 public:
  CCDXAReader(LPUNKNOWN owner, HRESULT* phr);
  ~CCDXAReader() override;
  CCDXAStream& CdxaStream() { return m_stream; }

 protected:
  bool OpenStream(LPCOLESTR name) override { return m_stream.Load(name); }
  GUID OpenedSubtype() override { return m_stream.Subtype(); }
  bool KeepsTypeOnFailedLoad() override { return false; }

 private:
  CCDXAStream m_stream;
};
