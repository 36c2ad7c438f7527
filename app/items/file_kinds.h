// File kinds besides pictures: the extension tests for videos, audio files
// and documents, the icon index of a file type, and the frame grab that gives
// a video its thumbnail.
#pragma once

#include <windows.h>

// ".mpg" ... ".mkv", taken from the last "." of the whole path.
bool IsVideoFile(const wchar_t* path);
// ".mid" ... ".mpa", taken from the extension of the last path component.
bool IsAudioFile(const wchar_t* path);
// ".doc", ".txt", ".pdf", taken from the last "." of the whole path.
bool IsDocumentFile(const wchar_t* path);

// File-type ids 10..86 have one icon each in the file-type image list.
constexpr int kFirstFileTypeId = 10;
constexpr int kFileTypeIconCount = 77;
// The image-list index of a file type's icon; -1 for ids of 87 and more.
// Ids below 10 are outside the table and must not be passed.
int GetFileTypeIconIndex(int fileTypeId);
// The explorer tree's tag and search icons in the same list, after the types'.
constexpr int kTagIconIndex = kFileTypeIconCount;
constexpr int kSearchIconIndex = kFileTypeIconCount + 1;

class CImage;
// The player views' saver of a grabbed frame (command 522): asks for a path
// and saves the frame through CApplication::SaveImage.
void SaveGrabbedFrame(CImage* frame);
