// Media-type, GUID, text, timecode and language helpers shared by the
// player: picture geometry read from video format blocks, MPEG-2 video types
// built around a sequence header, AAC AudioSpecificConfig, GUID and hex text,
// UTF-8, trimmed splitting, DVD-style timecodes and the ISO 639 table.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

#include "atl/atl.h"
#include "dshow/mediatype.h"

// Geometry. Format blocks shorter than their format type needs are refused.
bool ExtractBitmapInfoHeader(const AM_MEDIA_TYPE* mt, BITMAPINFOHEADER* bih);
bool ExtractBitmapInfoHeaderFromSample(IMediaSample* sample, BITMAPINFOHEADER* bih);
bool ExtractVideoDimensions(const AM_MEDIA_TYPE* mt, int& width, int& height, DWORD& aspectX, DWORD& aspectY);
bool MakeMpeg2VideoMediaType(CMediaType& mt, const BYTE* header, DWORD length, DWORD width, DWORD height);
// Writes 2 bytes, or 5 with the SBR signal for a negative profile.
int MakeAacAudioSpecificConfig(BYTE* out, int profile, int samplingRate, int channels);

// GUIDs and text.
GUID GuidFromString(const CStringW& text);
HRESULT ParseGuidString(const CStringW& text, GUID& guid);
CStringW GuidToString(const GUID& guid);
void HexStringToBytes(CStringW text, CAtlArray<BYTE>& bytes);
CStringW Utf8ToWide(const char* utf8);
std::string WideToUtf8(const wchar_t* text);
CStringW SplitStringTrimmed(const CStringW& text, CAtlList<CStringW>& parts, char separator, int limit = 0);

// Timecodes: hours, minutes, seconds, frames packed lowest byte first.
DVD_HMSF_TIMECODE RefTimeToHmsfTimecode(REFERENCE_TIME time, double frameRate);
REFERENCE_TIME HmsfTimecodeToRefTime(DVD_HMSF_TIMECODE timecode, double frameRate);
void FillDwords(void* buffer, DWORD value, size_t lengthBytes);

// Languages.
struct IsoLanguage {
  const char* name;     // English name(s), variants separated by ";"
  const char* iso6392;  // three-letter code
  const char* iso6391;  // two-letter code, or ""
};
extern const IsoLanguage IsoLanguageTable[];
extern const size_t IsoLanguageTableCount;  // rows including the empty last one

CStringW LanguageNameFromIso6392(const char* code);
CStringW Iso6391ToIso6392(const char* code);
CStringW Iso6392FromLanguageName(const CStringW& name);
