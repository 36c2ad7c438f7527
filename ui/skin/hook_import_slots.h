// Redirecting calls of system functions by patching import slots.
//
// A module calls an imported function through its import address table: a
// slot that the loader filled with the function's address. Writing another
// address into the slot redirects that module's calls; writing the old one
// back undoes it. This reaches every module that imports the function
// plainly (the system's common controls and our own executable do), but not
// calls through GetProcAddress or from inside the exporting module.
//
// An ImportSlotPatcher keeps every slot it wrote with the value it found, so
// Restore puts back exactly what was there. Slots of a module unloaded in
// between are skipped.
#pragma once

#include <windows.h>

#include <set>
#include <vector>

struct ImportRedirect {
  void* target = nullptr;       // the function as the loader bound it
  void* replacement = nullptr;  // what calls reach instead
};

class ImportSlotPatcher {
 public:
  ImportSlotPatcher() = default;
  ~ImportSlotPatcher() = default;
  ImportSlotPatcher(const ImportSlotPatcher&) = delete;
  ImportSlotPatcher& operator=(const ImportSlotPatcher&) = delete;

  // Patches the slots holding a redirect's target in every loaded module not
  // patched before, except `skip` (the exporting module). `failed[i]` is set
  // for a redirect with a slot that could not be written. True when every
  // slot found was written.
  bool PatchLoadedModules(const ImportRedirect* redirects, size_t count, HMODULE skip, std::vector<bool>* failed);
  // Puts every written slot back; true when all could be restored.
  bool Restore();
  // Number of slots written and not yet restored.
  size_t PatchedSlotCount() const { return slots_.size(); }

 private:
  struct Slot {
    void** address;
    void* original;
    void* replacement;
    HMODULE module;
  };
  bool PatchModule(HMODULE module, const ImportRedirect* redirects, size_t count, std::vector<bool>* failed);

  std::vector<Slot> slots_;
  std::set<HMODULE> modules_;
};

// Every loaded module of the process.
std::vector<HMODULE> LoadedModules();

// The import slots of `module` whose value is `target` (for tests and checks).
std::vector<void**> ImportSlotsHolding(HMODULE module, void* target);

// Writes a pointer into a slot of read-only memory; false when the page
// cannot be made writable.
bool WriteImportSlot(void** slot, void* value);
