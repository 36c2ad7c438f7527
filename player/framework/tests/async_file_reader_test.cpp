/*
 * Exercises a file reader through IAsyncReader: reads at byte positions, the length it reports,
 * the interfaces it answers for, and a failed opening. Each test makes its reader in OpenReader,
 * which takes one reference, and gives that reference back with NonDelegatingRelease at the end.
 * File contents come from Numbered, so a byte's value tells where it was read from. The
 * growing-file test writes the first part through Windows calls, opens the reader, then has
 * AppendFromLinux add the rest behind the open handle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "async_file_reader.h"
#include "support/linux_calls.h"
#include "support/qmtest.h"

namespace {

// 1000 bytes, each byte i holding i * 7.
std::vector<unsigned char> Numbered() {
  std::vector<unsigned char> bytes(1000);
  // Since 7 is odd, the values repeat only after 256 bytes, so a read that is off by fewer bytes
  // shows up as wrong data.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  return bytes;
}

// A reader on `path` with the test's reference; `hr` is its opening's result.
CAsyncFileReader* OpenReader(const std::wstring& path, HRESULT& hr) {
  // Preset to failure, so an S_OK seen by a test must have been written by the constructor.
  hr = E_FAIL;
  auto* reader = new CAsyncFileReader(path.c_str(), hr);
  reader->NonDelegatingAddRef();
  return reader;
}

TEST(AsyncFileReaderTest, ReadsWithinTheLengthTakenAtOpening) {
  qmtest::TempDir dir;
  const std::vector<unsigned char> bytes = Numbered();
  std::wstring path = dir.File(L"data.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));

  HRESULT hr;
  CAsyncFileReader* reader = OpenReader(path, hr);
  ASSERT_EQ(hr, S_OK);
  IAsyncReader* async = reader;

  BYTE buffer[10] = {};
  // Position plus length is held against 1000: 990 + 10 just fits, 991 + 10 is one byte too far,
  // and an empty read at the very end still succeeds.
  struct Case {
    LONGLONG position;
    LONG length;
    HRESULT expected;
  } cases[] = {{990, 10, S_OK}, {991, 10, E_FAIL}, {1000, 0, S_OK}, {-1, 5, E_FAIL}, {0, -1, E_FAIL}};
  for (const Case& c : cases) EXPECT_EQ(async->SyncRead(c.position, c.length, buffer), c.expected) << c.position;
  // Read again so that the next check does not depend on what the failing cases left in the
  // buffer. Index 3 is file byte 993, and 6951 cut to a byte is 39.
  ASSERT_EQ(async->SyncRead(990, 10, buffer), S_OK);
  EXPECT_EQ(buffer[3], static_cast<BYTE>(993 * 7));

  LONGLONG total = 0, available = 0;
  EXPECT_EQ(async->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(available, 1000);

  EXPECT_EQ(async->Request(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(async->WaitForNext(0, nullptr, nullptr), E_NOTIMPL);

  void* p = nullptr;
  EXPECT_EQ(reader->QueryInterface(IID_ISyncReader, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(reader->QueryInterface(IID_IFileHandle, &p), S_OK);
  EXPECT_NE(static_cast<IFileHandle*>(p)->GetFileHandle(), INVALID_HANDLE_VALUE);
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(reader->QueryInterface(IID_IBaseFilter, &p), E_NOINTERFACE);
  // Zero shows that both successful queries were balanced by their Release; the refused one gave
  // nothing to release.
  EXPECT_EQ(reader->NonDelegatingRelease(), 0u);
}

// Appends to a file from Linux: while the reader has the file open its
// share mode lets no Windows handle write to it, and Wine's share modes
// bind only Windows handles. False when not under Wine on x86-64 Linux.
bool AppendFromLinux(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  if (!qmtest::UnderWineOnLinux()) return false;
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because only Wine's kernel32 exports it.
  const auto unixName =
      reinterpret_cast<UnixFileName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  char* name = unixName ? unixName(path.c_str()) : nullptr;
  if (!name) return false;
  // Stays -1 when nothing could be opened or on another processor, which never equals a size, so
  // the function then returns false.
  long written = -1;
#if defined(__x86_64__)
  constexpr long kWrite = 1, kOpen = 2, kClose = 3, kWriteOnlyAppend = 01 | 02000;
  long fd = -1;
  // The kernel takes the call number in rax and overwrites rcx and r11, hence the clobbers. A
  // negative result is an error code.
  asm volatile("syscall" : "=a"(fd) : "a"(kOpen), "D"(name), "S"(kWriteOnlyAppend) : "rcx", "r11", "memory");
  if (fd >= 0) {
    asm volatile("syscall"
                 : "=a"(written)
                 : "a"(kWrite), "D"(fd), "S"(bytes.data()), "d"(long(bytes.size()))
                 : "rcx", "r11", "memory");
    long closed;
    asm volatile("syscall" : "=a"(closed) : "a"(kClose), "D"(fd) : "rcx", "r11", "memory");
  }
#endif
  // Wine allocates the name on the process heap and leaves freeing it to the caller.
  HeapFree(GetProcessHeap(), 0, name);
  return written == long(bytes.size());
}

// A file still being written: reads go on past the size at opening as far
// as the file goes now, while Length keeps reporting the size at opening.
TEST(AsyncFileReaderTest, ReadsOnIntoAFileGrowingAfterOpening) {
  qmtest::TempDir dir;
  const std::vector<unsigned char> bytes = Numbered();
  const std::wstring path = dir.File(L"growing.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 600)));

  HRESULT hr;
  CAsyncFileReader* reader = OpenReader(path, hr);
  ASSERT_EQ(hr, S_OK);
  IAsyncReader* async = reader;
  BYTE buffer[100] = {};
  EXPECT_EQ(async->SyncRead(590, 20, buffer), E_FAIL) << "past the end before the file grew";

  ASSERT_TRUE(AppendFromLinux(path, std::vector<unsigned char>(bytes.begin() + 600, bytes.end())));
  // The first case spans the old end at 600 (590 to 610); the last two go one byte past the new
  // end at 1000.
  struct Case {
    LONGLONG position;
    LONG length;
    HRESULT expected;
  } cases[] = {{590, 20, S_OK}, {900, 100, S_OK}, {1000, 0, S_OK}, {950, 51, E_FAIL}, {1000, 1, E_FAIL}};
  for (const Case& c : cases) {
    // Cleared so that bytes of an earlier case cannot pass for this one's.
    std::fill(std::begin(buffer), std::end(buffer), BYTE(0));
    ASSERT_EQ(async->SyncRead(c.position, c.length, buffer), c.expected) << c.position << "+" << c.length;
    if (c.expected == S_OK && c.length)
      EXPECT_TRUE(std::equal(buffer, buffer + c.length, bytes.begin() + c.position)) << c.position;
  }
  LONGLONG total = 0, available = 0;
  EXPECT_EQ(async->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 600);
  EXPECT_EQ(available, 600);
  EXPECT_EQ(reader->NonDelegatingRelease(), 0u);
}

// The object exists even though opening failed, so it can still be asked to read, which fails, and
// must still be released.
TEST(AsyncFileReaderTest, MissingFileFails) {
  HRESULT hr;
  CAsyncFileReader* reader = OpenReader(L"C:\\no\\such\\file.bin", hr);
  EXPECT_EQ(hr, E_FAIL);
  BYTE b;
  EXPECT_EQ(reader->SyncRead(0, 1, &b), E_FAIL);
  reader->NonDelegatingRelease();
}

}  // namespace
