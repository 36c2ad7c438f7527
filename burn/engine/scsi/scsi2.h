// The burning engine's own device object for a CD/DVD recorder reached
// through the ASPI manager ("WNASPI32", loaded at run time): one drive
// address (host adapter, target, LUN), the drive's identification and
// capabilities page, the state of a running write (abort flag, byte
// counters) and the image file the write reads. Every command is an ASPI
// execute request with an event; the caller waits at most 10 s for it and
// status 1 is the only success.
//
// Two users: the disc view's recorder scan (InitASPI, then per adapter and
// target INQUIRY and identification, ResetDevice between adapters, ExitASPI)
// and the burn's writer thread (identification, the track table, write
// parameters, the data loop, closing and fixating).
//
// Threads: one thread sends the commands; another may only set `abortFlag`
// and read `totalBytes`, `bytesWritten` and `bufferFill`.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "aspi/aspi.h"
#include "storage/ndb_file.h"
#include "scsi/device_records.h"
#include "scsi/track_table.h"

class SCSI2 {
 public:
  static constexpr DWORD kCommandWaitMs = 10000;
  static constexpr int kSenseBytes = 16;
  static constexpr int kInquiryBytes = 36;
  // The end of a 74-minute CD, for a medium whose capacity is not known.
  static constexpr int32_t kCdEndBlock = 74 * 60 * 75 - 150;

  SCSI2();
  virtual ~SCSI2();
  SCSI2(const SCSI2&) = delete;
  SCSI2& operator=(const SCSI2&) = delete;

  // ---- the object's state (the owner sets the address before the first command) ----
  std::atomic<uint8_t> abortFlag{0};
  std::atomic<int64_t> totalBytes{0}, bytesWritten{0};
  // The drive's buffer fill in percent while a track is written, -1 unknown.
  std::atomic<int> bufferFill{-1};
  uint8_t hostAdapter = 1, target = 0, lun = 0;
  uint8_t senseData[kSenseBytes] = {};
  uint8_t useMode10 = 0;
  uint8_t inquiryData[kInquiryBytes] = {};
  int32_t writeSpeed = 1;  // multiples of 1x
  uint8_t simulate = 0;
  uint8_t dvdMedium = 0;
  uint8_t recorder = 0;
  uint32_t lastBlock = 0, blockLength = 0;  // READ CAPACITY
  nDB::File imageFile;
  // A manager that finds no device (status E8h) is no error to the owner:
  // set by the recorder scan, whose owner tells the user in its own words.
  bool quietWithoutDevices = false;

  // ---- ASPI manager and transport ----
  bool InitASPI(uint8_t* status, uint8_t* hostAdapterCount);
  void ExitASPI();
  void ResetDevice();
  // The capabilities page copy (page code first), null when none was read.
  const uint8_t* CapabilityPage() const { return capabilityPage_.get(); }
  // Whether the last failed command ended in CHECK CONDITION (its sense is
  // in senseData only for the commands that keep sense).
  bool LastFailureWasCheckCondition() const { return lastCheckCondition_; }

  // ---- commands ----
  bool Inquiry(uint8_t* buffer);
  bool InquiryDevice();
  bool TestUnitReady(int* why = nullptr);
  bool ModeSense6(uint8_t* buffer, int length, int page, int control);
  bool ModeSense10(uint8_t* buffer, int length, int page, int control);
  bool ModeSelect6(uint8_t* buffer, int length, bool save, bool pageFormat);
  bool ModeSelect10(uint8_t* buffer, int length, bool save, bool pageFormat);
  bool ReadDvdStructure(uint8_t* buffer, int length, int format);
  int ReadBufferCapacity(int* total, int* free);
  int WriteSectors(const uint8_t* buffer, int lba, int bytes, int sectors);
  bool SynchronizeCache(bool immediate);
  bool ReadToc(uint8_t* buffer, int track, int length, bool msf, int format);
  bool SetCdSpeed(int readSpeed, int writeSpeed, int rotation);
  bool StartStopUnit(bool start, bool loadEject, bool immediate);
  bool PreventRemoval(bool prevent);
  bool ReadCapacity();
  // READ DISC INFORMATION (34 bytes).
  bool ReadDiscInformation(uint8_t* buffer);
  // GET CONFIGURATION: the current profile, 0 when the drive does not say.
  uint16_t CurrentProfile();
  // CLOSE TRACK/SESSION with the close function (1 track, 2 session).
  bool CloseTrackSession(int function, int track, bool immediate);

