// Fixture helpers of the D2V tests (see d2v_fixtures.h).
#include "d2v_fixtures.h"

#include <fstream>
#include <iterator>
#include <regex>

#include "support/qmtest.h"

namespace d2vtest {

// Turns a stored fixture project into an editable copy that still finds its media from another
// folder. ProjectCopy reads the original through FixtureFile and ReadText, rewrites setting lines
// first and file lines second, then writes the result into the caller's temporary directory and
// returns its path.
std::string FixtureFile(const std::string& name) { return qmtest::Narrow(qmtest::FixturePath(kLibrary, name)); }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ProjectCopy(const qmtest::TempDir& dir, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string text = ReadText(FixtureFile(name + ".d2v"));
  for (const auto& [key, value] : settings)
    text = std::regex_replace(text, std::regex(key + "=[^\r\n]*"), key + "=" + value);
  // Each "N name" file line becomes "M absolute-path".
  std::string folder = FixtureFile(name + ".d2v");
  folder = folder.substr(0, folder.find_last_of("\\/") + 1);
  std::regex fileLine("\n[0-9]+ ([^\r\n]+\\.(m2v|mpg))");
  std::string out;
  auto begin = std::sregex_iterator(text.begin(), text.end(), fileLine);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const std::string path = folder + (*it)[1].str();
    // The number before a name is its length, so it has to grow with the path: with folder
    // "C:\f\", "5 a.m2v" becomes "10 C:\f\a.m2v".
    out += text.substr(last, size_t(it->position()) - last) + "\n" + std::to_string(path.size()) + " " + path;
    last = size_t(it->position() + it->length());
  }
  // Copies everything after the last file line, or the whole text if none matched.
  out += text.substr(last);
  const std::wstring file = dir.File(qmtest::Widen(name + ".d2v"));
  qmtest::WriteFileBytes(file, out);
  return qmtest::Narrow(file);
}

}  // namespace d2vtest
