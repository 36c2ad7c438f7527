// Frame capture over a player view: the shown frame as a packed DIB or as
// an image, command 522's save, and the video thumbnailer's walk over a file.
#pragma once

#include <windows.h>
#include <control.h>
#include <strmif.h>

#include <memory>
#include <string>

class CImage;
class CVideoView;

// The view's current frame as a packed DIB (info header and rows), owned by
// the caller; false (no buffer) when nothing is loaded, the media shows no
// picture, the graph is stopped or the renderer cannot copy the frame. A
// running plain renderer is paused for the copy and run again.
bool ReadCurrentFrameDib(CVideoView& view, std::unique_ptr<BYTE[]>* buffer, DWORD* size);
// The current frame as a new image (alpha 255 in 32-bit frames), or null.
CImage* GrabFrameImage(CVideoView& view);
// Command 522: the frame handed to the saver.
void SaveCurrentFrame(CVideoView& view);
// The thumbnailer's frame of a video: opened paused, the first of the
// positions 0, 1/5 .. 4/5 of the duration whose middle row is not one
// colour; the media is closed and the playlist emptied again. Null when none.
CImage* GrabThumbnailFrame(CVideoView& view, const std::wstring& path);

// Renderers fed a decoder's YUV frames copy them badly or not at all: the
// renderers' links that carry YUV are connected again in RGB32 where the
// upstream pin offers it (the thumbnailer's view, which shows nothing). True
// when a link changed. Only on a stopped graph.
bool AskRendererForRgb(IGraphBuilder* graph);

// Where command 522 sends a grabbed frame: the application asks for a path
// and saves it; the saver does not take the image. Without one the frame is
// grabbed and dropped. Returns the previous saver.
using FrameSaver = void (*)(CImage* frame);
FrameSaver SetFrameSaver(FrameSaver saver);
// How the thumbnailer waits, after a seek, for the frame to reach the
// renderer: true once it did, false when the graph did not settle within
// the bound (then no further position is tried). Null restores the default,
// the paused graph's state settling.
using FrameWait = bool (*)(IMediaControl* control, DWORD boundMs);
FrameWait SetFrameWait(FrameWait wait);
constexpr DWORD kThumbnailFrameBoundMs = 3000;