  // ---- mode pages (callers always see the 6-byte layout) ----
  bool SelectModeCommandSize(bool use10);
  bool ModeSense(uint8_t* buffer, int length, int page, int control);
  bool ModeSelect(uint8_t* buffer, int length, bool save, bool pageFormat);
  bool GetModePageLength(int page, int* length);
  bool GetModePage(int page, uint8_t* current, uint8_t* changeable, uint8_t* defaults, uint8_t* saved, int* length);
  bool SetModePage(uint8_t* buffer, int length, bool save, int blockLength);

  // ---- unit procedures ----
  bool LoadMedium();
  void UnlockAndEject(bool eject);
  bool GetTrackRange(int* first, int* last);
  bool GetCurrentSpeeds(int* readSpeed, int* writeSpeed);
  bool SetSpeed(int readSpeed, int writeSpeed, int rotation);
  bool IsLongOperationInProgress() const;
  int WriteWithRetry(const uint8_t* buffer, int lba, int bytes, int sectors);

  // ---- identification ----
  bool IdentifyDrive();
  bool ReadCapabilitiesPage();
  bool GetMediaCapabilities(bool* cdrRead, bool* cdrWrite, bool* cdrwRead, bool* cdrwWrite, bool* dvdRead,
                            bool* dvdWrite);
  bool GetWriteCapabilities(bool* cdWrite, bool* dvdWrite);
  // The device table's capability record of the drive (its media and
  // general flags), from the copy; false, record untouched, without one.
  bool GetCapabilityRecord(DeviceCapabilities* record) const;

  // ---- writing an image file ----
  bool SetDefaultWriteParameters(bool clearTestWrite);
  bool SetWriteSpeedAndSimulation(int32_t* speed, bool simulate);
  // Blocks the medium holds (from disc information or READ CAPACITY), -1
  // when the drive does not say.
  int32_t MediumCapacity();
  bool CheckDiscSpace(int32_t endBlock);
  bool PrepareDisc() { return true; }
  bool OpenSession() { return true; }
  bool WriteLeadIn() { return true; }
  bool GetNextWritableAddress(const TrackEntry&, int32_t*) { return true; }
  bool PrepareTrack(const TrackEntry& track);
  bool WriteTrackData(TrackEntry& track);
  int ReadTrackData(const TrackEntry& track, int lba, uint8_t* buffer, int bytes);
  bool PadTrack(const TrackEntry& track, int lba, int bytes, int* written);
  bool CloseTrack(int trackCount, const TrackEntry& track);
  // Closes the session as the medium needs it to be read elsewhere.
  bool Fixate(int trackCount, const TrackEntry& lastTrack);

 private:
  // Sends one command and waits for it; keeps sense on CHECK CONDITION
  // when asked. `requestSense` (16 bytes) receives the request's own sense.
  bool Execute(const uint8_t* cdb, int cdbLength, void* data, uint32_t length, int direction, bool keepSense,
               uint8_t* requestSense = nullptr);
  // Polls TEST UNIT READY once a second while the drive is busy; false
  // when it stops answering or stays busy too long.
  bool WaitUntilReady();

  HMODULE aspi_ = nullptr;
  AspiSupportInfoFunction supportInfo_ = nullptr;
  AspiSendCommandFunction sendCommand_ = nullptr;
  HANDLE event_ = nullptr;
  std::unique_ptr<uint8_t[]> capabilityPage_;
  bool lastCheckCondition_ = false;
  uint8_t transfer_[64512 + 2048];  // the data loop's buffer
};

// A sense key, code and qualifier in words, for the log and the user.
const wchar_t* SenseText(uint8_t key, uint8_t code, uint8_t qualifier);
