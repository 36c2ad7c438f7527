// The print workspace on the file printer: settings defaults and storage,
// the panels' values to the layout and back (units, best fit, pages), the
// print command's refusals, and a job printed from the workspace.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/resources/settings.h"
#include "print_test_support.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/print/print_progress_dialog.h"
#include "ui/print/print_view.h"

namespace {

std::wstring Text(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

DWORD StoredValue(const wchar_t* name) {
  DWORD value = 0xDEAD, size = sizeof(value);
  RegGetValueW(HKEY_CURRENT_USER, kProductKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class PrintViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(printtest::InstallFilePrinter(&error)) << error;
    for (const wchar_t* name : {L"PrintImageWidth", L"PrintMeasurementUnit", L"PrintSpaceHorz", L"PrintPrintSize"}) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kProductKey, name);
    }
    host = CreateWindowExW(0, L"STATIC", L"workspace", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1000, 600,
                           nullptr, nullptr, nullptr, nullptr);
    RECT none = {};
    list.Create(host, none, 1);
    printItems = new CPrintItems;  // the browser's print list
    list.AddItems(printItems);
    qmtest::Ui() = {};
  }
  void TearDown() override {
    if (view.m_hWnd) view.DestroyWindow();
    if (list.m_hWnd) ::DestroyWindow(list.m_hWnd);
    printItems->Release();
    DestroyWindow(host);
    CPrintProgressDialog::s_outputFile.clear();
  }
  void AddPictures(int count) {
    for (int i = 0; i < count; i++) {
      std::wstring path = dir.File(L"p" + std::to_wstring(i) + L".bmp");
      ASSERT_TRUE(printtest::WriteSolidBmp(path, 300, 400, RGB(40 * i, 0, 255 - 40 * i)));
      list.InsertItem(path.c_str(), kPrintItems, nullptr, nullptr, -1, true);
    }
  }
  void Open() {
    view.m_browserItemsView = &list;
    RECT area = {0, 0, 1000, 600};
    ASSERT_NE(view.Create(host, area, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 1166),
              nullptr);
    SetParent(list.m_hWnd, view.m_hWnd);
    view.RecalcLayout();
    SetForegroundWindow(host);
  }
  HWND Field(int id) { return GetDlgItem(view.m_hWnd, id); }
  void Type(int id, const wchar_t* text) { SetWindowTextW(Field(id), text); }
  void Select(int id, int index) {
    SendMessageW(Field(id), CB_SETCURSEL, index, 0);
    SendMessageW(view.m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(Field(id)));
  }
  void Check(int id, bool on) {
    SendMessageW(Field(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(view.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(Field(id)));
  }

  qmtest::TempDir dir;
  HWND host = nullptr;
  CItemsViewCtrl list;
  CPrintItems* printItems = nullptr;
  CPrintViewCtrl view;
};

TEST_F(PrintViewTest, FirstStartShowsTheDefaults) {
  AddPictures(2);
  Open();
  CPrintPreviewCtrl& p = view.m_preview;
  EXPECT_EQ(p.m_printMode, Smart);
  EXPECT_EQ(view.m_unit, 0);
  EXPECT_EQ(Text(Field(PrintId::kWidth)), L"1.00\"");
  EXPECT_EQ(Text(Field(PrintId::kSpacingHorz)), L"0.10\"");
  EXPECT_EQ(SendMessageW(Field(PrintId::kDrawMode), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Field(PrintId::kPrintSize), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Field(PrintId::kPrintSize), CB_GETCOUNT, 0, 0), 7);
  EXPECT_EQ(p.m_backgroundColor, RGB(255, 255, 255));
  // Full page: one picture a page, the pictures-per-page field held at 1.
  EXPECT_EQ(p.m_slots.GetSize(), 1);
  EXPECT_EQ(p.GetPageCount(), 2);
  EXPECT_EQ(Text(Field(PrintId::kTo)), L"2");
  EXPECT_EQ(view.m_toPage, 2);
  EXPECT_EQ(view.m_fromPage, 1);

  view.SwitchPrintMode(ContactSheet);
  EXPECT_EQ(Text(Field(PrintId::kWidth)), L"1.00\"");
  EXPECT_EQ(Text(Field(PrintId::kSpacingVert)), L"0.10\"");
  EXPECT_EQ(p.m_printItems.GetCount(), 2);
  EXPECT_EQ(p.GetPageCount(), 1);
}

// 5R on letter with margins of 360 and spacing of 144: best fit turns it
// and writes the answer into the reverse box and the per-page field.
TEST_F(PrintViewTest, BestFitAndUnits) {
  AddPictures(3);
  Open();
  CPrintPreviewCtrl& p = view.m_preview;
  for (int id : {PrintId::kMarginLeft, PrintId::kMarginTop, PrintId::kMarginRight, PrintId::kMarginBottom}) {
    Type(id, L"0.25");
  }
  Type(PrintId::kSpacingHorz, L"0.1");
  Type(PrintId::kSpacingVert, L"0.1");
  Check(PrintId::kReverse, false);
  Select(PrintId::kPrintSize, 4);
  EXPECT_EQ(p.m_marginLeft, 360);
  EXPECT_EQ(p.m_spacingVert, 144);
  EXPECT_TRUE(SendMessageW(Field(PrintId::kReverse), BM_GETCHECK, 0, 0) == BST_CHECKED);
  EXPECT_EQ(Text(Field(PrintId::kPicturesPerPage)), L"2");
  EXPECT_EQ(p.m_slots.GetSize(), 2);
  EXPECT_EQ(p.m_slots[1].y, 7344);
  EXPECT_EQ(p.GetPageCount(), 2);
  EXPECT_EQ(Text(Field(PrintId::kFrom)), L"1");
  EXPECT_EQ(Text(Field(PrintId::kTo)), L"2");

  // Centimetres: 360 twips shows as 0.63 and reads back as 357; 4R stays
  // the fourth entry.
  view.m_unit = kUnitCm;
  view.FillPrintSizeList();
  view.UpdateControlsFromLayout();
  EXPECT_EQ(Text(Field(PrintId::kMarginLeft)).substr(0, 4), L"0.63");
  EXPECT_EQ(p.m_marginLeft, 357);
  EXPECT_EQ(SendMessageW(Field(PrintId::kPrintSize), CB_GETCURSEL, 0, 0), 4);
  ASSERT_EQ(p.m_slots.GetSize(), 2);
  EXPECT_EQ(p.m_slots[0].width, 10204);  // 13 x 18 cm, turned
}

TEST_F(PrintViewTest, PrintCommandRefusals) {
  Open();
  view.SendMessageW(WM_COMMAND, PrintId::kPrint, 0);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, L"ID_PRINTING_MSG_NOIMAGE");
  EXPECT_EQ(qmtest::Ui().modalLoops, 0);

  AddPictures(3);
  view.ReloadPrintItems();
  view.UpdateLayoutFromControls();
  Check(PrintId::kPageRange, true);
  Type(PrintId::kFrom, L"3");
  Type(PrintId::kTo, L"2");
  EXPECT_EQ(view.m_fromPage, 3);
  view.SendMessageW(WM_COMMAND, PrintId::kPrint, 0);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 2);
  EXPECT_EQ(qmtest::Ui().modalLoops, 0);
  EXPECT_EQ(GetFocus(), Field(PrintId::kFrom));

