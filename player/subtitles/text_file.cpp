// Subtitle text files: BOM detection, buffered line reading in five
// encodings, and writing in the file's encoding.
#include "text_file.h"

#include <windows.h>

namespace {

// Reads subtitle text line by line through a block buffer and writes text back in a chosen
// encoding. OpenForReading settles encoding_ from the first bytes, ReadLine picks the matching
// line reader, and those take bytes through NextByte and Refill or scan the block directly.
// bufferPos_ and bufferEnd_ bound the bytes fetched but not yet handed out, so the raw file
// position can run ahead of the logical one; GetPosition, Seek and Read allow for that.
// OpenForWriting sets the encoding that WriteText follows, and writes bypass the buffer.
constexpr size_t kReadBlock = 64 * 1024;

// Each unit of the text, with every line feed written as CR LF.
std::wstring WithCrLf(const std::wstring& text) {
  // Text should arrive with bare line feeds: a carriage return already present is copied as well,
  // so "a\r\n" comes out as "a\r\r\n".
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (wchar_t c : text) {
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

// Packs one 16-bit unit into one to three bytes. For example 0xE9 takes the two-byte branch: 0xE9
// >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
void AppendUtf8(std::string& out, wchar_t w) {
  unsigned u = static_cast<unsigned short>(w);
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 + (u >> 6));
    out += char(0x80 + (u & 0x3F));
  } else if (u < 0xFFFF) {
    out += char(0xE0 + (u >> 12));
    out += char(0x80 + ((u >> 6) & 0x3F));
    out += char(0x80 + (u & 0x3F));
  } else {
    out += '?';
  }
}

}  // namespace

CTextFile::CTextFile(TextEncoding defaultEncoding) : encoding_(defaultEncoding), defaultEncoding_(defaultEncoding) {}

CTextFile::~CTextFile() = default;

bool CTextFile::OpenForReading(const wchar_t* path) {
  // Bytes left over from a previously opened file would otherwise be handed out as the start of
  // this one.
  DropBuffer();
  if (!Open(path, nDB::kFileReadOnly)) return false;
  encoding_ = defaultEncoding_;
  int64_t size = File::GetSize();
  // A file shorter than two bytes cannot hold a BOM, so it keeps the default encoding.
  if (size >= 2) {
    uint8_t bom[3] = {};
    if (File::Read(bom, 2) != 2) {
      Close();
      return false;
    }
    if (bom[0] == 0xFF && bom[1] == 0xFE) {
      encoding_ = Utf16LE;
    } else if (bom[0] == 0xFE && bom[1] == 0xFF) {
      encoding_ = Utf16BE;
    } else if (bom[0] == 0xEF && bom[1] == 0xBB && size >= 3) {
      // The third byte is fetched only after EF BB. If it is not BF, the encoding stays the
      // default and the seek below gives all three bytes back as text.
      if (File::Read(bom + 2, 1) != 1) {
        Close();
        return false;
      }
      if (bom[2] == 0xBF) encoding_ = Utf8;
    }
  }
  // Without a BOM (or with the default encoding's own BOM) the text starts
  // at byte 0.
  if (encoding_ == defaultEncoding_ && File::Seek(0, 0) != 0) {
    Close();
    return false;
  }
  filePath_ = path;
  return true;
}

bool CTextFile::OpenForWriting(const wchar_t* path, TextEncoding encoding) {
  DropBuffer();
  if (!Open(path, nDB::kFileWriteOnly | nDB::kFileTruncate)) return false;
  static const uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF}, kLE[] = {0xFF, 0xFE}, kBE[] = {0xFE, 0xFF};
  // Bytes and Ansi match none of these tests, so their files start directly with text.
  if (encoding == Utf8) File::Write(kUtf8, 3);
  if (encoding == Utf16LE) File::Write(kLE, 2);
  if (encoding == Utf16BE) File::Write(kBE, 2);
  encoding_ = encoding;
  return true;
}

bool CTextFile::Close() {
  DropBuffer();
  return File::Close();
}

int64_t CTextFile::Seek(int64_t offset, int origin) {
  if (origin == 1) {
    // A relative move counts from the logical position, while the raw file pointer may already be
    // past the buffered bytes. It is therefore turned into an absolute offset, and this must
    // happen before DropBuffer, which forgets how many bytes were unread.
    int64_t here = GetPosition();
    if (here < 0) return -1;
    offset += here;
    origin = 0;
  }
  DropBuffer();
  return File::Seek(offset, origin);
}

