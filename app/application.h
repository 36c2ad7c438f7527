// CApplication: the one application object of the program. It is built
// during static initialisation, before wWinMain, and destroyed after it. It
// owns the user settings, the resource database "app.dat", the catalog, the
// temporary store, the language document, the skin, the shared zip archives
// and the locks that several threads take; every part of the program reaches
// it through the global `theApp`.
//
// Lifecycle: constructed (only the temporary store open) -> resources open
// (app.dat, skin) -> settings loaded (from now on SaveSettings writes) ->
// catalog open -> running -> destroyed (settings saved before any database
// is closed).
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog/catalog.h"
#include "app/core/critical_section_lock.h"
#include "app/core/secret_text.h"
#include "app/core/system_services.h"
#include "app/desktop/external_editors.h"
#include "app/items/item_list_cache.h"
#include "app/pictures/image_cache.h"
#include "app/resources/language_texts.h"
#include "app/resources/settings.h"
#include "app/core/frame_base.h"
#include "app/skin/skin_loader.h"
#include "atl/atl.h"
#include "atl/atl_handles.h"
#include "imaging/image_format.h"
#include "player/view/media_formats.h"
#include "storage/storage.h"
#include "ui/skin/skin_services.h"

class TiXmlDocument;
class CHiddenWnd;
class CSharedZipArchive;
class CFolderIndex;

#include "app/changes/file_change_queue.h"
#include "app/changes/file_monitor.h"
#include "app/changes/items_change.h"
class CItems;
class CListItems;
class CFolderItemsData;
class CTagCatalog;
class CZipItemsData;

// The registry key of the product under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE;
// an empty holder when it cannot be opened (or made).
CRegKey OpenProductKey(HKEY root, REGSAM access, bool create);

// Window messages registered at static initialisation.
extern UINT WM_OPTIONSCHANGED;       // "OptionsChanged"
extern UINT WM_GETFOREGROUNDHANDLE;  // "QuillmartenGetForegroundHandle"
extern UINT WM_TRAYICONNOTIFY;       // "TrayIconNotify"
extern UINT WM_GRAPHNOTIFY;          // "WM_GRAPHNOTIFY"
// Clipboard formats registered by the constructor.
extern UINT CF_QM_TAG, CF_QM_PRINTTEMPLATE, CF_QM_PRINTLIST, CF_QM_ZIP;

// "OptionsChanged" codes (wParam).
enum OptionsChangedCode {
  kOptionsThumbnailSize = 2,
  kOptionsThumbnailSpacing = 3,
  kOptionsFileExtensions = 4,
  kOptionsFolderPreview = 5,
  kOptionsShadow = 7,
  kOptionsLanguage = 9,
  kOptionsSkin = 10,
};

// The arrangements of the viewer windows (window commands).
enum ViewerArrangeMode { kArrangeGrid = 479, kArrangeColumns = 480, kArrangeRows = 481 };
// How count viewers share the work area: a grid of columns x rows, or side
// by side in columns or rows.
struct ViewerArrangement {
  enum Kind { kGrid, kColumns, kRows } kind = kGrid;
  int columns = 1;
  int rows = 1;
};
// The choice for count viewers; `open` is the number of viewers open now.
ViewerArrangement ChooseViewerArrangement(int mode, int n, int count, int open);
// The rectangle of viewer `index` of `count` on a width x height area at (0, 0).
RECT ViewerCell(const ViewerArrangement& arrangement, int count, int index, int width, int height);
// Centres the window on the reference window (the work area when null), kept inside it.
bool CenterWindowOn(HWND window, HWND reference);
// The window to bring to the front for `window` (of any process): itself, or
// while a modal dialog disables it, that dialog. Wine raises a disabled
// owner above the dialog it owns, which then hides behind it.
HWND FrontWindowOf(HWND window);

// What opens a viewer on a list.
struct CViewerRequest {
  CItems* list = nullptr;  // the viewer takes its own reference
  int index = 0;
  bool fullScreen = false;
  COLORREF backgroundColour = 0;
  bool newWindow = false;  // in: always a new viewer; out: whether one was made
  RECT* rect = nullptr;    // null: the work area
};

