/*
 * Turns a text description into the drives, faults and settings of a simulated drive bus, and
 * prints the bus's state back as text. Configure reads one entry a line, splits it with Words and
 * hands its key=value pairs to DriveField or FaultField, which convert and store the values. It
 * collects the results in local variables and replaces the bus contents only after the last line
 * has parsed, so a bad line changes nothing. Report writes a line for each recorded command, then
 * one for each drive.
 */
#include "double_config.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>

namespace aspidouble {
namespace {

// The words of a line; a value in double quotes keeps its blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The flag any records that a word has begun, even an empty one: "" counts as a word, while a
  // run of blanks does not. Quotes may open inside a word, so product="CD RW" gives the single
  // word product=CD RW.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Base 0 lets the prefix choose the base: 16, 0x10 and 020 all give 16. The whole text must be
// used up, so 12x fails. Empty text needs its own test because strtol would stop right on the
// terminator.
bool Number(const std::string& text, long* value) {
  char* end = nullptr;
  *value = strtol(text.c_str(), &end, 0);
  return !text.empty() && end && *end == 0;
}

// Takes two hex digits a byte: 1F80 gives 0x1F and 0x80. An odd length fails; empty text succeeds
// with no bytes.
bool Bytes(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    long v = 0;
    if (!Number("0x" + hex.substr(i, 2), &v)) return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

// The list 5,0x10 gives 5 and 16; an empty item between two commas fails it.
bool Numbers(const std::string& list, std::vector<uint16_t>* out) {
  out->clear();
  std::stringstream s(list);
  std::string item;
  while (std::getline(s, item, ',')) {
    long v = 0;
    if (!Number(item, &v)) return false;
    out->push_back(uint16_t(v));
  }
  return true;
}

std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  // The count n includes the terminator because the length passed is -1: a one-letter ASCII text
  // gives 2, and the resize below brings the length back to 1. A failed conversion leaves a single
  // zero character and so an empty result.
  std::wstring w(size_t(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), n);
  w.resize(wcslen(w.c_str()));
  return w;
}

bool DriveField(FakeDrive& d, const std::string& key, const std::string& value) {
  long n = 0;
  // The outcome is kept rather than acted on at once, because the text keys below take values that
  // need not be numbers. Keys placed after the !number test accept numbers only.
  bool number = Number(value, &n);
  if (key == "vendor") d.vendor = value;
  else if (key == "product") d.product = value;
  else if (key == "revision") d.revision = value;
  else if (key == "image") d.imagePath = Wide(value);
  else if (key == "tray") d.trayOpen = value == "open";
  else if (key == "inquiry") return Bytes(value, &d.inquiry);
  else if (key == "page2a") return Bytes(value, &d.page2a);
  else if (key == "blankpolls") return Numbers(value, &d.blankPolls);
  else if (key == "formatpolls") return Numbers(value, &d.formatPolls);
  else if (!number) return false;
  else if (key == "adapter") d.port = uint8_t(n);
  else if (key == "target") d.targetId = uint8_t(n);
  else if (key == "lun") d.lun = uint8_t(n);
  else if (key == "type") d.deviceType = uint8_t(n);
  else if (key == "profile") d.profile = uint16_t(n);
  else if (key == "capacity") d.capacityBlocks = uint32_t(n);
  else if (key == "readcaps") d.readCaps = uint8_t(n);
  else if (key == "writecaps") d.writeCaps = uint8_t(n);
  else if (key == "maxread") d.maxRead = uint16_t(n);
  else if (key == "maxwrite") d.maxWrite = uint16_t(n);
  else if (key == "mode6") d.mode6 = n != 0;
  else if (key == "mode10") d.mode10 = n != 0;
  else if (key == "descriptor") d.blockDescriptor = n != 0;
  else if (key == "discstatus") d.discStatus = uint8_t(n);
  else if (key == "lasttrack") d.lastTrack = uint8_t(n);
  else if (key == "buffertotal") d.readBufferTotal = uint32_t(n);
  else if (key == "bufferfree") d.readBufferFree = uint32_t(n);
  else return false;
  return true;
}

bool FaultField(Fault& f, const std::string& key, const std::string& value) {
  long n = 0;
  if (!Number(value, &n)) return false;
  if (key == "op") f.opcode = uint8_t(n);
  else if (key == "skip") f.skip = int(n);
  else if (key == "times") f.times = int(n);
  else if (key == "status") f.status = uint8_t(n);
  else if (key == "key") f.sense.key = uint8_t(n);
  else if (key == "asc") f.sense.code = uint8_t(n);
  else if (key == "ascq") f.sense.qualifier = uint8_t(n);
  else if (key == "delay") f.delayMs = uint32_t(n);
  else if (key == "hang") f.hang = n != 0;
  else if (key == "vanish") f.vanish = n != 0;
  else if (key == "undelivered") f.undelivered = n != 0;
  else if (key == "senselen") f.senseLength = uint8_t(n);
  else if (key == "drive") f.drive = int(n);
  else return false;
  return true;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}
}  // namespace

int Configure(const std::string& text, DriveBus* bus, BusSettings* settings) {
  std::vector<FakeDrive> drives;
  std::vector<Fault> faults;
  BusSettings next;
  std::stringstream in(text);
  std::string line;
  // Blank and comment lines are counted too, so a returned number is the line's place in the text,
  // and starting at 1 leaves 0 free for success.
  for (int number = 1; std::getline(in, line); ++number) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    long n = 0;
    // A bad number makes this condition false, and the line then falls through to the last else,
    // which returns its number.
    if (w[0] == "adapters" && w.size() == 2 && Number(w[1], &n)) {
      next.adapters = int(n);
    } else if (w[0] == "support" && w.size() == 2 && Number(w[1], &n)) {
      next.support = uint8_t(n);
    } else if (w[0] == "record" && w.size() == 2) {
      next.record = w[1];
    } else if (w[0] == "drive" || w[0] == "fault") {
      FakeDrive d;
      d.letter = 0;
      d.port = 0;
      Fault f{0};
      for (size_t i = 1; i < w.size(); ++i) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos) return number;
        // The split is at the first equals sign, so a value may contain more of them.
        std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        if (!(w[0] == "drive" ? DriveField(d, key, value) : FaultField(f, key, value))) return number;
      }
      if (w[0] == "drive") drives.push_back(d);
      else faults.push_back(f);
    } else {
      return number;
    }
  }
  bus->drives = drives;
  bus->faults = faults;
  bus->ClearCommands();
  bus->ResetFaults();
  *settings = next;
  return 0;
}

