// CApplication's saving services: SaveImage is the single writer of picture
// files; SaveImageInPlace, SaveImageAs and SaveImageCopyAs wrap it with the
// read-only retry, the save-as dialog and the format options.
#include "app/pictures/picture_saving.h"

#include <shlwapi.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/pictures/picture_metadata.h"
#include "app/pictures/picture_output.h"
#include "imaging/codec_factory.h"
#include "imaging/filter_geometry.h"
#include "imaging/j2k_codec.h"
#include "imaging/png_codec.h"
#include "seams/seams.h"
#include "storage/safe_replace.h"
#include "ui/skin/file_dialogs.h"

namespace {

std::atomic<SaveOptionsDialog> g_optionsDialog{nullptr};
std::atomic<SavedFileFlushed> g_flushedHook{nullptr};

std::wstring FolderOf(const wchar_t* path) {
  std::wstring folder = path;
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : folder.substr(0, slash == 2 && folder[1] == L':' ? 3 : slash);
}

// A new empty file beside `target`, made by the system's unique-name service;
// empty when the folder takes no new file (read-only, missing, full).
std::wstring MakeSiblingTempFile(const wchar_t* target) {
  wchar_t temp[MAX_PATH];
  if (!GetTempFileNameW(FolderOf(target).c_str(), nDB::kTemporaryPrefix, 0, temp)) return std::wstring();
  return temp;
}

// "%s" of a text from the language file replaced by `value`, without handing
// the text to a printf-style formatter (a stray %d would read the stack).
std::wstring FormatOneString(const std::wstring& format, const wchar_t* value) {
  std::wstring text = format.empty() ? std::wstring(L"%s") : format;
  size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, value);
  return text;
}

// The first pattern's extension of the 1-based filter `index` (with its dot).
std::wstring FilterExtension(int index) {
  const wchar_t* p = kSaveAsFilters;
  for (int i = 1; *p; i++) {
    p += lstrlenW(p) + 1;  // the name
    if (i == index) {
      std::wstring pattern = p;
      size_t end = pattern.find(L';');
      return pattern.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    }
    p += lstrlenW(p) + 1;  // the pattern
  }
  return L".bmp";
}

}  // namespace

const wchar_t kSaveAsFilters[] =
    L"BMP (*.BMP)\0*.bmp\0"
    L"CompuServe GIF (*.GIF)\0*.gif\0"
    L"PNG (*.PNG)\0*.png\0"
    L"Photoshop (*.PSD)\0*.psd\0"
    L"Sun Rasterfile (*.RAS)\0*.ras\0"
    L"TIFF (*.TIF;*.TIFF)\0*.tif;*.tiff\0"
    L"JPEG (*.JPG;*.JPEG;*.JPE)\0*.jpg;*.jpeg;*.jpe\0"
    L"Wireless Bitmap (*.WBMP;*.WBM)\0*.wbmp;*.wbm\0";

int GetSaveAsFilterIndex(ImageFormat format) {
  switch (format) {
    case kFormatBmp: return 1;
    case kFormatGif: return 2;
    case kFormatPng: return 3;
    case kFormatPsd: return 4;
    case kFormatRas: return 5;
    case kFormatTiff: return 6;
    case kFormatJpeg: return 7;
    case kFormatWbmp: return 8;
    default: return 0;
  }
}

bool HasSaveOptions(ImageFormat format) { return format == kFormatPng || format == kFormatJpeg; }

SaveOptionsDialog SetSaveOptionsDialog(SaveOptionsDialog dialog) { return g_optionsDialog.exchange(dialog); }

SavedFileFlushed SetSavedFileFlushedHook(SavedFileFlushed hook) { return g_flushedHook.exchange(hook); }