class CApplication : public WTL::CMessageFilter, public WTL::CIdleHandler, public CSkinWndMgr {
 public:
  CApplication();
  virtual ~CApplication();
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // Message-loop slots: every message passes; idle time flushes the catalog.
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  // --- Resource database ("app.dat", resources/resource_db.cpp) ---
  bool OpenResourceDatabase();
  bool GetResourceDatabasePath(wchar_t* path);
  // Reads the database at `path` read-only as the resource database (the
  // start-up writes it from the executable's resource first).
  bool OpenResourceDatabaseFile(const wchar_t* path);
  void CloseResourceDatabase();
  wchar_t* GetResourceString(const wchar_t* name, wchar_t* out, int outChars, nDB::Table* table = nullptr,
                             CRITICAL_SECTION* lock = nullptr);
  char* ReadResourceText(const char* name, char* buffer, uint32_t length, nDB::Table* table = nullptr,
                         CRITICAL_SECTION* lock = nullptr);
  int32_t ReadResourceInt(const char* name, nDB::Stream* work, int32_t defaultValue, nDB::Table* table = nullptr,
                          CRITICAL_SECTION* lock = nullptr);
  COLORREF ReadResourceColor(const char* name, nDB::Stream* work, COLORREF defaultValue, nDB::Table* table = nullptr,
                             CRITICAL_SECTION* lock = nullptr);
  bool ReadResourceDword(const char* name, uint32_t* out, nDB::Table* table = nullptr,
                         CRITICAL_SECTION* lock = nullptr);
  int32_t GetResourceInt(const char* name, nDB::Table* table = nullptr, CRITICAL_SECTION* lock = nullptr);
  int32_t GetResourceIntW(const wchar_t* name, nDB::Table* table = nullptr, CRITICAL_SECTION* lock = nullptr);
  bool HasResource(const char* name, nDB::Table* table = nullptr, CRITICAL_SECTION* lock = nullptr);
  bool HasResourceW(const wchar_t* name, nDB::Table* table = nullptr, CRITICAL_SECTION* lock = nullptr);
  bool ExtractResourceFile(const wchar_t* key, wchar_t* outPath, nDB::Table* table = nullptr,
                           CRITICAL_SECTION* lock = nullptr);
  bool IsTrayIconFlagSet() const { return m_bTrayIcon; }

  // --- Settings compiler ("/app.dat", resources/settings_compiler.cpp) ---
  static bool BuildSettingsDatabase(const wchar_t* folder, const wchar_t* outputPath);

  // --- Language (resources/language.cpp) ---
  bool LoadLanguage();
  bool FindLanguageFile(wchar_t* path);
  bool ParseLanguageFile(const wchar_t* path);
  void UnloadLanguage();
  std::wstring GetTextInLanguage(const wchar_t* key, const wchar_t* language);
  std::wstring GetLocalizedText(const wchar_t* key);
  std::wstring GetLocalizedMenuText(const wchar_t* key);
  std::wstring GetLocalizedLabel(const wchar_t* key);
  std::wstring GetLocalizedFirstLine(const wchar_t* key);
  std::wstring GetLanguageAttribute(const wchar_t* language, const wchar_t* attribute);
  std::wstring GetCurrentLanguageAttribute(const wchar_t* attribute);
  bool GetLanguageNames(CWideStringList& names);
  const wchar_t* GetLanguageName() const { return m_szLanguage; }
  bool SetLanguage(const wchar_t* language);

  // --- Settings (resources/settings.cpp) ---
  void LoadSettings();
  void SaveSettings();
  void ResetJpegOptions();
  void ModifyStyle(uint32_t value, uint32_t mask) { m_settings.style = (m_settings.style & ~mask) | (value & mask); }
  bool AreSettingsLoaded() const { return m_bSettingsLoaded; }
  AppSettings& Settings() { return m_settings; }

  // --- Skins (resources/skin.cpp) ---
  static bool GetSkinListPath(wchar_t* path);  // MAX_PATH characters
  bool SelectSkin();
  bool GetSkinFilePath(wchar_t* path);
  bool LoadSkin();
  bool SetSkin(const wchar_t* skin);
  const wchar_t* GetSkinName() const { return m_szSkin; }
  Skin& GetSkin() { return m_skin; }

  // --- System services (core/system_services.cpp, items/zip_archive.cpp) ---
  bool GetDataFolder(wchar_t* path, int folderId);
  void EnableScreenSaver(bool on);
  bool OpenWebPage(const wchar_t* address);
  wchar_t* GetWebsiteAddress(wchar_t* buffer, int bufferChars, const wchar_t* path);
  HINSTANCE ShellExecuteVerb(const wchar_t* verb, const wchar_t* file);
  bool EnsurePrinter(HWND owner, bool wait);
  // Whether a default printer exists; tests replace it (without a printer
  // EnsurePrinter starts the system's wizard for a person to add one).
  bool (*defaultPrinterExists)() = DefaultPrinterExists;
  static bool DefaultPrinterExists();
  CSharedZipArchive* AcquireZipArchive(const wchar_t* path);
  int ReleaseZipArchive(CSharedZipArchive* archive);
  CCpuUsage& CpuUsage() { return m_cpuUsage; }

