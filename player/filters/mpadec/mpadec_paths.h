// What the decoder's source files share inside the library: the decoding
// path of an input subtype and thin wrappers over the libraries' states.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "dshow/baseclasses.h"

inline constexpr DWORD kFourccMP4A = 0x4134504D;  // "MP4A"
inline constexpr DWORD kFourccMp4a = 0x6134706D;  // "mp4a"

enum class MpaPath { kMpeg, kAac, kVorbis, kAc3, kDts, kLpcm, kPs2Pcm, kPs2Adpcm };

MpaPath PathOf(const GUID& subtype);
bool IsAcceptedInput(const GUID& major, const GUID& subtype);
// The type's WAVEFORMATEX, or null when the format block is too short.
const WAVEFORMATEX* WaveFormat(const CMediaType& mt);

void* MakeA52();
void FreeA52(void* state);
void* MakeDca();
void FreeDca(void* state);

// Whether a Vorbis headers type's three packets initialise a decoder (on a
// state of its own). VorbisFormat: the rate and channel count of the
// initialised stream; left as they are without one.
bool VorbisHeadersDecode(const CMediaType& mt);
struct MpaVorbisState;
void VorbisFormat(const MpaVorbisState* state, DWORD* rate, WORD* channels);
// The rate and channel count the AAC decoder will give for the type's
// decoder configuration (the format block's extra bytes), which are not
// always the header's: a mono stream decodes to two channels. Left as they
// are when the decoder cannot be set up from it.
void AacFormat(const CMediaType& mt, DWORD* rate, WORD* channels);
