// Exif, IPTC and XMP metadata through the metadata library (exiv2), kept
// behind this one file pair: the rest of the program sees only the opaque
// image object that CImage's MetadataHolder owns.
//
// The library is given bytes in memory, never file names: it opens files by
// 8-bit path, which cannot name every file this program sees. Files are read
// here, a JPEG only as far as its metadata segments go.
// The library's exceptions never leave these functions; they become false.
#pragma once

#include <cstdint>
#include <vector>

class CImage;
class Filter;
struct MetadataHolder;

// Registers the metadata reader with the image library (once per process).
// CImage::LoadMetadata reads nothing until it has run.
void InstallMetadataReader();

// True when the holder's image has at least one Exif or IPTC datum or
// non-empty XMP data.
bool HasPictureMetadata(const MetadataHolder* holder);

// Writes the holder's Exif, IPTC and XMP data into the encoded file `bytes`
// (replacing its own metadata blocks) and makes the rewritten file's image
// the holder's image (the previous one is released). False leaves `bytes`
// and the holder unchanged.
bool CarryPictureMetadata(MetadataHolder* holder, std::vector<uint8_t>* bytes);

// Writes `target` (an existing file, truncated) as the JPEG file `encoded`
// with the holder's Exif, IPTC and XMP data, byte for byte what
// CarryPictureMetadata makes of the whole file: only the head up to the scan
// is handed to the library (it copies the scan unchanged), the compressed
// data is copied file to file. The holder then holds the rewritten head's
// image. False when the head cannot be read or the library refuses it.
bool WriteJpegWithMetadata(MetadataHolder* holder, const wchar_t* encoded, const wchar_t* target);

// Turned or mirrored pixels (FilterRotate, FilterFlip) make a picture's Exif
// wrong: its orientation tag still asks viewers to turn what is already
// turned, and its thumbnail shows the picture as it was. The metadata of
// such a picture says what the pixels now are: orientation 1 (Exif and XMP,
// where present), the Exif thumbnail turned by the same filter, and the
// pixel sizes exchanged when the sides are.

// A new empty picture for `path` that is to hold `source` after `edit`. It
// carries the source's metadata, read first from the source's own file (a
// copy written elsewhere must not read it from its new name): the source's
// holder itself, or for a turn or mirror of a source with Exif a holder of
// its own with the turned metadata.
CImage* NewEditedPicture(const wchar_t* path, CImage* source, Filter& edit);

// After the file's pixels were turned losslessly (FilterJpegTran's operation
// and angle): its metadata rewritten as above, through a sibling temporary
// file that replaces it. True when there was nothing to change, too; false
// when the file could not be read or rewritten (it is then left as it was).
bool TurnJpegFileMetadata(const wchar_t* path, int operation, int angle);