  // --- Catalog (the CCatalog component, catalog/catalog.h) ---
  bool OpenCatalog(const wchar_t* path) { return m_catalog.Open(path); }
  void CloseCatalog() { m_catalog.Close(); }
  bool SetCatalogDirty(bool dirty) { return m_catalog.SetDirty(dirty); }
  CRITICAL_SECTION* CatalogLock() { return m_catalog.Lock(); }
  nDB::Database& Catalog() { return m_catalog.Database(); }
  // The four tables, by the indexes of CatalogTableIndex.
  nDB::Table* CatalogTable(int index) const { return m_catalog.Table(index); }
  const wchar_t* CatalogPath() const { return m_catalog.Path(); }
  int64_t CatalogDirtySince() const { return m_catalog.DirtySince(); }

  // --- Image cache and decoder threads (the CImageCache component, pictures/image_cache.h) ---
  CImage* OpenImage(const wchar_t* path, int32_t width, int32_t height, double scale, bool previewAllowed,
                    bool waitForSize, bool addToCache) {
    return m_images.Open(path, width, height, scale, previewAllowed, waitForSize, addToCache);
  }
  void ReleaseImage(CImage* image) { m_images.Release(image); }
  // One more reference on a picture the caller holds: cached pictures change
  // their counts only under the cache lock.
  void AddImageRef(CImage* image) {
    CriticalSectionLock hold(m_images.Lock());
    image->AddRef();
  }
  bool NeedsLargerDecode(CImage* image, int32_t width, int32_t height, double scale) {
    return m_images.NeedsLargerDecode(image, width, height, scale);
  }
  bool DropCachedImage(const wchar_t* path) { return m_images.Drop(path); }
  CImage* ReadImageInfo(const wchar_t* path);
  void RegisterImageView(CImageViewBase* view) { m_images.RegisterView(view); }
  void UnregisterImageView(CImageViewBase* view) { m_images.UnregisterView(view); }
  // Views change their current image and frame under this lock.
  CRITICAL_SECTION* ImageViewLock() { return m_images.ViewLock(); }
  // The decoders' progress, told to the registered views (OnDecodeProgress).
  void NotifyImageViews(CImage* image, int32_t state, int32_t first, int32_t count) {
    m_images.NotifyViews(image, state, first, count);
  }
  // RedrawImageView: repaints `view` when it is the browser's image view, then
  // for each viewer whose image view it is (under the viewer-list lock).
  void RedrawFrameImageView(CImageViewBase* view, const RECT& rect);
  // The lock over the viewer list, taken by every walk of the viewers from
  // another thread.
  CRITICAL_SECTION* ViewerListLock() { return &m_csViewers.m_sec; }
  // Draws the skin's "SHADOW" frame around a picture rectangle
  // (pictures/image_frame.cpp); false when the rectangle is smaller than the frame's thickness.
  bool DrawImageFrame(HDC hdc, const RECT& rect, COLORREF color);
  // Gives everything back, cancels what still decodes and waits for the threads.
  void ShutDownImageCache() { m_images.ShutDown(); }
  void DecoderThreadEnded() { m_images.DecoderThreadEnded(); }
  LONG RunningDecoderCount() const { return m_images.RunningDecoders(); }
  size_t CachedImageCount() { return m_images.Count(); }
  bool IsImageCached(const CImage* image) { return m_images.Contains(image); }
  CImage* HeldImage() const { return m_images.Held(); }

  // --- File-change processing (changes/: file_changes.cpp, file_change_lists.cpp, items_change_notify.cpp) ---
  // Queues a change (any thread; may wait while the queue is full); false when dropped.
  bool QueueFileChange(int32_t action, int32_t kind, const wchar_t* path, const wchar_t* newPath, INT_PTR extra);
  // Handles the queued changes older than 100 ms (the hidden window's timer).
  void ProcessFileChanges();
  CFileChangeQueue& FileChanges() { return m_fileChanges; }
  // The drives the application's file monitor watches (the CFileMonitor component).
  bool AddDrive(const wchar_t* path, HWND window) { return m_monitor.AddDrive(path, window); }
  bool RemoveDrive(const wchar_t* path) { return m_monitor.RemoveDrive(path); }
  void RemoveAllDrives() { m_monitor.RemoveAllDrives(); }
  bool OnFileAdded(int32_t kind, const wchar_t* path, INT_PTR key, int32_t itemId);
  void OnFileRemoved(int32_t kind, const wchar_t* path, INT_PTR key, INT_PTR value);
  void OnFileRenamed(const wchar_t* oldPath, const wchar_t* newPath, bool flag);
  void OnFileModified(const wchar_t* path);
  void NotifyFolderChanged(const wchar_t* folderPath);
  void NotifyListLocationChanged(CItems* list);
  void NotifyListRenamed(const wchar_t* oldPath, const wchar_t* newPath);
  void NotifyListReplaced(int32_t kind, const void* key, CTagCatalog* catalog);
  // Empties the open search-results list with that number.
  void ClearItems(int32_t searchNumber);
  void AddToTagItems(int32_t itemId, int32_t index, int32_t tagKey, CTagCatalog* catalog);
  void RemoveFromTagItems(int32_t itemId, int32_t index, int32_t tagKey, CTagCatalog* catalog);
  // Nestable bracket around many changes: the browser does not redraw inside.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateDepth() const { return m_updateDepth; }
  // The browser and the viewers as the change notices reach them (null: none).
  void SetItemsChangeWindows(CItemsChangeWindows* windows) { m_changeWindows = windows; }
  CItemsChangeWindows* ItemsChangeWindows() const { return m_changeWindows; }
  // Sends WM_ITEMSCHANGED with `info` to the windows in the order given.
  void SendItemsChanged(CItemsChangeInfo& info, ItemsChangeDelivery order);

