// CCDDAReader: an audio CD track, named by the ".cda" file the file system
// shows for it (D:\Track01.cda), presented as a WAV file: a 44-byte RIFF
// header and then the track's 16-bit stereo samples, read sector by sector
// from the drive. The track's sectors run from its TOC address to the next
// entry's (the lead-out after the last track); data tracks are refused.
//
// WAV header (little-endian): "RIFF", PCM length + 36, "WAVE", "fmt ", 16,
// 1 (PCM), 2 channels, 44100, 176400, 4, 16, "data", PCM length.
//
// A sector the drive fails to read ends the read there with a failure:
// nothing stale is copied in its place.
#pragma once

#include <qnetwork.h>

#include <memory>
#include <string>

#include "async/async_reader.h"
#include "cd_drive.h"
#include "sources_ids.h"

class CCDDAStream : public CAsyncStream {
 public:
  bool Load(const std::wstring& path);
  uint32_t FirstSector() const { return m_first; }
  uint32_t EndSector() const { return m_end; }

  HRESULT SetPointer(LONGLONG position) override;
  HRESULT Read(BYTE* buffer, DWORD count, BOOL align, DWORD* read) override;
  LONGLONG Size(LONGLONG* available) override;
  DWORD Alignment() override { return 1; }
  void Lock() override { m_csLock.Lock(); }
  void Unlock() override { m_csLock.Unlock(); }

  std::wstring trackArtist, trackTitle, discArtist, discTitle;  // empty: no CD-TEXT read

 private:
  std::unique_ptr<CdDrive> m_drive;
  CdToc m_toc = {};
  uint32_t m_first = 0, m_end = 0;
  int64_t m_pcmLength = 0;
  int64_t m_pos = 0;
  BYTE m_header[44] = {};
  CCritSec m_csLock;
};

class CCDDAReader : public CFileReaderFilter, public IAMMediaContent {
 public:
  CCDDAReader(LPUNKNOWN owner, HRESULT* phr);
  ~CCDDAReader() override;
  CCDDAStream& CddaStream() { return m_stream; }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // IAMMediaContent
  STDMETHODIMP get_AuthorName(BSTR* author) override;
  STDMETHODIMP get_Title(BSTR* title) override;
  STDMETHODIMP get_Rating(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Copyright(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BaseURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_LogoIconURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_WatermarkURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerImage(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoBannerURL(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP get_MoreInfoText(BSTR*) override { return E_NOTIMPL; }

 protected:
  bool OpenStream(LPCOLESTR name) override { return m_stream.Load(name); }
  GUID OpenedSubtype() override { return MEDIASUBTYPE_WAVE; }

 private:
  CCDDAStream m_stream;
};

// True on the Windows 95/98/Me family, where the drive readers refuse to run.
inline bool IsWindows9x() { return (GetVersion() & 0x80000000u) != 0; }
