// A fake recorder behind the device platform seam: drives that answer the
// MMC commands the engine sends (inquiry, mode pages 5 and 0x2A, disc
// information, configuration, event status, speeds, blank and format with
// progress polls, the track-writing commands, WRITE(10) into an image file)
// through the SCSI pass-through by letter and through an ASPI library of its
// own by host adapter, target and lun. Every command is recorded; faults
// (a status and sense for an operation code, or a request that never reaches
// the drive) are injected per command.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_platform.h"

namespace burntest {

struct Sense {
  uint8_t key = 0, code = 0, qualifier = 0;
};

// A page 5 as a drive reports it: session at once, mode 1 data.
inline std::array<uint8_t, 60> DefaultPage5() {
  std::array<uint8_t, 60> p{};
  p[1] = 58;
  p[8] = 0x05;
  p[9] = 50;
  p[10] = 0x02;
  p[11] = 0x04;
  p[12] = 0x08;
  return p;
}

struct FakeDrive {
  // Reached as \\.\letter: (0: only through ASPI) and as [port,target,lun].
  wchar_t letter = L'E';
  uint8_t port = 1, pathId = 0, targetId = 0, lun = 0;
  std::string vendor = "QMFAKE", product = "DVD-RW FAKE1", revision = "1.00";
  uint8_t deviceType = 5;
  uint16_t profile = 0x0A;  // CD-RW
  // Disc information.
  uint8_t discStatus = 0;   // 0 empty, 1 appendable, 2 complete
  bool erasable = true;
  uint8_t lastTrack = 0;    // 0: a blank disc (READ TOC fails)
  uint32_t capacityBlocks = 359846;
  // Mode page 0x2A speeds (kB/s); an unreadable page is a fault on 0x5A.
  uint16_t maxRead = 7056, maxWrite = 5645;
  uint8_t page2aCode = 0x2A;
  // The write modes MODE SELECT accepts (bits as the engine names them).
  uint8_t writeModes = 0x7F;
  std::array<uint8_t, 60> page5 = DefaultPage5();  // header and page, as read back
  // GET EVENT STATUS NOTIFICATION replies, in order; none left: no event.
  std::deque<std::array<uint8_t, 8>> events;
  uint8_t supportedEventClasses = 0x5E;
  // Not-ready polls after BLANK or FORMAT UNIT (progress indications, one
  // poll each), and after a full DVD+RW format the background polls of
  // REQUEST SENSE.
  std::vector<uint16_t> blankPolls{16384, 32768}, formatPolls{65535}, backgroundPolls{};
  std::deque<uint16_t> busy;            // TEST UNIT READY progress still to answer
  std::deque<uint16_t> background;      // REQUEST SENSE progress still to answer
  uint8_t busyQualifier = 0x04;         // 0x04 format, 0x08 long write in progress
  bool trayOpen = false;
  // Formattable descriptors after the current/maximum one (8 bytes each).
  std::vector<uint8_t> capacityList;
  int listLengthOverride = -1;
  uint8_t capacityDescriptorType = 0;  // 0: by profile (2 formatted, 1 blank); 3 no medium  // the list length reported instead of the real one
  uint32_t readBufferTotal = 4 << 20, readBufferFree = 3 << 20;
  // WRITE(10) goes here at block × 2048.
  std::wstring imagePath;
  uint64_t blocksWritten = 0;
  uint16_t readSpeed = 0, writeSpeed = 0;  // the last SET CD SPEED
};

struct Fault {
  uint8_t opcode;
  int skip = 0;         // commands of that code answered normally first
  int times = 1;        // how often it fails then (-1: always)
  uint8_t status = 2;   // check condition
  Sense sense{5, 0x24, 0};
  bool undelivered = false;  // the request never reaches the drive
};

struct RecordedCommand {
  int drive;
  std::vector<uint8_t> cdb;
  int32_t direction;  // as the engine asked: 0 in, 1 out, 2 none
  uint32_t length;
  uint32_t timeout;   // SPTI only; 0 through ASPI
  bool aspi;
  std::vector<uint8_t> dataOut;  // kept for small transfers
};

class FakeRecorder : public DevicePlatform {
 public:
  // Installs itself as the device platform; the destructor puts the system's
  // back.
  FakeRecorder();
  ~FakeRecorder() override;
  FakeRecorder(const FakeRecorder&) = delete;
  FakeRecorder& operator=(const FakeRecorder&) = delete;

  std::vector<FakeDrive> drives{FakeDrive{}};
  std::vector<Fault> faults;
  // The ASPI library: missing, its entry points missing, its support status.
  bool aspiPresent = true, aspiEntries = true;
  uint8_t aspiStatus = 1;
  // Called before each WRITE(10) with its number from 1, on the writing thread.
  std::function<void(int)> onWrite;
  int aspiLoads = 0, aspiFrees = 0;

  FakeDrive& drive(int i = 0) { return drives[size_t(i)]; }
  std::vector<RecordedCommand> Commands();
  // The operation codes sent so far, in order.
  std::vector<uint8_t> Opcodes();
  void ClearCommands();
  // An event reply: class, event code, power status or media status byte.
  static std::array<uint8_t, 8> Event(uint8_t eventClass, uint8_t code, uint8_t byte5 = 0);
  // A formattable descriptor: blocks, format type, type-dependent value.
  static void AddCapacity(FakeDrive* drive, uint32_t blocks, uint8_t formatType, uint32_t parameter = 0);

  HANDLE OpenDrive(wchar_t letter) override;
  bool CloseDrive(HANDLE drive) override;
  bool PassThrough(HANDLE drive, SptiBlock* block) override;
  bool GetAddress(HANDLE drive, SCSI_ADDRESS* address) override;
  DWORD LastError() override { return 1117; }  // ERROR_IO_DEVICE
  HMODULE LoadAspi() override;
  FARPROC AspiEntry(HMODULE module, const char* name) override;
  bool FreeAspi(HMODULE module) override;

 private:
  static DWORD AspiSupportInfo();
  static DWORD AspiSendCommand(void* request);
  // Runs one command on a drive: false when it did not arrive.
  bool Execute(int index, const uint8_t* cdb, int cdbLength, uint8_t* data, uint32_t length, int32_t direction,
               uint32_t timeout, bool aspi, uint8_t* status, uint8_t* sense);
  void Answer(FakeDrive& d, const uint8_t* cdb, uint8_t* data, uint32_t length, uint8_t* status, uint8_t* sense);
  int DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const;

  std::mutex lock_;
  std::vector<RecordedCommand> commands_;
  std::vector<int> faultCounts_;
  int writes_ = 0;
};

}  // namespace burntest
