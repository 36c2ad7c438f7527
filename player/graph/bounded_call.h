// Calls into a graph that may wait on other threads for ever, made with a
// bound. A graph's Stop returns once every filter has let its streaming
// threads go, and its last release stops it again; a parser connecting to
// a file reads and parses it first. A filter of the machine's that never
// comes back holds the caller for good: Wine 8's GStreamer parser, sought
// while two or more of its streams flow (paused or running), leaves one of
// their threads waiting, and the next Stop waits for it (20 seeks of 20 on
// H.264 with AAC and Motion JPEG with PCM; sought while stopped, none);
// where the one left is the video's, no frame and no end of the stream
// come after the seek. Its connection to a file it cannot read has been
// seen, on a loaded machine, never to return.
//
// The call runs on a thread of its own while the caller waits up to the
// bound, answering meanwhile the messages other threads send it: the
// renderers' windows belong to the thread that built the graph and are
// destroyed through it. A call not done within the bound goes on alone;
// what it captured is released on its thread when it ends, if ever.
#pragma once

#include <windows.h>

#include <functional>

// True when `call` ended within `boundMs` (0: start it and do not wait).
bool RunWithin(std::function<void()> call, DWORD boundMs);

// True when `object` was signalled within `boundMs`, serving meanwhile the
// messages other threads send this one.
bool WaitServingSentMessages(HANDLE object, DWORD boundMs);
