// One thread at a time builds or ends a graph. Wine's DirectSound faults
// when its sound renderer is made on one thread while another thread ends
// one (four threads making and releasing the machine's sound renderer: a
// write through a null pointer within a few hundred, every run; taking
// turns, none). The browser's preview and the thumbnailer's hidden view
// build and end graphs on two threads, and a graph is let go on a thread of
// its own (bounded_call.h): each takes its turn here.
//
// The turn is waited for while the thread's sent messages are served (the
// renderers' windows are destroyed through the thread that made them), and
// only up to a bound: a graph whose last release never returns must not
// hold every later one, which then goes without its turn.
#pragma once

#include <windows.h>

class GraphBuildTurn {
 public:
  GraphBuildTurn();
  ~GraphBuildTurn();
  GraphBuildTurn(const GraphBuildTurn&) = delete;
  GraphBuildTurn& operator=(const GraphBuildTurn&) = delete;

  bool Held() const { return held_; }

 private:
  bool held_ = false;
};
