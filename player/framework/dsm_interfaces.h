// The player's own COM interfaces shared between splitters, decoders,
// renderers and the player view: metadata bags, the synchronous reader and
// file handle of the file source, bit-rate, key-frame and buffer reports, and
// the stream switcher's input query. Identifiers are fixed: other modules
// ask for them by IID.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <strmif.h>

// DEFINE_GUID only declares these names unless INITGUID is defined before the include, so some
// source or library must supply the definitions. The values appear again at the end of the header
// and both sets must stay equal.
DEFINE_GUID(IID_IDSMPropertyBag, 0x232FD5D2, 0x4954, 0x41E7, 0xBF, 0x9B, 0x09, 0xE1, 0x25, 0x7B, 0x1A, 0x95);
DEFINE_GUID(IID_IDSMResourceBag, 0xEBAFBCBE, 0xBDE0, 0x489A, 0x97, 0x89, 0x05, 0xD5, 0x69, 0x2E, 0x3A, 0x93);
DEFINE_GUID(IID_IDSMChapterBag, 0x2D0EBE73, 0xBA82, 0x4E90, 0x85, 0x9B, 0xC7, 0xC4, 0x8E, 0xD3, 0x65, 0x0F);
DEFINE_GUID(IID_ISyncReader, 0x6DDB4EE7, 0x45A0, 0x4459, 0xA5, 0x08, 0xBD, 0x77, 0xB3, 0x2C, 0x91, 0xB2);
DEFINE_GUID(IID_IFileHandle, 0x7D55F67A, 0x826E, 0x40B9, 0x8A, 0x7D, 0x3D, 0xF0, 0xCB, 0xBD, 0x27, 0x2D);
DEFINE_GUID(IID_IBitRateInfo, 0xEB2CD9E6, 0xBA08, 0x4ACB, 0xAA, 0x0F, 0x3D, 0x8D, 0x0D, 0xD5, 0x21, 0xCA);
DEFINE_GUID(IID_IKeyFrameInfo, 0x01A5BBD3, 0xFE71, 0x487C, 0xA2, 0xEC, 0xF5, 0x85, 0x91, 0x8A, 0x87, 0x24);
DEFINE_GUID(IID_IBufferInfo, 0x46070104, 0x1318, 0x4A82, 0x88, 0x22, 0xE9, 0x9A, 0xB7, 0xCD, 0x15, 0xC1);
DEFINE_GUID(IID_IStreamSwitcherInputPin, 0xDA395FA3, 0x4A3E, 0x4D85, 0x80, 0x5E, 0x0B, 0xEF, 0xF5, 0x3D, 0x4B, 0xCD);

