// The print workspace on the file printer: settings defaults and storage,
// the panels' values to the layout and back (units, best fit, pages), the
// print command's refusals, a job printed from the workspace, the
// preferences dialog and the template slots' turning and cutting.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/resources/settings.h"
#include "dialog_test_support.h"
#include "imaging/image.h"
#include "print_test_support.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/items/items.h"
#include "ui/print/print_preferences_dialog.h"
#include "ui/print/print_progress_dialog.h"
#include "ui/print/print_view.h"

namespace {

std::wstring WindowText(HWND window) {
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
  void Command(int id) { view.SendMessageW(WM_COMMAND, id, 0); }
  // The template mode with the shipped templates, the first applied.
  void OpenTemplates() {
    RegSetKeyValueW(HKEY_CURRENT_USER, kProductKey, L"PrintTemplatePath", REG_SZ, kTemplates,
                    DWORD((wcslen(kTemplates) + 1) * sizeof(wchar_t)));
    view.SwitchPrintMode(Template);
    ASSERT_GT(view.m_templates.GetSize(), 0);
    view.ApplyTemplate(0);
  }
  // Runs the preferences command; `act` drives the dialog once it shows.
  void RunPreferences(const std::function<void(HWND)>& act) {
    Script script({[&] {
      HWND dialog = FindDialog(L"ID_PRINTPREFERENCESDLG");
      if (dialog) act(dialog);
      return dialog != nullptr;
    }});
    qm::seams::ModalHook saved = qm::seams::SetModalHook(nullptr);
    Command(PrintId::kPreferences);
    qm::seams::SetModalHook(saved);
    EXPECT_TRUE(script.Done());
  }
  static constexpr const wchar_t* kTemplates = QM_SOURCE_DIR L"/ui/print/data/PrintTemplates.xml";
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
  EXPECT_EQ(WindowText(Field(PrintId::kWidth)), L"1.00\"");
  EXPECT_EQ(WindowText(Field(PrintId::kSpacingHorz)), L"0.10\"");
  EXPECT_EQ(SendMessageW(Field(PrintId::kDrawMode), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Field(PrintId::kPrintSize), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(Field(PrintId::kPrintSize), CB_GETCOUNT, 0, 0), 7);
  EXPECT_EQ(p.m_backgroundColor, RGB(255, 255, 255));
  // Full page: one picture a page, the pictures-per-page field held at 1.
  EXPECT_EQ(p.m_slots.GetSize(), 1);
  EXPECT_EQ(p.GetPageCount(), 2);
  EXPECT_EQ(WindowText(Field(PrintId::kTo)), L"2");
  EXPECT_EQ(view.m_toPage, 2);
  EXPECT_EQ(view.m_fromPage, 1);

  view.SwitchPrintMode(ContactSheet);
  EXPECT_EQ(WindowText(Field(PrintId::kWidth)), L"1.00\"");
  EXPECT_EQ(WindowText(Field(PrintId::kSpacingVert)), L"0.10\"");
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
  EXPECT_EQ(WindowText(Field(PrintId::kPicturesPerPage)), L"2");
  EXPECT_EQ(p.m_slots.GetSize(), 2);
  EXPECT_EQ(p.m_slots[1].y, 7344);
  EXPECT_EQ(p.GetPageCount(), 2);
  EXPECT_EQ(WindowText(Field(PrintId::kFrom)), L"1");
  EXPECT_EQ(WindowText(Field(PrintId::kTo)), L"2");

  // Centimetres: 360 twips shows as 0.63 and reads back as 357; 4R stays
  // the fourth entry.
  view.m_unit = kUnitCm;
  view.FillPrintSizeList();
  view.UpdateControlsFromLayout();
  EXPECT_EQ(WindowText(Field(PrintId::kMarginLeft)).substr(0, 4), L"0.63");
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

// The driver's own settings dialog, replaced: it chooses the paper the test
// names.
short g_paper = DMPAPER_A4;
int g_prompts = 0;
LONG WINAPI ChoosePaper(HWND owner, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in, DWORD mode) {
  if (!(mode & DM_IN_PROMPT)) return DocumentPropertiesW(owner, printer, device, out, in, mode);
  g_prompts++;
  out->dmFields = (out->dmFields | DM_PAPERSIZE) & ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
  out->dmPaperSize = g_paper;
  return IDOK;
}

void SelectText(HWND dialog, int id, const wchar_t* text) {
  SendMessageW(GetDlgItem(dialog, id), CB_SELECTSTRING, WPARAM(-1), LPARAM(text));
}
void SelectIndex(HWND dialog, int id, int index) { SendMessageW(GetDlgItem(dialog, id), CB_SETCURSEL, index, 0); }

// The printer list sorted, the given name's first match selected; OK reads
// back the printer, the unit and the colour (the picker's default is white).
TEST_F(PrintViewTest, PreferencesDialogShowsAndReadsBack) {
  std::string error;
  ASSERT_TRUE(printtest::InstallSecondPrinter(L"Quillmarten File Printer 2", &error)) << error;
  const struct {
    COLORREF picked, expected;
  } kColors[] = {{RGB(0, 0, 0), RGB(0, 0, 0)}, {kColorDefault, RGB(255, 255, 255)}};
  for (const auto& c : kColors) {
    CPrintPreferencesDialog dialog;
    dialog.m_printer = L"Quillmarten File";  // the start of both names
    dialog.m_unit = 1;
    dialog.m_backgroundColor = RGB(10, 20, 30);
    std::wstring shownPrinter;
    LRESULT shownUnit = -1, printers = 0;
    COLORREF shownColor = 0;
    Script script({[&] {
      HWND d = FindDialog(L"ID_PRINTPREFERENCESDLG");
      if (!d) return false;
      shownPrinter = ControlText(d, CPrintPreferencesDialog::kPrinterList);
      printers = SendMessageW(GetDlgItem(d, CPrintPreferencesDialog::kPrinterList), CB_GETCOUNT, 0, 0);
      shownUnit = SendMessageW(GetDlgItem(d, CPrintPreferencesDialog::kUnitList), CB_GETCURSEL, 0, 0);
      shownColor = dialog.m_colorButton.currentColor;
      SelectText(d, CPrintPreferencesDialog::kPrinterList, L"Quillmarten File Printer 2");
      SelectIndex(d, CPrintPreferencesDialog::kUnitList, 2);
      dialog.m_colorButton.currentColor = c.picked;
      Click(d, IDOK);
      return true;
    }});
    qm::seams::ModalHook saved = qm::seams::SetModalHook(nullptr);
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    qm::seams::SetModalHook(saved);
    EXPECT_EQ(printers, 2);
    EXPECT_EQ(shownPrinter, printtest::kPrinterName);
    EXPECT_EQ(shownUnit, 1);
    EXPECT_EQ(shownColor, RGB(10, 20, 30));
    EXPECT_EQ(dialog.m_printer, L"Quillmarten File Printer 2");
    EXPECT_EQ(dialog.m_unit, 2);
    EXPECT_EQ(dialog.m_backgroundColor, c.expected);
    EXPECT_EQ(dialog.m_devMode, nullptr);  // made only for the driver's settings
  }
}

// The workspace after OK: a new unit refills the size list and the fields;
// a paper chosen in the driver's settings makes a new page, and in the
// template mode new templates and an empty page; the driver's changes stay
// in the settings after Cancel and count the next time.
TEST_F(PrintViewTest, PreferencesChangeUnitAndPaper) {
  AddPictures(1);
  Open();
  auto original = CPrintPreferencesDialog::s_documentProperties;
  CPrintPreferencesDialog::s_documentProperties = ChoosePaper;
  CPrintPreviewCtrl& p = view.m_preview;
  Select(PrintId::kPrintSize, 6);  // custom
  Type(PrintId::kWidth, L"1");
  RunPreferences([](HWND d) {
    SelectIndex(d, CPrintPreferencesDialog::kUnitList, 2);
    Click(d, IDOK);
  });
  EXPECT_EQ(view.m_unit, kUnitMm);
  wchar_t entry[64] = {};
  SendMessageW(Field(PrintId::kPrintSize), CB_GETLBTEXT, 1, LPARAM(entry));
  EXPECT_STREQ(entry, L"ID_PRINTING_MM_WALLET");
  EXPECT_EQ(WindowText(Field(PrintId::kWidth)), L"25.40 mm");
  EXPECT_EQ(p.m_imageWidth, 1440);

  OpenTemplates();
  int letterTemplates = view.m_templates.GetSize();
  EXPECT_NEAR(p.m_pageWidth, 12240, 60);
  ASSERT_GT(p.m_slots.GetSize(), 0);
  p.m_images[0] = p.LoadPreviewImage(dir.File(L"p0.bmp").c_str());
  ASSERT_TRUE(p.SlotHasPicture(0));
  g_paper = DMPAPER_A4;
  RunPreferences([](HWND d) {
    Click(d, CPrintPreferencesDialog::kPrinterSettings);
    Click(d, IDOK);
  });
  EXPECT_EQ(g_prompts, 1);
  ASSERT_NE(view.m_devMode, nullptr);
  EXPECT_NEAR(p.m_pageWidth, 11906, 60);
  EXPECT_NEAR(p.m_pageHeight, 16838, 60);
  EXPECT_NE(view.m_templates.GetSize(), letterTemplates);
  // The page starts again: at most the list's first template, no picture.
  ASSERT_GT(view.m_templates.GetSize(), 0);
  for (int i = 0; i < p.m_slots.GetSize(); i++) EXPECT_FALSE(p.SlotHasPicture(i));
  if (p.m_slots.GetSize() > 0) EXPECT_EQ(p.m_slots[0].width, view.m_templates[0][0].width);

  g_paper = DMPAPER_LETTER;
  RunPreferences([](HWND d) {
    Click(d, CPrintPreferencesDialog::kPrinterSettings);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(view.m_devMode->dmPaperSize, DMPAPER_LETTER);
  EXPECT_NEAR(p.m_pageWidth, 11906, 60);
  RunPreferences([](HWND d) { Click(d, IDOK); });
  EXPECT_NEAR(p.m_pageWidth, 12240, 60);
  EXPECT_EQ(view.m_templates.GetSize(), letterTemplates);
  CPrintPreferencesDialog::s_documentProperties = original;
}

// Quarter turns and the crop box of the selected slot: the turns count at
// once, Cancel gives back the slot as the editor found it, the box keeps
// the slot's proportions and is measured on the turned picture.
TEST_F(PrintViewTest, SlotRotationAndCrop) {
  Open();
  OpenTemplates();
  CPrintPreviewCtrl& p = view.m_preview;
  std::wstring path = dir.File(L"slot.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(path, 300, 400, RGB(200, 0, 0)));
  p.m_images[0] = p.LoadPreviewImage(path.c_str());
  ASSERT_NE(p.m_images[0], nullptr);
  p.m_slots[0].width = 2000;
  p.m_slots[0].height = 1000;
  CPrintTemplateSlot& slot = p.m_slots[0];

  // Nothing selected: no turn and no editor.
  Command(PrintId::kRotateCw);
  Command(PrintId::kCrop);
  EXPECT_FALSE(view.IsCropEditorOpen());
  EXPECT_EQ(slot.angle, 0);

  p.Select(0);
  const int cw = PrintId::kRotateCw, ccw = PrintId::kRotateCcw;
  const struct {
    std::vector<int> turns;
    int angle;
  } kTurns[] = {{{cw, cw, cw, cw}, 0}, {{cw, ccw}, 0}, {{ccw, ccw}, 180}, {{cw}, 90}};
  for (const auto& t : kTurns) {
    for (int command : t.turns) Command(command);
    EXPECT_TRUE(view.IsCropEditorOpen());
    EXPECT_FALSE(IsWindowVisible(p.m_hWnd));
    EXPECT_EQ(slot.angle, t.angle);
    Command(PrintId::kCropCancel);
    EXPECT_EQ(slot.angle, 0);
    EXPECT_FALSE(view.IsCropEditorOpen());
    EXPECT_TRUE(IsWindowVisible(p.m_hWnd));
  }

  // Turned by 90: the editor shows the picture turned, keeps the slot's
  // 2:1 and shows no box while the slot has none.
  slot.angle = 90;
  Command(PrintId::kCropOpen);
  CImage* shown = view.m_cropView.GetImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->fullWidth, 400);
  EXPECT_EQ(shown->fullHeight, 300);
  EXPECT_EQ(view.m_cropView.MarqueeAspectX(), 2000);
  EXPECT_EQ(view.m_cropView.MarqueeAspectY(), 1000);
  EXPECT_FALSE(view.m_cropView.HasMarquee());
  Command(PrintId::kCrop);
  EXPECT_TRUE(view.m_cropView.IsMarqueeEnabled());
  view.m_cropView.SetMarqueeRect(40, 20, 240, 60, true);
  RECT box = view.m_cropView.marquee;
  EXPECT_EQ((box.right - box.left), 2 * (box.bottom - box.top));
  Command(PrintId::kCropOk);
  EXPECT_FALSE(view.IsCropEditorOpen());
  EXPECT_EQ(slot.angle, 90);
  EXPECT_EQ(slot.cropX, box.left);
  EXPECT_EQ(slot.cropY, box.top);
  EXPECT_EQ(slot.cropWidth, box.right - box.left);
  EXPECT_EQ(slot.cropHeight, box.bottom - box.top);
  EXPECT_GT(slot.cropWidth, 0);

  // Opened again the box is back; a mode switch cancels the edit.
  Command(PrintId::kCropOpen);
  EXPECT_TRUE(view.m_cropView.HasMarquee());
  EXPECT_TRUE(EqualRect(&view.m_cropView.marquee, &box));
  view.SwitchPrintMode(Smart);
  EXPECT_FALSE(view.IsCropEditorOpen());
  EXPECT_TRUE(IsWindowVisible(p.m_hWnd));
}

// The crop editor lives with the template panel: made hidden when the panel
// is, showing a picture larger than itself whole and its box free of the
// edges, on the panel's colour; gone with the panel, when the crop
// commands find no editor to open.
TEST_F(PrintViewTest, TheCropEditorLivesWithTheTemplatePanel) {
  SkinValues& values = theApp.GetSkin().records.values;
  const SkinValues before = values;
  values.folderBk = RGB(10, 20, 30);
  Open();
  EXPECT_EQ(view.m_cropView.m_hWnd, nullptr) << "no editor in the photo-size panel";
  OpenTemplates();
  HWND editor = view.m_cropView.m_hWnd;
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor, view.GetDlgItem(126));
  EXPECT_FALSE(IsWindowVisible(editor));
  EXPECT_EQ(view.m_cropView.viewFlags & kViewMarqueeNoSnap, kViewMarqueeNoSnap);
  EXPECT_EQ(view.m_cropView.background, RGB(10, 20, 30)) << "the panel's colour";

  CPrintPreviewCtrl& p = view.m_preview;
  std::wstring path = dir.File(L"large.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(path, 3000, 2000, RGB(0, 120, 0)));
  p.m_images[0] = p.LoadPreviewImage(path.c_str());
  ASSERT_NE(p.m_images[0], nullptr);
  p.Select(0);
  Command(PrintId::kCropOpen);
  ASSERT_TRUE(view.IsCropEditorOpen());
  EXPECT_EQ(view.m_cropView.zoomMode, kZoomShrinkToFit);
  EXPECT_LE(view.m_cropView.displayWidth, view.m_cropView.client.right) << "the whole picture in view";
  EXPECT_LE(view.m_cropView.displayHeight, view.m_cropView.client.bottom);
  EXPECT_GT(view.m_cropView.displayWidth, 0);
  Command(PrintId::kCropCancel);

  view.SwitchPrintMode(ContactSheet);
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_EQ(view.m_cropView.m_hWnd, nullptr);
  Command(PrintId::kCropOpen);
  EXPECT_FALSE(view.IsCropEditorOpen());
  view.SwitchPrintMode(Template);
  EXPECT_NE(view.m_cropView.m_hWnd, nullptr) << "made again with the panel";
  values = before;
}

std::wstring TipText(HWND tooltip, HWND tool) {
  wchar_t text[80] = {};
  TOOLINFOW info = {};
  info.cbSize = sizeof(info);
  info.hwnd = tool;
  info.uId = UINT_PTR(tool);
  info.lpszText = text;
  SendMessageW(tooltip, TTM_GETTEXTW, 80, LPARAM(&info));
  return text;
}

// The print list's captions count copies in the photo-size mode only; the
// tabs and buttons show a tooltip while the pointer rests on one.
TEST_F(PrintViewTest, CopiesCaptionsAndTooltips) {
  AddPictures(2);
  ASSERT_EQ(printItems->copies.size(), 2u);
  printItems->copies[1] = 4;
  Open();
  wchar_t caption[64] = {};
  ASSERT_NE(list.itemTextCallback, nullptr);
  list.itemTextCallback(0, caption, 64, list.callbackUser);
  EXPECT_STREQ(caption, L"ID_PRINTING_MSG5");
  list.itemTextCallback(1, caption, 64, list.callbackUser);
  EXPECT_STREQ(caption, L"ID_PRINTING_MSG6");
  EXPECT_TRUE(list.GetViewStyle() & IVS_LABELS);

  auto hover = [&](const RECT& r, int dx) {
    view.SendMessageW(WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2 + dx, (r.top + r.bottom) / 2));
  };
  hover(view.m_modeTabs[1].rect, 0);
  HWND tip = view.m_tooltip;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(TipText(tip, view.m_hWnd), L"ID_PRINTING_CONTACTSHEET");
  hover(view.m_modeTabs[1].rect, 3);
  EXPECT_EQ(view.m_tooltip, tip);  // resting on the same tab
  hover(view.m_modeTabs[2].rect, 0);
  ASSERT_NE(view.m_tooltip, nullptr);
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(TipText(view.m_tooltip, view.m_hWnd), L"ID_PRINTING_TEMPLATE");
  hover(view.m_commandButtons[1].rect, 0);  // the tab takes the first move to let go of it
  hover(view.m_commandButtons[1].rect, 1);
  ASSERT_NE(view.m_tooltip, nullptr);
  EXPECT_EQ(TipText(view.m_tooltip, view.m_hWnd), theApp.GetLocalizedLabel(L"ID_PRINTING_PREFERENCE"));
  view.SendMessageW(WM_MOUSEMOVE, 0, MAKELPARAM(5, 590));
  EXPECT_EQ(view.m_tooltip, nullptr);

  view.SwitchPrintMode(ContactSheet);
  EXPECT_EQ(list.itemTextCallback, nullptr);
  EXPECT_FALSE(list.GetViewStyle() & IVS_LABELS);
}

namespace {
// The workspace's own painting (its panel; the child windows paint
// themselves) into a 32-bit bitmap.
struct Painted {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  COLORREF At(int x, int y) const {
    uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // Pixels within 40 of the colour in each channel: a text's glyph cores.
  int Near(const RECT& r, COLORREF colour) const {
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height); y++)
      for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, width); x++) {
        COLORREF c = At(x, y);
        if (abs(GetRValue(c) - GetRValue(colour)) < 40 && abs(GetGValue(c) - GetGValue(colour)) < 40 &&
            abs(GetBValue(c) - GetBValue(colour)) < 40)
          n++;
      }
    return n;
  }
};
Painted Paint(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  Painted out;
  out.width = client.right;
  out.height = client.bottom;
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(bi.bmiHeader), out.width, -out.height, 1, 32, BI_RGB};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(window, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT);
  GdiFlush();
  auto* p = static_cast<const uint32_t*>(bits);
  out.pixels.assign(p, p + size_t(out.width) * size_t(out.height));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return out;
}
RECT InView(HWND view, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
}  // namespace

// The panel in the skin's colours with its group headings, the page total,
// the print list's hint and count and the page's frame; the browser gives
// it room for its Print and Preferences buttons.
TEST_F(PrintViewTest, ThePanelShowsItsHeadingsTotalsAndButtonsInTheSkinsColours) {
  SkinValues& values = theApp.GetSkin().records.values;
  const SkinValues before = values;
  values.folderBk = RGB(10, 20, 30);
  values.folderText = RGB(250, 250, 0);
  values.propertiesTitle = RGB(0, 250, 250);
  AddPictures(3);
  Open();
  view.ApplySkinColors(0);
  for (int button : {0, 1}) {
    EXPECT_GT(view.m_commandButtons[button].rect.bottom, view.m_commandButtons[button].rect.top);
    EXPECT_LE(view.m_commandButtons[button].rect.bottom, view.GetRequiredHeight()) << button;
  }
  Painted shot = Paint(view.m_hWnd);
  EXPECT_EQ(RGB(10, 20, 30), shot.At(3, shot.height - 3)) << "the skin's panel colour";
  for (int id : {PrintId::kSpacingHorz, PrintId::kMarginTop, PrintId::kAllPages}) {
    RECT field = InView(view.m_hWnd, Field(id));
    RECT heading = {10, field.top - 24, 270, field.top};
    EXPECT_GT(shot.Near(heading, RGB(0, 250, 250)), 10) << "a heading above control " << id;
  }
  RECT page = InView(view.m_hWnd, Field(PrintId::kPage));
  EXPECT_GT(shot.Near(RECT{page.right + 5, page.top, page.right + 130, page.bottom}, RGB(250, 250, 0)), 10)
      << "the page total";
  RECT items = InView(view.m_hWnd, list.m_hWnd);
  EXPECT_GT(shot.Near(RECT{items.left, items.top - 24, items.right, items.top}, RGB(250, 250, 0)), 20)
      << "the hint and the count above the print list";
  values = before;
}

// One thumbnail per template of the page, drawn from its slots; choosing
// one lays it out empty; a skin change draws them again; leaving the mode
// empties and hides the list.
TEST_F(PrintViewTest, TemplateList) {
  Open();
  OpenTemplates();
  CItemsViewCtrl& templates = view.m_templateList;
  EXPECT_TRUE(IsWindowVisible(templates.m_hWnd));
  ASSERT_EQ(templates.GetItemCount(), view.m_templates.GetSize());
  auto* thumbnails = dynamic_cast<CImageItems*>(templates.Lists().GetAt(0));
  ASSERT_NE(thumbnails, nullptr);
  CImage* first = thumbnails->images[0];
  EXPECT_EQ(first->height, 100);
  EXPECT_NEAR(first->width, 77, 1);  // letter's proportions
  // The first template is one 8 x 10 inch slot: shaded in the middle, the
  // paper white at the corner.
  const uint8_t* corner = first->GetPixel24(0, 0, true);
  const uint8_t* middle = first->GetPixel24(first->width / 2, first->height / 2, true);
  EXPECT_EQ(RGB(corner[2], corner[1], corner[0]), RGB(255, 255, 255));
  EXPECT_NE(RGB(middle[2], middle[1], middle[0]), RGB(255, 255, 255));
  wchar_t label[64] = {};
  templates.itemTextCallback(0, label, 64, templates.callbackUser);
  EXPECT_STREQ(label, L"ID_PRINTING_MSG7");

  CPrintPreviewCtrl& p = view.m_preview;
  templates.SetFocusItem(2, true, true);
  EXPECT_EQ(p.m_slots.GetSize(), view.m_templates[2].GetSize());
  std::wstring path = dir.File(L"slot.bmp");
  ASSERT_TRUE(printtest::WriteSolidBmp(path, 30, 40, RGB(200, 0, 0)));
  p.m_images[0] = p.LoadPreviewImage(path.c_str());
  view.ApplySkinColors(0);
  EXPECT_NE(templates.Lists().GetAt(0), thumbnails);
  EXPECT_EQ(templates.GetItemCount(), view.m_templates.GetSize());
  EXPECT_EQ(p.m_slots.GetSize(), view.m_templates[2].GetSize());
  EXPECT_FALSE(p.SlotHasPicture(0));  // the template starts empty again

  view.SwitchPrintMode(Smart);
  EXPECT_FALSE(IsWindowVisible(templates.m_hWnd));
  EXPECT_EQ(templates.GetItemCount(), 0);
}

}  // namespace
