// The files read from disk besides pictures and media, after damage: the
// language document, the print templates, the compiled skins, the database
// files of the storage library (opened, their tables walked both ways), the
// catalogue (opened as after a crash, salvaged) and the tag catalogues, and
// zip archives browsed as folders. Seeds are the files the build ships,
// files the storage, catalogue and tag code write, and archives of
// Info-ZIP's and of Python's tests from Debian.
#include <windows.h>
#include <shellapi.h>

#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/catalog/catalog.h"
#include "app/catalog/catalog_recovery.h"
#include "app/items/zip_archive.h"
#include "app/resources/language_texts.h"
#include "app/skin/skin_loader.h"
#include "app/tags/tag_catalog.h"
#include "fuzz_harness.h"
#include "imaging/codec_factory.h"
#include "imaging/image.h"
#include "storage/storage.h"
#include "storage/tests/db_test_util.h"
#include "tests/support/qmtest.h"
#include "ui/print/print_templates.h"

namespace fuzz {
namespace {

bool Language(const uint8_t* data, size_t size, const std::wstring&) {
  TiXmlDocument document;
  document.Parse(std::string(reinterpret_cast<const char*>(data), size).c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) return false;
  LanguageTexts texts;
  texts.Build(document);
  return true;
}

bool PrintTemplates(const uint8_t* data, size_t size, const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'.')) + L".xml";
  if (!WriteTemp(path, data, size)) return false;
  CPrintTemplates templates;
  templates.LoadFile(path.c_str(), 8 * 1440 + 720, 11 * 1440);  // Letter, portrait, in twips
  return templates.GetSize() > 0;
}

// The skin's bitmap decoded as the program decodes pictures.
SkinImageSource Pictures() {
  SkinImageSource source;
  source.open = [](const std::wstring& path) -> CImage* {
    std::unique_ptr<Decoder> decoder(NewImageDecoder(GetImageFormatFromPath(path.c_str())));
    if (!decoder) return nullptr;
    CImage* image = new CImage();
    if (decoder->Decode(path.c_str(), image)) return image;
    image->Release();
    return nullptr;
  };
  source.release = [](CImage* image) { image->Release(); };
  return source;
}

bool SkinFile(const uint8_t* data, size_t size, const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'.')) + L".dat";
  if (!WriteTemp(path, data, size)) return false;
  Skin skin;
  return LoadSkinFile(path, skin, Pictures());
}

// Every table of the file walked from both ends, its user data read.
bool Database(const uint8_t* data, size_t size, const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'.')) + L".qdb";
  if (!WriteTemp(path, data, size)) return false;
  nDB::Database db;
  if (!db.Open(path.c_str(), nDB::kOpenReadOnly)) return false;
  nDB::Stream user;
  bool whole = db.ReadUserData(&user);
  for (const char* name : {"strings", "values", "keys"}) {
    nDB::Table* t = db.OpenTable(name, 0, false, 0, false, false);
    if (!t) {
      whole = false;
      continue;
    }
    nDB::Cursor* c = t->CreateCursor();
    int steps = 0;
    for (bool more = c->MoveFirst(); more && steps < 100000; more = c->MoveNext(), ++steps) {
      nDB::Stream value;
      value.ResetGrowable();
      c->GetValue(value.GetSTREAM());
    }
    for (bool more = c->MoveLast(); more && steps < 200000; more = c->MovePrevious(), ++steps) {
      nDB::Stream key;
      key.ResetGrowable();
      c->GetKey(key.GetSTREAM());
    }
    c->Release();
    db.CloseTable(t);
  }
  db.Close();
  return whole;
}

// An archive browsed as a folder: its entries listed and each extracted
// (the encrypted ones with a wrong password), into a folder of its own.
bool ZipArchive(const uint8_t* data, size_t size, const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'.')) + L".zip";
  const std::wstring folder = file.substr(0, file.rfind(L'\\')) + L"\\unzipped";
  if (!WriteTemp(path, data, size)) return false;
  CSharedZipArchive zip;
  if (!zip.Open(path.c_str())) return false;
  bool whole = zip.GetCount() > 0;
  CreateDirectoryW(folder.c_str(), nullptr);
  for (int i = 0; i < zip.GetCount(); i++) {
    const ZipEntryInfo* entry = zip.GetEntry(i);
    if (!entry || entry->isDirectory) continue;
    whole &= zip.Extract(i, folder.c_str(), true, entry->isEncrypted ? "wrong" : nullptr) == ZipExtractResult::kOk;
  }
  zip.Close();
  SHFILEOPSTRUCTW remove = {};
  const std::wstring from = folder + L'\0';
  remove.wFunc = FO_DELETE;
  remove.pFrom = from.c_str();
  remove.fFlags = FOF_NO_UI;
  SHFileOperationW(&remove);
  return whole;
}

// A small database as the storage library writes one (the storage tests'
// sample: a string table, one of long values, one of long keys, user data).
std::vector<Bytes> Databases() {
  qmtest::TempDir dir;
  return {dbtest::WriteSampleDatabase(dir.File(L"seed.qdb"), 120)};
}