  // --- Viewable items and item paths (items/viewable_items.cpp) ---
  // A picture, or with the listing flags' bits an audio file (0x08) or a video (0x04).
  bool IsViewableItem(const wchar_t* path);
  int CountViewableItems(CItems* list);
  // The number of viewable items before item `index`; -1 for a null list.
  int GetViewableIndex(CItems* list, int index);
  // The item index of viewable item `n`; the item count when there is none; -1 for a null list.
  int GetItemIndexOfViewable(CItems* list, int n);
  static int NextIndexWrapped(int count, int index, bool backwards);
  // The real file path of an item (a zip entry is extracted first).
  bool GetItemFilePath(wchar_t* out, int capacity, CItems* list, int index);
  CImage* OpenItemImage(CItems* list, int index, int32_t width, int32_t height, double scale, bool previewAllowed,
                        bool waitForSize, bool addToCache);
  bool ExtractZipEntries(CSharedZipArchive* archive, const wchar_t* entryPath, const wchar_t* folder, bool keepFolders,
                         bool askReplace);
  // The archive password prompt, registered by the dialogs; it fills the
  // password and answers false for Cancel. With none registered no prompt is shown.
  // The prompt writes the typed password into the caller's buffer (capacity
  // characters with the terminator) only when the user confirms.
  using ZipPasswordPrompt = bool (*)(HWND owner, const wchar_t* text, wchar_t* password, size_t capacity);
  void SetZipPasswordPrompt(ZipPasswordPrompt prompt) { m_zipPasswordPrompt = prompt; }
  void SetZipPasswordPromptSwitch(bool on) { m_bZipPasswordPrompt = on; }
  bool ZipPasswordPromptSwitch() const { return m_bZipPasswordPrompt; }
  void SetStoredZipPassword(const wchar_t* password) { m_zipPassword.Assign(password); }
  const wchar_t* StoredZipPassword() const { return m_zipPassword.c_str(); }
  // A collection's folder got a new name: its open list follows, then the catalog's keys.
  bool RenameCollection(const wchar_t* oldPath, const wchar_t* newPath);

  // --- Folder index and thumbnail cache (catalog/folder_index.cpp, catalog/thumbnail_cache.cpp) ---
  CFolderIndex& FolderIndex() { return *m_folderIndex; }
  bool StoreThumbnail(const wchar_t* path, CImage* thumbnail, int32_t requestedWidth, int32_t requestedHeight);
  CImage* GetCachedThumbnail(const wchar_t* path, int32_t width, int32_t height, COLORREF background,
                             bool tryOtherClasses);
  bool IsThumbnailCached(const wchar_t* path, bool tryOtherClasses);
  bool IsThumbnailCachedForSize(const wchar_t* path, int32_t width, int32_t height, bool tryOtherClasses);
  bool LookupCachedThumbnail(const wchar_t* path, int32_t* width, int32_t* height, int32_t* fullWidth,
                             int32_t* fullHeight, FILETIME* fileTime, bool tryOtherClasses);
  bool ReadCachedThumbnailInfo(const wchar_t* path, int32_t* width, int32_t* height, int32_t* fullWidth,
                               int32_t* fullHeight, bool tryOtherClasses);
  CImage* ReadThumbnailImage(const wchar_t* entryKey);
  bool RenameCachedThumbnails(const wchar_t* oldPath, const wchar_t* newPath);
  void RemoveCachedThumbnails(const wchar_t* path, bool checkTime, bool force);
  // Removes the thumbnails stored under the item's key (CFolderIndex::GetItemKey);
  // with checkTime only when they were made from another version of its file.
  void RemoveCachedItemThumbnails(CItems* list, int index, bool checkTime);
  int GetThumbnailSizeClass(int32_t width, int32_t height);
  int GetThumbnailStoreClass(const CImage* thumbnail, int32_t requestedWidth, int32_t requestedHeight);
  // The browser's custom-size view, when it registered one (0 x 0: none).
  bool GetCustomThumbnailSize(int32_t* width, int32_t* height);
  void SetCustomThumbnailSize(int32_t width, int32_t height) {
    m_customThumbWidth = width;
    m_customThumbHeight = height;
  }

