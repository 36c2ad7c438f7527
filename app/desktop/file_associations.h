// Making the program the opener of picture, video and audio file types, and
// undoing it. On Windows Vista and later the program only asks the system's
// default-programs service (its capabilities were registered by "/Install");
// on older systems it writes its own class "Quillmarten<ext>" under
// HKEY_CLASSES_ROOT and keeps the extension's previous class in the
// extension's "QuillmartenUndo" subkey for the undo. Unassociating goes
// through the registry steps on every system. Nothing here shows messages.
#pragma once

// Unassociates every file-type id from 10 to 86; always true.
bool UnassociateAllFileTypes();
// Associates or unassociates every extension of the id; the outcome of the
// last extension handled, false when the id is in no table.
bool AssociateFileType(int fileTypeId, bool associate);
// Ids 29 and 31 need every extension of their group, ids 69, 70 and 73 one;
// false for an id in no table.
bool IsFileTypeAssociated(int fileTypeId);
bool IsExtensionAssociated(const wchar_t* extension);
bool AssociateExtension(const wchar_t* extension, const wchar_t* description, int fileTypeId, bool associate);

// The default-programs service (Vista and later); false when it cannot be made.
bool SetAppAsDefaultForExtension(const wchar_t* extension, const wchar_t* application);
bool IsAppDefaultForExtension(const wchar_t* extension, const wchar_t* application);

// The name under which "/Install" registers the program's capabilities.
constexpr wchar_t kRegisteredAppName[] = L"Quillmarten";
