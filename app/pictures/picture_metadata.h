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
