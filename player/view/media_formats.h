// The player's table of media kinds: each category names a kind of file,
// its extensions (without dots, in the order given) and the engine that
// plays it. The application object owns the one table, fills it with the
// default categories at start-up and never changes it afterwards, so
// lookups take no lock. The table is never stored.
#pragma once

#include <string>
#include <vector>

#include "player/graph/graph_engine.h"

class CMediaFormatCategory {
 public:
  CMediaFormatCategory() = default;
  // The extensions text is split at spaces; pieces are trimmed, empty ones
  // dropped and leading dots removed. With no piece left the list holds one
  // empty string.
  CMediaFormatCategory(const std::wstring& name, const std::wstring& extensions, bool audioOnly,
                       const std::wstring& requirement, GraphEngine engine);
  virtual ~CMediaFormatCategory() = default;
  CMediaFormatCategory(const CMediaFormatCategory&) = default;
  CMediaFormatCategory& operator=(const CMediaFormatCategory&) = default;

  // The extension with any leading dots removed and lower-cased, compared
  // exactly with each listed one.
  bool HasExtension(std::wstring extension) const;

  std::wstring name;
  std::wstring requirement;
  std::vector<std::wstring> extensions;
  bool audioOnly = false;
  GraphEngine engine = EngineDirectShow;
};

class CMediaFormats {
 public:
  CMediaFormats() = default;
  virtual ~CMediaFormats() = default;

  // Replaces every category with the 39 defaults.
  void ResetToDefaults();
  // The engine of the first category listing the path's extension (the
  // shell's: from the last dot of the last component); DirectShow for
  // "rtsp://" addresses, paths without an extension and unknown ones.
  GraphEngine EngineForPath(std::wstring path) const;

  void Append(const CMediaFormatCategory& category) { m_categories.push_back(category); }
  size_t GetCount() const { return m_categories.size(); }
  // Throws std::out_of_range for an index outside the table.
  const CMediaFormatCategory& GetAt(size_t index) const { return m_categories.at(index); }

 private:
  std::vector<CMediaFormatCategory> m_categories;
};