// A tag catalogue as the program opens one: its folders walked from the
// root (each once, at most 1000), every item of each read with its data.
bool TagCatalogue(const uint8_t* data, size_t size, const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'.')) + L".qtc";
  if (!WriteTemp(path, data, size)) return false;
  CTagCatalog catalogue;
  if (!catalogue.Open(path.c_str())) return false;
  bool whole = true;
  std::vector<int32_t> folders = {0}, seen;
  while (!folders.empty() && seen.size() < 1000) {
    const int32_t id = folders.back();
    folders.pop_back();
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    CTagFolder folder;
    if (!catalogue.GetFolder(id, &folder)) {
      whole = false;
      continue;
    }
    for (int32_t item : folder.itemIds) {
      std::wstring text;
      nDB::Stream bytes;
      whole &= catalogue.GetItem(item, &text);
      catalogue.GetItemData(item, &bytes);
    }
    folders.insert(folders.end(), folder.subfolderIds.begin(), folder.subfolderIds.end());
  }
  catalogue.Close();
  return whole;
}

// A tag catalogue of folders and items, as the program writes one.
std::vector<Bytes> TagCatalogues() {
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"seed.qtc");
  {
    CTagCatalog catalogue;
    if (!catalogue.Create(L"Tags", path.c_str())) return {};
    const int32_t holidays = catalogue.AddFolder(0, L"Holidays"), family = catalogue.AddFolder(0, L"Family");
    const int32_t beach = catalogue.AddFolder(holidays, L"Beach");
    for (int i = 0; i < 40; i++) {
      const std::wstring picture = L"C:\\Pictures\\photo" + std::to_wstring(i) + L".jpg";
      catalogue.AddItem(i % 3 == 0 ? holidays : i % 3 == 1 ? family : beach, picture.c_str(), false);
    }
    catalogue.Close();
  }
  return {qmtest::ReadFileBytes(path)};
}

// The catalogue opened as at the program's start, after a run that ended
// without flushing (its lock file left beside it): the salvage copies what
// it can still read into a fresh file.
bool Catalogue(const uint8_t* data, size_t size, const std::wstring& file) {
  const std::wstring path = file.substr(0, file.rfind(L'\\')) + L"\\catalog.qdb";
  if (!WriteTemp(path, data, size)) return false;
  const std::wstring lock = CatalogLockPath(path.c_str());
  if (size % 2) WriteTemp(lock, data, 0);  // every other input as after a crash
  CCatalog catalogue;
  const bool opened = catalogue.Open(path.c_str());
  bool whole = opened;
  for (int t = 0; opened && t < 4; t++) {
    nDB::Table* table = catalogue.Table(t);
    if (!table) {
      whole = false;
      continue;
    }
    nDB::Cursor* c = table->CreateCursor();
    int steps = 0;
    for (bool more = c->MoveFirst(); more && steps < 100000; more = c->MoveNext(), ++steps) {
      nDB::Stream value;
      value.ResetGrowable();
      c->GetValue(value.GetSTREAM());
    }
    c->Release();
  }
  catalogue.Close();
  DeleteFileW(lock.c_str());
  return whole;
}

// A catalogue with entries in its collections, custom order and folder tables.
std::vector<Bytes> Catalogues() {
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"catalog.qdb");
  {
    CCatalog catalogue;
    if (!catalogue.Open(path.c_str())) return {};
    for (int i = 0; i < 60; i++) {
      const std::string key = "C:\\Pictures\\folder" + std::to_string(i), value(20 + i, char('a' + i % 26));
      nDB::STREAM k{reinterpret_cast<uint8_t*>(const_cast<char*>(key.data())), uint32_t(key.size()),
                    uint32_t(key.size()), 0};
      nDB::STREAM v{reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), uint32_t(value.size()),
                    uint32_t(value.size()), 0};
      for (int t = 0; t < 3; t++)
        if (nDB::Table* table = catalogue.Table(t)) table->Put(&k, &v);
    }
    catalogue.Close();
  }
  return {qmtest::ReadFileBytes(path)};
}

std::vector<Bytes> SourceFile(const wchar_t* path) { return {qmtest::ReadFileBytes(path)}; }

std::vector<Reader> FileReaders() {
  Reader skin{"skin", {}, SkinFile, 0, 600, [] { return SourceFile(QM_FUZZ_APP_DIR L"\\skin_default.dat"); }};
  return {
      {"language", {}, Language, 0, 2500, [] { return SourceFile(QM_FUZZ_SOURCE_DIR L"\\app\\data\\language.xml"); }},
      {"print_templates", {}, PrintTemplates, 0, 2500,
       [] { return SourceFile(QM_FUZZ_SOURCE_DIR L"\\ui\\print\\data\\PrintTemplates.xml"); }},
      skin,
      {"database", {}, Database, 0, 2500, Databases},
      {"tag_catalogue", {}, TagCatalogue, 0, 1500, TagCatalogues},
      {"catalogue", {}, Catalogue, 0, 800, Catalogues},
      {"zip", {{"app", "zips/*.zip"}, {"ui/dialogs", "zip/*.zip"}}, ZipArchive, 0, 1500},
  };
}

}  // namespace

QM_FUZZ_READERS(Files, FileReaders);

}  // namespace fuzz
