// One 3GPP timed-text sample as one SSA dialogue line: the margins and a
// clip rectangle of the text box, the default style as override tags, and
// the sample's modifier boxes (styles, highlight, blinking, karaoke, text
// box) as tags before and after the characters they cover.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "kx3_sample_entries.h"

struct Tx3gCue {
  std::wstring text;                  // the sample's text
  const uint8_t* modifiers = nullptr;  // the boxes after the text
  int modifierBytes = 0;
  int width = 640, height = 480;  // the script resolution
  int tx = 0, ty = 0;             // the track's translation
  int durationMs = 0;
};

// The line, and in `box` the text box as placed on the frame.
std::wstring ConvertTx3gToSsa(const Tx3gCue& cue, const KX3_Tx3gDescription& description, const std::wstring& font,
                              RECT& box);
