// What the image view's tests share: a visible host window with a view in
// it, timers the test drives, the notifications the view sent, screenshots
// of the view and the fixtures with ImageMagick's decodes.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/viewer/image_view.h"

class CImage;

namespace viewtest {

std::wstring Fixture(const char* name);

// The timers the views asked for (period 0: stopped), by id, and by window
// and id (the viewer window's ids are those of its image view's too).
struct TimerLog {
  std::map<UINT_PTR, UINT> running;
  std::map<std::pair<HWND, UINT_PTR>, UINT> byWindow;
  std::vector<std::pair<UINT_PTR, UINT>> calls;
  bool Running(UINT_PTR id) const { return running.count(id) != 0; }
  UINT Period(UINT_PTR id) const { return running.count(id) ? running.at(id) : 0; }
  UINT Period(HWND window, UINT_PTR id) const {
    auto it = byWindow.find({window, id});
    return it == byWindow.end() ? 0 : it->second;
  }
  int Starts(HWND window, UINT_PTR id) const { return starts.count({window, id}) ? starts.at({window, id}) : 0; }
  std::map<std::pair<HWND, UINT_PTR>, int> starts;
};
TimerLog& Timers();

// A top-level window at the screen's top-left holding one image view (id
// 126) over its whole client area; it records the view's notifications and
// the messages the view passes on.
class ViewHost {
 public:
  ViewHost(int width, int height);
  ~ViewHost();
  ViewHost(const ViewHost&) = delete;
  ViewHost& operator=(const ViewHost&) = delete;

  CImageView view;
  HWND window = nullptr;
  std::vector<int> notifications;      // WM_NOTIFY codes
  std::vector<UINT> passedOn;          // decode messages forwarded to the notify window
  std::vector<UINT> commands;          // WM_COMMAND ids
  std::vector<WPARAM> keys;            // WM_KEYDOWN passed to the parent

  int Count(int code) const;
  // Opens a fixture through the image cache and waits for its decoder.
  CImage* Open(const char* name);
  // Shows a fixture and lets the decode messages arrive.
  void Show(const char* name, int zoomMode);
  // Runs what is queued, and what that queues in turn; it waits for nothing.
  void Pump();
  // Pumps until done() holds; false after 60 s, a bound for a slow, busy
  // machine that the caller's assertion turns into a failure.
  bool PumpUntil(const std::function<bool()>& done);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// The view's client area as it is on screen: 32-bit BGRA rows, top first.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned char> bgra;
  COLORREF At(int x, int y) const {
    const unsigned char* p = &bgra[(size_t(y) * width + x) * 4];
    return RGB(p[2], p[1], p[0]);
  }
};
Shot Capture(HWND window);
// Keeps a screenshot for a person to look at (the test's artefacts folder).
void Keep(HWND window, const std::string& name);

// Raw 8-bit RGB as ImageMagick decoded a fixture.
std::vector<unsigned char> ReadRgb(const char* name);

// A picture made in memory, filled with a pattern that tells rows apart,
// as a decoder would leave it: `rows` decoded, still loading.
CImage* MakeLoadingImage(int width, int height, bool topDown, int rows, bool alpha);
COLORREF PatternAt(int x, int y);
// The same picture, completely decoded.
CImage* MakeCompleteImage(int width, int height);
// The colour of a picture's pixel (row 0 at the top), at any depth.
COLORREF ImagePixel(const CImage* image, int x, int y);

}  // namespace viewtest
