/*
 * Redirects imported functions by walking the import descriptors of loaded modules and swapping
 * the slot values that match. PatchLoadedModules sends each module not yet in modules_ through
 * PatchModule, which adds a record to slots_ for each successful write. Restore walks those
 * records backwards and then empties both members, so a later PatchLoadedModules visits the
 * modules afresh.
 */
#include "ui/skin/hook_import_slots.h"

#include <psapi.h>

#include <cstdint>

namespace {
// The import descriptors of a mapped image, or null when its headers are not
// those of a PE image.
const IMAGE_IMPORT_DESCRIPTOR* ImportDescriptors(HMODULE module) {
  auto base = reinterpret_cast<const uint8_t*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return nullptr;
  // The directory array holds only as many entries as this count says, so the import index must
  // lie below it before the entry is read.
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return nullptr;
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0 || dir.Size < sizeof(IMAGE_IMPORT_DESCRIPTOR)) return nullptr;
  return reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
}

// Calls `visit` with each import address slot of the module.
template <class Visit>
void ForEachImportSlot(HMODULE module, Visit visit) {
  const IMAGE_IMPORT_DESCRIPTOR* d = ImportDescriptors(module);
  if (!d) return;
  auto base = reinterpret_cast<uint8_t*>(module);
  // The descriptor table has no count: a zeroed descriptor ends it, and a null slot ends each
  // descriptor's run of slots.
  for (; d->Name != 0 && d->FirstThunk != 0; d++) {
    auto slot = reinterpret_cast<void**>(base + d->FirstThunk);
    for (; *slot != nullptr; slot++) visit(slot);
  }
}

// Asks which module now contains the slot's address, without touching the slot or taking a
// reference. Restore must ask this before it reads a slot, since the memory of an unloaded module
// is gone.
bool StillLoaded(HMODULE module, void** slot) {
  HMODULE owner = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(slot), &owner) &&
         owner == module;
}
}  // namespace

std::vector<HMODULE> LoadedModules() {
  std::vector<HMODULE> modules(256);
  for (;;) {
    DWORD needed = 0;
    DWORD bytes = DWORD(modules.size() * sizeof(HMODULE));
    if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(), bytes, &needed)) return {};
    // `needed` is the size of the full list even when the buffer was too small. With 8-byte
    // handles the first buffer has 2048 bytes; if 2400 are needed (300 modules), it grows to 316
    // entries and the call is repeated. The 16 spare entries allow for modules loaded in between.
    if (needed <= bytes) {
      modules.resize(needed / sizeof(HMODULE));
      return modules;
    }
    modules.resize(needed / sizeof(HMODULE) + 16);
  }
}

std::vector<void**> ImportSlotsHolding(HMODULE module, void* target) {
  std::vector<void**> found;
  ForEachImportSlot(module, [&](void** slot) {
    if (*slot == target) found.push_back(slot);
  });
  return found;
}

bool WriteImportSlot(void** slot, void* value) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return false;
  // Other threads may be calling through the slot: one aligned store.
  InterlockedExchangePointer(slot, value);
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof(void*), old, &ignored);
  return true;
}

bool ImportSlotPatcher::PatchModule(HMODULE module, const ImportRedirect* redirects, size_t count,
                                    std::vector<bool>* failed) {
  bool ok = true;
  ForEachImportSlot(module, [&](void** slot) {
    for (size_t i = 0; i < count; i++) {
      // The slot is read again for each redirect, so one whose target is an earlier redirect's
      // replacement matches too. The slot then has two records, which Restore undoes in reverse.
      if (*slot != redirects[i].target) continue;
      if (WriteImportSlot(slot, redirects[i].replacement)) {
        slots_.push_back({slot, redirects[i].target, redirects[i].replacement, module});
      } else {
        ok = false;
        // Needs a vector of at least `count` elements; PatchLoadedModules sizes it first.
        if (failed) (*failed)[i] = true;
      }
    }
  });
  return ok;
}

bool ImportSlotPatcher::PatchLoadedModules(const ImportRedirect* redirects, size_t count, HMODULE skip,
                                           std::vector<bool>* failed) {
  if (failed) failed->assign(count, false);
  bool ok = true;
  for (HMODULE module : LoadedModules()) {
    if (module == skip || modules_.count(module)) continue;
    // Entered whatever the outcome, so a module with a failed write is not tried again until
    // Restore clears the set.
    modules_.insert(module);
    // PatchModule stands left of && so that it still runs after an earlier module has failed.
    ok = PatchModule(module, redirects, count, failed) && ok;
  }
  return ok;
}

bool ImportSlotPatcher::Restore() {
  bool ok = true;
  // Newest first, so a slot written twice ends with its first value.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
    if (!StillLoaded(it->module, it->address)) continue;
    // A slot someone else has written since is theirs now.
    if (*it->address != it->replacement) continue;
    ok = WriteImportSlot(it->address, it->original) && ok;
  }
  slots_.clear();
  modules_.clear();
  return ok;
}
