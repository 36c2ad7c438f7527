// Where the Matroska tests find the files tests/make-fixtures.sh made.
#pragma once

#include <string>

#include "support/qmtest.h"

namespace matroskatest {

inline const char kFixtureLibrary[] = "player/splitters/matroska";

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kFixtureLibrary, name); }

}  // namespace matroskatest
