// Each test program runs in the multithreaded apartment: graph threads and
// the test thread call the same objects.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>

namespace dshowtest {
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};
}  // namespace dshowtest