std::string Report(DriveBus& bus) {
  std::string out;
  for (const RecordedCommand& c : bus.Commands())
    out += "command drive=" + std::to_string(c.drive) + " cdb=" + Hex(c.cdb.data(), c.cdb.size()) +
           " dir=" + std::to_string(c.direction) + " length=" + std::to_string(c.length) + "\n";
  for (size_t i = 0; i < bus.drives.size(); ++i) {
    const FakeDrive& d = bus.drives[i];
    // page5 is printed from offset 8. The byte at offset 9 holds the count of bytes after it, so 2
    // is added for that byte and the one before: a count of 50 prints 52 bytes.
    out += "drive " + std::to_string(i) + " tray=" + (d.trayOpen ? "open" : "closed") +
           " locked=" + std::to_string(d.locked ? 1 : 0) + " readspeed=" + std::to_string(d.readSpeed) +
           " writespeed=" + std::to_string(d.writeSpeed) + " blocks=" + std::to_string(d.blocksWritten) +
           " syncs=" + std::to_string(d.syncs) + " tracksclosed=" + std::to_string(d.tracksClosed) +
           " sessionsclosed=" + std::to_string(d.sessionsClosed) + " discstatus=" + std::to_string(d.discStatus) +
           " page5=" + Hex(d.page5.data() + 8, size_t(d.page5[9]) + 2) +
           " descriptor=" + Hex(d.descriptor.data(), 8) + "\n";
  }
  return out;
}

}  // namespace aspidouble
