// A QuickTime client double: the movie functions the movie engine calls,
// each recorded as one line. A movie is opened from any existing file with
// the size, time scale, duration and sound the state gives; MoviesTask draws
// one colour into the graphics world's bitmap and calls the drawing proc.
#include <windows.h>

#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <cstdarg>
#include <utility>

#include "player/view/engines/qt_client.h"
#include "call_log.h"
#include "qt_double_state.h"

namespace {

// One state for the whole loaded module. A test that assigns a fresh QtDoubleState resets the log
// and the movie's values, but not the separate variables below, which live until the library is
// unloaded.
QtDoubleState g_state;
// The error waiting for GetMoviesError, which hands it out once and clears it.
int16_t g_error = 0;
qt::DrawingCompleteProc g_proc = nullptr;
LONG_PTR g_refCon = 0;
// Borrowed from the caller of NewGWorldFromHBITMAP and not deleted here. Being non-null is also
// what makes MoviesTask draw.
HBITMAP g_bitmap = nullptr;
// Just the addresses of these count: they serve as distinct non-null handles, and nothing reads
// through them.
int g_movie = 0, g_controller = 0, g_world = 0, g_port = 0;

// A four-character code as text, first character from the high byte.
std::string Code(uint32_t code) {
  // For 0x76696465 the bytes 76, 69, 64 and 65 give "vide".
  return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

void Record(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendCall(g_state.calls, g_state.used, format, args);
  va_end(args);
}

qt::Movie TheMovie() { return reinterpret_cast<qt::Movie>(&g_movie); }

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)
using namespace qt;

EXPORT QtDoubleState* QmQtDouble() { return &g_state; }

EXPORT OSErr __cdecl InitializeQTML(int32_t flags) { Record("InitializeQTML %d", flags); return g_state.initializeError; }
EXPORT void __cdecl TerminateQTML() { Record("TerminateQTML"); }
EXPORT OSErr __cdecl EnterMovies() { Record("EnterMovies"); return g_state.enterError; }
EXPORT void __cdecl ExitMovies() { Record("ExitMovies"); }
EXPORT GWorldPtr __cdecl CreatePortAssociation(HWND, void* storage, int32_t flags) {
  Record("CreatePortAssociation %d %d", storage != nullptr, flags);
  return reinterpret_cast<GWorldPtr>(&g_port);
}
EXPORT void __cdecl DestroyPortAssociation(GWorldPtr) { Record("DestroyPortAssociation"); }
// Leaves no line in the log, like the plain getters below, so the tests' expected call lists do
// not depend on how often the engine asks.
EXPORT GWorldPtr __cdecl GetHWNDPort(HWND) { return reinterpret_cast<GWorldPtr>(&g_port); }
EXPORT void __cdecl SetGWorld(GWorldPtr port, GDHandle) { Record("SetGWorld %d", port != nullptr); }
EXPORT Handle __cdecl NewHandle(int32_t size) {
  // A handle points to a master pointer, which points to the block; the two are allocated apart so
  // that the block can be replaced while the handle stays. The block has one zeroed byte more than
  // asked for: 17 characters get 18 bytes, and the text can be printed as a C string.
  Handle h = static_cast<Handle>(malloc(sizeof(char*)));
  *h = static_cast<char*>(calloc(1, size_t(size) + 1));
  return h;
}
EXPORT void __cdecl DisposeHandle(Handle h) {
  free(*h);
  free(h);
}
EXPORT OSErr __cdecl NewMovieFromDataRef(Movie* movie, int16_t flags, int16_t*, Handle ref, OSType type) {
  // Prints the block as text, relying on the spare zero byte from NewHandle. The code "url " ends
  // in a blank, so the log shows two blanks before the address.
  Record("NewMovieFromDataRef %d %s %s", flags, Code(type).c_str(), *ref);
  *movie = TheMovie();
  return 0;
}
EXPORT OSErr __cdecl FSMakeFSSpec(int16_t volume, int32_t directory, const unsigned char* name, FSSpec* fileSpec) {
  // The name is a Pascal string: its first byte is the length and the characters follow without a
  // terminator. The log gets the length alone; the copy takes one byte more than it, for the
  // length byte.
  Record("FSMakeFSSpec %d %d %d", volume, directory, name[0]);
  memcpy(fileSpec->name, name, size_t(name[0]) + 1);
  return 0;
}
EXPORT OSErr __cdecl OpenMovieFile(const FSSpec* fileSpec, int16_t* ref, int8_t permission) {
  char path[260] = {};
  // At most 255 characters go into 260 zeroed bytes, so the path stays NUL-terminated.
  memcpy(path, fileSpec->name + 1, fileSpec->name[0]);
  Record("OpenMovieFile %d", permission);
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return -43;  // no such file
  *ref = 7;
  return 0;
}
EXPORT OSErr __cdecl NewMovieFromFile(Movie* movie, int16_t ref, int16_t*, unsigned char*, int16_t flags, uint8_t*) {
  Record("NewMovieFromFile %d %d", ref, flags);
  *movie = TheMovie();
  // A newly opened file starts at 0 even if the movie before it was left elsewhere; rate and
  // volume carry over.
  g_state.time = 0;
  return 0;
}
EXPORT OSErr __cdecl CloseMovieFile(int16_t ref) { Record("CloseMovieFile %d", ref); return 0; }
// Forgetting the proc keeps a later MoviesTask from calling back with the refCon of an engine that
// may be gone.
EXPORT void __cdecl DisposeMovie(Movie) { Record("DisposeMovie"); g_proc = nullptr; }
EXPORT void __cdecl GetMovieBox(Movie, Rect* box) {
  *box = {g_state.box[0], g_state.box[1], g_state.box[2], g_state.box[3]};
}
EXPORT void __cdecl SetMovieBox(Movie, const Rect* box) {
  // Logged but not stored, so GetMovieBox goes on giving the box from the state.
  Record("SetMovieBox %d %d %d %d", box->top, box->left, box->bottom, box->right);
}
EXPORT MovieController __cdecl NewMovieController(Movie, const Rect*, int32_t flags) {
  Record("NewMovieController %d", flags);
  return reinterpret_cast<MovieController>(&g_controller);
}
EXPORT void __cdecl DisposeMovieController(MovieController) { Record("DisposeMovieController"); }
EXPORT void __cdecl SetMovieDrawingCompleteProc(Movie, int32_t flags, DrawingCompleteProc proc, LONG_PTR ref) {
  Record("SetMovieDrawingCompleteProc %d", flags);
  g_proc = proc;
  g_refCon = ref;
}
EXPORT OSErr __cdecl NewGWorldFromHBITMAP(GWorldPtr* world, void*, GDHandle, int32_t flags, HBITMAP bitmap, HDC dc) {
  Record("NewGWorldFromHBITMAP %d %d", flags, dc != nullptr);
  g_bitmap = bitmap;
  *world = reinterpret_cast<GWorldPtr>(&g_world);
  return 0;
}
EXPORT void __cdecl DisposeGWorld(GWorldPtr) { Record("DisposeGWorld"); g_bitmap = nullptr; }
EXPORT void __cdecl SetMovieGWorld(Movie, GWorldPtr world, GDHandle) { Record("SetMovieGWorld %d", world != nullptr); }
EXPORT GDHandle __cdecl GetGWorldDevice(GWorldPtr) { return nullptr; }
EXPORT int32_t __cdecl GetMovieTrackCount(Movie) { return g_state.channels ? 2 : 1; }
// The index itself, counted from 1, serves as the track's handle and, in GetTrackMedia, as the
// media's. Media 2 is thus the sound, and it is counted just when the state has channels.
EXPORT Track __cdecl GetMovieIndTrack(Movie, int32_t index) { return reinterpret_cast<Track>(INT_PTR(index)); }
EXPORT Media __cdecl GetTrackMedia(Track track) { return reinterpret_cast<Media>(track); }
EXPORT void __cdecl GetMediaHandlerDescription(Media media, OSType* type, unsigned char*, OSType*) {
  *type = reinterpret_cast<INT_PTR>(media) == 2 ? kSoundMedia : 0x76696465;  // 'vide'
}
EXPORT void __cdecl GetMediaSampleDescription(Media, int32_t index, Handle description) {
  Record("GetMediaSampleDescription %d", index);
  // Swaps the block inside the caller's handle for a description of its own. The handle keeps its
  // address, so the caller's DisposeHandle frees the new block.
  free(*description);
  auto* sound = static_cast<SoundDescription*>(calloc(1, sizeof(SoundDescription)));
  sound->descSize = sizeof(SoundDescription);
  sound->numChannels = g_state.channels;
  *description = reinterpret_cast<char*>(sound);
}
EXPORT OSErr __cdecl GetMoviesError() { return std::exchange(g_error, int16_t(0)); }
EXPORT TimeValue __cdecl GetMovieDuration(Movie) { return g_state.duration; }
EXPORT TimeScale __cdecl GetMovieTimeScale(Movie) { return g_state.scale; }
EXPORT TimeValue __cdecl GetMovieTime(Movie, void*) { return g_state.time; }
EXPORT void __cdecl SetMovieTimeValue(Movie, TimeValue time) {
  Record("SetMovieTimeValue %d", time);
  g_state.time = time;
}
EXPORT OSErr __cdecl UpdateMovie(Movie) { Record("UpdateMovie"); return 0; }
EXPORT void __cdecl MoviesTask(Movie movie, int32_t ms) {
  Record("MoviesTask %d", ms);
  if (!g_bitmap) return;
  DIBSECTION dib = {};
  // bmBits is null for a bitmap that is not a DIB section, and there is then no memory to draw
  // into.
  if (!GetObjectW(g_bitmap, sizeof dib, &dib) || !dib.dsBm.bmBits) return;
  // The colour tells the movie time: at 600 the pixel is 0xFF000258. A time below 2^24 leaves the
  // top byte at FF.
  g_state.drawn = 0xFF000000u | uint32_t(g_state.time);
  auto* pixels = static_cast<uint32_t*>(dib.dsBm.bmBits);
  // Runs over the pixels as one array, which holds for 32 bits a pixel, where rows have no
  // padding.
  for (LONG i = 0; i < dib.dsBm.bmWidth * dib.dsBm.bmHeight; i++) pixels[i] = g_state.drawn;
  // Called after the fill, so the proc finds the finished frame in the bitmap.
  if (g_proc) g_proc(movie, g_refCon);
}
EXPORT void __cdecl SetMovieRate(Movie, Fixed rate) { Record("SetMovieRate %d", rate); g_state.rate = rate; }
EXPORT Fixed __cdecl GetMovieRate(Movie) { return g_state.rate; }
EXPORT ComponentResult __cdecl MCPositionController(MovieController, const Rect* movie, const Rect* bar, int32_t flags) {
  Record("MCPositionController %d %d %d %d %d %d", movie->top, movie->left, movie->bottom, movie->right, bar != nullptr,
         flags);
  return 0;
}
EXPORT void __cdecl SetMovieVolume(Movie, int16_t volume) { Record("SetMovieVolume %d", volume); g_state.volume = volume; }
EXPORT int16_t __cdecl GetMovieVolume(Movie) { return g_state.volume; }
EXPORT void __cdecl GetMovieNextInterestingTime(Movie, int16_t flags, int16_t count, const OSType* types, TimeValue time,
                                                Fixed rate, TimeValue* next, TimeValue*) {
  Record("GetMovieNextInterestingTime %d %d %s %d %d", flags, count, Code(types[0]).c_str(), time, rate);
  // Set on each call, also to 0, and next is still written when an error is asked for. From time
  // 100 with frames of 20, a positive rate gives 120 and any other rate 80; the result is not held
  // within the movie.
  g_error = g_state.nextTimeError;
  *next = time + (rate > 0 ? g_state.frameLength : -g_state.frameLength);
}
EXPORT void __cdecl StartMovie(Movie) { Record("StartMovie"); }
EXPORT void __cdecl StopMovie(Movie) { Record("StopMovie"); }
EXPORT void __cdecl GoToBeginningOfMovie(Movie) { Record("GoToBeginningOfMovie"); g_state.time = 0; }
// StartMovie does not make time pass here. A movie ends when a test or a seek puts the time at the
// duration.
EXPORT uint8_t __cdecl IsMovieDone(Movie) { return g_state.time >= g_state.duration; }
EXPORT int32_t __cdecl WinEventToMacEvent(const MSG* message, EventRecord* event) {
  event->message = message->message;
  return 0;
}
EXPORT ComponentResult __cdecl MCIsPlayerEvent(MovieController, const EventRecord* event) {
  // Timer messages come at moments no test controls, so they are kept out of the log that tests
  // compare word for word.
  if (event->message != WM_TIMER) Record("MCIsPlayerEvent %u", event->message);
  return 0;
}
