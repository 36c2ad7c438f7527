// Packets made on a thread of their own and handed over through a splitter
// packet queue, as a demultiplexer hands them to a delivery thread, so that
// packet memory is allocated on one thread and freed on the other while
// more is being made. Each arriving packet is checked against its number in
// the sequence, then kept alive with the next ones for a while and checked
// again before all of them are freed: memory shared by two live packets
// shows as a wrong mark on one of them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "packet.h"

namespace playertest {

struct HandoverResult {
  int arrived = 0;
  int wrong = 0;
};

// make(n) builds packet n; checkArrived(n, packet) and checkHeld(packet)
// return how many marks were wrong.
inline HandoverResult PassPacketsAcrossThreads(int count, const std::function<std::unique_ptr<Packet>(int)>& make,
                                               const std::function<int(int, Packet&)>& checkArrived,
                                               const std::function<int(Packet&)>& checkHeld) {
  constexpr size_t kQueueBound = 256, kHeld = 64;
  CSplitterPacketQueue queue;
  std::thread producer([&] {
    for (int n = 0; n < count; ++n) {
      while (queue.GetCount() > kQueueBound) SwitchToThread();
      queue.Add(make(n));
    }
    queue.Add(nullptr);
  });
  HandoverResult result;
  std::vector<std::unique_ptr<Packet>> held;
  for (;;) {
    if (queue.GetCount() == 0) {
      SwitchToThread();
      continue;
    }
    std::unique_ptr<Packet> p = queue.Remove();
    if (!p) break;
    result.wrong += checkArrived(result.arrived++, *p);
    held.push_back(std::move(p));
    if (held.size() == kHeld) {
      for (auto& h : held) result.wrong += checkHeld(*h);
      held.clear();
    }
  }
  producer.join();
  return result;
}

}  // namespace playertest
