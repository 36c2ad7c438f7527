/*
 * Plays a WIA device manager, a device and its items from scripts, so that scanning code can run
 * without hardware. The manager's selection dialog hands out the device, the device's dialog hands
 * out its items, and an item's idtGetData sends progress and then delivers the scripted bytes
 * through a temporary file or in bands to the callback. Each object keeps its reference count and
 * its counters in a record shared with the caller, which can still read them after the object has
 * deleted itself. One record therefore serves one object at a time.
 */
#include "wia_double.h"

#include <cstring>

#include "wia/wia_ids.h"

namespace wiadouble {
namespace {

// The commas of a parameter list sit inside its own parentheses, so the whole signature passes as
// one macro argument. Out parameters are not written.
#define NOT_BUILT(signature) \
  HRESULT STDMETHODCALLTYPE signature override { return E_NOTIMPL; }

// The IWiaItem methods a test double never needs.
#define ITEM_STUBS                                                                  \
  NOT_BUILT(AnalyzeItem(LONG))                                                      \
  NOT_BUILT(EnumChildItems(IEnumWiaItem**))                                         \
  NOT_BUILT(DeleteItem(LONG))                                                       \
  NOT_BUILT(CreateChildItem(LONG, BSTR, BSTR, IWiaItem**))                          \
  NOT_BUILT(EnumRegisterEventInfo(LONG, const GUID*, IEnumWIA_DEV_CAPS**))          \
  NOT_BUILT(FindItemByName(LONG, BSTR, IWiaItem**))                                 \
  NOT_BUILT(DeviceCommand(LONG, const GUID*, IWiaItem**))                           \
  NOT_BUILT(GetRootItem(IWiaItem**))                                                \
  NOT_BUILT(EnumDeviceCapabilities(LONG, IEnumWIA_DEV_CAPS**))                      \
  NOT_BUILT(DumpItemData(BSTR*))                                                    \
  NOT_BUILT(DumpDrvItemData(BSTR*))                                                 \
  NOT_BUILT(DumpTreeItemData(BSTR*))                                                \
  NOT_BUILT(Diagnostic(ULONG, BYTE*))

// Counting in a record that outlives the object; the object deletes itself
// at zero.
template <typename Self>
ULONG Drop(Self* self, std::atomic<LONG>& count) {
  // The count is kept in a local because deleting self gives up its share of the record, and
  // `count` may go with it.
  LONG left = --count;
  if (left == 0) delete self;
  return ULONG(left);
}

class Item : public IWiaItem, public IWiaDataTransfer, public IWiaPropertyStorage {
 public:
  // The count is set to 1, not raised: that first reference belongs to whoever called MakeItem.
  Item(const ItemScript& script, std::shared_ptr<ItemRecord> record) : script_(script), record_(std::move(record)) {
    record_->references = 1;
    // The marshaller is aggregated: it answers IMarshal for this object.
    CoCreateFreeThreadedMarshaler(static_cast<IWiaItem*>(this), &marshaller_);
  }
  // marshaller_ is the aggregate's inner IUnknown with a count of its own, so this Release does
  // not come back to the item's.
  virtual ~Item() {
    if (marshaller_) marshaller_->Release();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    *out = nullptr;
    // IUnknown is answered with the same IWiaItem base every time. The class has three IUnknown
    // bases, and COM compares this pointer to tell whether two interfaces belong to one object.
    if (id == IID_IUnknown || id == wia::kItemInterface) {
      *out = static_cast<IWiaItem*>(this);
    } else if (id == wia::kDataTransferInterface && script_.dataTransfer) {
      *out = static_cast<IWiaDataTransfer*>(this);
    } else if (id == wia::kPropertyStorageInterface && script_.propertyStorage) {
      *out = static_cast<IWiaPropertyStorage*>(this);
    } else if (id == IID_IMarshal && marshaller_) {
      // Returns without the AddRef below: the aggregated marshaller already counts its IMarshal
      // pointer on this outer object, and a second count would keep the item alive for good.
      return marshaller_->QueryInterface(id, out);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++record_->references); }
  ULONG STDMETHODCALLTYPE Release() override { return Drop(this, record_->references); }

