// Fixture helpers of the D2V tests: the projects the fixture script wrote,
// copied with changed settings and absolute file names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/qmtest.h"

namespace d2vtest {

inline constexpr char kLibrary[] = "player/filters/d2v";

std::string FixtureFile(const std::string& name);
std::string ReadText(const std::string& path);
// A copy of fixture project `name` in `dir` with the named setting lines
// given new values and its files named by absolute path.
std::string ProjectCopy(const qmtest::TempDir& dir, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& settings = {});

}  // namespace d2vtest
