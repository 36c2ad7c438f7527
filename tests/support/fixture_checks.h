// Fixture checks of the tests. Fixtures are made before the tests by each
// library's tests/make-fixtures.sh (./test.sh runs them) into a folder keyed
// by the library's path: "imaging", "ui/items", "player/framework". A missing
// fixture fails the test that needs it, naming the file; it is never a
// reason to skip a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qmtest {

// Whether fixture `name` of `library` exists; when it does not, the running
// test fails with a message naming it. A table goes on with
// `if (!FixtureMade(...)) continue;`.
bool FixtureMade(const std::string& library, const std::string& name);
// Why fixture `name` of `library` is missing, or empty when it exists.
std::string MissingFixture(const std::string& library, const std::string& name);

}  // namespace qmtest

// Ends the running test as failed when the fixture is missing (in SetUp,
// the test body is not run then).
#define ASSERT_FIXTURE(library, name)                                       \
  do {                                                                      \
    std::string qmtest_missing_ = ::qmtest::MissingFixture(library, name); \
    if (!qmtest_missing_.empty()) GTEST_FAIL() << qmtest_missing_;          \
  } while (0)
