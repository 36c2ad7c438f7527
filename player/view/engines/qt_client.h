// The movie functions of QuickTime for Windows that the movie engine calls,
// found at run time in the client library of an installed QuickTime. The
// types are the few the calls need, declared here; handles, movies, tracks,
// controllers and graphics worlds stay opaque.
#pragma once

#include <windows.h>

#include <cstdint>

#include "dynload/run_time_functions.h"

namespace qt {

using OSErr = int16_t;
using OSType = uint32_t;
using Fixed = int32_t;  // 16.16
using TimeValue = int32_t;
using TimeScale = int32_t;
using ComponentResult = int32_t;
using Handle = char**;
using Movie = struct OpaqueMovie*;
using Track = struct OpaqueTrack*;
using Media = struct OpaqueMedia*;
using MovieController = struct OpaqueController*;
using GWorldPtr = struct OpaqueGWorld*;  // also a window's port
using GDHandle = struct OpaqueDevice*;

// Note the order, top before left, unlike the Windows RECT: {0, 0, 240, 320} is 320 wide and 240
// high. The last two are edges and not sizes, so OpenMovie subtracts the top and left to get the
// dimensions.
struct Rect {
  // 16 bits each, which is why the callers cast their window sizes before filling one.
  int16_t top, left, bottom, right;
};
// Names a file for the client. FSMakeFSSpec fills it from a path and OpenMovieFile takes it; the
// engine passes it on without reading the fields.
struct FSSpec {
  int16_t vRefNum;
  int32_t parID;
  // The first byte is the length and the text follows, with no terminator needed. OpenMovieData
  // builds the path it passes to FSMakeFSSpec in the same form.
  unsigned char name[260];  // Pascal string
};
// Carries one window message to the movie controller: WinEventToMacEvent fills it from a Windows
// MSG, then MCIsPlayerEvent takes it. The window procedure clears it before each conversion.
struct EventRecord {
  uint16_t what;
  uint32_t message;
  uint32_t when;
  // Vertical comes before horizontal here, the reverse of a Windows POINT.
  int16_t whereV, whereH;
  uint16_t modifiers;
};
// The start of a sound track's sample description.
struct SoundDescription {
  // The size in bytes of the whole description, which can be longer than this struct because
  // formats add data of their own at the end.
  int32_t descSize;
  // A four-character code for the coding of the sound, packed like the constants below.
  OSType dataFormat;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
  int16_t version;
  int16_t revlevel;
  int32_t vendor;
  // The one field the engine reads; RenderFile reports it as the number of channels. It sits at
  // byte 24, after four 4-byte and four 2-byte fields, with no padding between them. Changing the
  // type or order of an earlier field would make RenderFile read the wrong bytes.
  int16_t numChannels;
  int16_t sampleSize;
};

// Passed to both calls that make a movie, so that it is active at once. MoviesTask does not serve
// an inactive movie.
constexpr int16_t newMovieActive = 1;
// Opens the movie file for reading only.
constexpr int8_t fsRdPerm = 1;
// Bits to be combined. OpenMovie passes 1 | 8 = 9, a controller that stays hidden with the movie
// at the top left. SetDestinationPosition passes 1 | 2 = 3, so the movie is stretched to the new
// rectangle.
constexpr int32_t mcTopLeftMovie = 1, mcScaleMovieToFit = 2, mcNotVisible = 8;
// The kind of search Step asks for, to get from one frame time to the next.
constexpr int16_t nextTimeStep = 16;
// Four-character codes hold the first letter in the highest byte: 'u' is 0x75, 'r' 0x72, 'l' 0x6C.
// The closing space, 0x20, belongs to the code, as it must have four characters.
constexpr OSType kUrlDataRef = 0x75726C20;     // 'url '
// RenderFile compares a track's handler type with this to find the sound tracks.
constexpr OSType kSoundMedia = 0x736F756E;     // 'soun'
// A characteristic and not a media type: Step finds frames in any kind of track that draws, not
// just in ordinary video.
constexpr OSType kVisualCharacteristic = 0x65796573;  // 'eyes'

using DrawingCompleteProc = OSErr(__cdecl*)(Movie movie, LONG_PTR refCon);

// One entry per function: the type and the export's name.
#define QM_QT_FUNCTIONS(X)                                                                                        \
  X(InitializeQTML, OSErr, (int32_t flags))                                                                      \
  X(TerminateQTML, void, ())                                                                                     \
  X(EnterMovies, OSErr, ())                                                                                      \
  X(ExitMovies, void, ())                                                                                        \
  X(CreatePortAssociation, GWorldPtr, (HWND window, void* storage, int32_t flags))                               \
  X(DestroyPortAssociation, void, (GWorldPtr port))                                                              \
  X(GetHWNDPort, GWorldPtr, (HWND window))                                                                       \
  X(SetGWorld, void, (GWorldPtr port, GDHandle device))                                                          \
  X(NewHandle, Handle, (int32_t size))                                                                           \
  X(DisposeHandle, void, (Handle handle))                                                                        \
  X(NewMovieFromDataRef, OSErr, (Movie * movie, int16_t flags, int16_t* id, Handle dataRef, OSType type))        \
  X(FSMakeFSSpec, OSErr, (int16_t volume, int32_t directory, const unsigned char* name, FSSpec* fileSpec))            \
  X(OpenMovieFile, OSErr, (const FSSpec* fileSpec, int16_t* refNum, int8_t permission))                             \
  X(NewMovieFromFile, OSErr,                                                                                     \
    (Movie * movie, int16_t refNum, int16_t* resId, unsigned char* resName, int16_t flags, uint8_t* changed))    \
  X(CloseMovieFile, OSErr, (int16_t refNum))                                                                     \
  X(DisposeMovie, void, (Movie movie))                                                                           \
  X(GetMovieBox, void, (Movie movie, Rect * box))                                                                \
  X(SetMovieBox, void, (Movie movie, const Rect* box))                                                           \
  X(NewMovieController, MovieController, (Movie movie, const Rect* box, int32_t flags))                          \
  X(DisposeMovieController, void, (MovieController controller))                                                  \
  X(SetMovieDrawingCompleteProc, void, (Movie movie, int32_t flags, DrawingCompleteProc proc, LONG_PTR refCon))  \
  X(NewGWorldFromHBITMAP, OSErr,                                                                                 \
    (GWorldPtr * world, void* colours, GDHandle device, int32_t flags, HBITMAP bitmap, HDC dc))                 \
  X(DisposeGWorld, void, (GWorldPtr world))                                                                      \
  X(SetMovieGWorld, void, (Movie movie, GWorldPtr port, GDHandle device))                                        \
  X(GetGWorldDevice, GDHandle, (GWorldPtr world))                                                                \
  X(GetMovieTrackCount, int32_t, (Movie movie))                                                                  \
  X(GetMovieIndTrack, Track, (Movie movie, int32_t index))                                                       \
  X(GetTrackMedia, Media, (Track track))                                                                         \
  X(GetMediaHandlerDescription, void, (Media media, OSType * type, unsigned char* name, OSType* manufacturer))   \
  X(GetMediaSampleDescription, void, (Media media, int32_t index, Handle description))                          \
  X(GetMoviesError, OSErr, ())                                                                                   \
  X(GetMovieDuration, TimeValue, (Movie movie))                                                                  \
  X(GetMovieTimeScale, TimeScale, (Movie movie))                                                                 \
  X(GetMovieTime, TimeValue, (Movie movie, void* timeRecord))                                                    \
  X(SetMovieTimeValue, void, (Movie movie, TimeValue time))                                                      \
  X(UpdateMovie, OSErr, (Movie movie))                                                                           \
  X(MoviesTask, void, (Movie movie, int32_t maxMilliseconds))                                                    \
  X(SetMovieRate, void, (Movie movie, Fixed rate))                                                               \
  X(GetMovieRate, Fixed, (Movie movie))                                                                          \
  X(MCPositionController, ComponentResult,                                                                       \
    (MovieController controller, const Rect* movieRect, const Rect* controllerRect, int32_t flags))             \
  X(SetMovieVolume, void, (Movie movie, int16_t volume))                                                         \
  X(GetMovieVolume, int16_t, (Movie movie))                                                                      \
  X(GetMovieNextInterestingTime, void,                                                                           \
    (Movie movie, int16_t flags, int16_t typeCount, const OSType* types, TimeValue time, Fixed rate,             \
     TimeValue* next, TimeValue* duration))                                                                      \
  X(StartMovie, void, (Movie movie))                                                                             \
  X(StopMovie, void, (Movie movie))                                                                              \
  X(GoToBeginningOfMovie, void, (Movie movie))                                                                   \
  X(IsMovieDone, uint8_t, (Movie movie))                                                                         \
  X(WinEventToMacEvent, int32_t, (const MSG* message, EventRecord* event))                                      \
  X(MCIsPlayerEvent, ComponentResult, (MovieController controller, const EventRecord* event))

// The loaded client: every function found, or not loaded at all.
struct Client {
// Turns a table entry into a function pointer of the same name. The first becomes OSErr(__cdecl*
// InitializeQTML)(int32_t flags) = nullptr. LoadClient walks the same table to fill the pointers,
// so a new function needs only a new entry there. An installed client without that export then
// counts as not loaded, and the engine is not available at all.
#define QM_QT_MEMBER(name, result, params) result(__cdecl* name) params = nullptr;
  // The pointers lead into the client library, so they can be called only while it stays loaded.
  // Until LoadClient has filled them they are null.
  QM_QT_FUNCTIONS(QM_QT_MEMBER)
#undef QM_QT_MEMBER
  qm::dynload::CLibrary library;
  // LoadClient gives back an empty Client if even one function is missing, so a true result from
  // its Client means that every pointer can be called. The graph tests this once, before its first
  // call.
  bool IsLoaded() const { return library.IsLoaded(); }
};

// The client library's name; it is loaded from the system folder only.
inline constexpr wchar_t kClientLibrary[] = L"QTMLClient.dll";

// Loads the client; an empty client when the library or any function is missing.
Client LoadClient();

}  // namespace qt
