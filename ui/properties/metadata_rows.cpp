// The Exif, IPTC and XMP loops. Each datum's key is looked up in its group's
// key table; a key without an entry gives no row. Rows follow the order of
// the picture's data, not that of the tables.
//
// The metadata library reports bad data by exceptions (its own, and the
// standard library's from a damaged block) and may fault on data it failed to
// check: the whole filling runs under the fault guard, and anything that
// escapes a datum ends it there, leaving the groups made so far.
#include "ui/properties/metadata_rows.h"

#include <windows.h>

#include <climits>

#include <exiv2/exiv2.hpp>

#include "seh/seh_guard.h"
#include "ui/items/items.h"
#include "ui/properties/property_keys.h"

namespace {

CListItems* AppendGroup(CSimpleArray<CListItems*>& groups, std::wstring caption) {
  auto* group = new CListItems();
  group->caption = std::move(caption);
  if (!groups.Add(group)) {
    group->Release();
    throw std::bad_alloc();
  }
  return group;
}

void AddRow(CListItems* group, std::wstring row) {
  if (!row.empty()) group->texts.push_back(std::move(row));
}

// The first component of the value as the format reads it; the library may
// throw here (an empty value, a component that is no number).
DatumReading ReadDatum(ValueFormat format, const Exiv2::Value& value, std::wstring text) {
  DatumReading reading;
  reading.text = std::move(text);
  switch (ReadingOf(format)) {
    case ValueReading::kInteger:
      reading.integer = int32_t(value.toLong(0));
      break;
    case ValueReading::kRational: {
      Exiv2::Rational r = value.toRational(0);
      reading.numerator = r.first;
      reading.denominator = r.second;
      break;
    }
    case ValueReading::kText:
      break;
  }
  return reading;
}

void FillExif(const Exiv2::ExifData& data, const LabelText& labelText, CSimpleArray<CListItems*>& groups) {
  CListItems* group = AppendGroup(groups, labelText(L"ID_EXIF"));
  for (const Exiv2::Exifdatum& datum : data) {
    std::string key = datum.key();
    const Exiv2::Value& value = datum.value();
    std::wstring text = WidenMetadataText(value.toString());
    if (key.empty() || text.empty()) continue;
    const PropertyKey* entry = FindExifKey(key.c_str());
    if (!entry) continue;
    if (entry->format == ValueFormat::kPlain) {
      AddRow(group, PlainRow(entry->label, text, labelText));
    } else {
      AddRow(group, FormatValueRow(entry->format, entry->label, ReadDatum(entry->format, value, std::move(text)),
                                   labelText));
    }
  }
}

// IPTC and XMP: plain rows only, and a listed datum with an empty value
// still gives its row (ending with the TAB).
template <class Data>
void FillPlain(const Data& data, const wchar_t* caption, const PropertyKey* (*find)(const char*),
               const LabelText& labelText, CSimpleArray<CListItems*>& groups) {
  CListItems* group = AppendGroup(groups, caption);
  for (const auto& datum : data) {
    std::string key = datum.key();
    std::wstring text = WidenMetadataText(datum.value().toString());
    if (const PropertyKey* entry = find(key.c_str())) AddRow(group, PlainRow(entry->label, text, labelText));
  }
}

struct Filling {
  Exiv2::Image* image;
  const LabelText* labelText;
  CSimpleArray<CListItems*>* groups;
  bool completed = false;
};

void Fill(void* context) {
  auto* f = static_cast<Filling*>(context);
  try {
    if (!f->image->exifData().empty()) FillExif(f->image->exifData(), *f->labelText, *f->groups);
    if (!f->image->iptcData().empty()) FillPlain(f->image->iptcData(), L"IPTC", FindIptcKey, *f->labelText, *f->groups);
    if (!f->image->xmpData().empty()) FillPlain(f->image->xmpData(), L"XMP", FindXmpKey, *f->labelText, *f->groups);
    f->completed = true;
  } catch (...) {
    // Ends the filling; what was appended stays.
  }
}

}  // namespace

std::wstring WidenMetadataText(const std::string& text) {
  if (text.empty() || text.size() > size_t(INT_MAX)) return {};
  // No code page makes more UTF-16 units than bytes: one call, into room
  // for as many as there are bytes.
  std::wstring wide(text.size(), L'\0');
  int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), int(text.size()), wide.data(), int(wide.size()));
  wide.resize(chars > 0 ? size_t(chars) : 0);
  return wide;
}

bool AppendMetadataGroups(Exiv2::Image& image, const LabelText& labelText, CSimpleArray<CListItems*>& groups) {
  Filling filling{&image, &labelText, &groups};
  return qm::seh::Call(Fill, &filling) && filling.completed;
}
