/*
 * Turns units from a file, a memory buffer or a wide string into characters for a parser, and
 * characters back into encoded units. Reading runs in layers: NextByte gives a unit, DecodeChar
 * joins units into a character, PushChar queues it, PeekChar removes comments at the front of the
 * queue, and GetChar takes what is left. The encoding is settled by the first DecodeChar, unless
 * the constructor set it. Writing goes the other way, from WriteChar through the encoding switch
 * to the PutChar of the derived class.
 */
#include "ssf_stream.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

namespace ssf {

bool Stream::IsSpace(int c, const wchar_t* extra) {
  // The end of input must be ruled out before the cast, which would make an ordinary character
  // code of it. Since it counts as no space, SkipSpace stops there.
  if (c == -1) return false;
  const wchar_t w = wchar_t(c);
  // ASCII without a call: the C library's classification is slow under Wine
  // and the parser asks for every character.
  if (w < 0x80) {
    if (w == L' ' || (w >= L'\t' && w <= L'\r')) return true;
  } else if (w != 0x00A0 && iswspace(w)) {  // the no-break space is part of the text
    return true;
  }
  // wcschr also finds the terminating zero of `extra`, so without the test a NUL character would
  // pass as a space.
  return extra && w != 0 && wcschr(extra, w) != nullptr;
}

void Stream::ThrowError(const wchar_t* format, ...) const {
  va_list args;
  va_start(args, format);
  const std::wstring detail = FormatV(format, args);
  va_end(args);
  throw Exception(L"Error (Ln %d Col %d): %ls", m_line + 1, m_column + 1, detail.c_str());
}

int InputStream::DecodeChar() {
  if (m_encoding == Undetermined) {
    // Set before the mark is read, so that a partial or absent mark leaves Unknown behind and
    // later calls throw too.
    m_encoding = Unknown;
    const int b0 = NextByte();
    if (b0 == 0xEF) {
      if (NextByte() == 0xBB && NextByte() == 0xBF) m_encoding = Utf8;
    } else if (b0 == 0xFE) {
      if (NextByte() == 0xFF) m_encoding = Utf16Be;
    } else if (b0 == 0xFF) {
      if (NextByte() == 0xFE) m_encoding = Utf16Le;
    }
  }
  if (m_encoding == Unknown) throw Exception(L"unknown character encoding, missing BOM");

  const int u = NextByte();
  if (u == -1) return -1;
  switch (m_encoding) {
    case Utf8: {
      // Counts down over the leading one bits; n ends at the first zero bit. For E2 82 AC, n is 4:
      // the lead byte gives 2 and two more bytes follow, so the value goes 2, 2*64+2 = 130,
      // 130*64+44 = 8364, which is U+20AC. An ASCII byte leaves n at 7 and reads nothing more.
      int n = 7;
      while (n >= 0 && (u >> n) & 1) --n;
      // Unsigned arithmetic: a malformed lead byte may ask for more bits
      // than a character has; they wrap instead of overflowing.
      uint32_t value = n >= 0 ? uint32_t(u) & ((1u << n) - 1) : uint32_t(u) & 0x7F;
      for (int i = n < 6 ? 6 - n : 0; i > 0; --i) {
        const int b = NextByte();
        if (b == -1) return -1;
        value = value * 64 + (uint32_t(b) & 0x3F);
      }
      return int(value);
    }
    case Utf16Le: {
      const int v = NextByte();
      return v == -1 ? -1 : u + v * 256;
    }
    case Utf16Be: {
      const int v = NextByte();
      return v == -1 ? -1 : u * 256 + v;
    }
    // A wide source lands here: its unit is already the character.
    default:
      return u;
  }
}

int InputStream::PushChar() {
  const int c = DecodeChar();
  // Never more than the queue holds: the callers keep at most three.
  if (m_count < kQueueSize) {
    m_queue[(m_head + m_count) % kQueueSize] = c;
    ++m_count;
  }
  return c;
}

int InputStream::TakeChar() {
  if (m_count == 0) ThrowError(L"fatal stream error");
  const int c = m_queue[m_head];
  m_head = (m_head + 1) % kQueueSize;
  --m_count;
  if (c == -1) return -1;
  if (c == L'\n') {
    ++m_line;
    m_column = -1;
  }
  ++m_column;
  return c;
}

// Returns the next character without taking it, after cutting out any comments in front of it. Two
// characters are needed to recognise a comment opening. The loop starts over after a comment
// because another may follow directly.
int InputStream::PeekChar() {
  for (;;) {
    while (m_count < 2) PushChar();
    const int a = Front(0), b = Front(1);
    if (a == L'/' && b == L'/') {
      while (m_count > 0) TakeChar();
      int c;
      // The line feed is consumed with the comment, but TakeChar still counts the line.
      do {
        PushChar();
        c = TakeChar();
      } while (c != L'\n' && c != -1);
      continue;
    }
    if (a == L'/' && b == L'*') {
      while (m_count > 0) TakeChar();
      PushChar();
      int x, y;
      // x is the character just read and y the one before it, so the pair is tested while the
      // slash is still queued; the TakeChar after the loop removes it. The end of input also stops
      // the loop, so an unclosed comment runs to the end.
      do {
        x = PushChar();
        y = TakeChar();
      } while (!(y == L'*' && x == L'/') && y != -1);
      TakeChar();
      continue;
    }
    return a;
  }
}

int InputStream::GetChar() {
  // Two queued characters mean that PeekChar has already checked the front one for a comment; with
  // fewer, it has to run first.
  if (m_count < 2) PeekChar();
  return TakeChar();
}

int InputStream::SkipSpace(const wchar_t* extra) {
  for (;;) {
    const int c = PeekChar();
    if (!IsSpace(c, extra)) return c;
    GetChar();
  }
}

FileInputStream::FileInputStream(const wchar_t* path) {
  m_file = _wfopen(path, L"rb");
  if (!m_file) ThrowError(L"cannot open file '%ls'", path);
}

FileInputStream::~FileInputStream() {
  if (m_file) fclose(m_file);
}

int FileInputStream::NextByte() {
  if (!m_file) ThrowError(L"file pointer is NULL");
  // Both are 0 at the start, so the first call allocates the block and fills it. A read that
  // yields nothing is reported as the end, whether the file is finished or the read failed.
  if (m_pos == m_length) {
    if (!m_block) m_block = std::make_unique<uint8_t[]>(kBlock);
    m_length = fread(m_block.get(), 1, kBlock, m_file);
    m_pos = 0;
    if (m_length == 0) return -1;
  }
  return m_block[m_pos++];
}

MemoryInputStream::MemoryInputStream(const uint8_t* bytes, int64_t length, bool copy, bool free)
    : m_length(length < 0 ? 0 : length) {
  if (!bytes) ThrowError(L"memory stream pointer is NULL");
  // With `copy` the caller keeps its buffer and `free` is not consulted. Without it the buffer
  // must outlive the stream, and must come from new[] if `free` is set.
  if (copy) {
    uint8_t* own = new uint8_t[size_t(m_length)];
    memcpy(own, bytes, size_t(m_length));
    m_bytes = own;
    m_free = true;
  } else {
    m_bytes = bytes;
    m_free = free;
  }
}

MemoryInputStream::~MemoryInputStream() {
  if (m_free) delete[] m_bytes;
}

int MemoryInputStream::NextByte() {
  if (!m_bytes) ThrowError(L"memory stream pointer is NULL");
  return m_pos < m_length ? m_bytes[m_pos++] : -1;
}

// Setting the encoding here makes DecodeChar skip the search for a byte-order mark.
WCharInputStream::WCharInputStream(std::wstring text) : m_text(std::move(text)) { m_encoding = WideChar; }

// The 16-bit cast keeps the character FFFF at 65535, distinct from the -1 that means the end.
int WCharInputStream::NextByte() { return m_pos < m_text.size() ? int(uint16_t(m_text[m_pos++])) : -1; }

OutputStream::OutputStream(Encoding encoding) { m_encoding = encoding; }

void OutputStream::WriteChar(wchar_t c) {
  if (m_bomPending) {
    // Cleared before the nested call, which would otherwise recurse without end. The mark goes
    // through the same encoder, so UTF-8 gets EF BB BF.
    m_bomPending = false;
    if (m_encoding == Utf8 || m_encoding == Utf16Le || m_encoding == Utf16Be) WriteChar(0xFEFF);
  }
  const unsigned u = uint16_t(c);
  switch (m_encoding) {
    case Utf8:
      if (u < 0x80) {
        PutChar(wchar_t(u));
      } else if (u < 0x800) {
        // U+00E9, for example, becomes C3 A9: the upper bits 3 go into the lead byte, the lower
        // six bits 29 into the second.
        PutChar(wchar_t(0xC0 | (u >> 6)));
        PutChar(wchar_t(0x80 | (u & 0x3F)));
      } else if (u < 0xFFFF) {
        PutChar(wchar_t(0xE0 | (u >> 12)));
        PutChar(wchar_t(0x80 | ((u >> 6) & 0x3F)));
        PutChar(wchar_t(0x80 | (u & 0x3F)));
      } else {
        PutChar(L'?');
      }
      break;
    case Utf16Le:
      PutChar(wchar_t(u & 0xFF));
      PutChar(wchar_t(u >> 8));
      break;
    case Utf16Be:
      PutChar(wchar_t(u >> 8));
      PutChar(wchar_t(u & 0xFF));
      break;
    case WideChar:
      PutChar(c);
      break;
    default:
      break;
  }
}

void OutputStream::WriteString(const std::wstring& text) {
  for (wchar_t c : text) WriteChar(c);
}

void OutputStream::WriteFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::wstring text = FormatV(format, args);
  va_end(args);
  WriteString(text);
}

void DebugOutputStream::PutChar(wchar_t unit) {
  if (unit == L'\r') return;
  if (unit == L'\n')
    m_current.clear();
  else
    m_current += unit;
}

}  // namespace ssf
