// The rules without COM: picture names, passable paths, command lines, texts.
#include <gtest/gtest.h>

#include "shellext/shell_ext_core.h"

namespace {

TEST(ShellExtRules, PictureExtensions) {
  // Case does not matter, and only the ending after the last dot of the file name counts:
  // "notes.jpg.txt" is no picture, nor is "README" inside a folder called "a.jpg". A name that is
  // nothing but ".jpg" does count.
  const struct {
    const wchar_t* name;
    bool picture;
  } cases[] = {
      {L"C:\\a\\beach.jpg", true},     {L"C:\\a\\BEACH.JPG", true},   {L"C:\\a\\scan.tiff", true},
      {L"C:\\a\\raw.CR2", true},       {L"C:\\a\\pic.wbmp", true},    {L"C:\\a\\notes.jpg.txt", false},
      {L"C:\\a\\movie.avi", false},    {L"C:\\a\\README", false},     {L"C:\\a.jpg\\README", false},
      {L"C:\\a\\trailing.", false},    {L"C:\\a\\.jpg", true},        {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.picture, HasPictureExtension(c.name)) << c.name;
  EXPECT_FALSE(HasPictureExtension(nullptr));
}

TEST(ShellExtRules, OnlyFullPathsWithoutQuotesArePassed) {
  std::wstring longest = L"C:\\" + std::wstring(MAX_PATH - 4, L'a');  // 259 characters: fits with its terminator
  // The drive prefix has 3 characters and the filler 256, which makes 259; this one has 260 and
  // leaves no room for the terminator within MAX_PATH.
  std::wstring tooLong = longest + L"a";
  // A name starting with a slash could be read as a switch, a relative one depends on the current
  // folder, and a quote would upset the quoting of the command line.
  const struct {
    std::wstring name;
    bool passable;
  } cases[] = {
      {L"C:\\photos\\a.jpg", true},
      {L"\\\\server\\share\\a.jpg", true},
      {L"/Shutdown", false},
      {L"/Shutdown.jpg", false},
      {L"relative\\a.jpg", false},
      {L"C:relative.jpg", false},
      {L"C:\\odd\"name.jpg", false},
      {L"\\\\\\x.jpg", false},
      {longest, true},
      {tooLong, false},
      {L"", false},
  };
  // The message gives the length, which tells the two long names apart.
  for (const auto& c : cases) EXPECT_EQ(c.passable, IsPassablePath(c.name.c_str())) << c.name.size();
}

TEST(ShellExtRules, CommandLines) {
  // The third path has no picture extension, so it is missing from all three picture command lines
  // below.
  std::vector<std::wstring> paths = {L"C:\\pics\\a.jpg", L"C:\\my pics\\b c.png", L"C:\\pics\\folder"};
  EXPECT_EQ(L" C:\\pics\\a.jpg \"C:\\my pics\\b c.png\"", PictureCommandLine(PictureCommand::kView, paths));
  EXPECT_EQ(L" /Print C:\\pics\\a.jpg \"C:\\my pics\\b c.png\"", PictureCommandLine(PictureCommand::kPrint, paths));
  EXPECT_EQ(L" /Email C:\\pics\\a.jpg \"C:\\my pics\\b c.png\"", PictureCommandLine(PictureCommand::kEmail, paths));
  EXPECT_EQ(L" C:\\pics", FolderCommandLine(L"C:\\pics"));
  EXPECT_EQ(L" \"C:\\my pics\"", FolderCommandLine(L"C:\\my pics"));
  // The folder may come with or without a trailing backslash; the result has exactly one.
  EXPECT_EQ(L"C:\\Program\\Quillmarten.exe", ProgramPath(L"C:\\Program"));
  EXPECT_EQ(L"C:\\Program\\Quillmarten.exe", ProgramPath(L"C:\\Program\\"));
}

TEST(ShellExtRules, OffsetsCountOnlyEnabledPictureCommands) {
  ContextMenuSwitches s;
  s.displayView = false;
  // With view switched off the others move up: print goes from offset 1 to 0 and e-mail from 2 to
  // 1.
  auto commands = EnabledPictureCommands(s);
  ASSERT_EQ(2u, commands.size());
  EXPECT_EQ(PictureCommand::kPrint, commands[0]);
  EXPECT_EQ(PictureCommand::kEmail, commands[1]);
}

TEST(ShellExtRules, MenuTexts) {
  EXPECT_EQ(L"Browse with Quillmarten", LookupMenuText(L"ID_EXT_BROWSE_QUILLM"));
  EXPECT_EQ(L"E-mail", LookupMenuText(L"ID_EXT_EMAIL"));
  // An unknown id comes back as its own text rather than as an empty one.
  EXPECT_EQ(L"ID_UNKNOWN", LookupMenuText(L"ID_UNKNOWN"));
}

}  // namespace
