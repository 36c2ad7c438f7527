// CVTSReader: a DVD title set opened by the path of its ".ifo" file and
// presented as one MPEG-2 program stream of 2048-byte sectors: the title
// set's video objects taken in order.
//
// CVTSTitleSet is the title-set component: from "VTS_nn_0.IFO" (checked for
// the "DVDVIDEO-VTS" identifier) it takes VTS_nn_1.VOB, VTS_nn_2.VOB, ...
// while they exist (at most 9), each a whole number of sectors counted down
// (a partial last sector is not served). Sector numbers run on across the
// files. CVTSStream serves bytes from whole sectors and steps the component
// back one sector when a read ends inside a sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "async/async_reader.h"
#include "sources_ids.h"

class CVTSTitleSet {
 public:
  CVTSTitleSet() = default;
  ~CVTSTitleSet();
  CVTSTitleSet(const CVTSTitleSet&) = delete;
  CVTSTitleSet& operator=(const CVTSTitleSet&) = delete;

  bool Open(const std::wstring& ifoPath);
  uint32_t SectorCount() const { return m_total; }
  // Positions at a sector and returns the resulting position (clamped to
  // the end).
  uint32_t Seek(uint32_t sector);
  uint32_t Position() const { return m_pos; }
  // The sector at the position into 2048 bytes, advancing one sector;
  // false at the end or on a read error.
  bool ReadSector(BYTE* sector);

 private:
  struct Vob {
    HANDLE file;
    uint32_t first, count;
  };
  void Close();

  std::vector<Vob> m_vobs;  // handles owned
  uint32_t m_total = 0, m_pos = 0;
};

class CVTSStream : public CAsyncStream {
 public:
  bool Load(const std::wstring& path);
  CVTSTitleSet& TitleSet() { return m_vts; }

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(BYTE* buffer, DWORD count, BOOL align, DWORD* read) override;
  LONGLONG Size(LONGLONG* available) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

 private:
  CVTSTitleSet m_vts;
  DWORD m_off = 0;  // within the current sector
  CCritSec m_csLock;
};

class CVTSReader : public CFileReaderFilter {
 public:
  CVTSReader(LPUNKNOWN owner, HRESULT* phr);
  ~CVTSReader() override;
  CVTSStream& VtsStream() { return m_stream; }

 protected:
  bool OpenStream(LPCOLESTR name) override { return m_stream.Load(name); }
  GUID OpenedSubtype() override { return MEDIASUBTYPE_MPEG2_PROGRAM; }

 private:
  CVTSStream m_stream;
};
