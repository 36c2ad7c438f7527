// What the file dialogs' tests share: the shipped language file loaded, a
// clean settings key, scripted steps run from a thread timer inside the real
// modal loop of the dialog under test, and the host's file checkers.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "seams/seams.h"

// Loads app/data/language.xml (English) and empties the settings key and its
// "BrowseForFolder" subkey; real modal loops run while the fixture lives.
class DialogTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  qm::seams::ModalHook previousModal_ = nullptr;
};

// Steps run one after another from a 20 ms thread timer, each until it
// returns true. A step that has not finished 60 s after it was first tried
// (a bound for a slow, busy machine, never a pass) makes the script give up:
// it records a failure naming what the step awaited and cancels every
// dialog of the process.
class Script {
 public:
  using Step = std::function<bool()>;
  explicit Script(std::vector<Step> steps);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  bool Done() const { return next_ >= steps_.size(); }
  // Called by a step that is still waiting: what it waits for, for the
  // failure message.
  static void Awaiting(const std::wstring& what);

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  std::vector<Step> steps_;
  size_t next_ = 0;
  ULONGLONG stepStart_ = 0;  // when the current step was first tried; 0 before
  std::wstring awaited_;
  bool busy_ = false;
  UINT_PTR timer_ = 0;
};

// The window a WhenDialog step acted on, for a later step to wait on.
using Answered = std::shared_ptr<HWND>;
inline Answered NewAnswered() { return std::make_shared<HWND>(nullptr); }

// The visible dialog window of this process with the caption, or null.
HWND FindDialog(const std::wstring& caption);
// The English text of a language key.
std::wstring Text(const wchar_t* key);
// A step that waits for the dialog with the caption of `key` and hands it on;
// `answered`, when given, keeps the dialog's handle.
Script::Step WhenDialog(const wchar_t* key, std::function<void(HWND)> act, Answered answered = nullptr);
// A step that waits until the dialog an earlier step answered is destroyed.
// Bound to its handle, not to its caption: the next dialog of the same
// caption may already stand when a tick first sees the answered one gone.
Script::Step WhenGone(Answered dialog);

// Posted input: a button clicked, a key pressed in the focused control.
void Click(HWND dialog, int id);
void PressKey(HWND dialog, UINT key);
// Types the text into the control (its change notice follows).
void Type(HWND dialog, int id, const std::wstring& text);
std::wstring ControlText(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);
// The caption and control texts still showing a text key ("ID_...").
std::vector<std::wstring> UntranslatedTexts(HWND dialog);

// Runs a host (Linux) program through the shell; its output and status.
struct HostRun {
  int status = -1;
  std::string output;
};
HostRun RunHost(const std::string& shellCommand);
// The host path of a Windows path, quoted for the shell.
std::string HostQuoted(const std::wstring& path);
// A picture's pixels as ImageMagick decodes them: 8-bit RGB, row after row.
std::vector<unsigned char> RgbOf(const std::wstring& path);
