// File associations: the file-type tables, the registry layout written
// before Vista with its undo, the group rules, and the default-programs
// path of Vista and later (run on the system version Wine reports).
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <set>
#include <string>

#include "app/desktop/file_associations.h"
#include "app/desktop/file_type_table.h"
#include "app/desktop/registry_text.h"
#include "app/tests/shell_util.h"

namespace {

// The path of the running test program. The expected icon and command strings are built from it,
// because the association code registers the module it runs in.
std::wstring ExePath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Puts an extension into a known state. The key is deleted with its subkeys first, so a backup key
// left by an earlier run can't take part; with a null `progId` the extension ends up with no key.
// A failing ASSERT returns from this helper alone, and the calling test goes on.
void SetClass(const wchar_t* extension, const wchar_t* progId) {
  SHDeleteKeyW(HKEY_CLASSES_ROOT, extension);
  if (progId) {
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, extension, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                                             nullptr));
    WriteRegText(k, nullptr, progId);
    RegCloseKey(k);
  }
}

TEST(FileTypeTables, RowsIdsAndGroups) {
  // Indexed by the table kind itself, so the three kinds must have the values 0 to 2.
  size_t counts[3];
  std::set<int> ids;
  std::set<std::wstring> extensions;
  size_t total = 0;
  for (FileTypeTableKind kind : {kPictureTypes, kVideoTypes, kAudioTypes}) {
    const FileTypeRow* rows = FileTypeTable(kind, &counts[kind]);
    for (size_t i = 0; i < counts[kind]; i++) {
      EXPECT_GE(rows[i].id, kFirstAssociationId);
      EXPECT_LE(rows[i].id, kLastAssociationId);
      EXPECT_EQ(L'.', rows[i].extension[0]);
      ids.insert(rows[i].id);
      extensions.insert(rows[i].extension);
      total++;
    }
  }
  EXPECT_EQ(45u, counts[kPictureTypes]);
  EXPECT_EQ(15u, counts[kVideoTypes]);
  EXPECT_EQ(12u, counts[kAudioTypes]);
  EXPECT_EQ(71u, extensions.size()) << "only .flv stands twice";
  // 45 + 15 + 12 gives 72 rows; two of them share an id, which leaves 71 distinct ids.
  EXPECT_EQ(total - 1, ids.size());
  // Lookups find the picture row of the shared id first; descriptions keep their blanks.
  EXPECT_EQ(std::wstring(L"Flash Video"), FindFileTypeRow(25)->description);
  EXPECT_EQ(std::wstring(L"QuickTime "), FindFileTypeRow(39)->description);
  // 28 lies between ids that do have rows, such as 25 and 39, so being inside the id range doesn't
  // mean that a row exists.
  EXPECT_EQ(nullptr, FindFileTypeRow(28));
  struct Group {
    int id;
    std::vector<std::wstring> extensions;
  } groups[] = {{29, {L".jbig", L".jbg"}},
                {31, {L".jpg", L".jpeg", L".jpe"}},
                {69, {L".tga", L".vda", L".icb", L".vst"}},
                {70, {L".tif", L".tiff", L".fax"}},
                {73, {L".wbmp", L".wbm"}},
                {86, {L".x3f"}},
                {75, {L".wma"}},
                {9, {}}};
  // The vectors are compared in order, so a changed sequence of a group's extensions fails too. Id
  // 9 must give an empty list.
  for (const Group& g : groups) {
    std::vector<std::wstring> got;
    for (const wchar_t* e : FileTypeExtensions(g.id)) got.push_back(e);
    EXPECT_EQ(g.extensions, got) << g.id;
  }
}

// Runs its tests with system version 5.1 reported, which selects the direct registry writes. The
// version member outlives TearDown, so the undo calls there take the same path as the tests.
class BeforeVistaAssociation : public ::testing::Test {
 protected:
  ScopedWindowsVersion xp_{5, 1};
  void TearDown() override {
    // Undo comes before the classes are deleted, since it may put a previous class such as
    // OtherViewer.3fr back. The results are ignored: an id that a test has already undone answers
    // false.
    for (int id : {31, 70, 85, 86}) AssociateFileType(id, false);
    for (const wchar_t* e : {L".3fr", L".x3f", L".fax"}) SetClass(e, nullptr);
    SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.x3f");
  }
};

