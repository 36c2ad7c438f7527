// What every player view of the process shares: the mute flag and the
// volume (0..100) that the application loads from and saves to its
// settings, the media-format table the application owns, and the
// registered message that carries graph events to a view.
#pragma once

#include <windows.h>

#include <atomic>

class CMediaFormats;

struct SharedPlayerAudio {
  std::atomic<bool> mute{false};
  std::atomic<int> volume{100};
};
SharedPlayerAudio& TheSharedPlayerAudio();

// The application sets its table once at start-up; until then (and in
// programs without the application) an empty table answers.
void SetPlayerMediaFormats(const CMediaFormats* table);
const CMediaFormats& PlayerMediaFormats();

// "WM_GRAPHNOTIFY", registered once.
UINT GraphNotifyMessage();