Encoder* CreateSaveEncoder(ImageFormat format, const CImage* image, bool* adopt) {
  switch (format) {
    case kFormatPng: {
      auto* encoder = static_cast<PngEncoder*>(NewImageEncoder(format));
      if (encoder) encoder->interlace = theApp.Settings().pngInterlace ? 1 : 0;
      return encoder;
    }
    case kFormatJp2: {
      auto* encoder = static_cast<Jp2Encoder*>(NewImageEncoder(format));
      if (encoder) encoder->quality = 75.0;
      return encoder;
    }
    case kFormatJpeg:
      if (image->bitsPerPixel == 1 || (image->bitsPerPixel == 8 && !image->IsGrayscale())) *adopt = false;
      return CreateImageEncoder(format);
    case kFormatWbmp:
      if (image->bitsPerPixel != 1) *adopt = false;
      return CreateImageEncoder(format);
    case kFormatBmp:
    case kFormatGif:
    case kFormatPsd:
    case kFormatRas:
    case kFormatTiff:
      return CreateImageEncoder(format);
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------

bool CApplication::SaveImage(const wchar_t* path, CImage* image, bool adopt, bool confirmOverwrite, HWND owner) {
  m_lastSaveError.clear();
  if (!path || !path[0] || !image) return false;
  InstallMetadataReader();
  if (confirmOverwrite && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    wchar_t shortPath[25];
    if (!PathCompactPathExW(shortPath, path, 25, 0)) lstrcpynW(shortPath, path, 25);
    std::wstring text = FormatOneString(GetLocalizedText(L"ID_SAVE_CONFIRMATION"), shortPath);
    wchar_t caption[128] = {};
    GetResourceString(L"APP", caption, 128);
    if (!caption[0]) lstrcpynW(caption, kProductWord, 128);
    if (qm::seams::ShowMessageBox(owner, text.c_str(), caption, MB_ICONWARNING | MB_OKCANCEL) != IDOK) return false;
  }

  ImageFormat format = GetImageFormatFromPath(path);
  std::unique_ptr<Encoder> encoder(CreateSaveEncoder(format, image, &adopt));
  if (!encoder) return false;
  // A picture whose decoding failed has no pixels: nothing may replace the file.
  if (image->IsEmpty()) return false;
  // A read-only file refuses to be replaced as it refuses to be written
  // (SaveImageInPlace clears the attribute and tries again).
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;

  // Through the one safe writer: the old file goes only once its
  // replacement is complete on disk.
  nDB::SafeReplace replace(path);
  if (!replace.Ready()) {
    m_lastSaveError = nDB::SystemErrorText(replace.Error());
    return false;
  }
  bool ok = encoder->Encode(replace.TemporaryPath(), image);
  m_lastSaveError = AnsiToWide(encoder->ErrorText().c_str());
  encoder.reset();
  if (ok && format == kFormatJpeg && m_settings.jpegPreserveMetadata) {
    if (image->LoadMetadata()) {
      if (HasPictureMetadata(image->metadata)) {
        // The encoded file is copied once more with the metadata in its head.
        std::wstring encoded = MakeSiblingTempFile(path);
        ok = !encoded.empty() && MoveFileExW(replace.TemporaryPath(), encoded.c_str(), MOVEFILE_REPLACE_EXISTING) &&
             WriteJpegWithMetadata(image->metadata, encoded.c_str(), replace.TemporaryPath());
        if (!encoded.empty()) DeleteFileW(encoded.c_str());
      }
    } else if (image->MetadataReadFailed()) {
      // Metadata the file may hold could not be read: writing now would
      // drop the camera's data for good. The next attempt reads again.
      ok = false;
      m_lastSaveError = L"The picture's Exif, IPTC and XMP data could not be read, so it was not written.";
    }
  }
  if (ok) ok = replace.Flush();
  if (ok) {
    if (SavedFileFlushed hook = g_flushedHook.load()) hook(replace.TemporaryPath(), path);
  }
  if (ok) ok = replace.Replace();
  if (!ok) {
    // The system's reason when the disk refused the file (a full volume).
    if (replace.Error() && m_lastSaveError.empty()) m_lastSaveError = nDB::SystemErrorText(replace.Error());
    return false;
  }
  // A decode of the file that was there no longer shows what is on disk.
  if (adopt) {
    AdoptSavedPicture(path, image);
  } else {
    m_images.Drop(path);
  }
  return true;
}

void CApplication::AdoptSavedPicture(const wchar_t* path, CImage* image) {
  image->SetModified(false);
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    GetFileTime(file, nullptr, nullptr, &image->fileTime);
    image->fileSize = GetFileSize(file, nullptr);
  }
  m_images.Adopt(path, image);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool CApplication::SaveImageInPlace(CImage* image, bool adopt, bool confirmOverwrite, HWND owner) {
  if (!IsEncodableFormat(image->GetFormat())) {
    ShowError(L"No encoder is supported for this image type", GetActiveWindow());
    return SaveImageAs(image, nullptr);
  }
  WaitCursor wait;
  image->SetModified(true);
  if (SaveImage(image->path, image, adopt, confirmOverwrite, owner)) return true;
  DWORD attributes = GetFileAttributesW(image->path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(image->path, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (SaveImage(image->path, image, adopt, confirmOverwrite, owner)) return true;
  ShowSaveFailure();
  return false;
}

void CApplication::ShowSaveFailure() {
  // The codec library's or the system's own words follow the message when
  // there are any.
  std::wstring text = GetLocalizedText(L"ID_SAVE_FAILED");
  if (!m_lastSaveError.empty()) text += L"\n\n" + m_lastSaveError;
  ShowError(text.c_str(), GetActiveWindow());
}

bool CApplication::SaveImageAs(CImage* image, wchar_t* chosenPath) {
  wchar_t target[MAX_PATH];
  if (!AskSaveAsPath(image->path, target)) return false;
  ImageFormat format = GetImageFormatFromPath(target);
  if (HasSaveOptions(format) && !ShowSaveOptions(format)) return false;
  bool ok = SaveFullSizePicture(image, target);
  if (ok && chosenPath) lstrcpynW(chosenPath, target, MAX_PATH);
  // The file the user chose was left as it was: say so.
  if (!ok) ShowSaveFailure();
  return ok;
}

bool CApplication::SaveFullSizePicture(CImage* image, const wchar_t* target) {
  WaitCursor wait;
  m_lastSaveError.clear();
  CImage* full = nullptr;
  if (!image->loading && image->width == image->fullWidth && image->height == image->fullHeight) {
    CriticalSectionLock hold(m_images.Lock());  // cached images change counts only under it
    image->AddRef();
    full = image;
  } else {
    full = OpenImage(image->path, -1, -1, 0.0, false, false, true);
    if (!full) return false;
    if (full->decodeThread) WaitForSingleObject(full->decodeThread, INFINITE);
  }
  bool ok = SaveImage(target, full, false, false, nullptr);
  ReleaseImage(full);
  return ok;
}

bool CApplication::SaveImageCopyAs(CImage* image, const wchar_t* sourcePath, wchar_t* chosenPath) {
  wchar_t target[MAX_PATH];
  if (!AskSaveAsPath(sourcePath, target)) return false;
  ImageFormat format = GetImageFormatFromPath(target);
  if (HasSaveOptions(format) && !ShowSaveOptions(format)) return false;
  bool ok;
  {
    WaitCursor wait;
    ok = SaveImage(target, image, false, false, nullptr);
  }
  if (ok && chosenPath) lstrcpynW(chosenPath, target, MAX_PATH);
  if (!ok) ShowSaveFailure();
  return ok;
}

bool CApplication::AskSaveAsPath(const wchar_t* sourcePath, wchar_t* outPath) {
  std::wstring folder = FolderOf(sourcePath);
  wchar_t name[MAX_PATH];
  lstrcpynW(name, PathFindFileNameW(sourcePath), MAX_PATH);
  PathRemoveExtensionW(name);
  int filter = GetSaveAsFilterIndex(GetImageFormatFromPath(sourcePath));
  HWND owner = GetActiveWindow();

  // A test (or a scripted run) answers for the dialog: OK takes the proposed
  // name with the pre-selected type.
  INT_PTR answer = 0;
  if (qm::seams::AnswerModal(L"CFileSaveAsDialog", owner, &answer)) {
    if (answer != IDOK) return false;
    std::wstring path = folder + L"\\" + name + FilterExtension(filter ? filter : 1);
    if (path.size() >= MAX_PATH) return false;
    lstrcpynW(outPath, path.c_str(), MAX_PATH);
    return true;
  }
  // The skinned framework's save dialog gives the typed name the extension
  // of each type the user picks.
  CFileSaveAsDialog dialog(FALSE, L"BMP", name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kSaveAsFilters);
  dialog.m_ofn.nFilterIndex = DWORD(filter ? filter : 1);
  dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal(owner) != IDOK) return false;
  lstrcpynW(outPath, dialog.m_szFileName, MAX_PATH);
  return true;
}

bool CApplication::ShowSaveOptions(ImageFormat format) {
  if (!HasSaveOptions(format)) return false;
  HWND owner = GetActiveWindow();
  INT_PTR answer = 0;
  if (qm::seams::AnswerModal(format == kFormatPng ? L"CPngOptionsDialog" : L"CJpegOptionsDialog", owner, &answer))
    return answer == IDOK;
  SaveOptionsDialog dialog = g_optionsDialog.load();
  // Until the dialogs layer installs its dialogs the stored options stand.
  return dialog ? dialog(format, owner) : true;
}

ImageFormat CApplication::GetImageFormatOfFileType(int fileType) {
  if (fileType == 31) return kFormatJpeg;
  if (fileType == 53) return kFormatPng;
  return kFormatNone;
}

CImage* CApplication::RotateImage(CImage* image, double angle) {
  CImage* rotated = new (std::nothrow) CImage(image->path, image->metadata);
  if (!rotated) return nullptr;
  FilterRotate rotate;
  rotate.angle = angle;
  if (!rotate.Apply(rotated, image)) {
    rotated->Release();
    return nullptr;
  }
  rotated->SetModified(true);
  return rotated;
}
