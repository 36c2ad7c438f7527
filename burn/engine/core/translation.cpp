/*
 * Holds the user-visible texts in one constant table and finds them by number. GetTranslation
 * walks the table from the top and hands out a pointer to the literal itself, so nothing is
 * allocated and the caller frees nothing. Entries 142, 267 and 316 contain printf placeholders, so
 * changing those placeholders also changes the arguments their callers must pass.
 */
#include "core/translation.h"

namespace {
struct Text {
  int number;
  const wchar_t* text;
};
// Sorted by number.
constexpr Text kTexts[] = {
    {0, L"Error"},
    {2, L"Information"},
    {3, L"Question"},
    {32, L"Unable to load drive media. Please insert a valid disc into the drive."},
    {34, L"Couldn't erase disc using the selected method."},
    {39, L"An error occured while trying to save the CD-Text binary data. The CD-Text information will not be "
         L"recorded."},
    {114, L"real write"},
    {115, L"simulation"},
    {138, L"Preparing to perform the selected operation."},
    {139, L"Operation completed."},
    {140, L"Operation canceled."},
    {142, L"Started to erase disc in %s mode."},
    {146, L"Started to write disc image."},
    {147, L"Virtual Disc Image Recorder"},
    {151, L"Erasing disc."},
    {157, L"Writing disc image."},
    {163, L"Erasing Disc"},
    {165, L"Creating Image"},
    {166, L"Burning Compilation"},
    {171, L"The disc was successfully erased."},
    {174, L"The disc image was successfully created."},
    {206, L"Decoding audio tracks."},
    {225, L"An error occured while estimating the file system size. Can not continue."},
    {226, L"Estimating file system size."},
    {249, L"Reloading media."},
    {264, L"Formatting disc."},
    {265, L"Formatting disc in background."},
    {266, L"Closing track."},
    {267, L"Started to format disc in %s mode."},
    {268, L"Could not format the disc."},
    {269, L"Could not stop the background format process."},
    {270, L"The disc was successfully formatted."},
    {298, L"Unable to open device, can not continue."},
    {303, L"Unable to automatically reload the media. Please try to reload it manually, and then press OK."},
    {304, L"Operation failed."},
    {305, L"Failed to create disc image."},
    {311, L"The inserted disc does not appear to be empty, do you want to erase it first?"},
    {313, L"Verifying Disc"},
    {316, L"Creating copy %d of %d."},
};
}  // namespace

const wchar_t* GetTranslation(int number) {
  // Each entry is compared for equality, so gaps in the numbering do no harm and the lookup does
  // not depend on the sort order; of two entries with one number, the first would win. Number 1,
  // for example, has no entry and gives the empty string.
  for (const Text& t : kTexts)
    if (t.number == number) return t.text;
  return L"";
}