  // IWiaItem
  HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) override {
    *type = WiaItemTypeFile | WiaItemTypeImage;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeviceDlg(HWND, LONG, LONG, LONG*, IWiaItem***) override { return E_NOTIMPL; }
  ITEM_STUBS

  // IWiaDataTransfer
  HRESULT STDMETHODCALLTYPE idtGetData(LPSTGMEDIUM medium, IWiaDataCallback* callback) override;
  NOT_BUILT(idtGetBandedData(PWIA_DATA_TRANSFER_INFO, IWiaDataCallback*))
  NOT_BUILT(idtQueryGetData(WIA_FORMAT_INFO*))
  NOT_BUILT(idtEnumWIA_FORMAT_INFO(IEnumWIA_FORMAT_INFO**))
  NOT_BUILT(idtGetExtendedTransferInfo(PWIA_EXTENDED_TRANSFER_INFO))

  // IWiaPropertyStorage: only the format property can be read.
  HRESULT STDMETHODCALLTYPE ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT values[]) override {
    if (!script_.formatReadable) return E_FAIL;
    // Emptied before any later return, so the caller can clear the values whatever the result.
    for (ULONG i = 0; i < count; i++) PropVariantInit(&values[i]);
    // Any other request gets S_FALSE with its values left empty. The count is tested first, so
    // specs[0] is not read when there are none.
    if (count != 1 || specs[0].ulKind != PRSPEC_PROPID || specs[0].propid != wia::kFormatProperty) return S_FALSE;
    // Must come from the COM task allocator, because PropVariantClear frees a VT_CLSID value with
    // it.
    auto* format = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
    if (!format) return E_OUTOFMEMORY;
    *format = script_.format;
    values[0].vt = VT_CLSID;
    values[0].puuid = format;
    return S_OK;
  }
  NOT_BUILT(WriteMultiple(ULONG, const PROPSPEC[], const PROPVARIANT[], PROPID))
  NOT_BUILT(DeleteMultiple(ULONG, const PROPSPEC[]))
  NOT_BUILT(ReadPropertyNames(ULONG, const PROPID[], LPOLESTR[]))
  NOT_BUILT(WritePropertyNames(ULONG, const PROPID[], const LPOLESTR[]))
  NOT_BUILT(DeletePropertyNames(ULONG, const PROPID[]))
  NOT_BUILT(Commit(DWORD))
  NOT_BUILT(Revert())
  NOT_BUILT(Enum(IEnumSTATPROPSTG**))
  NOT_BUILT(SetTimes(const FILETIME*, const FILETIME*, const FILETIME*))
  NOT_BUILT(SetClass(REFCLSID))
  NOT_BUILT(Stat(STATPROPSETSTG*))
  NOT_BUILT(GetPropertyAttributes(ULONG, PROPSPEC[], ULONG[], PROPVARIANT[]))
  NOT_BUILT(GetCount(ULONG*))
  NOT_BUILT(GetPropertyStream(GUID*, IStream**))
  NOT_BUILT(SetPropertyStream(GUID*, IStream*))

 private:
  // False when the callback cancelled.
  bool SendStatuses(IWiaDataCallback* callback);
  bool SendBands(IWiaDataCallback* callback);
  // The one way to the callback. A missing callback counts as S_OK, and S_FALSE is the only answer
  // noted as a cancel.
  HRESULT Tell(IWiaDataCallback* callback, LONG message, LONG percent, LONG offset, LONG length, BYTE* buffer) {
    HRESULT answer = callback ? callback->BandedDataCallback(message, IT_STATUS_TRANSFER_TO_CLIENT, percent, offset,
                                                             length, 0, 0, buffer)
                              : S_OK;
    if (answer == S_FALSE) record_->cancelledByCallback = true;
    return answer;
  }

