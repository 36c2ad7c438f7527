#include <cstdlib>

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

}  // namespace qmtest