  // Contact sheet of nothing: only page 1 exists, and nothing to print.
  printItems->RemoveAll();
  view.SwitchPrintMode(ContactSheet);
  EXPECT_EQ(view.m_preview.GetPageCount(), 0);
  view.SendMessageW(WM_COMMAND, PrintId::kPrint, 0);
  EXPECT_EQ(qmtest::Ui().lastText, L"ID_PRINTING_MSG_NOIMAGE");
}

// Pages 2 to 3, two copies, from the workspace: the job holds 2, 3, 2, 3 and
// the settings are saved after it.
TEST_F(PrintViewTest, PrintsTheRangeAndSavesTheSettings) {
  AddPictures(3);
  Open();
  Select(PrintId::kPrintSize, 6);  // custom
  Type(PrintId::kWidth, L"7.5");
  Type(PrintId::kHeight, L"10");
  EXPECT_EQ(view.m_preview.GetPageCount(), 3);
  Check(PrintId::kPageRange, true);
  Type(PrintId::kFrom, L"2");
  Type(PrintId::kTo, L"3");
  Type(PrintId::kCopies, L"2");
  EXPECT_EQ(view.m_copies, 2);
  std::wstring output = dir.File(L"job.ps");
  CPrintProgressDialog::s_outputFile = output;
  qm::seams::ModalHook saved = qm::seams::SetModalHook(nullptr);
  view.SendMessageW(WM_COMMAND, PrintId::kPrint, 0);
  qm::seams::SetModalHook(saved);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 0);
  std::string error;
  std::vector<printtest::Page> pages = printtest::RenderPostScript(output, 50, &error);
  ASSERT_EQ(pages.size(), 4u) << error;
  EXPECT_EQ(pages[0].rgb, pages[2].rgb);
  EXPECT_EQ(pages[1].rgb, pages[3].rgb);
  EXPECT_NE(pages[0].rgb, pages[1].rgb);
  EXPECT_EQ(StoredValue(L"PrintImageWidth"), 7500u);
  EXPECT_EQ(StoredValue(L"PrintPrintSize"), 6u);
}

}  // namespace
