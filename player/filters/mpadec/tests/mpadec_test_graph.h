// The decoder in Wine's filter graph for tests: a source of hand-made
// pieces or one of the player's file sources, the decoder, and a sink that
// records every sample with its times and attached type; plus ffmpeg's
// decodings and the comparison of decoded audio.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <functional>
#include <string>
#include <vector>

#include "dshow/baseclasses.h"
#include "mpadec_filter.h"

namespace mpadectest {

inline constexpr char kLibrary[] = "player/filters/mpadec";

std::vector<BYTE> ReadFixture(const std::string& name);
std::vector<float> ReadFloats(const std::string& name);

// One input sample: bytes, optional start time, discontinuity.
struct Piece {
  std::vector<BYTE> data;
  REFERENCE_TIME start = -1;
  bool discontinuity = false;
  enum Before { kNothing, kNewSegment, kFlush, kControlStream } before = kNothing;
  // Run in the source's thread before the piece is sent: the decoder has
  // taken every earlier piece by then (a setting changed mid-stream).
  std::function<void()> action;
};

// A stream cut into pieces of `size` bytes; the first carries time 0.
std::vector<Piece> Cut(const std::vector<BYTE>& stream, size_t size);

// An audio type with a WAVEFORMATEX (and `extra` bytes after it).
CMediaType AudioType(const GUID& major, const GUID& subtype, WORD channels, DWORD rate, WORD bits,
                     const std::vector<BYTE>& extra = {});

struct Sample {
  std::vector<BYTE> data;
  REFERENCE_TIME start = 0, stop = 0;
  bool discontinuity = false;
  CMediaType type;  // the attached type, or an empty one
};

struct Result {
  std::vector<Sample> samples;
  long event = 0;
  CMediaType connected;   // the output type the sink connected with
  CMediaType last;        // the type of the last sample
  HRESULT connect = S_OK; // of the decoder's input
};

using Configure = std::function<void(CMpaDecFilter*)>;

// Pieces -> decoder -> sink taking `output` (PCM or IEEE float).
Result PlayPieces(std::vector<Piece> pieces, const CMediaType& type, const Configure& configure = {},
                  const GUID& output = MEDIASUBTYPE_IEEE_FLOAT);
// A fixture through the player's source for its kind (.mp2/.mp3: MPEG
// audio, .vob: MPEG program stream, .mkv: Matroska) -> decoder -> sink.
Result PlayFile(const std::string& fixture, const Configure& configure = {},
                const GUID& output = MEDIASUBTYPE_IEEE_FLOAT);

// The float samples of a float run, in order.
std::vector<float> Floats(const Result& r);
WORD Channels(const CMediaType& mt);
DWORD ChannelMask(const CMediaType& mt);

// Decoded audio against a reference of the same channel count: the lag
// (in frames, ours[i] ~ ref[i + lag]) found within +-4096 frames on every
// channel, then the
// signal-to-noise ratio in dB over the overlap without its first and last
// 2048 frames.
struct Comparison {
  long lag = 0;
  double snr = 0;
};
Comparison Compare(const std::vector<float>& ours, const std::vector<float>& ref, int channels);

}  // namespace mpadectest
