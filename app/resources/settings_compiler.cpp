// The settings compiler ("/app.dat"): turns FOLDER\setting.xml into the
// resource database the program embeds. Source shape:
//   <QUILLMARTEN><SETTING COMPANY= APP= VERSION= FILE=> child elements </SETTING></QUILLMARTEN>
// The four SETTING attributes become text entries of the same names; each
// known child element writes one entry (table below). A switch attribute is
// written as the integer 1 for "true", 0 for "false" (exact) and as an empty
// value otherwise, which every reader treats as missing. A later element of
// the same name overwrites the earlier entry.
#include <tinyxml.h>

#include <string>

#include "app/application.h"
#include "app/skin/skin_values.h"

namespace {

enum class EntryKind { kSwitch, kText, kNumber };

struct ElementEntry {
  const char* element;
  const char* attribute;
  const char* key;
  EntryKind kind;
};

constexpr ElementEntry kElements[] = {
    {"HELP", "ENABLE", "HELP", EntryKind::kSwitch},
    {"WEBSITE", "URL", "WEBSITE_URL", EntryKind::kText},
    {"REG", "PATH", "REG_PATH", EntryKind::kText},
    {"MAINFRAME", "width", "MAINFRAME_WIDTH", EntryKind::kNumber},
    {"WELCOMEWIZARD", "ENABLE", "WELCOMEWIZARD", EntryKind::kSwitch},
    {"TAG", "ENABLE", "TAG", EntryKind::kSwitch},
    {"TRAYICON", "ENABLE", "TRAYICON", EntryKind::kSwitch},
    {"MULTILANGUAGEURL", "ENABLE", "MULTILANGUAGEURL", EntryKind::kSwitch},
};

constexpr const char* kSettingAttributes[] = {"COMPANY", "APP", "VERSION", "FILE"};

void Put(nDB::Table* table, const char* key, const std::string& bytes) {
  nDB::STREAM value = {reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), uint32_t(bytes.size()),
                       uint32_t(bytes.size()), 0};
  if (table->ContainsStringKey(key)) {
    table->ReplaceByStringKey(key, &value);
  } else {
    table->PutByStringKey(key, &value);
  }
}

std::string EncodeEntry(EntryKind kind, const char* attribute) {
  switch (kind) {
    case EntryKind::kText:
      return attribute;
    case EntryKind::kNumber:
      return EncodeSkinInt(ParseSkinNumber(attribute));
    case EntryKind::kSwitch:
      if (std::string(attribute) == "true") return EncodeSkinInt(1);
      if (std::string(attribute) == "false") return EncodeSkinInt(0);
      return std::string();
  }
  return std::string();
}

void WriteSettings(const TiXmlElement* setting, nDB::Table* table) {
  for (const char* name : kSettingAttributes) {
    if (const char* value = setting->Attribute(name)) Put(table, name, value);
  }
  for (const TiXmlElement* child = setting->FirstChildElement(); child; child = child->NextSiblingElement()) {
    for (const ElementEntry& entry : kElements) {
      if (child->ValueStr() != entry.element) continue;
      if (const char* attribute = child->Attribute(entry.attribute)) {
        Put(table, entry.key, EncodeEntry(entry.kind, attribute));
      }
    }
  }
}

}  // namespace

bool CApplication::BuildSettingsDatabase(const wchar_t* folder, const wchar_t* outputPath) {
  std::wstring source = folder;
  if (!source.empty() && source.back() != L'\\' && source.back() != L'/') source += L'\\';
  std::wstring output = outputPath && *outputPath ? std::wstring(outputPath) : source + L"app.dat";
  source += L"setting.xml";

  TiXmlDocument document;
  if (!document.LoadFile(WideToAnsi(source.c_str()).c_str(), TIXML_DEFAULT_ENCODING)) return false;

  nDB::Database database;
  if (!database.Open(output.c_str(), nDB::kOpenCreate)) return false;
  if (nDB::Table* table = database.OpenTable("db", 0, false, 0, true, true)) {
    // A source without the top-level element or without "SETTING" leaves
    // the database with its empty table.
    const TiXmlElement* root = document.FirstChildElement("QUILLMARTEN");
    const TiXmlElement* setting = root ? root->FirstChildElement("SETTING") : nullptr;
    if (setting) WriteSettings(setting, table);
    database.CloseTable(table);
  }
  database.Close();
  return true;
}
