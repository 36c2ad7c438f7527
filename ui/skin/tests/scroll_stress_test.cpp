// The hooked functions called from worker threads (as the items view's
// smooth-scrolling worker does) while the window's thread paints and reads
// the same bar: no reader ever sees a bar half written, and destroying the
// window while a worker keeps calling frees nothing a worker still uses.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scroll_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"

namespace {

// Each write is one of these sets; a reader checks it got a whole one.
SCROLLINFO Set(int k) {
  int j = k % 500;
  SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 1000 + j, UINT(j + 1), j};
  return si;
}

bool Whole(const SCROLLINFO& si) {
  int j = si.nPos;
  return si.nMin == 0 && si.nMax == 1000 + j && si.nPage == UINT(j + 1);
}

TEST(ScrollStress, WorkersNeverSeeOrLeaveAHalfWrittenBar) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  HooksInstalled hooks;
  ASSERT_TRUE(hooks.ok);
  ScrollTestWindow window(100, 100, 200, 300);
  ASSERT_TRUE(window.AttachSkinned());
  SCROLLINFO first = Set(0);
  SetScrollInfo(window.hwnd, SB_VERT, &first, TRUE);
  HWND hwnd = window.hwnd;

  std::atomic<bool> stop{false}, destroying{false};
  std::atomic<int> torn{0}, writes{0}, reads{0};
  std::thread writer([&] {
    for (int k = 1; !stop.load(); k++) {
      SCROLLINFO si = Set(k);
      // Every 64th write asks for a repaint: sent to the window's thread.
      SetScrollInfo(hwnd, SB_VERT, &si, (k % 64) == 0);
      writes++;
    }
  });
  std::thread reader([&] {
    while (!stop.load()) {
      SCROLLINFO si = {sizeof(si), SIF_ALL};
      // Once the window is being destroyed the bar is detached and user32
      // answers with the values it kept from the window's creation.
      if (GetScrollInfo(hwnd, SB_VERT, &si) && !Whole(si) && !destroying.load()) torn++;
      reads++;
    }
  });

  // The window's thread paints, hit-tests and reads while they run.
  TestLoop loop;
  int checks = 0;
  bool enough = loop.PumpUntil(
      [&] {
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
        SkinScrollBarInfo bar;
        if (SnapshotSkinScrollBar(hwnd, SB_VERT, &bar) && !Whole(bar.values)) torn++;
        SCROLLINFO si = {sizeof(si), SIF_ALL};
        if (GetScrollInfo(hwnd, SB_VERT, &si) && !Whole(si)) torn++;
        checks++;
        return checks >= 300 && writes.load() >= 20000 && reads.load() >= 20000;
      },
      120000);
  EXPECT_TRUE(enough) << "writes " << writes.load() << " reads " << reads.load() << " checks " << checks;
  // Gone while the workers still call: their calls fall through to user32
  // on a dead window.
  destroying = true;
  DestroyWindow(hwnd);
  window.hwnd = nullptr;
  int after = writes.load();
  EXPECT_TRUE(loop.PumpUntil([&] { return writes.load() > after + 1000; }, 60000));
  stop = true;
  writer.join();
  reader.join();

  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
