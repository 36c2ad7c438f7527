// Diagnostic lines that say what the program chose (which filters play a
// file and why, a hook that could not be placed). They go to the debugger's
// output, and when the environment variable QM_DEBUG_TRACE names a file,
// each line is also appended to it whole: Wine's debug channel cuts long
// strings, so a reader that must see a whole line (the end-to-end tests)
// reads the file. Setting the variable changes nothing else the program does.
#pragma once

#include <string>

namespace qm::trace {

// One line, without its line end.
void DebugLine(const std::wstring& line);

// Appends `text` to the file in UTF-8, in one write under a lock of the
// file: texts written by several threads or processes at once are neither
// lost nor mixed. The file is made when missing; nothing happens when it
// cannot be opened.
void AppendToFile(const std::wstring& file, const std::wstring& text);

}  // namespace qm::trace