int64_t CTextFile::GetPosition() {
  int64_t raw = File::GetPosition();
  if (raw < 0) return raw;
  // With the raw position at 65536 and 65000 bytes still unread in the buffer, the caller has
  // consumed 536 bytes, and that is the result.
  return raw - int64_t(bufferEnd_ - bufferPos_);
}

int32_t CTextFile::Read(void* buffer, uint32_t count) {
  // Bytes already buffered come first, so raw reads and lines can mix.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count && bufferPos_ < bufferEnd_) out[done++] = buffer_[bufferPos_++];
  if (done == count) return int32_t(done);
  int32_t more = File::Read(out + done, count - done);
  // An error after some buffered bytes were copied still reports those bytes; -1 is returned only
  // when nothing was delivered.
  if (more < 0) return done ? int32_t(done) : -1;
  return int32_t(done + uint32_t(more));
}

void CTextFile::DropBuffer() {
  bufferPos_ = bufferEnd_ = 0;
}

// Replaces the buffer's content with the next block, so it may only be called once every buffered
// byte is consumed. A closed file, the end of the file and a read error all give false and leave
// the buffer empty.
bool CTextFile::Refill() {
  if (buffer_.size() < kReadBlock) buffer_.resize(kReadBlock);
  bufferPos_ = bufferEnd_ = 0;
  if (!IsOpen()) return false;
  int32_t got = File::Read(buffer_.data(), uint32_t(buffer_.size()));
  if (got <= 0) return false;
  bufferEnd_ = size_t(got);
  return true;
}

inline bool CTextFile::NextByte(uint8_t& b) {
  if (bufferPos_ == bufferEnd_ && !Refill()) return false;
  b = buffer_[bufferPos_++];
  return true;
}

bool CTextFile::ReadLine(std::wstring& line) {
  line.clear();
  switch (encoding_) {
    case Bytes: return ReadBytesLine(line);
    case Ansi: return ReadAnsiLine(line);
    case Utf16LE: return ReadUtf16Line(line, false);
    case Utf16BE: return ReadUtf16Line(line, true);
    case Utf8: return ReadUtf8Line(line);
  }
  return false;
}

// Appends one line that may span several blocks. The flag any tells an empty line from the end of
// the file: "ab\n" yields "ab" and then false, with no extra empty line after the final line feed.
bool CTextFile::ReadBytesLine(std::wstring& line) {
  bool any = false;
  for (;;) {
    if (bufferPos_ == bufferEnd_ && !Refill()) return any;
    any = true;
    // Scan the buffered block for the line feed in one pass.
    const uint8_t* p = buffer_.data() + bufferPos_;
    const uint8_t* end = buffer_.data() + bufferEnd_;
    const uint8_t* stop = p;
    while (stop < end && *stop != '\n') stop++;
    for (const uint8_t* q = p; q < stop; q++) {
      if (*q != '\r') line += wchar_t(*q);
    }
    // The position moves to the line feed, or to the block's end when there is none, in which case
    // the loop refills and carries on with the same line.
    bufferPos_ = size_t(stop - buffer_.data());
    if (stop < end) {
      bufferPos_++;
      return true;
    }
  }
}

// Collects the whole line as bytes before converting, because in a multi-byte code page one
// character can take two bytes. A line that is empty or fails to convert still returns true, with
// empty output.
bool CTextFile::ReadAnsiLine(std::wstring& line) {
  std::string bytes;
  bool any = false;
  uint8_t b;
  while (NextByte(b)) {
    any = true;
    if (b == '\n') break;
    if (b != '\r') bytes += char(b);
  }
  // The conversion stops at the first NUL byte.
  size_t n = bytes.find('\0');
  if (n != std::string::npos) bytes.resize(n);
  if (!bytes.empty()) {
    // The first call only measures the units needed and the second fills the string. Passing the
    // explicit length keeps a terminator out of the count.
    int units = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (units > 0) {
      line.resize(size_t(units));
      MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), int(bytes.size()), line.data(), units);
    }
  }
  return any;
}

bool CTextFile::ReadUtf16Line(std::wstring& line, bool bigEndian) {
  bool first = true;
  for (;;) {
    uint8_t lo, hi;
    if (!NextByte(lo)) return !first;
    if (!NextByte(hi)) return !first;  // an odd trailing byte ends the line
    // Cleared only after a complete unit, so a lone last byte with no text before it reports the
    // end of the file, not an empty line.
    first = false;
    // For the big-endian bytes 00 41, lo holds 00 and hi holds 41; the swap makes the unit 0x0041.
    if (bigEndian) std::swap(lo, hi);
    wchar_t c = wchar_t(lo | (hi << 8));
    if (c == L'\n') return true;
    if (c != L'\r') line += c;
  }
}

