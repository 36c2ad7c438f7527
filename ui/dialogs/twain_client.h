// CTwain: the program's TWAIN client (protocol 1.9, native transfers). It
// loads the source manager, opens it for the owner window, lets the user
// choose a source, opens and enables the source with its own interface,
// feeds the owner's messages to the manager while the source is enabled,
// hands each delivered image (a packed bitmap in movable global memory) to
// the image callback and closes the source when it asks. No capability is
// negotiated: the source runs with its defaults.
//
// States (TWAIN's): not loaded -> manager open (3, from construction) ->
// source open (4) -> source enabled (5); transfers (6, 7) run inside
// ProcessMessage and return to 5. Destruction disables and closes the
// source and closes the manager.
//
// The source manager is loaded from the program's folder or the system
// folder only, never through the search path: TWAINDSM.DLL for a 64-bit
// program (there is no 64-bit TWAIN_32), TWAIN_32.DLL for a 32-bit one. A
// delivered bitmap whose header announces more than its block holds is not
// handed over.
//
// Everything runs on the owner's user-interface thread.
#pragma once

#include <windows.h>

#include "twain/twain_types.h"

// The image callback: the block may be locked and read, and must be
// unlocked, but not freed; the information is valid during the call only.
using TwainImageCallback = void (*)(HANDLE image, TW_IMAGEINFO* info);

class CTwain {
 public:
  CTwain(HWND owner, TwainImageCallback callback);
  virtual ~CTwain();
  CTwain(const CTwain&) = delete;
  CTwain& operator=(const CTwain&) = delete;

  virtual void FillAppIdentity();
  virtual bool SelectSource();
  virtual bool OpenSource(const TW_IDENTITY* identity = nullptr);
  // 0 transfers the pending image, 1 skips it, 2 cancels it and the rest.
  virtual int DecideTransfer(const TW_IMAGEINFO& info);
  virtual bool DisableSource();
  virtual bool AllowCloseOnRequest();

  bool Acquire();
  void ProcessMessage(MSG* message);

  bool IsLoaded() const { return library_ && entry_; }
  bool IsManagerOpen() const { return IsLoaded() && managerOpen_; }
  bool IsSourceOpen() const { return IsManagerOpen() && sourceOpen_; }
  bool IsSourceEnabled() const { return sourceEnabled_; }
  TW_UINT16 LastReturnCode() const { return lastCode_; }
  const TW_IDENTITY& SourceIdentity() const { return source_; }

  // The manager's file: TWAINDSM.DLL (64-bit) or TWAIN_32.DLL (32-bit).
  static const wchar_t* SourceManagerName();
  // True when the block holds a packed bitmap whose header, colour table
  // and pixels fit inside it.
  static bool IsPackedBitmapWithin(HGLOBAL block);
  static bool IsPackedBitmapWithin(const void* bytes, size_t size);

 private:
  bool LoadSourceManager(HWND owner, TwainImageCallback callback);
  void UnloadSourceManager();
  bool CallSourceManager(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                         TW_MEMREF data);
  bool GetDefaultSource();
  bool EnableSource(bool showInterface);
  void CloseSource();
  void CloseSourceManager();
  void HandleSourceEvent(TW_UINT16 message);
  bool GetImageInfo(TW_IMAGEINFO* info);
  void TransferImages();
  bool TransferNativeImage(TW_IMAGEINFO* info);
  bool EndTransfer();
  void ResetTransfers();

  HMODULE library_ = nullptr;
  DSMENTRYPROC entry_ = nullptr;
  TW_IDENTITY app_ = {};
  TW_IDENTITY source_ = {};
  TW_STATUS status_ = {};
  TW_UINT16 lastCode_ = twain::TWRC_FAILURE;
  HWND owner_ = nullptr;
  bool sourceChosen_ = false;
  bool managerOpen_ = false;
  bool sourceOpen_ = false;
  bool sourceEnabled_ = false;
  TwainImageCallback callback_ = nullptr;
};
