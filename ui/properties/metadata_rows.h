// The metadata groups of the properties pane: one group each for the Exif
// (with maker notes), IPTC and XMP data of a picture, rows in the order of the
// picture's data, only for keys that stand in the key tables.
#pragma once

#include "atl/atl_coll.h"
#include "ui/properties/value_format.h"

class CListItems;
namespace Exiv2 {
class Image;
}

// Appends a group for each kind of metadata the image holds (Exif, then
// IPTC, then XMP), each group as soon as it is made and before its rows. An
// error of the metadata library, or a fault inside it, ends the filling: the
// groups appended so far stay with the rows they have. False when the filling
// ended that way.
bool AppendMetadataGroups(Exiv2::Image& image, const LabelText& labelText, CSimpleArray<CListItems*>& groups);

// The 8-bit text of the metadata library widened with the thread's ANSI code page.
std::wstring WidenMetadataText(const std::string& text);
