/*
 * Ties file extensions to display names and numeric ids in constant tables and answers lookups
 * over them. Callers either walk a whole table through a pointer and a count, or start from an id
 * and get its row or its extensions. A second, smaller table widens some picture ids to several
 * extensions and is consulted before the rows. Row and extension pointers refer to data with
 * static storage, so callers neither free them nor see them expire.
 */
#include "app/desktop/file_type_table.h"

#include <iterator>

namespace {

// Descriptions are the class display names written to the registry exactly
// as they stand, trailing blanks included.
constexpr FileTypeRow kPictures[] = {
    {L".3fr", L"Hasselblad Raw", 85},
    {L".arw", L"Sony Raw", 14},
    {L".bmp", L"Windows Bitmap", 18},
    {L".cr2", L"Canon Raw", 19},
    {L".crw", L"Canon Raw", 20},
    {L".dcr", L"Kodak Raw", 21},
    {L".dng", L"Digital Negative", 22},
    {L".emf", L"Enhanced Metafile", 23},
    {L".erf", L"Epson Raw", 24},
    {L".flv", L"Flash Video", 25},
    {L".gif", L"CompuServe GIF", 26},
    {L".ico", L"ICON", 27},
    {L".jbig", L"JBIG", 29},
    {L".jp2", L"JPEG-2000", 30},
    {L".jpg", L"Joint Photographic Experts Group", 31},
    {L".kdc", L"Kodak Raw", 32},
    {L".mef", L"Mamiya Raw", 34},
    {L".mng", L"Multiple-image Network Graphics", 37},
    {L".mos", L"Leaf Raw", 38},
    {L".mrw", L"Konica Minolta Raw", 47},
    {L".nef", L"Nikon Raw", 48},
    {L".orf", L"Olympus Raw", 49},
    {L".pcd", L"Photo CD", 50},
    {L".pcx", L"PC Paintbrush Format", 51},
    {L".pef", L"Pentax Raw", 52},
    {L".png", L"Portable Network Graphics", 53},
    {L".psd", L"Photoshop", 54},
    {L".psp", L"Paint Shop Pro", 55},
    {L".pbm", L"Portable Graymap/Pixmap", 79},
    {L".pgm", L"Portable Graymap/Pixmap", 80},
    {L".ppm", L"Portable Graymap/Pixmap", 81},
    {L".pnm", L"Portable Graymap/Pixmap", 82},
    {L".pam", L"Portable Graymap/Pixmap", 83},
    {L".pm", L"Portable Graymap/Pixmap", 84},
    {L".raf", L"Fujifilm Raw", 58},
    {L".ras", L"Sun Rasterfile", 60},
    {L".raw", L"Camera Raw", 61},
    {L".rw2", L"Panasonic Raw", 62},
    {L".sr2", L"Sony Raw", 67},
    {L".srf", L"Sony Raw", 68},
    {L".tga", L"Targa", 69},
    {L".tif", L"Tagged Image File Format", 70},
    {L".wbmp", L"Wireless Bitmap", 73},
    {L".wmf", L"Windows Metafile", 77},
    {L".x3f", L"Sigma Raw", 86},
};

// The ".flv" row repeats the picture table's id and text. An id lookup returns the picture row, so
// an edit to only one of them would make lookups and table walks disagree.
constexpr FileTypeRow kVideos[] = {
    {L".3pg", L"3pg", 10},
    {L".asf", L"Advanced Systems Format ", 15},
    {L".avi", L"Audio Video Interleave", 17},
    {L".flv", L"Flash Video", 25},
    {L".m1v", L"MPEG-1 Video File", 33},
    {L".mov", L"QuickTime ", 39},
    {L".mp4", L"MPEG-4 Part 14", 42},
    {L".mpe", L"MPEG", 44},
    {L".mpeg", L"Moving Picture Experts Group", 45},
    {L".mpg", L"Moving Picture Experts Group", 46},
    {L".qt", L"QuickTime", 56},
    {L".vob", L"Video Object", 71},
    {L".wm", L"Windows Media Video", 74},
    {L".wmd", L"Windows Media Download File", 76},
    {L".wmv", L"Windows Media Video", 78},
};

constexpr FileTypeRow kAudio[] = {
    {L".aif", L"Audio Interchange File Format", 11},
    {L".aifc", L"AIFF-Compressed", 12},
    {L".aiff", L"Audio Interchange File Format", 13},
    {L".au", L"AU", 16},
    {L".mid", L"Musical Instrument Digital Interface", 35},
    {L".midi", L"Musical Instrument Digital Interface", 36},
    {L".mp2", L"MPEG-1 Audio Layer II", 40},
    {L".mp3", L"MPEG Audio Layer 3 (AC3)", 41},
    {L".mpa", L"MPEG Audio", 43},
    {L".snd", L"Sound", 66},
    {L".wav", L"Wave", 72},
    {L".wma", L"Windows Media Audio", 75},
};

// Picture ids that stand for several extensions, in the order they are handled.
struct ExtensionGroup {
  // At most four extensions fit, because FileTypeExtensions stops at the null entry; id 69 already
  // fills all five slots.
  int id;
  const wchar_t* const extensions[5];
};
// Each group starts with the extension of its own row in kPictures, so a group adds to that row's
// extension and does not replace it.
constexpr ExtensionGroup kGroups[] = {
    {29, {L".jbig", L".jbg", nullptr}},
    {31, {L".jpg", L".jpeg", L".jpe", nullptr}},
    {69, {L".tga", L".vda", L".icb", L".vst", nullptr}},
    {70, {L".tif", L".tiff", L".fax", nullptr}},
    {73, {L".wbmp", L".wbm", nullptr}},
};

// A plain scan, so rows need not be in id order: in kPictures, ids 79 to 84 stand between 55 and
// 58.
template <size_t N>
const FileTypeRow* FindIn(const FileTypeRow (&table)[N], int id) {
  for (const FileTypeRow& row : table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

// `count` must not be null, since every path writes it; a kind outside the enum gives 0 and a null
// table.
const FileTypeRow* FileTypeTable(FileTypeTableKind kind, size_t* count) {
  switch (kind) {
    case kPictureTypes: *count = std::size(kPictures); return kPictures;
    case kVideoTypes: *count = std::size(kVideos); return kVideos;
    case kAudioTypes: *count = std::size(kAudio); return kAudio;
  }
  *count = 0;
  return nullptr;
}

const FileTypeRow* FindFileTypeRow(int id) {
  if (const FileTypeRow* row = FindIn(kPictures, id)) return row;
  if (const FileTypeRow* row = FindIn(kVideos, id)) return row;
  return FindIn(kAudio, id);
}

// A grouped id returns from inside the loop, so its row's extension is not added a second time: 31
// gives .jpg, .jpeg and .jpe. Id 53 matches no group and gives .png from its row, and 28, which
// has no row, gives an empty vector.
std::vector<const wchar_t*> FileTypeExtensions(int id) {
  std::vector<const wchar_t*> extensions;
  for (const ExtensionGroup& group : kGroups) {
    if (group.id != id) continue;
    for (const wchar_t* const* e = group.extensions; *e; e++) extensions.push_back(*e);
    return extensions;
  }
  if (const FileTypeRow* row = FindFileTypeRow(id)) extensions.push_back(row->extension);
  return extensions;
}

// The path is not quoted here: C:\Q\q.exe with id 31 gives "C:\Q\q.exe,22".
std::wstring FileTypeDefaultIcon(const std::wstring& exe, int id) {
  return exe + L"," + std::to_wstring(id - 9);
}
