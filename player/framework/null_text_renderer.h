// CNullTextRenderer: a sink that accepts text, script-command, subtitle and
// subpicture streams and drops their samples at once, so a graph can end a
// stream nobody shows. FixVideoFormatBlock completes the format block of an
// uncompressed video type from the table of known formats.
#pragma once

#include <memory>

#include "dshow/baseclasses.h"

inline const CLSID CLSID_NullTextRenderer = {0x655D7613, 0xC26C, 0x4A25, {0xBB, 0xBD, 0x3C, 0x9C, 0x51, 0x61, 0x22, 0xCC}};

class CNullTextRenderer : public CBaseFilter, public CCritSec {
 public:
  class CTextInputPin : public CBaseInputPin {
   public:
    CTextInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
  };

  CNullTextRenderer(LPUNKNOWN outer, HRESULT* phr);
  ~CNullTextRenderer() override;

  int GetPinCount() override { return m_pInput ? 1 : 0; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pInput.get() : nullptr; }

 private:
  std::unique_ptr<CTextInputPin> m_pInput;
};

struct KnownVideoFormat {
  BYTE block[124];   // VIDEOINFOHEADER or VIDEOINFOHEADER2, then the masks
  DWORD masks[3];
  DWORD blockSize;   // 88/112, or 100/124 with the masks
  const GUID* subtype;
  DWORD bitCount;
  DWORD compression;
};

// The 14 rows in the VIDEOINFOHEADER or the VIDEOINFOHEADER2 form.
const KnownVideoFormat* KnownVideoFormats(bool videoInfo2);
void FixVideoFormatBlock(AM_MEDIA_TYPE* mt);
