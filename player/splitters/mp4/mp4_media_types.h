// The media types an MP4 track's output pin offers, from its sample
// description, its sample entries and the stream headers at sample 0; and
// the two subtitle headers the MP4 splitter writes: a VobSub index header
// for subpicture tracks, an SSA script header for text tracks.
#pragma once

#include <string>

#include "atl/atl.h"
#include "dshow/guids.h"
#include "dshow/mediatype.h"
#include "kx3_movie.h"

class CBaseSplitterFileEx;

// The player's subtitle types (MEDIATYPE_Subtitle is the platform's). The
// plain-text subtype, the VobSub subtype and the format block have the
// values the Matroska splitter gives its subtitle pins.
inline constexpr GUID MEDIASUBTYPE_SSA_V4PP = {0x8FE9C3C1, 0x4D9B, 0x4B0A, {0x9E, 0x3A, 0x61, 0x1E, 0x2C, 0x5A, 0x77, 0x10}};
inline constexpr GUID MEDIASUBTYPE_UTF8_TEXT = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
inline constexpr GUID MEDIASUBTYPE_VOBSUB_MP4 = {0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}};
inline constexpr GUID FORMAT_SubtitleStreamInfo = {0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};

// The format block of subtitle pins; the header text follows it.
#pragma pack(push, 1)
struct SubtitleStreamInfo {
  DWORD dwOffset;  // of the header text: 520
  CHAR IsoLang[4];
  WCHAR TrackName[256];
};
#pragma pack(pop)
static_assert(sizeof(SubtitleStreamInfo) == 520);

// A FOURCC or wave format tag subtype {XXXXXXXX-0000-0010-8000-00AA00389B71}.
inline GUID Mp4FourccSubtype(uint32_t code) {
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

struct Mp4FrameSize {
  int width = 640, height = 480;
};

// What a track needs besides itself: the file for the header readers at
// sample 0, the frame size for text tracks, the name and language for the
// subtitle blocks.
struct Mp4TrackContext {
  CBaseSplitterFileEx* file = nullptr;
  Mp4FrameSize frame;
  std::wstring name;
  std::string language;
};

// The types of the track, in the order the pin offers them; empty when no
// rule applies (the track then gets no pin).
void BuildMp4TrackMediaTypes(KX3_Track& track, const Mp4TrackContext& context, CAtlArray<CMediaType>& types);

std::string VobSubHeader(int width, int height, const uint8_t* palette64);
std::string SsaScriptHeader(int width, int height);

// A subtitle format block: the fixed fields and the header text.
bool SetSubtitleFormat(CMediaType& mt, const std::string& language, const std::wstring& name,
                       const std::string& header);