// These methods follow those of IPropertyBag2 in the vtable. Their order and signatures are a
// binary contract, here and in the interfaces below: inserting or reordering one breaks modules
// built against the old layout.
struct IDSMPropertyBag : public IPropertyBag2 {
  virtual HRESULT STDMETHODCALLTYPE SetPropertyVariant(LPCWSTR key, const VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(LPCWSTR key, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(LPCWSTR key, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllProperties() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveProperty(LPCWSTR key) = 0;
};

struct IDSMResourceBag : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetResourceCount() = 0;
  // In IDSMResourceBagImpl each output may be null if not wanted, though data requires length. The
  // caller frees the strings with SysFreeString and the byte block with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime,
                                                BYTE** data, DWORD* length, DWORD_PTR* tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                                const BYTE* data, DWORD length, DWORD_PTR tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE AppendResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                                   const BYTE* data, DWORD length, DWORD_PTR tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveResourceAt(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveResources(DWORD_PTR tag) = 0;
};

// Times are REFERENCE_TIME, in units of 100 ns: a chapter at 90 seconds has the time 900000000.
struct IDSMChapterBag : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetChapterCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE AppendChapter(REFERENCE_TIME time, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveChapterAt(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllChapters() = 0;
  // Returns an index, with -1 for no match, and not an HRESULT. time goes in as the position to
  // look up and comes back as the start of the chapter found.
  virtual long STDMETHODCALLTYPE FindChapter(REFERENCE_TIME* time, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SortChapters() = 0;
};

// The bool and void results leave no HRESULT in which a proxy could report a failed call, so these
// methods suit direct calls within one process.
struct ISyncReader : public IUnknown {
  virtual void STDMETHODCALLTYPE SetBreakEvent(HANDLE event) = 0;
  virtual bool STDMETHODCALLTYPE HasErrors() = 0;
  virtual void STDMETHODCALLTYPE ClearErrors() = 0;
};

struct IFileHandle : public IUnknown {
  virtual HANDLE STDMETHODCALLTYPE GetFileHandle() = 0;
};

struct IBitRateInfo : public IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetCurrentBitrate() = 0;
  virtual DWORD STDMETHODCALLTYPE GetAverageBitrate() = 0;
};

struct IKeyFrameInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetKeyFrameCount(UINT& frames) = 0;
  // frames is a bare pointer with no size of its own; the number of entries travels in count,
  // which is a reference and so can carry a value both ways.
  virtual HRESULT STDMETHODCALLTYPE GetKeyFrames(const GUID* format, REFERENCE_TIME* frames, UINT& count) = 0;
};

struct IBufferInfo : public IUnknown {
  virtual int STDMETHODCALLTYPE GetBufferCount() = 0;
  // packets and bytes are references, so a caller has to supply a variable for both, even if it
  // needs just one.
  virtual HRESULT STDMETHODCALLTYPE GetBufferStatus(int index, int& packets, int& bytes) = 0;
  virtual DWORD STDMETHODCALLTYPE GetPriority() = 0;
};

struct IStreamSwitcherInputPin : public IUnknown {
  virtual bool STDMETHODCALLTYPE IsCurrentInput() = 0;
};

#ifdef __CRT_UUID_DECL
// GCC has no __declspec(uuid), so this macro ties each interface to its id for __uuidof and for
// templates built on it. If a value differed from its IID_ twin, queries by type and by name would
// ask for different interfaces.
__CRT_UUID_DECL(IDSMPropertyBag, 0x232FD5D2, 0x4954, 0x41E7, 0xBF, 0x9B, 0x09, 0xE1, 0x25, 0x7B, 0x1A, 0x95)
__CRT_UUID_DECL(IDSMResourceBag, 0xEBAFBCBE, 0xBDE0, 0x489A, 0x97, 0x89, 0x05, 0xD5, 0x69, 0x2E, 0x3A, 0x93)
__CRT_UUID_DECL(IDSMChapterBag, 0x2D0EBE73, 0xBA82, 0x4E90, 0x85, 0x9B, 0xC7, 0xC4, 0x8E, 0xD3, 0x65, 0x0F)
__CRT_UUID_DECL(ISyncReader, 0x6DDB4EE7, 0x45A0, 0x4459, 0xA5, 0x08, 0xBD, 0x77, 0xB3, 0x2C, 0x91, 0xB2)
__CRT_UUID_DECL(IFileHandle, 0x7D55F67A, 0x826E, 0x40B9, 0x8A, 0x7D, 0x3D, 0xF0, 0xCB, 0xBD, 0x27, 0x2D)
__CRT_UUID_DECL(IBitRateInfo, 0xEB2CD9E6, 0xBA08, 0x4ACB, 0xAA, 0x0F, 0x3D, 0x8D, 0x0D, 0xD5, 0x21, 0xCA)
__CRT_UUID_DECL(IKeyFrameInfo, 0x01A5BBD3, 0xFE71, 0x487C, 0xA2, 0xEC, 0xF5, 0x85, 0x91, 0x8A, 0x87, 0x24)
__CRT_UUID_DECL(IBufferInfo, 0x46070104, 0x1318, 0x4A82, 0x88, 0x22, 0xE9, 0x9A, 0xB7, 0xCD, 0x15, 0xC1)
__CRT_UUID_DECL(IStreamSwitcherInputPin, 0xDA395FA3, 0x4A3E, 0x4D85, 0x80, 0x5E, 0x0B, 0xEF, 0xF5, 0x3D, 0x4B, 0xCD)
#endif
