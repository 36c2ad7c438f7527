/*
 * Turns a library key and fixture name into a Windows path under the generated fixture folder and
 * reports a file that is absent. The path feeds the existence check, which decides whether a
 * message is built; FixtureMade records that message as a test failure.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace qmtest {

// The harness sets QM_FIXTURES to the Unix path of the generated fixture
// folder; Wine shows the Unix root as drive Z:.
std::wstring FixturePath(const std::string& library, const std::string& name) {
  const char* root = std::getenv("QM_FIXTURES");
  std::string unixPath = std::string(root ? root : "/nonexistent") + "/" + library + "/" + name;
  std::wstring path = L"Z:" + Widen(unixPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

bool HaveFixture(const std::string& library, const std::string& name) {
  return FileExists(FixturePath(library, name));
}

std::string MissingFixture(const std::string& library, const std::string& name) {
  if (HaveFixture(library, name)) return std::string();
  const char* root = std::getenv("QM_FIXTURES");
  if (!root) return "QM_FIXTURES is not set: ./test.sh makes the fixtures and sets it (fixture " + library + "/" + name + ")";
  return "fixture " + library + "/" + name + " is missing from " + root + ": " + library +
         "/tests/make-fixtures.sh did not make it";
}

bool FixtureMade(const std::string& library, const std::string& name) {
  std::string missing = MissingFixture(library, name);
  if (missing.empty()) return true;
  // ADD_FAILURE is nonfatal, so control returns to the caller with false.
  ADD_FAILURE() << missing;
  return false;
}

}  // namespace qmtest
