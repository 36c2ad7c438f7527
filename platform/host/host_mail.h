// The system's mail layer as seen from Wine. Wine's own MAPI32.DLL hands a
// message to the mail program registered under
// HKLM\Software\Clients\Mail; with none, or with Wine's own "Native Mail
// Client" (winemapi.dll), the message becomes a bare mailto: address given
// to the host's desktop: the attachments are dropped (its trace says
// "Ignoring N attachments") and the call still reports success. A caller
// that sends files asks here first, since the result cannot tell.
#pragma once

#include <windows.h>

namespace qm::host {

// True when `mapi` (the loaded MAPI32.DLL) is Wine's built-in library and
// the mail program it would hand a message to drops attachments. False on
// Windows, and for any other MAPI32.DLL or registered mail program.
bool MailLayerDropsAttachments(HMODULE mapi);

}  // namespace qm::host
