// The WIA transfer dialog on items of the WIA test double: names from the
// output settings (a taken number skipped, a format without an extension, a
// memory bitmap), Cancel before and during a transfer, Enter, Escape and
// the close box ignored, items that cannot be transferred, and data sent in
// bands (short, long, a memory bitmap turned into the output format).
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "dialog_test_support.h"
#include "storage/safe_replace.h"
#include "support/qmtest.h"
#include "ui/dialogs/wia_transfer_dialog.h"
#include "wia/wia_ids.h"
#include "wia_double/wia_double.h"

namespace {

using wiadouble::ItemRecord;
using wiadouble::ItemScript;
using W = CWiaTransferDataProgressDialog;

constexpr GUID kJpeg = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID kPng = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID kMemoryBitmap = {0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

ItemScript Delivering(const GUID& format, const std::string& bytes) {
  ItemScript s;
  s.format = format;
  s.bytes = bytes;
  return s;
}

ItemScript Banded(const GUID& format, const std::string& bytes, uint32_t announced = 0) {
  ItemScript s;
  s.banded = true;
  s.bandFormat = format;
  s.format = format;
  s.bytes = bytes;
  s.announced = announced;
  s.bandSize = 7;
  return s;
}

// A 2 x 2 24-bit packed bitmap, rows bottom-up: red, white below blue, green.
std::string TinyPackedBitmap() {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof h;
  h.biWidth = 2;
  h.biHeight = 2;
  h.biPlanes = 1;
  h.biBitCount = 24;
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
  const unsigned char rows[16] = {0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  bytes.append(reinterpret_cast<const char*>(rows), sizeof rows);
  return bytes;
}

// The "qmx" files in the temporary folder (the application keeps one of its
// own there): the callback's must be gone after each transfer.
std::vector<std::wstring> TemporaryFiles() {
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((std::wstring(folder) + L"qmx*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Cancels the dialog from inside the worker's first label change: the
// user-interface thread answers that change, so the click lands before the
// worker looks at the cancel flag.
HHOOK g_labelHook = nullptr;
std::wstring g_firstLabel;
LRESULT CALLBACK CancelAtFirstLabel(int code, WPARAM w, LPARAM l) {
  auto* sent = reinterpret_cast<CWPSTRUCT*>(l);
  if (code == HC_ACTION && sent->message == WM_SETTEXT && GetDlgCtrlID(sent->hwnd) == W::kLabel && sent->lParam &&
      *reinterpret_cast<const wchar_t*>(sent->lParam) && g_firstLabel.empty()) {
    g_firstLabel = reinterpret_cast<const wchar_t*>(sent->lParam);
    SendMessageW(GetParent(sent->hwnd), WM_COMMAND, W::kCancel, 0);
  }
  return CallNextHookEx(g_labelHook, code, w, l);
}

class WiaTransferTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    theApp.LoadSettings();
    AppSettings& s = theApp.Settings();
    s.outputEncoderType = 1;  // BMP
    lstrcpyW(s.outputFilenamePrefix, L"PHOTO");
    s.outputSequenceStartAt = 1;
    s.outputPaddingZero = 4;
    lstrcpyW(s.outputFilenamePath, out.path().c_str());
  }
  void TearDown() override {
    for (IWiaItem* item : items) item->Release();
    for (auto& record : records) EXPECT_EQ(0, record->references.load()) << "every item is given back";
    if (SUCCEEDED(com)) CoUninitialize();
    DialogTest::TearDown();
  }

  // Makes the items, each with its record.
  void Make(const std::vector<ItemScript>& scripts) {
    for (const ItemScript& s : scripts) {
      records.push_back(std::make_shared<ItemRecord>());
      items.push_back(wiadouble::MakeItem(s, records.back()));
    }
  }
  // Runs the dialog on the items as the browser hands them over.
  INT_PTR Run() {
    W dialog;
    for (IWiaItem* item : items) {
      IStream* stream = nullptr;
      EXPECT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(wia::kItemInterface, item, &stream));
      dialog.itemStreams.Add(stream);
    }
    dialog.itemCount = int(items.size());
    return dialog.DoModal(nullptr);
  }
  std::vector<std::wstring> Written() { return qmtest::FolderNames(out.path()); }
  std::string Content(const wchar_t* name) {
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(out.File(name));
    return std::string(bytes.begin(), bytes.end());
  }

  HRESULT com = E_FAIL;
  qmtest::TempDir out;
  std::vector<IWiaItem*> items;
  std::vector<std::shared_ptr<ItemRecord>> records;
};

TEST(WiaFormatTest, TheTableGivesIdsAndExtensions) {
  struct Row {
    GUID format;
    int id;
    const wchar_t* extension;
  } rows[] = {
      {{0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 3, L".bmp"},
      {{0xB96B3CAC, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 8, L".emf"},
      {{0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 10, L".gif"},
      {{0xB96B3CB5, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 12, L".ico"},
      {kJpeg, 15, L".jpg"},
      {{0x344EE2B2, 0x39DB, 0x4DDE, {0x81, 0x73, 0xC4, 0xB7, 0x5F, 0x8F, 0x1E, 0x49}}, 14, L".jp2"},
      {{0xB96B3CB3, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 23, L".pcd"},
      {{0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 41, L".tif"},
      {{0xB96B3CAD, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, 43, L".wmf"},
      {kMemoryBitmap, 46, L".tif"},  // the output format's (TIFF below)
      {{0x32F8CA14, 0x087C, 0x4908, {0xB7, 0xC4, 0x67, 0x57, 0xFE, 0x7E, 0x90, 0xAB}}, 47, L".avi"},
      {{0xECD757E4, 0xD2EC, 0x4F57, {0x95, 0x5D, 0xBC, 0xF8, 0xA9, 0x7C, 0x4E, 0x52}}, 48, L".mpg"},
      {{0xC99A4E62, 0x99DE, 0x4A94, {0xAC, 0xCA, 0x71, 0x95, 0x6A, 0xC2, 0x97, 0x7D}}, 49, L".htm"},
      {{0xB9171457, 0xDAC8, 0x4884, {0xB3, 0x93, 0x15, 0xB4, 0x71, 0xD5, 0xF0, 0x7E}}, 50, L".xml"},
      {{0x573DD6A3, 0x4834, 0x432D, {0xA9, 0xB5, 0xE1, 0x98, 0xDD, 0x9E, 0x89, 0x0D}}, 51, L".rtf"},
      {{0x8D948EE9, 0xD0AA, 0x4A12, {0x9D, 0x9A, 0x9C, 0xC5, 0xDE, 0x36, 0x19, 0x9B}}, 52, L".asf"},
      {{0xFAFD4D82, 0x723F, 0x421F, {0x93, 0x18, 0x30, 0x50, 0x1A, 0xC4, 0x4B, 0x59}}, 53, L".txt"},
      {{0xF818E146, 0x07AF, 0x40FF, {0xAE, 0x55, 0xBE, 0x8F, 0x2C, 0x06, 0x5D, 0xBE}}, 55, L".wav"},
      {{0x0FBC71FB, 0x43BF, 0x49F2, {0x91, 0x90, 0xE6, 0xFE, 0xCF, 0xF3, 0x7E, 0x54}}, 56, L".mp3"},
      {{0x66E2BF4F, 0xB6FC, 0x443F, {0x94, 0xC8, 0x2F, 0x33, 0xC8, 0xA6, 0x5A, 0xAF}}, 57, L".aiff"},
      {{0xD61D6413, 0x8BC2, 0x438F, {0x93, 0x18, 0x20, 0xBD, 0x48, 0x4D, 0xB6, 0xA1}}, 58, L".wma"},
      // Not in the table: the extension is left as it was.
      {kPng, 0, L"~"},
      {GUID_NULL, 0, L"~"},
  };
  int saved = theApp.Settings().outputEncoderType;
  theApp.Settings().outputEncoderType = 10;
  for (const Row& r : rows) {
    wchar_t extension[10] = L"~";
    EXPECT_EQ(r.id, WiaFormatToImageFormat(r.format, extension)) << qmtest::Narrow(r.extension);
    EXPECT_STREQ(r.extension, extension);
  }
  theApp.Settings().outputEncoderType = saved;
}

// Names from prefix, digits and the next free number; a format without an
// extension gets none, also after a JPEG; a memory bitmap delivered as a
// file takes the output format's extension and is moved as it came. The
// sequence start changed during the run does not reach it.
TEST_F(WiaTransferTest, ItemsAreNamedFromTheOutputSettings) {
  struct Case {
    const char* what;
    std::vector<const wchar_t*> existing;
    std::vector<const wchar_t*> names;
  } cases[] = {
      {"an empty folder", {}, {L"PHOTO0001.jpg", L"PHOTO0002", L"PHOTO0003.bmp"}},
      {"PHOTO0001.jpg taken", {L"PHOTO0001.jpg"}, {L"PHOTO0002.jpg", L"PHOTO0003", L"PHOTO0004.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::TempDir folder;
    lstrcpyW(theApp.Settings().outputFilenamePath, folder.path().c_str());
    theApp.Settings().outputSequenceStartAt = 1;
    for (const wchar_t* name : c.existing) ASSERT_TRUE(qmtest::WriteFileBytes(folder.File(name), std::string("old")));
    ItemScript slow = Delivering(kJpeg, "jpeg bytes");
    slow.statuses = 5;
    slow.statusPauseMs = 60;
    Make({slow, Delivering(kPng, "png bytes"), Delivering(kMemoryBitmap, "bitmap bytes")});
    Script script({WhenDialog(L"ID_WIA_TRANSFER_DATA_PROGRESS_DLG", [&](HWND d) {
      EXPECT_TRUE(UntranslatedTexts(d).empty());
      theApp.Settings().outputSequenceStartAt = 50;
    })});
    EXPECT_EQ(IDOK, Run());
    const char* contents[] = {"jpeg bytes", "png bytes", "bitmap bytes"};
    for (size_t i = 0; i < 3; i++) {
      std::vector<unsigned char> bytes = qmtest::ReadFileBytes(folder.File(c.names[i]));
      EXPECT_EQ(contents[i], std::string(bytes.begin(), bytes.end())) << qmtest::Narrow(c.names[i]);
    }
    EXPECT_EQ(c.existing.size() + 3, qmtest::FolderNames(folder.path()).size());
    EXPECT_EQ(0, qmtest::Ui().messageBoxes);
    for (IWiaItem* item : items) item->Release();
    items.clear();
  }
}

// Items that arrive on a disk that has filled: each is reported, and no
// partial file is left under its name; the item before them is kept whole.
TEST_F(WiaTransferTest, ItemsThatCannotBePutUnderTheirNamesAreReported) {
  Make({Delivering(kJpeg, "jpeg bytes"), Delivering(kPng, "png bytes"), Delivering(kMemoryBitmap, "bitmap bytes")});
  nDB::SetWriteFault(nDB::WriteFault::kVolumeFull, 2);
  INT_PTR result = Run();
  nDB::SetWriteFault(nDB::WriteFault::kNone);
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(std::vector<std::wstring>{L"PHOTO0001.jpg"}, Written());
  EXPECT_EQ("jpeg bytes", Content(L"PHOTO0001.jpg"));
  EXPECT_EQ(2, qmtest::Ui().messageBoxes);
  EXPECT_EQ(L"The picture could not be transferred from the device.", qmtest::Ui().lastText);
}

TEST_F(WiaTransferTest, CancelBeforeTheFirstTransferEndsTheRun) {
  Make({Delivering(kJpeg, "one"), Delivering(kJpeg, "two")});
  g_firstLabel.clear();
  g_labelHook = SetWindowsHookExW(WH_CALLWNDPROC, CancelAtFirstLabel, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_labelHook);
  INT_PTR result = Run();
  UnhookWindowsHookEx(g_labelHook);
  EXPECT_EQ(IDCANCEL, result);
  EXPECT_EQ(L"Transferring item 1 of 2", g_firstLabel);
  EXPECT_EQ(0, records[0]->transfersStarted.load());
  EXPECT_EQ(0, records[1]->transfersStarted.load());
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
}

// Enter, Escape and the close box leave the dialog running; Cancel stops
// the transfer at its next status message, says so and writes nothing.
TEST_F(WiaTransferTest, CancelDuringATransferStopsItAndOtherKeysDoNothing) {
  ItemScript lengthy = Delivering(kJpeg, "long");
  lengthy.statuses = 4000;
  lengthy.statusPauseMs = 5;
  Make({lengthy, Delivering(kJpeg, "next")});
  int statusesBefore = 0;
  HWND dialog = nullptr;
  Script script({
      WhenDialog(L"ID_WIA_TRANSFER_DATA_PROGRESS_DLG", [&](HWND d) { dialog = d; }),
      [&] { return records[0]->statusesSent >= 3; },
      [&] {
        // Enter gives IDOK (on the focused Cancel button it would be a
        // click on Cancel, as anywhere).
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        PressKey(dialog, VK_ESCAPE);
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        statusesBefore = records[0]->statusesSent;
        return true;
      },
      [&] { return records[0]->statusesSent >= statusesBefore + 20; },
      [&] {
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "still running";
        EXPECT_EQ(0, records[0]->transfersEnded.load());
        Click(dialog, W::kCancel);
        return true;
      },
  });
  EXPECT_EQ(IDCANCEL, Run());
  EXPECT_TRUE(records[0]->cancelledByCallback);
  EXPECT_LT(records[0]->statusesSent.load(), 4000);
  EXPECT_EQ(0, records[1]->transfersStarted.load());
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(Text(L"ID_WIATRANSFERDLG_STRING2"), qmtest::Ui().lastText);
  EXPECT_TRUE(Written().empty());
}

// An item without a data transfer is skipped; one without property storage
// gets no name and leaves no file; a failing transfer is reported and ends
// the run, which still closes with IDOK.
TEST_F(WiaTransferTest, ItemsThatCannotBeTransferred) {
  ItemScript noTransfer = Delivering(kJpeg, "x");
  noTransfer.dataTransfer = false;
  ItemScript noProperties = Delivering(kJpeg, "y");
  noProperties.propertyStorage = false;
  ItemScript unreadable = Delivering(kJpeg, "unreadable");
  unreadable.formatReadable = false;
  ItemScript failing = Delivering(kJpeg, "z");
  failing.failure = E_FAIL;
  Make({noTransfer, noProperties, unreadable, Delivering(kJpeg, "fine"), failing, Delivering(kJpeg, "never")});
  EXPECT_EQ(IDOK, Run());
  EXPECT_EQ(0, records[0]->transfersStarted.load());
  EXPECT_EQ(1, records[1]->transfersStarted.load());
  EXPECT_EQ(0, records[5]->transfersStarted.load());
  EXPECT_EQ((std::vector<std::wstring>{L"PHOTO0001", L"PHOTO0002.jpg"}), Written());
  EXPECT_EQ("unreadable", Content(L"PHOTO0001"));
  EXPECT_EQ("fine", Content(L"PHOTO0002.jpg"));
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(Text(L"ID_WIATRANSFERDLG_STRING2"), qmtest::Ui().lastText);
}

// Data sent in bands: the whole announced size becomes the file, a memory
// bitmap is decoded and saved in the output format; data short of the
// announced size makes no file, data beyond it stops the transfer, and a
// memory bitmap whose header claims more than arrived is not decoded.
TEST_F(WiaTransferTest, BandedData) {
  std::string bitmap = TinyPackedBitmap();
  std::string lying = bitmap;
  reinterpret_cast<BITMAPINFOHEADER*>(&lying[0])->biHeight = 100;
  const std::vector<std::wstring> temporaries = TemporaryFiles();
  Make({Banded(kJpeg, "banded jpeg bytes"), Banded(kPng, "png"), Banded(kMemoryBitmap, bitmap),
        Banded(kJpeg, "short", 10), Banded(kMemoryBitmap, lying)});
  EXPECT_EQ(IDOK, Run());
  EXPECT_EQ("banded jpeg bytes", Content(L"PHOTO0001.jpg"));
  EXPECT_EQ("png", Content(L"PHOTO0002"));
  std::vector<unsigned char> pixels = RgbOf(out.File(L"PHOTO0003.bmp"));
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}), pixels);
  EXPECT_EQ(3u, Written().size()) << "the short and the lying data make no file";
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  EXPECT_EQ(temporaries, TemporaryFiles());

  // Beyond the announced size: refused, reported, nothing kept.
  for (IWiaItem* item : items) item->Release();
  items.clear();
  Make({Banded(kJpeg, "fourteen bytes", 5), Banded(kJpeg, "never")});
  EXPECT_EQ(IDOK, Run());
  EXPECT_TRUE(records[5]->cancelledByCallback);
  EXPECT_EQ(0, records[6]->transfersStarted.load());
  EXPECT_EQ(3u, Written().size());
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(temporaries, TemporaryFiles());
}

// The callback on its own: a header too short for its record, data before
// any header, and the interfaces it answers.
TEST(WiaDataCallbackTest, RefusesWhatItCannotMeasure) {
  const std::vector<std::wstring> temporaries = TemporaryFiles();
  auto* callback = new CWiaDataCallback();
  callback->AddRef();
  IUnknown* unknown = nullptr;
  EXPECT_EQ(S_OK, callback->QueryInterface(wia::kDataCallbackInterface, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(1u, unknown->Release());
  EXPECT_EQ(E_NOINTERFACE, callback->QueryInterface(wia::kItemInterface, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(nullptr, unknown);

  BYTE header[8] = {};
  EXPECT_EQ(S_FALSE, callback->BandedDataCallback(IT_MSG_DATA_HEADER, 0, 0, 0, sizeof header, 0, 0, header));
  EXPECT_EQ(0, callback->tempPath[0]) << "the temporary file is gone again";
  BYTE data[4] = {1, 2, 3, 4};
  EXPECT_EQ(S_FALSE, callback->BandedDataCallback(IT_MSG_DATA, 0, 0, 0, sizeof data, 0, 0, data));
  WIA_DATA_CALLBACK_HEADER negative = {sizeof negative, kJpeg, -1, 1};
  EXPECT_EQ(S_FALSE, callback->BandedDataCallback(IT_MSG_DATA_HEADER, 0, 0, 0, sizeof negative, 0, 0,
                                                  reinterpret_cast<BYTE*>(&negative)));
  EXPECT_EQ(S_OK, callback->BandedDataCallback(IT_MSG_NEW_PAGE, 0, 0, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(S_OK, callback->BandedDataCallback(IT_MSG_TERMINATION, 0, 0, 0, 0, 0, 0, nullptr));
  EXPECT_EQ(0u, callback->Release());
  EXPECT_EQ(temporaries, TemporaryFiles());
}

}  // namespace
