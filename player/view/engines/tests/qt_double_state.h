// The QuickTime client double's state, shared by the double (QTMLClient.dll
// built from qt_client_double.cpp) and the tests, which reach it through the
// double's export QmQtDouble.
#pragma once

#include <cstdint>

struct QtDoubleState {
  char calls[32768];  // one line a call: the name and its arguments
  uint32_t used;
  // Failures asked for.
  int16_t initializeError, enterError, nextTimeError;
  // The movie every file opens as.
  int16_t box[4];  // top, left, bottom, right
  int32_t scale, duration, frameLength;
  int16_t channels;  // 0: no sound track
  int16_t volume;
  int32_t time, rate;
  uint32_t drawn;  // the pixel value drawn at the last MoviesTask
};

using QmQtDoubleFn = QtDoubleState* (*)();