  // --- File kinds and video thumbnails (items/file_kinds.cpp) ---
  CImage* GrabVideoThumbnail(const wchar_t* path);

  // --- Properties rows (defined by the properties library, ui/properties/property_rows.cpp;
  //     a program that calls them links qm_ui_properties) ---
  // Appends the groups of rows of the properties pane to `groups` (empty on
  // entry; each group appended holds the array's one reference): the file
  // facts of the picture, then its Exif, IPTC and XMP groups. `reserved` is not read.
  void GetImageProperties(CImage* image, int reserved, CSimpleArray<CListItems*>& groups);
  // Appends the one group of a file (name, last-write time) or folder (name).
  void GetFileProperties(const wchar_t* path, CSimpleArray<CListItems*>& groups);

  // --- Saving pictures (pictures/picture_saving.cpp) ---
  // The single writer of picture files: encoder by the target's extension,
  // options from the settings, Exif/IPTC/XMP carried into JPEG files. `adopt`
  // makes the picture the cached, unmodified picture of the saved file.
  bool SaveImage(const wchar_t* path, CImage* image, bool adopt, bool confirmOverwrite, HWND owner);
  bool SaveImageInPlace(CImage* image, bool adopt, bool confirmOverwrite, HWND owner);
  bool SaveImageAs(CImage* image, wchar_t* chosenPath = nullptr);  // MAX_PATH characters
  bool SaveImageCopyAs(CImage* image, const wchar_t* sourcePath, wchar_t* chosenPath = nullptr);
  // Saves the picture's full-size content (decoding the file again when only
  // a reduced picture is in memory) to `target`; the second half of SaveImageAs.
  bool SaveFullSizePicture(CImage* image, const wchar_t* target);
  bool AskSaveAsPath(const wchar_t* sourcePath, wchar_t* outPath);  // MAX_PATH characters
  bool ShowSaveOptions(ImageFormat format);
  static ImageFormat GetImageFormatOfFileType(int fileType);
  // A rotated copy (reference count 1, owned by the caller), or null.
  CImage* RotateImage(CImage* image, double angle);
  // The encoder's own words for the last failed save through SaveImage ("" when none).
  const std::wstring& LastSaveError() const { return m_lastSaveError; }
  // "ID_SAVE_FAILED" with the last save's reason, over the active window.
  void ShowSaveFailure();

  // --- File operations (files/file_operations.cpp, files/copy_progress_dialog.cpp) ---
  static bool IsCaseOnlyRename(const wchar_t* oldName, const wchar_t* newName);
  void RenameCaseOnly(const wchar_t* path, const wchar_t* newName);
  bool RenameFile(HWND window, const wchar_t* oldPath, const wchar_t* newPath);
  bool DuplicateFile(HWND owner, const wchar_t* path);
  // `paths`: one path after another, each NUL-terminated, a second NUL at the end.
  bool DeleteFiles(HWND owner, const wchar_t* paths, int ignored, bool confirm);
  // Copies or moves the selection's files into `destination` under the
  // progress dialog; false after the cancel button, or when a file failed.
  bool CopyOrMoveItems(HWND owner, const std::vector<std::wstring>& selection, const wchar_t* destination,
                       bool copy, const wchar_t* renamePattern = nullptr, int firstNumber = 0);
  // True when no new file was made (cancelled, skipped, source deleted, or
  // the transfer failed, which `failed` tells apart); false after a transfer
  // and when source and destination are one file.
  bool TransferFile(HWND window, const wchar_t* source, const wchar_t* destination, bool* cancelled,
                    int* rememberedChoice, bool copy, bool* failed = nullptr);

  // --- Collections and custom orders (catalog/collections.cpp) ---
  bool IsCollection(const wchar_t* folder);
  bool AddCollection(const wchar_t* folder, bool notify);
  bool DeleteCatalogKey(const wchar_t* folder);
  bool RenameCollectionKey(const wchar_t* oldPath, const wchar_t* newPath);
  // Stores the names of a folder's items in their current order.
  void SaveCustomOrder(const wchar_t* folder, const std::vector<std::wstring>& names);
  bool PutCustomOrder(uint8_t kind, int32_t folderNumber, nDB::Stream& value);
  bool GetCustomOrder(uint8_t kind, int32_t folderNumber, nDB::Stream& value);

  // --- Tag catalogues (tags/tag_catalogs.cpp) ---
  bool OpenTagCatalog(const wchar_t* path, bool create, const wchar_t* name);
  void CloseTagCatalogs();
  bool OpenUserTagCatalog();
  const std::vector<CTagCatalog*>& TagCatalogs() const { return m_tagCatalogs; }

