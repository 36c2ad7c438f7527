/*
 * Checks media types and the memory allocator directly, with no filter graph. One test follows a
 * format block through copying, comparing, growing and partial matching. The other takes an
 * allocator through commit, exhaustion, decommit and resizing, then reads a sample's properties
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com_env.h"
#include "dshow/baseclasses.h"

namespace {

class MediaTypeTest : public dshowtest::ComTest {};

TEST_F(MediaTypeTest, CopiesAreDeepAndCompareByTypesAndFormatBytes) {
  CMediaType a(&MEDIATYPE_Video);
  a.SetSubtype(&MEDIASUBTYPE_YV12);
  a.SetFormatType(&FORMAT_VideoInfo);
  BYTE format[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(a.SetFormat(format, sizeof(format)));

  CMediaType b(a);
  EXPECT_TRUE(a == b);
  // Equal content at different addresses shows that the copy has its own block, so the edit below
  // leaves a unchanged.
  EXPECT_NE(a.Format(), b.Format());
  b.Format()[7] = 9;
  EXPECT_TRUE(a != b);

  AM_MEDIA_TYPE* created = CreateMediaType(&a);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->cbFormat, 8u);
  EXPECT_EQ(memcmp(created->pbFormat, format, 8), 0);
  DeleteMediaType(created);

  BYTE* grown = a.ReallocFormatBuffer(12);
  ASSERT_NE(grown, nullptr);
  // Only the first 8 bytes are compared, since the 4 added ones have no expected content.
  EXPECT_EQ(memcmp(grown, format, 8), 0);
  EXPECT_EQ(a.FormatLength(), 12u);

  // Fields left unset act as wildcards, so the major type alone matches. Setting YUY2 then
  // conflicts with the YV12 in a.
  CMediaType partial(&MEDIATYPE_Video);
  EXPECT_TRUE(partial.IsPartiallySpecified());
  EXPECT_TRUE(a.MatchesPartial(&partial));
  partial.SetSubtype(&MEDIASUBTYPE_YUY2);
  EXPECT_FALSE(a.MatchesPartial(&partial));
}

TEST_F(MediaTypeTest, AllocatorSamplesRefuseLengthsPastTheirBuffer) {
  HRESULT hr = S_OK;
  auto* allocator = new CMemAllocator(NAME("test"), nullptr, &hr);
  // The object starts with a count of zero. This reference keeps it alive, and the release at the
  // end must bring it back to 0.
  allocator->NonDelegatingAddRef();
  IMemAllocator* mem = allocator;

  IMediaSample* sample = nullptr;
  EXPECT_EQ(mem->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

  // Two buffers of 100 bytes, alignment 1, no prefix.
  ALLOCATOR_PROPERTIES request = {2, 100, 1, 0}, actual = {};
  ASSERT_EQ(mem->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(mem->Commit(), S_OK);
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(mem->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(mem->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  // Both buffers are held by this same thread, so without AM_GBF_NOWAIT the call would block
  // forever.
  EXPECT_EQ(mem->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  EXPECT_EQ(first->GetSize(), 100);
  EXPECT_EQ(first->SetActualDataLength(100), S_OK);
  EXPECT_EQ(first->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  // The refused length of 101 must leave the earlier 100 in place.
  EXPECT_EQ(first->GetActualDataLength(), 100);

  // Properties cannot change while samples are out.
  ALLOCATOR_PROPERTIES bigger = {2, 200, 1, 0};
  // Decommitting succeeds with samples still out, but their memory stays in use until both are
  // released, so resizing has to wait for that.
  EXPECT_EQ(mem->Decommit(), S_OK);
  EXPECT_EQ(mem->SetProperties(&bigger, &actual), VFW_E_BUFFERS_OUTSTANDING);
  first->Release();
  second->Release();
  EXPECT_EQ(mem->SetProperties(&bigger, &actual), S_OK);
  ASSERT_EQ(mem->Commit(), S_OK);
  ASSERT_EQ(mem->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(first->GetSize(), 200);

  // Times, flags and types survive through IMediaSample2.
  REFERENCE_TIME start = 5, stop = 9;
  first->SetTime(&start, &stop);
  first->SetDiscontinuity(TRUE);
  CMediaType mt(&MEDIATYPE_Audio);
  first->SetMediaType(&mt);
  IMediaSample2* sample2 = nullptr;
  ASSERT_EQ(first->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)), S_OK);
  AM_SAMPLE2_PROPERTIES props = {};
  ASSERT_EQ(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
  EXPECT_EQ(props.tStart, 5);
  EXPECT_EQ(props.tStop, 9);
  EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY);
  EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  // The type is read while the sample is still held, and it is not freed here.
  ASSERT_NE(props.pMediaType, nullptr);
  EXPECT_EQ(props.pMediaType->majortype, MEDIATYPE_Audio);
  sample2->Release();
  first->Release();
  mem->Decommit();
  EXPECT_EQ(allocator->NonDelegatingRelease(), 0u);
}

}  // namespace
