#include <gtest/gtest.h>

#include <vector>

#include "async_file_reader.h"
#include "support/qmtest.h"

namespace {

TEST(AsyncFileReaderTest, ReadsWithinTheLengthTakenAtOpening) {
  qmtest::TempDir dir;
  std::vector<unsigned char> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  std::wstring path = dir.File(L"data.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));

  HRESULT hr = E_FAIL;
  auto* reader = new CAsyncFileReader(path.c_str(), hr);
  reader->NonDelegatingAddRef();
  ASSERT_EQ(hr, S_OK);
  IAsyncReader* async = reader;

  BYTE buffer[10] = {};
  struct Case {
    LONGLONG position;
    LONG length;
    HRESULT expected;
  } cases[] = {{990, 10, S_OK}, {991, 10, E_FAIL}, {1000, 0, S_OK}, {-1, 5, E_FAIL}, {0, -1, E_FAIL}};
  for (const Case& c : cases) EXPECT_EQ(async->SyncRead(c.position, c.length, buffer), c.expected) << c.position;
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
  EXPECT_EQ(reader->NonDelegatingRelease(), 0u);
}

TEST(AsyncFileReaderTest, MissingFileFails) {
  HRESULT hr = S_OK;
  auto* reader = new CAsyncFileReader(L"C:\\no\\such\\file.bin", hr);
  reader->NonDelegatingAddRef();
  EXPECT_EQ(hr, E_FAIL);
  BYTE b;
  EXPECT_EQ(reader->SyncRead(0, 1, &b), E_FAIL);
  reader->NonDelegatingRelease();
}

}  // namespace