  // --- Item lists and folder listing (items/: item_lists.cpp, folder_listing.cpp, item_list_notices.cpp) ---
  // The key is the location as CreateItems takes it (item_list.h).
  CItems* OpenItems(int32_t kind, const void* key, CTagCatalog* catalog);
  // Null gives back the held list.
  void ReleaseItems(CItems* list);
  CItems* FindCachedItems(int32_t kind, const void* key, CTagCatalog* catalog);
  bool ReloadItems(const wchar_t* path);
  bool LoadItems(CItems* list, bool reload);
  bool IsFileShown(const wchar_t* name, bool isFolder);
  // A new, uncached list of up to `count` pictures of the location.
  CItems* GetPreviewItems(int32_t kind, int count, const void* key, CTagCatalog* catalog);
  bool IsSearchRunning();
  void NotifyItemsReloaded(CItems* list);
  void NotifyListReloaded(CItems* list);
  IShellFolder* GetShellFolder(LPCITEMIDLIST idList);
  // The 16 x 16, 32-bit image list of file-type and shell icons, made on first
  // use and kept for the program's life; the folder trees append to it.
  HIMAGELIST GetFileTypeImageList();
  // The list again with the skin's folder-pane background: after a skin or
  // colour change; repaints the browser at once when it is open.
  void ReloadFileTypeImageList();
  LPITEMIDLIST GetPidlFromPath(const wchar_t* path);
  CItemsCache& ItemsCache() { return m_itemsCache; }
  CItems* HeldItems() const { return m_heldItems; }
  // Listing sort keys' neighbours (items/listing_sort_keys.cpp): toolbar defaults
  // (2048 stands for a separator) and the hooks around metafile playback.
  void GetViewerToolbarCommands(std::vector<int>& commands);
  void GetPlayerToolbarCommands(std::vector<int>& commands);
  bool BeginMetafileGL(WPARAM, LPARAM);
  bool EndMetafileGL();

  // --- Frames and windows (core/frames.cpp) ---
  // The program registers how frames are made (the browser and the viewer).
  void SetFrameFactory(FrameFactory factory) { m_frameFactory = factory; }
  void ShowError(const wchar_t* text, HWND owner);
  CSkinWnd* CreateMainFrame(const RECT& rect);
  // Null when the viewer's window cannot be made (nothing is left behind).
  CSkinWnd* CreateViewerFrame(const RECT& rect, COLORREF background, HFONT font);
  bool ShowMainFrame();
  // Path null: the home folder; path -1: no navigation.
  bool OpenBrowser(const wchar_t* path);
  HWND OpenPath(const wchar_t* path, bool newWindow);
  CFrameBase* OpenFileInViewer(const wchar_t* path, bool fullScreen, COLORREF background, bool newWindow);
  CFrameBase* ShowImageInViewer(CItems* list, int index, CImage* image, bool fullScreen, COLORREF background,
                                bool newWindow);
  CFrameBase* OpenViewer(CViewerRequest request);
  // Reuses a viewer unless none or all are busy (newWindow tells which way it went).
  CFrameBase* GetViewer(bool& newWindow, COLORREF background, const RECT* rect);
  void RemoveViewer(CFrameBase* viewer);
  void CloseAllViewers();
  bool OnFrameDestroyed(CSkinWnd* window);
  // Compact mode's floating folders window: a skinned window whose one pane
  // (the window owns it) holds the browser's folder tree while it is open,
  // owned by `owner`. Null when it cannot be made; the application forgets
  // it when it is destroyed, which gives the tree back (the pane's
  // destructor) and clears "ExplorerThumbnailShowFolderView".
  CSkinWnd* OpenFoldersWindow(CSkinCtrl* pane, HWND owner, const RECT& rect, const wchar_t* title);
  CSkinWnd* GetFoldersWindow() const { return m_pFoldersWnd; }
  void QuitIfNothingOpen();
  // False while a viewer must stay open (its save question is open); that
  // viewer is brought to the top.
  bool ViewersLetQuit();
  void ExitApplication();
  void StartAcquire();
  int GetViewerCount();
  CFrameBase* GetViewerAt(int index);
  void SetCurrentViewer(CFrameBase* viewer);
  int GetCurrentViewerIndex() const { return m_currentViewer; }
  int FindViewerIndex(HWND window);
  CFrameBase* GetMainFrame() const { return m_pMainFrame; }
  CSkinWnd* GetMainFrameSkinWnd() const { return m_pMainFrameWnd; }
  void GetMainFrameRect(RECT* rect) const;
  HWND GetMainFrameWnd() const;
  bool IsMainFrameFullScreen() const;
  void UpdateNotifyIconTip();
  const std::wstring& NotifyIconTip() const { return m_notifyTip; }
  int RunWelcomeWizardOnce();
  // The start-up holds the wizard back while other starts of the program
  // wait for it (the instance mutex): a wizard asked for meanwhile runs at
  // RunHeldWelcomeWizard, once they can hand their arguments over.
  void HoldWelcomeWizard();
  void RunHeldWelcomeWizard();
  // The work area the frames and the viewer layout use; tests give their own.
  using WorkAreaSource = bool (*)(RECT* area);
  void SetWorkAreaSource(WorkAreaSource source) { m_workAreaSource = source; }
  RECT WorkArea() const;
  void SetTrayMode(bool on) { m_bTrayIcon = on; }

