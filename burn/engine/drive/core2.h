// The drive operations the engine performs itself, with MMC commands through
// an open CCore2Device, and the image creation.
//
// Drive operations (core2_drive.cpp, core2_erase.cpp) keep no state: it is
// all in the drive. Each takes the open device first and returns true on
// success; a null device gives false. Long commands are started with the
// immediate bit and then polled once a second (the sleep seam) until the
// drive is ready, reporting the drive's progress indication. An erase runs
// as: write parameters and speed -> format or blank (events handled, the
// command started, waited for) -> tray unlocked -> optional eject.
//
// Image creation (core2_image.cpp): the project's file system written into a
// stream or a file, or only measured, through the disc image writer
// configured from the project's settings (g_projectSettings). Results are
// the image writer's: 1 image complete, 0 failed (logged), -1 canceled
// through the progress object.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <vector>

#include "core/progress.h"
#include "core/stream.h"
#include "device/core2_device.h"
#include "drive/project_settings.h"
#include "image/file_set.h"

// Handled-event bits of HandleEvents, one per event class 1 to 7.
enum HandledEvent : uint8_t {
  kEventOperationalChange = 0x01,
  kEventPowerManagement = 0x02,
  kEventExternalRequest = 0x04,
  kEventMedia = 0x08,
  kEventMultipleInitiators = 0x10,
  kEventDeviceBusy = 0x20,
  kEventClass7 = 0x40,
};

// Unit actions of StartStopUnit.
enum UnitAction : int32_t { kUnitStop = 0, kUnitStart = 1, kUnitEject = 2, kUnitLoad = 3 };

// Write modes of UpdateWriteParameters and GetSupportedWriteModes.
enum WriteMode : uint32_t {
  kWritePacket = 0x01,
  kWriteTrackAtOnce = 0x02,
  kWriteSessionAtOnce = 0x04,
  kWriteRaw96r = 0x08,
  kWriteRaw16 = 0x10,
  kWriteRaw96p = 0x20,
  kWriteLayerJump = 0x40,
};

// Erase methods of EraseDisc.
enum EraseMethod : int32_t {
  kEraseQuickFormat = 0,
  kEraseFullFormat = 1,
  kEraseBlankAll = 2,
  kEraseBlankMinimal = 3,
  kEraseUncloseSession = 4,
  kEraseBlankSession = 5,
};

class CCore2 {
 public:
  // Polls and clears the drive's pending events; starts a drive that is not
  // in its active power state (at most 10 times).
  bool HandleEvents(CCore2Device* device, CAdvancedProgress* progress, uint8_t* handled);
  // Waits until the drive is ready after an immediate command; false when a
  // command failed, the user canceled or the drive stays not ready.
  bool WaitForUnit(CCore2Device* device, CAdvancedProgress* progress);
  // The pending media event code (1-6), 0 for none.
  int32_t GetMediaEvent(CCore2Device* device);
  bool LockMedia(CCore2Device* device, uint8_t prevent);
  bool StartStopUnit(CCore2Device* device, int32_t action, bool immediate);
  bool CloseTrackSession(CCore2Device* device, uint8_t function, uint16_t number, bool immediate);
  bool GetProfile(CCore2Device* device, uint16_t* profile);
  bool GetMaxSpeeds(CCore2Device* device, uint16_t* readSpeed, uint16_t* writeSpeed);
  // Appends the offered write speeds (kB/s, highest first); true also when
  // nothing could be read.
  bool GetWriteSpeeds(CCore2Device* device, std::vector<uint32_t>* speeds);
  bool GetSupportedWriteModes(CCore2Device* device, uint8_t* modes);
  bool SetDiscSpeeds(CCore2Device* device, uint16_t readSpeed, uint16_t writeSpeed);
  bool UpdateWriteParameters(CCore2Device* device, bool testWrite, uint32_t writeMode, bool judgeStatus);
  bool EraseDisc(CCore2Device* device, CAdvancedProgress* progress, int32_t method, bool force, bool eject,
                 bool simulate, uint16_t writeSpeed);

  // Polls of a not-ready drive that is not formatting or writing before a
  // wait gives up (about five minutes).
  static constexpr int kMaxNotReadyPolls = 300;

  using FileMap = std::map<std::wstring, std::wstring>;

  // The engine log (not owned); null writes no lines.
  void SetLog(wlcore::Log* log) { log_ = log; }

  int32_t CreateImage(wlcore::OutStream* output, const wlfilesystem::FileSet& files, wlcore::Progress* progress,
                      FileMap* fileMap);
  int32_t CreateImageFile(const std::wstring& path, const wlfilesystem::FileSet& files, wlcore::Progress* progress,
                          FileMap* fileMap);
  int32_t GetImageSize(const wlfilesystem::FileSet& files, wlcore::Progress* progress, uint64_t* size);

  // The writer's file-system type for the project's "Identifier" and Joliet
  // switch.
  static int FileSystemTypeOf(const CProjectSettings& settings);
  // The deepest folder level (the root is 1) an image made with these
  // settings holds; deeper folders are left out.
  static int DataDepthLimitOf(const CProjectSettings& settings);

 private:
  wlcore::Log* log_ = nullptr;
};

class CCore2Blank {
 public:
  bool Blank(CCore2Device* device, CAdvancedProgress* progress, int32_t method, bool simulate);
};

class CCore2Format {
 public:
  bool FormatUnit(CCore2Device* device, CAdvancedProgress* progress, bool full);
  bool WaitForBackgroundFormat(CCore2Device* device, CAdvancedProgress* progress);
};

// The other share's write-speed list: the offered speeds (kB/s, highest
// first) for a profile and its maximum write speed, appended to `speeds`.
bool BuildWriteSpeedList(uint16_t profile, uint16_t maxWriteSpeed, std::vector<uint32_t>* speeds);

extern CCore2 g_core2;
