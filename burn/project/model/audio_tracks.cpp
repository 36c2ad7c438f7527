#include "model/audio_tracks.h"

#include <vector>

#include "audio/codec_plugins.h"
#include "audio/wave_file.h"
#include "core/translation.h"
#include "text/path_strings.h"

namespace {

// A plug-in's stream parameters give the size of the buffer it decodes
// into. Parameters that give no sensible buffer (a zero divisor, nothing,
// or more than 64 MiB) mean the plug-in cannot decode the file after all.
constexpr int64_t kMaxDecodeBuffer = int64_t(64) << 20;

int64_t DecodeBufferSize(int first, int second, int third) {
  if (second <= 0 || first <= 0 || third <= 0) return 0;
  const int64_t size = int64_t((third / second) >> 3) * first * 1024;
  return size > 0 && size <= kMaxDecodeBuffer ? size : 0;
}

struct OpenDecoder {
  const CodecPlugin* plugin = nullptr;
  int first = 0, second = 0, third = 0;
  int64_t total = 0;
};

// The first plug-in in load order that accepts the file; its decoding stays
// open (the caller ends it with decodeExit).
bool FindDecoder(const std::wstring& path, OpenDecoder* open) {
  for (const CodecPlugin& p : CodecPlugins()) {
    if (!p.CanDecode()) continue;
    OpenDecoder d{&p};
    if (!p.decodeInit(path.c_str(), &d.first, &d.second, &d.third, &d.total)) continue;
    if (DecodeBufferSize(d.first, d.second, d.third) == 0) {
      p.decodeExit();
      continue;
    }
    *open = d;
    return true;
  }
  return false;
}

const CodecPlugin* FindWaveEncoder() {
  for (const CodecPlugin& p : CodecPlugins())
    if (p.CanEncode() && p.Text(vqc::kEncoderExtension) == L".wav") return &p;
  return nullptr;
}

uint8_t Percent(int64_t position, int64_t total) {
  if (total <= 0 || position <= 0) return 0;
  return position >= total ? 100 : uint8_t(position * 100 / total);
}

}  // namespace

bool MeasureTrack(const std::wstring& path, int64_t* length) {
  if (IsWaveFile(path)) {
    *length = GetWaveLength(path);
    return true;
  }
  OpenDecoder open;
  if (!FindDecoder(path, &open)) return false;
  open.plugin->decodeExit();
  *length = open.total;
  return true;
}

bool DecodeTrackToWave(const std::wstring& path, const std::wstring& target, wlcore::Progress* progress) {
  if (!progress) return false;
  const std::wstring name = burnproject::LastComponent(path);
  OpenDecoder open;
  if (!FindDecoder(path, &open)) {
    progress->Notify(wlcore::Progress::kError, GetTranslation(207), name.c_str());
    return false;
  }
  const CodecPlugin& decoder = *open.plugin;
  const CodecPlugin* encoder = FindWaveEncoder();
  if (!encoder) {
    progress->Notify(wlcore::Progress::kError, L"%s", GetTranslation(208));
    decoder.decodeExit();
    return false;
  }
  if (!encoder->encodeInit(target.c_str(), open.first, open.second, open.third)) {
    progress->Notify(wlcore::Progress::kError, GetTranslation(209), encoder->Text(vqc::kCodecName).c_str(), open.first,
                     open.second, open.third, open.total);
    decoder.decodeExit();
    return false;
  }
  const int64_t size = DecodeBufferSize(open.first, open.second, open.third);
  std::vector<char> buffer(static_cast<size_t>(size));
  bool written = true;
  for (;;) {
    int64_t position = 0;
    const int64_t count = decoder.decodeProcess(buffer.data(), int(size), 0, &position);
    if (count <= 0) break;
    // A plug-in that claims more than its buffer holds is not trusted with
    // the bytes past it.
    if (encoder->encodeProcess(buffer.data(), count < size ? count : size) < 0) {
      progress->Notify(wlcore::Progress::kError, L"%s", GetTranslation(210));
      written = false;
      break;
    }
    progress->SetProgress(Percent(position, open.total));
  }
  encoder->encodeFlush();
  progress->SetProgress(100);
  encoder->encodeExit();
  decoder.decodeExit();
  if (!written) return false;
  progress->Notify(wlcore::Progress::kInfo, GetTranslation(211), name.c_str());
  return true;
}