bool CTextFile::ReadUtf8Line(std::wstring& line) {
  bool first = true;
  for (;;) {
    uint8_t b;
    if (!NextByte(b)) return !first;
    first = false;
    unsigned u;
    if (b < 0x80) {
      u = b;
    } else if ((b & 0xE0) == 0xC0) {
      uint8_t c;
      // A sequence cut off by the end of the file is dropped, but the text gathered before it is
      // still returned as a line.
      if (!NextByte(c)) return true;
      u = ((b & 0x1Fu) << 6) | (c & 0x3Fu);
    } else if ((b & 0xF0) == 0xE0) {
      uint8_t c, d;
      if (!NextByte(c) || !NextByte(d)) return true;
      // Four, six and six payload bits are joined: E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is
      // 0x20AC.
      u = ((b & 0x0Fu) << 12) | ((c & 0x3Fu) << 6) | (d & 0x3Fu);
    } else {
      u = '?';
    }
    if (u == '\n') return true;
    if (u != '\r') line += wchar_t(u);
  }
}

// Writes exactly the text given and adds no line end of its own, so callers include the line
// feeds. Nothing happens when the file is not open.
void CTextFile::WriteText(const std::wstring& text) {
  if (!IsOpen()) return;
  switch (encoding_) {
    case Bytes: {
      // The low byte of each unit is written and line feeds stay single, which returns text that
      // was read as Bytes to the same byte values.
      std::string bytes = NarrowUnits(text);
      if (!bytes.empty()) File::Write(bytes.data(), uint32_t(bytes.size()));
      return;
    }
    case Ansi: {
      std::wstring t = WithCrLf(text);
      if (t.empty()) return;
      int n = WideCharToMultiByte(CP_THREAD_ACP, 0, t.data(), int(t.size()), nullptr, 0, nullptr, nullptr);
      if (n <= 0) return;
      std::string bytes(size_t(n), '\0');
      WideCharToMultiByte(CP_THREAD_ACP, 0, t.data(), int(t.size()), bytes.data(), n, nullptr, nullptr);
      File::Write(bytes.data(), uint32_t(bytes.size()));
      return;
    }
    case Utf16LE:
    case Utf16BE: {
      std::wstring t = WithCrLf(text);
      std::string bytes;
      bytes.reserve(t.size() * 2);
      for (wchar_t c : t) {
        // Splitting the unit by shifts fixes the byte order in the file whatever the machine's own
        // order is.
        char lo = char(c & 0xFF), hi = char((c >> 8) & 0xFF);
        if (encoding_ == Utf16BE) std::swap(lo, hi);
        bytes += lo;
        bytes += hi;
      }
      if (!bytes.empty()) File::Write(bytes.data(), uint32_t(bytes.size()));
      return;
    }
    case Utf8: {
      std::wstring t = WithCrLf(text);
      std::string bytes;
      bytes.reserve(t.size());
      for (wchar_t c : t) AppendUtf8(bytes, c);
      if (!bytes.empty()) File::Write(bytes.data(), uint32_t(bytes.size()));
      return;
    }
  }
}

CWebTextFile::CWebTextFile(int64_t maxSize) : CTextFile(Bytes), maxSize_(maxSize) {}

CWebTextFile::~CWebTextFile() = default;

bool CWebTextFile::OpenForReading(const wchar_t* path) {
  return CTextFile::OpenForReading(path);
}

// Refuses before touching any state, so a file already open for reading stays as it was.
bool CWebTextFile::OpenForWriting(const wchar_t*, TextEncoding) {
  return false;
}

bool CWebTextFile::Close() {
  if (IsOpen()) CTextFile::Close();
  if (!tempPath_.empty()) {
    DeleteFileW(tempPath_.c_str());
    tempPath_.clear();
  }
  return true;
}

std::wstring WidenBytes(const std::string& bytes) {
  std::wstring out(bytes.size(), L'\0');
  // The cast to uint8_t prevents sign extension where char is signed: byte E9 must become 0x00E9,
  // not 0xFFE9.
  for (size_t i = 0; i < bytes.size(); i++) out[i] = wchar_t(static_cast<uint8_t>(bytes[i]));
  return out;
}

// Undoes WidenBytes exactly; units above 0xFF lose their high byte, so 0x20AC becomes AC.
std::string NarrowUnits(const std::wstring& text) {
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); i++) out[i] = char(text[i] & 0xFF);
  return out;
}

std::wstring CopyWide(const std::wstring& text) {
  return text;
}
