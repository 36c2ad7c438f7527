// The skin compiler: turns a skin source folder ("skin.xml" and the bitmap
// files it names) into a skin file. Readable attribute names become the keys
// the loader reads, alignment words become numeric codes and the listed
// files are embedded whole. The "/skin.dat" switch and the build call it.
#pragma once

#include <string>

#include "app/skin/skin_values.h"

class TiXmlDocument;

// Compiles folder\skin.xml into the skin file at `outputPath`, or into
// folder\skin.dat when it is null or empty. False when the source cannot be
// loaded or is not well-formed (nothing is written) or when the output
// cannot be created.
bool BuildSkinDatabase(const wchar_t* folder, const wchar_t* outputPath);

// Parses folder\skin.xml (the path in the thread's ANSI code page).
bool LoadSkinSource(const std::wstring& folder, TiXmlDocument* source);

// Writes the entries of a parsed source. Files named under "FILE" are read
// from `folder`; those that cannot be opened are skipped.
void CompileSkinSource(const TiXmlDocument& source, const std::wstring& folder, SkinTableWriter& out);
