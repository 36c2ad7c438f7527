// Emulated CD/DVD drives for tests: the answers to the MMC commands the
// burning engine sends (INQUIRY, mode pages 5 and 0x2A through the 6- and
// 10-byte mode commands, disc information, configuration, event status,
// speeds, tray and lock, blank and format with progress polls, READ TOC,
// READ CAPACITY, READ DVD STRUCTURE, buffer capacity, WRITE(10) into an image
// file, SYNCHRONIZE CACHE, CLOSE TRACK/SESSION). Every command is recorded;
// faults are injected per operation code: a status with sense data, a request
// that never reaches the drive, one that completes late or never, a drive
// that vanishes.
//
// Shared by the fake recorder behind the engine's device seam and by the
// ASPI manager double ("wnaspi32.dll"). A bus is used from any thread: its
// own calls take its lock; tests change the public fields only while no
// command runs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace aspidouble {

struct Sense {
  uint8_t key = 0, code = 0, qualifier = 0;
};

// A page 5 as a drive reports it through MODE SENSE(10): the 8-byte header,
// then the page (session at once, mode 1 data).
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
  // The INQUIRY answer as it stands, instead of the one made from the fields
  // above (short or garbage answers); empty: made from the fields.
  std::vector<uint8_t> inquiry;
  uint16_t profile = 0x0A;  // CD-RW
  // Disc information.
  uint8_t discStatus = 0;   // 0 empty, 1 appendable, 2 complete
  bool erasable = true;
  uint8_t lastTrack = 0;    // 0: a blank disc (READ TOC fails)
  uint32_t capacityBlocks = 359846;
  // Mode page 0x2A: capability bits (byte 2 read, byte 3 write) and speeds
  // in kB/s; page2a, when set, is the page as it stands (garbage answers).
  uint8_t readCaps = 0x3B, writeCaps = 0x33;
  uint16_t maxRead = 7056, maxWrite = 5645;
  uint8_t page2aCode = 0x2A;
  std::vector<uint8_t> page2a;
  // Which mode commands the drive knows, and whether its answers carry an
  // 8-byte block descriptor.
  bool mode6 = true, mode10 = true, blockDescriptor = false;
  std::array<uint8_t, 8> descriptor{};  // the last descriptor MODE SELECT sent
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
  bool locked = false;                  // PREVENT ALLOW MEDIUM REMOVAL
  // Formattable descriptors after the current/maximum one (8 bytes each).
  std::vector<uint8_t> capacityList;
  int listLengthOverride = -1;  // the list length reported instead of the real one
  uint8_t capacityDescriptorType = 0;  // 0: by profile (2 formatted, 1 blank); 3 no medium
  uint32_t readBufferTotal = 4 << 20, readBufferFree = 3 << 20;
  // WRITE(10) goes here at block x 2048.
  std::wstring imagePath;
  uint64_t blocksWritten = 0;
  uint16_t readSpeed = 0, writeSpeed = 0;  // the last SET CD SPEED
  int syncs = 0, tracksClosed = 0, sessionsClosed = 0;
  bool gone = false;  // vanished: no command reaches it any more

  bool IsDvd() const { return profile >= 0x10 && profile < 0x40; }
};

struct Fault {
  uint8_t opcode;       // kAnyCommand: every command
  int skip = 0;         // its commands answered normally first (only those no earlier fault took)
  int times = 1;        // how often it fails then (-1: always)
  uint8_t status = 2;   // check condition
  Sense sense{5, 0x24, 0};
  bool undelivered = false;  // the request never reaches the drive
  uint32_t delayMs = 0;      // the answer comes this late (through ASPI)
  bool hang = false;         // no answer ever comes (through ASPI)
  bool vanish = false;       // the drive is gone from this command on
  uint8_t senseLength = 0;   // the additional sense length the drive claims (0: 16)
  int drive = -1;            // only this drive (-1: any)
};
constexpr uint8_t kAnyCommand = 0xFF;

struct RecordedCommand {
  int drive;
  std::vector<uint8_t> cdb;
  int32_t direction;  // as the engine asked: 0 in, 1 out, 2 none
  uint32_t length;
  uint32_t timeout;   // SPTI only; 0 through ASPI
  bool aspi;
  std::vector<uint8_t> dataOut;  // kept for small transfers
};

// What a command came to.
struct Outcome {
  bool delivered = true;  // false: it never reached the drive
  bool gone = false;      // the drive has vanished
  uint8_t status = 0;     // the target status
  uint8_t sense[24] = {};
  uint32_t delayMs = 0;
  bool hang = false;
};

class DriveBus {
 public:
  std::vector<FakeDrive> drives{FakeDrive{}};
  std::vector<Fault> faults;
  // Called before each WRITE(10) with its number from 1, on the writing thread.
  std::function<void(int)> onWrite;

  FakeDrive& drive(int i = 0) { return drives[size_t(i)]; }
  std::vector<RecordedCommand> Commands();
  // The operation codes sent so far, in order.
  std::vector<uint8_t> Opcodes();
  void ClearCommands();
  // Counts every fault's commands from 0 again (after `faults` changed).
  void ResetFaults();
  // The drive at an ASPI address, -1 when none is there.
  int DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const;
  // Runs one command on drive `index` (data in is zeroed first).
  Outcome Execute(int index, const uint8_t* cdb, int cdbLength, uint8_t* data, uint32_t length, int32_t direction,
                  uint32_t timeout, bool aspi);

  // An event reply: class, event code, power status or media status byte.
  static std::array<uint8_t, 8> Event(uint8_t eventClass, uint8_t code, uint8_t byte5 = 0);
  // A formattable descriptor: blocks, format type, type-dependent value.
  static void AddCapacity(FakeDrive* drive, uint32_t blocks, uint8_t formatType, uint32_t parameter = 0);

 private:
  void Answer(FakeDrive& d, const uint8_t* cdb, uint8_t* data, uint32_t length, Outcome* out);

  std::mutex lock_;
  std::vector<RecordedCommand> commands_;
  std::vector<int> faultCounts_;
  int writes_ = 0;
};

}  // namespace aspidouble
