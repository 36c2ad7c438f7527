// The engine behind a graph: the system's DirectShow graph or an outside
// player wrapped as a substitute graph. The player's media-format table
// numbers its engines alike.
#pragma once

#include <windows.h>
#include <unknwn.h>

enum GraphEngine : int { EngineDirectShow = 0, EngineRealMedia = 1, EngineQuickTime = 2, EngineShockWave = 3 };

inline constexpr IID IID_IGraphEngine = {0xB110CDE5, 0x6331, 0x4118, {0x8A, 0xAF, 0xA8, 0x70, 0xD6, 0xF7, 0xE2, 0xE4}};
struct IGraphEngine : public IUnknown {
  virtual GraphEngine STDMETHODCALLTYPE GetEngine() = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IGraphEngine, 0xB110CDE5, 0x6331, 0x4118, 0x8A, 0xAF, 0xA8, 0x70, 0xD6, 0xF7, 0xE2, 0xE4)
#endif
