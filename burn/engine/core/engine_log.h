// The engine log that drive commands and operations write to: the log
// window's, set once by the user interface (tests set their own). With none
// set, or with the "Log" setting off, nothing is written.
#pragma once

#include "core/progress.h"

namespace wlcore {

Log* EngineLog();
void SetEngineLog(Log* log);
// The "Log" setting as the engine log honours it.
void SetEngineLogEnabled(bool on);

// Writes through the engine log when there is one and logging is on.
void LogPrint(const wchar_t* format, ...);
void LogLine(const wchar_t* format, ...);

}  // namespace wlcore
