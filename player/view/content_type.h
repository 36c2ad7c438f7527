// The content type of a media file, from the extensions of playlist and
// reference files and from the first bytes of RealAudio and uncompressed
// Flash files. The player view lets RealMedia and QuickTime types choose
// the engine. Nothing is kept between calls; any thread may ask.
#pragma once

#include <string>

// Empty when nothing is recognised. Never fails: a file that cannot be
// opened is judged by its extension alone.
std::wstring ContentTypeOfFile(std::wstring path);
