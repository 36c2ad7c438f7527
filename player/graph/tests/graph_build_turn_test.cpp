// Graphs built and ended on several threads at once, as the browser's
// preview and the thumbnailer do: each graph of a sound file holds the
// machine's sound renderer, which Wine cannot make on one thread while
// another ends one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fg_manager_player.h"
#include "graph_helpers.h"
#include "support/qmtest.h"
#include "support/tone_wav.h"
#include "test_filters.h"

namespace {

TEST(GraphBuildTurnTest, GraphsOfASoundFileBuiltAndEndedOnFourThreadsAtOnce) {
  qmtest::TempDir dir;
  const std::wstring wav = dir.File(L"tone.wav");
  ASSERT_TRUE(qmtest::WriteFileBytes(wav, qmtest::ToneWav()));
  constexpr int kThreads = 4, kGraphs = 40;
  std::atomic<int> rendered{0}, withSound{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      for (int i = 0; i < kGraphs; i++) {
        graphtest::Held<CFGManagerPlayer> player(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr);
        if (player.graph()->RenderFile(wav.c_str(), nullptr) != S_OK) continue;
        rendered++;
        for (const std::wstring& name : graphtest::FilterNames(player.graph()))
          if (name.find(L"DirectSound") != std::wstring::npos) withSound++;
      }
      CoUninitialize();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(rendered.load(), kThreads * kGraphs);
  EXPECT_EQ(withSound.load(), kThreads * kGraphs);
}

}  // namespace