  // --- Viewer layout and window services (viewer_layout.cpp) ---
  void SendToMainFrame(UINT message, WPARAM wParam, LPARAM lParam);
  void SendToViewers(UINT message, WPARAM wParam, LPARAM lParam);
  void BringViewersToTop();
  void ShowViewer(int index, int showCommand);
  void RevealMainFrame();
  // Modes kArrangeGrid, kArrangeColumns, kArrangeRows; n from the arrange dialog (0: none).
  void ArrangeViewers(int mode, int n);
  void LayoutViewers(int count, int index, RECT* rect, int mode, int n);
  void AddToPrintList(const std::vector<std::wstring>& paths);
  // A search starts: its results list is emptied and the browser shows it,
  // so that the results are seen as they arrive.
  void ResetSearchResults(int32_t searchNumber);
  // "/Print": the browser opened at the first file with the files on its
  // print list and its print workspace open. Nothing without a printer.
  void PrintFiles(HWND owner, const std::vector<std::wstring>& files, bool wait);

  // --- Hidden window and tray (core/hidden_wnd.cpp) ---
  void SetHiddenWindow(CHiddenWnd* window, HWND handle) {
    m_pHiddenWnd = window;
    m_hHiddenWnd = handle;
  }
  HWND GetHiddenWindow() const { return m_hHiddenWnd; }
  void AddTrayIcon();
  void RemoveTrayIcon();
  void AddNotifyIcon(HWND owner, UINT id, HICON icon, const wchar_t* tip);
  void SetNotifyIconTip(HWND owner, UINT id, const wchar_t* tip);
  void RemoveNotifyIcon(HWND owner, UINT id);
  bool HasTrayIcon() const { return m_bTrayIconShown; }
  HWND GetForegroundHandle() const { return m_hForeground; }
  void SetForegroundHandle(HWND window) { m_hForeground = window; }

  // --- Desktop services (desktop/wallpaper.cpp, desktop/shortcuts.cpp, desktop/folder_picker.cpp) ---
  // Style 0 centred, 1 tiled, 2 stretched, anything else removes the wallpaper.
  void SetDesktopWallpaper(const wchar_t* path, int style);
  HRESULT CreateShortcut(const wchar_t* target, const wchar_t* link, const wchar_t* arguments,
                         const wchar_t* description);
  bool HasStartupShortcut();
  bool HasDesktopShortcut();
  bool HasStartMenuShortcut();
  bool HasQuickLaunchShortcut();
  void CreateStartupShortcut();
  void CreateDesktopShortcut();
  void CreateStartMenuShortcut();
  void CreateQuickLaunchShortcut();
  void DeleteStartupShortcut();
  void DeleteDesktopShortcut();
  void DeleteStartMenuShortcut();
  void DeleteQuickLaunchShortcut();
  // `folder` holds MAX_PATH characters, in and out.
  bool BrowseForFolder(wchar_t* folder, const wchar_t* title);

  // --- External editors and address history (desktop/external_editors.cpp) ---
  void LoadEditors(CExternalEditorList& editors);
  bool SaveEditors(const CExternalEditorList& editors);
  void FreeEditors(CExternalEditorList& editors);
  bool LaunchEditor(const wchar_t* executable, const wchar_t* file);
  bool LoadAddressHistory(CWideStringList& folders);
  bool SaveAddressHistory(const CWideStringList& folders);

  // --- E-mail (desktop/email_sender.cpp) ---
  // Takes the list (full paths) whatever happens; `wait` waits for the mail
  // client to return. True when the worker started.
  bool SendFilesByEmail(CWideStringList* files, bool wait);

  int64_t GetStartTime() const { return m_startTime; }
  const COLORREF* GetColorList() const { return m_colors; }
  CMediaFormats& MediaFormats() { return m_mediaFormats; }

  // The temporary store (a database in a temporary file with table "Cache").
  nDB::Table* TemporaryStore() { return m_pCacheTable; }
  CRITICAL_SECTION* TemporaryStoreLock() { return &m_csTempStore.m_sec; }

 private:
  void ApplySettingDefaults(const RECT& work);
  void ReadSettingValues(HKEY key, const RECT& work);
  void WriteSettingValues(HKEY key);
  bool OpenTemporaryStore();
  void CloseTemporaryStore();
  nDB::Table* ResolveTable(nDB::Table* table, CRITICAL_SECTION** lock);
  void AdoptSavedPicture(const wchar_t* path, CImage* image);
  std::wstring m_lastSaveError;

