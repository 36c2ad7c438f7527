// The file types the program can open: three static tables (pictures,
// videos, audio) of {extension with its dot, description, file-type id}.
// File-type ids run from 10 to 86; ".flv" (id 25) stands in the picture and
// the video table, and lookups by id find the picture row first. Five
// picture ids stand for a group of extensions. The association code, the
// "/Install" switch and the options dialog's file-type pages read these.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FileTypeRow {
  const wchar_t* extension;
  const wchar_t* description;
  int id;
};

constexpr int kFirstAssociationId = 10;
constexpr int kLastAssociationId = 86;

enum FileTypeTableKind { kPictureTypes = 0, kVideoTypes = 1, kAudioTypes = 2 };
// One table's rows in order; `count` receives the number of rows.
const FileTypeRow* FileTypeTable(FileTypeTableKind kind, size_t* count);

// The row of an id (picture table first, then video, then audio); null when
// the id is in no table.
const FileTypeRow* FindFileTypeRow(int id);

// The extensions an id stands for, in the order they are handled: the group
// of a grouped picture id, else the row's own extension; empty when the id
// is in no table.
std::vector<const wchar_t*> FileTypeExtensions(int id);

// The registry's "DefaultIcon" value of a file type's class: the program file
// and the type's icon number in it ("%s,%d"). The program's icons count in
// resource order: its own icon (resource 9) is number 0, and the type of id N
// (resource N) is number N - 9.
std::wstring FileTypeDefaultIcon(const std::wstring& exe, int id);
