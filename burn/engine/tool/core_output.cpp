// The recorder tool's output as the progress window shows it. The tool
// rewrites its countdown and progress in place, so the parser moves the
// pipe's line delimiter: full stop during the countdown and after a new
// track is announced, "x" while track progress runs, line feed otherwise.
// The tool's text is data: it reaches the progress interface only as an
// argument, never as a format.
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/burn_settings.h"
#include "tool/core.h"

namespace {
// An announcement moves kNormal to kCountdown or kNewTrack; the next piece turns kNewTrack into
// kTrackProgress. The countdown's end and a track's last megabyte lead back to kNormal.
enum ParseState { kNormal = 0, kCountdown = 1, kNewTrack = 2, kTrackProgress = 3 };

bool Begins(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Skips blanks, then digits; never past the end.
const char* SkipNumber(const char* p) {
  while (*p == ' ') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  return p;
}
// Stops at the terminator, so the fixed widths in ParseTrackProgress stay inside a piece that was
// cut short.
const char* Skip(const char* p, size_t n) {
  while (n-- > 0 && *p) ++p;
  return p;
}
}  // namespace

// Takes one piece of output, cut at the delimiter now set, so not always a whole line. Recorder
// messages are picked out first, in any state, and leave state and delimiter alone; the rest goes
// to the current state.
void CCore::ProcessOutput(const char* line) {
  wlcore::Log* log = EngineLog();
  if (log && g_globalSettings.Log && parseState_ == kNormal) {
    log->Print(L"   > ");
    std::wstring text(line, line + strnlen(line, 1024));
    log->PrintLine(L"%s", text.c_str());
  }
  if (Begins(line, "Cdrecord-ProDVD-Clone")) return;
  const char* message = nullptr;
  if (pathPrefixedMessages_) {
    // The length test keeps line + prefixLength_ from pointing past the end.
    if (Begins(line, "/cygdrive/") && strlen(line) >= size_t(prefixLength_) && Begins(line + prefixLength_, "cdrecord: "))
      message = line + prefixLength_ + 10;
  } else if (Begins(line, "cdrecord: ")) {
    message = line + 10;
  }
  if (message) {
    ParseRecorderMessage(message);
    return;
  }
  switch (parseState_) {
    case kCountdown: {
      int seconds = 0;
      // Thirteen backspaces take back the previous count. With 8 after them the countdown goes on;
      // 0, or a piece of any other form, ends it.
      if (sscanf(line, "\b\b\b\b\b\b\b\b\b\b\b\b\b%4d seconds", &seconds) != 1) seconds = 0;
      if (progress_) progress_->SetStatus(L"Last chance to abort, operation will start in %d seconds.", seconds);
      if (seconds != 0) return;
      parseState_ = kNormal;
      writeStarted_ = true;
      SetLineDelimiter('\n');
      if (progress_) {
        if (operationMode_ == kBurnLast || operationMode_ == kBurnContinues) {
          progress_->Notify(0, L"Started to write disc in %s mode.", simulatedWrite_ ? L"simulation" : L"real write");
          progress_->SetStatus(L"Writing data.");
        }
        progress_->StartEffects();
        progress_->SetCancelWarning(true);
      }
      return;
    }
    // This piece only shows that progress has begun; its numbers are dropped. From here on pieces
    // end at the "x" of the speed, as in "4.0x".
    case kNewTrack:
      SetLineDelimiter('x');
      parseState_ = kTrackProgress;
      if (progress_) progress_->Notify(0, L"Started to write track %d.", currentTrack_ + 1);
      return;
    case kTrackProgress:
      ParseTrackProgress(line);
      return;
    default:
      if (operationMode_ == kBurnLast || operationMode_ == kBurnContinues) ParseBurnOutput(line);
  }
}

bool CCore::ParseStartWrite(const char* line) {
  if (Begins(line, "Starting to write CD/DVD")) {
    // The countdown is rewritten without line feeds, so the delimiter has to change before "Last
    // chance" arrives.
    if (!writeStarted_) SetLineDelimiter('.');
    return true;
  }
  if (!Begins(line, "Last chance")) return false;
  parseState_ = kCountdown;
  char kind[8] = {};
  int seconds = 0;
  // %7s leaves room for the terminator in kind. "dummy" gives a simulated write, "real" does not;
  // a count that cannot be read is shown as 0.
  if (sscanf(line, "Last chance to quit, starting %7s write in %d seconds.", kind, &seconds) < 2) seconds = 0;
  simulatedWrite_ = kind[0] == 'd';
  if (progress_) progress_->SetStatus(L"Last chance to abort, operation will start in %d seconds.", seconds);
  return true;
}

// ParseStartWrite comes before the null test because it moves the parser's state, which must
// happen without a progress interface too.
void CCore::ParseBurnOutput(const char* line) {
  if (ParseStartWrite(line)) return;
  if (!progress_) return;
  if (Begins(line, "Starting new track")) {
    SetLineDelimiter('.');
    parseState_ = kNewTrack;
  } else if (Begins(line, "Writing pregap")) {
    int track = 0;
    long sector = 0;
    sscanf(line, "Writing pregap for track %d at %ld", &track, &sector);
    progress_->SetStatus(L"Writing pregap for track %d at %ld.", track, sector);
  } else if (Begins(line, "Waiting for reader")) {
    progress_->SetStatus(L"Waiting for reader process to fill input buffer.");
  } else if (Begins(line, "Writing  time:")) {
    // A failed lead-in, for one, has cleared succeeded_ by now, and no success may be announced
    // after it.
    if (succeeded_) progress_->Notify(0, L"The data was successfully written to the disc.");
  } else if (Begins(line, "Fixating...")) {
    progress_->SetStatus(L"Fixating.");
  } else if (Begins(line, "Fixating time:")) {
    progress_->Notify(0, L"The disc was successfully fixated.");
  } else if (Begins(line, "WARNING:")) {
    progress_->Notify(1, L"Some drives don't like fixation in simulation mode.");
  } else if (Begins(line, "Re-load")) {
    progress_->Notify(1, L"The drive could not automatically be reloaded.");
    progress_->SetStatus(L"Please reload the drive and press the 'Reload' button.");
    progress_->AllowReload();
  }
}

// Walks the fields by their widths. In "Track 01:   25 of  100 MB written (fifo 100%) [buf  99%]
// 4.0" it skips "Track ", the number and the colon, reads 25, passes "of", 100 and the 11
// characters of "MB written ", then the fifo field, and reads buffer 99 and speed 4.0. The fields
// tested by their first characters may be absent.
void CCore::ParseTrackProgress(const char* line) {
  const char* p = line;
  if (*p == '.') ++p;  // the rest of the previous speed
  p = Skip(SkipNumber(Skip(p, 6)), 1);
  long long written = 0;
  sscanf(p, "%lld", &written);
  p = Skip(SkipNumber(p), 1);
  if (Begins(p, "of ")) p = Skip(SkipNumber(Skip(p, 3)), 1);
  p = Skip(p, 11);
  if (*p == '(') p = Skip(SkipNumber(Skip(p, 6)), 3);
  int buffer = 0;
  if (*p == '[') {
    p = Skip(p, 5);
    sscanf(p, "%d", &buffer);
    p = Skip(SkipNumber(p), 3);
  }
  if (*p == '|') p = Skip(p, 12);
  float speed = 0;
  sscanf(p, "%f", &speed);
  if (!progress_) return;
  progress_->SetStatus(L"Writing track %d of %d at %.1fx speed.", currentTrack_ + 1, int(trackMegabytes_.size()),
                       double(speed));
  // With every track under a megabyte there is nothing to measure against.
  int percent = totalMegabytes_ > 0 ? int(double(written + completedMegabytes_) / double(totalMegabytes_) * 100) : 0;
  // With 100 megabytes completed, 25 written and 200 in all, percent is 62. Without the clamp the
  // cast would wrap: 300 would show as 44.
  progress_->SetProgress(uint8_t(percent < 0 ? 0 : percent > 100 ? 100 : percent));
  progress_->SetBuffer(buffer);
  // A track ends when the written count equals its size. That size joins completedMegabytes_, so
  // that the next track's count adds to the total instead of starting it afresh.
  if (written != 0 && size_t(currentTrack_) < trackMegabytes_.size() && written == trackMegabytes_[currentTrack_]) {
    ++currentTrack_;
    SetLineDelimiter('\n');
    parseState_ = kNormal;
    completedMegabytes_ += written;
  }
}

// Three of these messages clear succeeded_; the others only notify and leave the run's result to
// the exit code tested in ProcessEnded.
void CCore::ParseRecorderMessage(const char* m) {
  if (!progress_) return;
  if (Begins(m, "Cannot load media.") || Begins(m, "No disk ")) {
    progress_->Notify(2, L"Unable to load drive media. Please insert a valid disc into the drive.");
  } else if (Begins(m, "Cannot blank")) {
    progress_->Notify(2, L"Couldn't erase disc using the selected method.");
  } else if (Begins(m, "Some drives do not")) {
    progress_->Notify(0, L"Some recorders does not support all erase modes.");
  } else if (Begins(m, "Try again")) {
    progress_->Notify(0, L"You can try the erase entire disc method.");
  } else if (Begins(m, "Inappropriate audio")) {
    // Drops the 29 characters "Inappropriate audio coding in" and keeps up to 263 of what follows,
    // its leading blank included. The prefix matched above is shorter than 29, hence the length
    // test.
    std::string rest = strlen(m) > 29 ? std::string(m + 29).substr(0, 263) : std::string();
    std::wstring text = L"Inappropriate audio coding in file:" + std::wstring(rest.begin(), rest.end());
    progress_->Notify(2, L"%s", text.c_str());
  } else if (Begins(m, "Unsupported ")) {
    long size = 0;
    if (Begins(m + 12, "sector") && sscanf(m + 12, "sector size %ld", &size) >= 0)
      progress_->Notify(2, L"Unsupported sector size of %d bytes.", int(size));
  } else if (Begins(m, "A write error")) {
    progress_->Notify(2, L"A write error occurred. Please see program log for more details.");
  } else if (Begins(m, "Cannot open new sess")) {
    progress_->Notify(2, L"Could not open a new session.");
  } else if (Begins(m, "WARNING:")) {
    // Nine characters are "WARNING:" and a blank; a message that stops at the colon has only
    // eight, and m + 9 would lie past its end.
    if (strlen(m) >= 9 && Begins(m + 9, "Data may not fit on cur"))
      progress_->Notify(1, L"The data may not fit on the current disc.");
  } else if (Begins(m, "Could not write Lead-in.")) {
    progress_->Notify(2, L"A write error occurred. Failed to write lead-in.");
    succeeded_ = false;
  } else if (Begins(m, "Cannot init drive")) {
    progress_->Notify(2, L"Failed to initialize the recorder.");
    succeeded_ = false;
  } else if (Begins(m, "DVD+RW has no -du")) {
    progress_->Notify(2, L"DVD+RW discs can not be written in simulation mode.");
    succeeded_ = false;
  }
}

void CCore::CompleteOperation() {
  progress_->SetProgress(100);
  progress_->SetStatus(L"Operation completed.");
  progress_->NotifyCompleted();
}

// Settles the result in order: a failed image writer, a cancel, then the exit code, on top of what
// the messages have already decided.
void CCore::ProcessEnded() {
  wlcore::Log* log = EngineLog();
  if (log && g_globalSettings.Log) log->PrintLine(L"CCore::ProcessEnded");
  if (!progress_) return;
  if (operationMode_ != kBurnLast && operationMode_ != kBurnContinues) return;
  // A run the user canceled (the tool was killed) or that the tool reported
  // as failed is not completed: the total stays where it stopped, and a
  // failure says so. The dialog itself tells of a cancel.
  if (writerFailed_) succeeded_ = false;
  // Tested before the exit code, since a killed tool's code would otherwise be notified as an
  // error.
  if (progress_->IsCanceled()) {
    succeeded_ = false;
    progress_->NotifyCompleted();
    return;
  }
  // A tool that ends with an error code failed, whether or not one of its
  // messages was recognised.
  const DWORD code = ToolExitCode();
  // STILL_ACTIVE is what Windows gives for a process that has not ended, so it does not count as
  // an error code. A run already marked as failed gets no second error here.
  if (succeeded_ && code != 0 && code != STILL_ACTIVE) {
    if (log && g_globalSettings.Log) log->PrintLine(L"  Error: The recorder tool ended with code %lu.", code);
    progress_->Notify(2, L"The recorder tool ended with error code %d.", int(code));
    succeeded_ = false;
  }
  if (!succeeded_) {
    progress_->SetStatus(L"Operation failed.");
    progress_->NotifyCompleted();
    return;
  }
  // After a successful kBurnContinues run the bar returns to 0 and NotifyCompleted is not called.
  if (operationMode_ == kBurnLast) CompleteOperation();
  else progress_->SetProgress(0);
}
