// The resized copies of e-mailed pictures: one folder per message, named
// "<product> mail <thread>-<n>", under the temporary Internet files folder.
// A mail client may read its attachments after the mail call has returned
// (some only when the message goes out), so a sent message's folder stays;
// a later sweep (the next e-mail, the next start) removes every such folder
// older than a day. Nothing else in the parent folder is touched.
#pragma once

#include <cstdint>

constexpr uint64_t kMailCopiesKeptMs = 24ull * 60 * 60 * 1000;

// Removes the message folders under `parent` created more than `olderThanMs`
// ago, with their copies.
void RemoveOldMailCopies(const wchar_t* parent, uint64_t olderThanMs);
// The same under the temporary Internet files folder, with the day's bound.
void RemoveOldMailCopies();