TEST_F(BeforeVistaAssociation, WritesClassesKeepsTheFirstBackupAndUndoes) {
  // One extension with a previous class and one without cover both ends of an undo: class
  // restored, or key removed.
  SetClass(L".3fr", L"OtherViewer.3fr");
  SetClass(L".x3f", nullptr);
  HKEY fileExts;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.x3f", 0,
                  nullptr, 0, KEY_WRITE, nullptr, &fileExts, nullptr);
  RegCloseKey(fileExts);

  ASSERT_TRUE(AssociateFileType(85, true));
  ASSERT_TRUE(AssociateFileType(86, true));
  // By now the class of .3fr is Quillmarten.3fr. A second backup would overwrite OtherViewer.3fr
  // with our own class, and the undo below couldn't bring the other program back.
  ASSERT_TRUE(AssociateFileType(85, true)) << "associating twice";
  std::wstring exe = ExePath();
  EXPECT_EQ(L"Hasselblad Raw", RegText(HKEY_CLASSES_ROOT, L"Quillmarten.3fr"));
  EXPECT_EQ(exe + L",76", RegText(HKEY_CLASSES_ROOT, L"Quillmarten.3fr\\DefaultIcon"));
  EXPECT_EQ(L"\"" + exe + L"\" \"%1\"", RegText(HKEY_CLASSES_ROOT, L"Quillmarten.3fr\\shell\\open\\command"));
  EXPECT_EQ(L"Quillmarten.3fr", RegText(HKEY_CLASSES_ROOT, L".3fr"));
  EXPECT_EQ(L"OtherViewer.3fr", RegText(HKEY_CLASSES_ROOT, L".3fr\\QuillmartenUndo")) << "first backup kept";
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L".x3f\\QuillmartenUndo"));
  EXPECT_EQ(L"Quillmarten.x3f", RegText(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.x3f",
                                        L"ProgID"));
  EXPECT_TRUE(IsFileTypeAssociated(85));
  EXPECT_TRUE(IsExtensionAssociated(L".x3f"));

  ASSERT_TRUE(AssociateFileType(85, false));
  ASSERT_TRUE(AssociateFileType(86, false));
  EXPECT_FALSE(AssociateFileType(86, false)) << "no longer associated";
  EXPECT_EQ(L"OtherViewer.3fr", RegText(HKEY_CLASSES_ROOT, L".3fr")) << "previous class back";
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L".3fr\\QuillmartenUndo"));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L".x3f")) << "had no class: the key goes";
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L"Quillmarten.3fr"));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L"Quillmarten.x3f"));
  EXPECT_EQ(L"<missing>", RegText(HKEY_CURRENT_USER,
                                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.x3f",
                                  L"ProgID"));
  EXPECT_FALSE(IsFileTypeAssociated(85));
}

TEST_F(BeforeVistaAssociation, GroupRules) {
  ASSERT_TRUE(AssociateFileType(31, true));
  for (const wchar_t* progId : {L"Quillmarten.jpg", L"Quillmarten.jpeg", L"Quillmarten.jpe"}) {
    EXPECT_EQ(L"Joint Photographic Experts Group", RegText(HKEY_CLASSES_ROOT, progId)) << progId;
  }
  EXPECT_TRUE(IsFileTypeAssociated(31));
  // .jpg and .jpeg stay associated, yet losing one of the three extensions is enough for id 31 to
  // count as not associated.
  ASSERT_TRUE(AssociateExtension(L".jpe", nullptr, 31, false));
  EXPECT_FALSE(IsFileTypeAssociated(31)) << "id 31 needs every extension";

  EXPECT_FALSE(IsFileTypeAssociated(70));
  ASSERT_TRUE(AssociateExtension(L".fax", L"Tagged Image File Format", 70, true));
  EXPECT_TRUE(IsFileTypeAssociated(70)) << "id 70 needs one extension";
  EXPECT_FALSE(IsFileTypeAssociated(28));
  EXPECT_FALSE(AssociateFileType(28, true));
}

TEST(VistaAssociation, GoesThroughTheDefaultProgramsServiceOnly) {
  ScopedCom com;
  ScopedWindowsVersion vista(6, 0);
  std::wstring before = RegText(HKEY_CLASSES_ROOT, L".x3f");
  // Whether the service accepts the request depends on the system, so its direct answer becomes
  // the expected result. The test then passes on either answer, which is why the outcome is
  // printed at the end.
  bool accepted = SetAppAsDefaultForExtension(L".x3f", kRegisteredAppName);
  EXPECT_EQ(accepted, AssociateExtension(L".x3f", L"Sigma Raw", 86, true));
  EXPECT_EQ(before, RegText(HKEY_CLASSES_ROOT, L".x3f")) << "no class of our own is written";
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L"Quillmarten.x3f"));
  EXPECT_EQ(IsAppDefaultForExtension(L".x3f", kRegisteredAppName), IsExtensionAssociated(L".x3f"));
  std::printf("default-programs service: SetAppAsDefault %s, QueryAppIsDefault %s\n", accepted ? "accepted" : "refused",
              IsExtensionAssociated(L".x3f") ? "yes" : "no");
}

}  // namespace
