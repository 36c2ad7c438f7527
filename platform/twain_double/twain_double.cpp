// The test double of a TWAIN source manager with two sources ("Fake
// Scanner", the default, and "Fake Camera"), built as TWAINDSM.DLL and
// exported as DSM_Entry under ordinal 1. It is never shipped.
//
// What it does comes from QM_TWAIN_SCRIPT, read when the manager opens:
// blank-separated "key=value" words:
//   images=<n>    images per scan (1)
//   unknown=1     pending counts reported as 0xFFFF until the last image
//   cancel=<k>    the k-th image (from 1) is cancelled in the source
//   fail=<k>      the k-th image's transfer fails
//   lying=<k>     the k-th image's header announces more pixels than it holds
//   select=camera the selection dialog chooses the camera; select=cancel cancels
//   open=fail     the source refuses to open
// Every call is appended to the file QM_TWAIN_RECORD as
// "<group> <type> <message> <return code>" in hexadecimal, plus " <source>"
// for the calls of the source identity.
// Posting WM_APP + 0x51 to the owner makes the enabled source report that
// images are ready; WM_APP + 0x52 that it asks to be closed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "twain/twain_types.h"

using namespace twain;

namespace {

struct Script {
  int images = 1;
  bool unknown = false;
  int cancel = 0, fail = 0, lying = 0;
  std::string select;
  bool openFails = false;
};

Script g_script;
int g_pending = 0;
int g_next = 0;  // images delivered (or skipped) in this scan

std::string Env(const char* name) {
  char value[1024] = {};
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  return n > 0 && n < sizeof(value) ? std::string(value) : std::string();
}

void ReadScript() {
  g_script = Script();
  std::string text = Env("QM_TWAIN_SCRIPT");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "images") g_script.images = atoi(value.c_str());
    if (key == "unknown") g_script.unknown = value == "1";
    if (key == "cancel") g_script.cancel = atoi(value.c_str());
    if (key == "fail") g_script.fail = atoi(value.c_str());
    if (key == "lying") g_script.lying = atoi(value.c_str());
    if (key == "select") g_script.select = value;
    if (key == "open") g_script.openFails = value == "fail";
  }
}

void Record(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_UINT16 rc, const char* source) {
  std::string path = Env("QM_TWAIN_RECORD");
  if (path.empty()) return;
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) return;
  fprintf(f, "%x %x %x %x%s%s\n", unsigned(group), unsigned(type), unsigned(message), unsigned(rc),
          source ? " " : "", source ? source : "");
  fclose(f);
}

void FillSource(TW_IDENTITY* identity, const char* name, TW_UINT32 id) {
  memset(identity, 0, sizeof(*identity));
  identity->Id = id;
  identity->ProtocolMajor = 1;
  identity->ProtocolMinor = 9;
  identity->SupportedGroups = DG_CONTROL | DG_IMAGE;
  strcpy(identity->Manufacturer, "Quillmarten tests");
  strcpy(identity->ProductName, name);
}

// A packed 4 x 2 24-bit bitmap whose pixels carry the image's number.
HGLOBAL MakeImage(int number, bool lying) {
  const int width = 4, height = 2, stride = 12;
  SIZE_T bytes = sizeof(BITMAPINFOHEADER) + SIZE_T(stride) * height;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = lying ? 4000 : width;
  header->biHeight = lying ? 3000 : height;
  header->biPlanes = 1;
  header->biBitCount = 24;
  auto* pixels = reinterpret_cast<BYTE*>(header + 1);
  for (int i = 0; i < stride * height; i++) pixels[i] = BYTE(number * 40);
  GlobalUnlock(block);
  return block;
}

TW_UINT16 PendingCount() {
  int left = g_script.images - g_next;
  if (left <= 0) return 0;
  return g_script.unknown ? 0xFFFF : TW_UINT16(left);
}

TW_UINT16 Answer(TW_IDENTITY* destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message, TW_MEMREF data,
                 const char** source) {
  if (group == DG_CONTROL && type == DAT_PARENT) {
    if (message == MSG_OPENDSM) ReadScript();
    return TWRC_SUCCESS;
  }
  if (group == DG_CONTROL && type == DAT_IDENTITY) {
    auto* identity = static_cast<TW_IDENTITY*>(data);
    if (message == MSG_GETDEFAULT) {
      FillSource(identity, "Fake Scanner", 11);
    } else if (message == MSG_USERSELECT) {
      if (g_script.select == "cancel") return TWRC_CANCEL;
      FillSource(identity, g_script.select == "camera" ? "Fake Camera" : "Fake Scanner",
                 g_script.select == "camera" ? 12 : 11);
    } else if (message == MSG_OPENDS && g_script.openFails) {
      *source = identity->ProductName;
      return TWRC_FAILURE;
    }
    *source = identity->ProductName;
    return TWRC_SUCCESS;
  }
  if (group == DG_CONTROL && type == DAT_USERINTERFACE) return destination ? TWRC_SUCCESS : TWRC_FAILURE;
  if (group == DG_CONTROL && type == DAT_EVENT) {
    auto* event = static_cast<TW_EVENT*>(data);
    const MSG* msg = static_cast<const MSG*>(event->pEvent);
    if (msg && msg->message == WM_APP + 0x51) {
      g_next = 0;
      event->TWMessage = MSG_XFERREADY;
      return TWRC_DSEVENT;
    }
    if (msg && msg->message == WM_APP + 0x52) {
      event->TWMessage = MSG_CLOSEDSREQ;
      return TWRC_DSEVENT;
    }
    event->TWMessage = MSG_NULL;
    return TWRC_NOTDSEVENT;
  }
  if (group == DG_IMAGE && type == DAT_IMAGEINFO) {
    auto* info = static_cast<TW_IMAGEINFO*>(data);
    memset(info, 0, sizeof(*info));
    info->ImageWidth = 4;
    info->ImageLength = 2;
    info->BitsPerPixel = 24;
    return TWRC_SUCCESS;
  }
  if (group == DG_IMAGE && type == DAT_IMAGENATIVEXFER) {
    int number = g_next + 1;
    if (number == g_script.fail) return TWRC_FAILURE;
    if (number == g_script.cancel) return TWRC_CANCEL;
    *static_cast<HGLOBAL*>(data) = MakeImage(number, number == g_script.lying);
    return TWRC_XFERDONE;
  }
  if (group == DG_CONTROL && type == DAT_PENDINGXFERS) {
    auto* pending = static_cast<TW_PENDINGXFERS*>(data);
    if (message == MSG_ENDXFER) g_next++;
    if (message == MSG_RESET) g_next = g_script.images;
    pending->Count = PendingCount();
    return TWRC_SUCCESS;
  }
  if (group == DG_CONTROL && type == DAT_STATUS) {
    static_cast<TW_STATUS*>(data)->ConditionCode = 1;
    return TWRC_SUCCESS;
  }
  return TWRC_FAILURE;
}

}  // namespace

extern "C" TW_UINT16 WINAPI DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 group,
                                      TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
  if (!origin) return TWRC_FAILURE;
  const char* source = nullptr;
  TW_UINT16 rc = Answer(destination, group, type, message, data, &source);
  // Process-event calls come with every message of the loop: only the
  // source's own events are recorded.
  if (!(type == DAT_EVENT && rc == TWRC_NOTDSEVENT)) Record(group, type, message, rc, source);
  return rc;
}
