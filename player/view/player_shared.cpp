/*
 * Keeps the state shared by the process's views behind accessor functions: each static is built on
 * first use, and the format table is a borrowed pointer, replaced by an empty table while null.
 */
#include "player_shared.h"

#include "media_formats.h"

namespace {
std::atomic<const CMediaFormats*> g_formats{nullptr};
}  // namespace

SharedPlayerAudio& TheSharedPlayerAudio() {
  static SharedPlayerAudio shared;
  return shared;
}

void SetPlayerMediaFormats(const CMediaFormats* table) { g_formats = table; }

const CMediaFormats& PlayerMediaFormats() {
  static const CMediaFormats empty;
  const CMediaFormats* table = g_formats;
  return table ? *table : empty;
}

UINT GraphNotifyMessage() {
  static const UINT message = RegisterWindowMessageW(L"WM_GRAPHNOTIFY");
  return message;
}