  CHiddenWnd* m_pHiddenWnd = nullptr;  // lives in wWinMain's frame
  HWND m_hHiddenWnd = nullptr;
  HWND m_hForeground = nullptr;
  CCpuUsage m_cpuUsage;
  COLORREF m_colors[5] = {};
  int64_t m_startTime = 0;

  AppSettings m_settings;
  bool m_bSettingsLoaded = false;
  bool m_bTrayIcon = false;
  bool m_bTrayIconShown = false;
  bool m_bScreenSaverAtStart = false;
  bool m_bScreenSaverState = false;

  Skin m_skin;
  wchar_t m_szSkin[200] = {};

  // Resource database.
  nDB::Database m_resourceDb;
  nDB::Table* m_pResourceTable = nullptr;
  ATL::CComAutoCriticalSection m_csResource;

  CCatalog m_catalog;

  // Temporary store.
  nDB::Database m_tempStore;
  nDB::Table* m_pCacheTable = nullptr;
  wchar_t m_szTempStorePath[MAX_PATH] = {};
  ATL::CComAutoCriticalSection m_csTempStore;

  // Language.
  std::unique_ptr<TiXmlDocument> m_language;
  LanguageTexts m_languageTexts;  // the document's texts, made with it
  wchar_t m_szLanguage[200] = L"english";

  // Shared zip archives.
  std::vector<CSharedZipArchive*> m_zipArchives;
  ATL::CComAutoCriticalSection m_csZip;

  // Frames: the browser, a second window that may host it, the viewers.
  FrameFactory m_frameFactory = nullptr;
  CSkinWnd* m_pMainFrameWnd = nullptr;
  CFrameBase* m_pMainFrame = nullptr;
  CSkinWnd* m_pFoldersWnd = nullptr;  // compact mode's floating folders window, owned by its window
  std::vector<CFrameBase*> m_viewers;  // in creation order, under m_csViewers; owned by their windows
  int m_currentViewer = -1;
  int m_viewerOption = 0;
  bool m_destroyingViewer = false;
  std::wstring m_notifyTip;
  WorkAreaSource m_workAreaSource = nullptr;
  // kRunning while the wizard is up: a browser opened meanwhile (by a
  // hand-over) does not open a second one.
  enum class WizardState { kFree, kHeld, kAsked, kRunning };
  WizardState m_welcomeWizard = WizardState::kFree;
  ATL::CComAutoCriticalSection m_csViewers;

  CImageCache m_images;

  std::unique_ptr<CFolderIndex> m_folderIndex;
  std::vector<CTagCatalog*> m_tagCatalogs;  // open tag catalogues, owned
  int32_t m_customThumbWidth = 0;
  int32_t m_customThumbHeight = 0;
  // One video frame grab at a time: the hidden window has one player view.
  ATL::CComAutoCriticalSection m_csVideoGrab;

  CMediaFormats m_mediaFormats;

  // Item lists: the open lists, and the list given back last (one reference).
  void WatchFolderOfList(CFolderItemsData* list);
  void SaveListCustomOrder(CFolderItemsData* list);
  void NotifyItemsEmptied(CItems* list);
  CItemsCache m_itemsCache;
  CItems* m_heldItems = nullptr;

  // File-change processing.
  static void OnMonitorAdded(const wchar_t* path, void* app);
  static void OnMonitorRemoved(const wchar_t* path, void* app);
  static void OnMonitorModified(const wchar_t* path, void* app);
  static void OnMonitorRenamed(const wchar_t* oldPath, const wchar_t* newPath, void* app);
  void RemoveChangedFileFromLists(int32_t kind, const wchar_t* path, INT_PTR key, INT_PTR value);
  void RenameChangedFileInLists(const wchar_t* oldPath, const wchar_t* newPath);
  void RefreshChangedFileInLists(const wchar_t* path);
  CFileChangeQueue m_fileChanges;
  // Its worker calls the OnMonitor callbacks, which queue into m_fileChanges.
  CFileMonitor m_monitor;
  int32_t m_updateDepth = 0;
  CItemsChangeWindows* m_changeWindows = nullptr;  // owned by the frames

  // Zip extraction: the last password the user entered, and whether a
  // password prompt may still be shown (off once the user cancelled one).
  bool ExtractZipItem(CZipItemsData* list, int index, wchar_t* out, int capacity);
  SecretText m_zipPassword;  // the one copy kept; wiped when replaced
  bool m_bZipPasswordPrompt = true;
  ZipPasswordPrompt m_zipPasswordPrompt = nullptr;
};

extern CApplication theApp;

// The data folder's name under the documents folder: "Quillmarten 10".
constexpr wchar_t kProductWord[] = L"Quillmarten";
constexpr wchar_t kProductVersion[] = L"10";

// The folder of the running executable, with a trailing backslash.
std::wstring GetExecutableFolder();
// Which test-only trace the program writes, when the environment asks for one.
void TraceLine(const wchar_t* kind, const wchar_t* text);
