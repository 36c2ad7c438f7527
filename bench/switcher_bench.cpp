// The audio switcher's arithmetic on long audio: 48 kHz 16-bit stereo PCM
// (a WAV file's samples) resampled to 44.1 kHz as the switcher does it (one
// resampler per channel, each channel gathered, resampled in place and
// scattered back, 4800-frame samples), and the per-sample cost of the
// routing and gain stage with a custom map (stereo to front left, right and
// centre), normalizing and a boost of 4. switcher-bench.sh runs it beside
// `sox in.wav -r 44100 out.wav` on the same file.
//   switcher_bench RUNS FILE.wav
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "audio_mixing.h"
#include "channel_resampler.h"

namespace {

using Clock = std::chrono::steady_clock;

// The samples of a 16-bit stereo WAV file (the data chunk).
std::vector<BYTE> ReadSamples(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), {});
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size;
    std::memcpy(&size, &file[at + 4], 4);
    size = uint32_t(std::min<size_t>(size, file.size() - at - 8));
    if (!std::memcmp(&file[at], "data", 4)) return {file.begin() + at + 8, file.begin() + at + 8 + size};
    at += 8 + size + (size & 1);
  }
  return {};
}

constexpr size_t kFrames = 4800;  // per sample, as a decoder of 100 ms blocks

double Resample(const std::vector<BYTE>& pcm, size_t* produced) {
  const auto start = Clock::now();
  ChannelResampler left(2, 48000, 44100, true), right(2, 48000, 44100, true);
  ChannelResampler* channels[] = {&left, &right};
  std::vector<BYTE> block(kFrames * 4), scratch(kFrames * 2);
  *produced = 0;
  for (size_t at = 0; at + 4 <= pcm.size(); at += kFrames * 4) {
    const size_t frames = std::min(kFrames, (pcm.size() - at) / 4);
    const size_t out = frames * 44100 / 48000;
    std::memcpy(block.data(), &pcm[at], frames * 4);
    for (int c = 0; c < 2; ++c) {
      for (size_t f = 0; f < frames; ++f) std::memcpy(&scratch[f * 2], &block[f * 4 + c * 2], 2);
      channels[c]->Downsample(scratch.data(), int(frames), scratch.data(), int(out));
      for (size_t f = 0; f < out; ++f) std::memcpy(&block[f * 4 + c * 2], &scratch[f * 2], 2);
    }
    *produced += out;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double MapAndGain(const std::vector<BYTE>& pcm, size_t* frames) {
  const std::vector<SpeakerRoute> routes = {{1, 1}, {2, 2}, {4, 3}};
  const GainSettings gain{true, true, 4.0f};
  double peak = 0.1;
  std::vector<BYTE> out(kFrames * 6);
  const auto start = Clock::now();
  *frames = 0;
  for (size_t at = 0; at + 4 <= pcm.size(); at += kFrames * 4) {
    const size_t n = std::min(kFrames, (pcm.size() - at) / 4);
    RouteChannels(&pcm[at], 2, out.data(), routes, n, SampleFormat::kInt16);
    ApplyGain(out.data(), n * 3, SampleFormat::kInt16, gain, int64_t(n) * 10000000 / 48000, &peak);
    *frames += n;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: switcher_bench RUNS FILE.wav\n");
    return 2;
  }
  const int runs = std::max(1, _wtoi(argv[1]));
  const std::vector<BYTE> pcm = ReadSamples(argv[2]);
  if (pcm.empty()) {
    std::fprintf(stderr, "no samples in the file\n");
    return 1;
  }
  double bestResample = 1e9, bestMix = 1e9;
  size_t produced = 0, frames = 0;
  for (int i = 0; i < runs; ++i) {
    bestResample = std::min(bestResample, Resample(pcm, &produced));
    bestMix = std::min(bestMix, MapAndGain(pcm, &frames));
  }
  std::printf("input: %zu frames (%.1f s)\n", pcm.size() / 4, double(pcm.size() / 4) / 48000);
  std::printf("resample 48 -> 44.1 kHz: best of %d %.3f s, %zu frames out\n", runs, bestResample, produced);
  std::printf("map stereo to 3 channels, normalize, boost 4: best of %d %.3f s, %.1f ns a frame\n", runs, bestMix,
              bestMix * 1e9 / double(frames));
  return 0;
}
