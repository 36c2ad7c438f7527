/*
 * Opens a CD drive by its letter and reads its table of contents and raw audio sectors through
 * Windows device controls. OpenCdDrive first asks the process-wide opener that a
 * ScopedCdDriveOpener installs, and opens the device itself when none is set. The object returned
 * for a real device owns the handle and closes it on destruction.
 */
#include "cd_drive.h"

namespace {

// The device controls, as the Windows DDK defines them.
constexpr DWORD kIoctlCdromReadToc = 0x00024000;
constexpr DWORD kIoctlCdromRawRead = 0x0002403E;
constexpr int kTrackModeCdda = 2;

// Handed to the driver as raw bytes, so the field order and sizes must stay as they are.
struct RawReadInfo {
  LARGE_INTEGER diskOffset;
  ULONG sectorCount;
  int trackMode;
};

class SystemCdDrive : public CdDrive {
 public:
  explicit SystemCdDrive(HANDLE handle) : m_handle(handle) {}
  ~SystemCdDrive() override { CloseHandle(m_handle); }
  bool ReadToc(CdToc& toc) override {
    DWORD got = 0;
    return DeviceIoControl(m_handle, kIoctlCdromReadToc, nullptr, 0, &toc, sizeof(toc), &got, nullptr) != 0;
  }
  bool ReadRawSector(uint32_t lba, BYTE* sector) override {
    RawReadInfo info = {};
    // The control takes a byte offset counted in 2048-byte sectors although 2352 bytes come back:
    // block 100 gives 204800.
    info.diskOffset.QuadPart = LONGLONG(lba) * 2048;
    info.sectorCount = 1;
    info.trackMode = kTrackModeCdda;
    DWORD got = 0;
    return DeviceIoControl(m_handle, kIoctlCdromRawRead, &info, sizeof(info), sector, kCdSectorBytes, &got,
                           nullptr) != 0 &&
           got == kCdSectorBytes;
  }

 private:
  HANDLE m_handle;  // owned
};

CdDriveOpener& TestOpener() {
  static CdDriveOpener opener;
  return opener;
}

}  // namespace

std::unique_ptr<CdDrive> OpenCdDrive(wchar_t letter) {
  if (TestOpener()) return TestOpener()(letter);
  wchar_t path[] = L"\\\\.\\?:";
  path[4] = letter;
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<SystemCdDrive>(h);
}

ScopedCdDriveOpener::ScopedCdDriveOpener(CdDriveOpener opener) { TestOpener() = std::move(opener); }

ScopedCdDriveOpener::~ScopedCdDriveOpener() { TestOpener() = nullptr; }
