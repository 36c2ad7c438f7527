// Test doubles of WIA: a device manager whose device choice the test
// answers, a device whose item choice the test answers, and items that
// deliver data as a script says. The program reaches the manager through
// its creation seam, so nothing is registered.
//
// Items aggregate the free-threaded marshaller: marshalled into a stream on
// one thread and unmarshalled on another they are the same object, so the
// transfer worker needs no proxies. Every object counts its references
// atomically (the worker releases what the interface thread made).
//
// An item's transfer (idtGetData) runs the script: `statuses` status
// messages to the callback, `statusPauseMs` apart; then, for a file transfer,
// the bytes written to a temporary file of its own named in the medium, and
// a termination message. A callback answering S_FALSE cancels: the file is
// removed and the transfer answers S_FALSE. With `banded` set the bytes are
// sent through the callback instead: a data header announcing `announced`
// bytes (default: the bytes' size) of `bandFormat`, data messages of
// `bandSize` bytes, then the termination; the medium names no file.
#pragma once

#include <windows.h>
#include <wia.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace wiadouble {

struct ItemScript {
  GUID format = {};                // WIA_IPA_FORMAT as the property storage gives it
  bool formatReadable = true;      // false: reading the property fails
  bool propertyStorage = true;     // false: no IWiaPropertyStorage
  bool dataTransfer = true;        // false: no IWiaDataTransfer
  std::string bytes = "data";      // what the transfer delivers
  int statuses = 1;
  DWORD statusPauseMs = 0;
  HRESULT failure = S_OK;          // a transfer that fails on its own (after its statuses)
  bool banded = false;
  GUID bandFormat = {};
  uint32_t announced = 0;          // 0: the size of `bytes`
  uint32_t bandSize = 4096;
};

// What happened to one item, readable from any thread.
struct ItemRecord {
  std::atomic<int> transfersStarted{0};
  std::atomic<int> transfersEnded{0};
  std::atomic<int> statusesSent{0};
  std::atomic<bool> cancelledByCallback{false};
  std::atomic<LONG> references{0};     // live references to the item
};

// A new item with one reference held by the caller; its record lives as
// long as the caller keeps the shared pointer.
IWiaItem* MakeItem(const ItemScript& script, std::shared_ptr<ItemRecord> record);

// The device: its item choice answers with the items (each given with a
// reference of its own), or cancels (S_FALSE) when `cancelItemChoice`.
struct DeviceScript {
  std::vector<IWiaItem*> items;   // not owned; the device adds its own references
  bool cancelItemChoice = false;
};
struct DeviceRecord {
  std::atomic<LONG> references{0};
  std::atomic<int> itemChoices{0};
};
IWiaItem* MakeDevice(const DeviceScript& script, std::shared_ptr<DeviceRecord> record);

// The manager: the device choice gives the device (with a reference of its
// own) or cancels (S_FALSE) when none.
struct ManagerRecord {
  std::atomic<LONG> references{0};
  std::atomic<int> deviceChoices{0};
};
IWiaDevMgr* MakeManager(IWiaItem* device, std::shared_ptr<ManagerRecord> record);

}  // namespace wiadouble