  ItemScript script_;
  std::shared_ptr<ItemRecord> record_;
  IUnknown* marshaller_ = nullptr;
};

bool Item::SendStatuses(IWiaDataCallback* callback) {
  for (int i = 0; i < script_.statuses; i++) {
    if (script_.statusPauseMs) Sleep(script_.statusPauseMs);
    // Counted before the callback is asked, so a status that gets cancelled is included.
    record_->statusesSent++;
    // Four statuses report 0, 25, 50 and 75 percent; 100 is left for the termination message.
    if (Tell(callback, IT_MSG_STATUS, script_.statuses ? 100 * i / script_.statuses : 0, 0, 0, nullptr) == S_FALSE)
      return false;
  }
  return true;
}

bool Item::SendBands(IWiaDataCallback* callback) {
  WIA_DATA_CALLBACK_HEADER header = {};
  header.lSize = sizeof header;
  header.guidFormatID = script_.bandFormat;
  // A non-zero `announced` replaces the true size, so a script can make the header disagree with
  // the bytes that follow.
  header.lBufferSize = LONG(script_.announced ? script_.announced : script_.bytes.size());
  header.lPageCount = 1;
  if (Tell(callback, IT_MSG_DATA_HEADER, 0, 0, sizeof header, reinterpret_cast<BYTE*>(&header)) == S_FALSE)
    return false;
  // The callback takes a writable buffer, so the bands point into a copy and the script's bytes
  // stay as they were given.
  std::string bytes = script_.bytes;
  // bandSize must be above zero or `at` would not advance. With no bytes the loop is skipped, and
  // so is the division by their size.
  for (size_t at = 0; at < bytes.size(); at += script_.bandSize) {
    // The last band holds what is left: 10 bytes in bands of 4 go out as 4, 4 and 2, at offsets 0,
    // 4 and 8 and at 0, 40 and 80 percent.
    size_t length = bytes.size() - at < script_.bandSize ? bytes.size() - at : script_.bandSize;
    if (Tell(callback, IT_MSG_DATA, LONG(100 * at / bytes.size()), LONG(at), LONG(length),
             reinterpret_cast<BYTE*>(&bytes[at])) == S_FALSE)
      return false;
  }
  return true;
}

HRESULT Item::idtGetData(LPSTGMEDIUM medium, IWiaDataCallback* callback) {
  record_->transfersStarted++;
  // The destructor counts the end on every return path, so started and ended differ only while a
  // transfer is running.
  struct Ended {
    ItemRecord* record;
    ~Ended() { record->transfersEnded++; }
  } ended{record_.get()};
  if (!medium || medium->tymed != TYMED_FILE) return E_INVALIDARG;
  // Statuses go out before the scripted failure is returned, so a failing transfer can show
  // progress first, and a cancel during them wins over the failure.
  if (!SendStatuses(callback)) return S_FALSE;
  if (FAILED(script_.failure)) return script_.failure;
  // Stays empty for a banded transfer; path[0] then tells the steps below whether there is a file
  // to delete or to name.
  wchar_t path[MAX_PATH] = {};
  if (script_.banded) {
    if (!SendBands(callback)) return S_FALSE;
  } else {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // Passing 0 makes the system pick an unused name and create the file, which CREATE_ALWAYS then
    // opens and empties.
    if (!GetTempFileNameW(folder, L"wia", 0, path)) return E_FAIL;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    DWORD written = 0;
    WriteFile(file, script_.bytes.data(), DWORD(script_.bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  // The callback can still cancel here, when the file is complete. The caller is given no name for
  // it in that case, so it is deleted first.
  if (Tell(callback, IT_MSG_TERMINATION, 100, 0, 0, nullptr) == S_FALSE) {
    if (path[0]) DeleteFileW(path);
    return S_FALSE;
  }
  if (path[0]) {
    // Room for the terminating null as well: a path of 10 characters takes 22 bytes.
    size_t bytes = (wcslen(path) + 1) * sizeof(wchar_t);
    medium->lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!medium->lpszFileName) return E_OUTOFMEMORY;
    memcpy(medium->lpszFileName, path, bytes);
  }
  // Null tells ReleaseStgMedium to release the medium itself, which for TYMED_FILE deletes the
  // file and frees its name. The name therefore has to come from CoTaskMemAlloc.
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

class Device : public IWiaItem {
 public:
  Device(const DeviceScript& script, std::shared_ptr<DeviceRecord> record)
      : script_(script), record_(std::move(record)) {
    record_->references = 1;
    // The script holds plain pointers, so the device takes a reference to each item; the caller
    // may release its own while the device lives.
    for (IWiaItem* item : script_.items) item->AddRef();
  }
  virtual ~Device() {
    for (IWiaItem* item : script_.items) item->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    *out = nullptr;
    if (id != IID_IUnknown && id != wia::kItemInterface) return E_NOINTERFACE;
    *out = static_cast<IWiaItem*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++record_->references); }
  ULONG STDMETHODCALLTYPE Release() override { return Drop(this, record_->references); }
  HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) override {
    *type = WiaItemTypeRoot | WiaItemTypeDevice;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DeviceDlg(HWND, LONG, LONG, LONG* count, IWiaItem*** items) override {
    // Counted before the outcome is known, so cancelled choices are included.
    record_->itemChoices++;
    *count = 0;
    *items = nullptr;
    if (script_.cancelItemChoice) return S_FALSE;
    // The extra element keeps the size above zero for a device without items, which then gives a
    // count of 0 and a valid array.
    auto* chosen = static_cast<IWiaItem**>(CoTaskMemAlloc(sizeof(IWiaItem*) * (script_.items.size() + 1)));
    if (!chosen) return E_OUTOFMEMORY;
    for (size_t i = 0; i < script_.items.size(); i++) {
      chosen[i] = script_.items[i];
      // The caller gets a reference for each item and must release them all, then free the array
      // with CoTaskMemFree.
      chosen[i]->AddRef();
    }
    *count = LONG(script_.items.size());
    *items = chosen;
    return S_OK;
  }
  ITEM_STUBS

 private:
  DeviceScript script_;
  std::shared_ptr<DeviceRecord> record_;
};

class Manager : public IWiaDevMgr {
 public:
  // The device may be null: SelectDeviceDlg then returns S_FALSE, as when the user closes the
  // dialog without choosing.
  Manager(IWiaItem* device, std::shared_ptr<ManagerRecord> record) : device_(device), record_(std::move(record)) {
    record_->references = 1;
    if (device_) device_->AddRef();
  }
  virtual ~Manager() {
    if (device_) device_->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    *out = nullptr;
    if (id != IID_IUnknown && id != wia::kDevMgrInterface) return E_NOINTERFACE;
    *out = static_cast<IWiaDevMgr*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++record_->references); }
  ULONG STDMETHODCALLTYPE Release() override { return Drop(this, record_->references); }
  HRESULT STDMETHODCALLTYPE SelectDeviceDlg(HWND, LONG, LONG, BSTR*, IWiaItem** item) override {
    record_->deviceChoices++;
    *item = device_;
    if (!device_) return S_FALSE;
    // This reference is the caller's; the manager keeps its own until it is destroyed.
    device_->AddRef();
    return S_OK;
  }
  NOT_BUILT(EnumDeviceInfo(LONG, IEnumWIA_DEV_INFO**))
  NOT_BUILT(CreateDevice(BSTR, IWiaItem**))
  NOT_BUILT(SelectDeviceDlgID(HWND, LONG, LONG, BSTR*))
  NOT_BUILT(GetImageDlg(HWND, LONG, LONG, LONG, IWiaItem*, BSTR, GUID*))
  NOT_BUILT(RegisterEventCallbackProgram(LONG, BSTR, const GUID*, BSTR, BSTR, BSTR, BSTR))
  NOT_BUILT(RegisterEventCallbackInterface(LONG, BSTR, const GUID*, IWiaEventCallback*, IUnknown**))
  NOT_BUILT(RegisterEventCallbackCLSID(LONG, BSTR, const GUID*, const GUID*, BSTR, BSTR, BSTR))
  NOT_BUILT(AddDeviceDlg(HWND, LONG))

 private:
  IWiaItem* device_;
  std::shared_ptr<ManagerRecord> record_;
};

}  // namespace

IWiaItem* MakeItem(const ItemScript& script, std::shared_ptr<ItemRecord> record) {
  return static_cast<IWiaItem*>(new Item(script, std::move(record)));
}

IWiaItem* MakeDevice(const DeviceScript& script, std::shared_ptr<DeviceRecord> record) {
  return new Device(script, std::move(record));
}

// The manager adds a reference and does not take over the caller's, so the caller still releases
// both the device and the manager.
IWiaDevMgr* MakeManager(IWiaItem* device, std::shared_ptr<ManagerRecord> record) {
  return new Manager(device, std::move(record));
}

}  // namespace wiadouble
