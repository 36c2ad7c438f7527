// The handler starting the real program: a second instance hands the chosen
// pictures over to the running one, which receives them unchanged.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "app/tests/process_util.h"
#include "shellext/tests/shellext_util.h"

namespace {

// The handler is loaded into this process through COM, while the program runs as separate
// processes, so the test follows their work through the trace file.
TEST(ShellExtHandOver, PrintReachesTheRunningProgram) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ASSERT_EQ(0, RunRegsvr32(false));
  ProgramCopy program;
  SetInstallPath(program.folder());
  // With all five switches on, the picture commands keep their full order: view 0, print 1, e-mail
  // 2.
  SetSwitches(1, 1, 1, 1, 1);
  qmtest::TempDir pictures;
  CreateDirectoryW(pictures.File(L"my pics").c_str(), nullptr);
  // One path goes on the command line bare and the other needs quotes, so both forms have to
  // survive the trip.
  std::wstring plain = pictures.File(L"a.jpg"), spaced = pictures.File(L"my pics\\b c.jpg");
  qmtest::WriteFileBytes(plain, std::string("x"));
  qmtest::WriteFileBytes(spaced, std::string("x"));

  HANDLE first = program.Start({});
  // The first instance must be up before the command is invoked, or the second would find nobody
  // to hand the pictures to.
  ASSERT_TRUE(program.WaitForTrace(L"running ")) << "first instance did not come up";

  GUID clsid;
  CLSIDFromString(QM_SHEXT_CLSID_TEXT, &clsid);
  IShellExtInit* init = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit,
                                   reinterpret_cast<void**>(&init)));
  IDataObject* data = MakeDropData({plain, spaced});
  ASSERT_EQ(S_OK, init->Initialize(nullptr, data, nullptr));
  data->Release();
  IContextMenu* handler = nullptr;
  init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&handler));
  init->Release();

  // The second instance must trace too: it runs in this process's environment.
  SetEnvironmentVariableW(L"QM_TRACE_FILE", (program.folder() + L"\\trace.txt").c_str());
  CMINVOKECOMMANDINFO info = {sizeof(info)};
  info.lpVerb = reinterpret_cast<LPCSTR>(UINT_PTR(1));  // print
  EXPECT_EQ(S_OK, handler->InvokeCommand(&info));
  SetEnvironmentVariableW(L"QM_TRACE_FILE", nullptr);
  // This is the last reference the test holds on the handler.
  handler->Release();
  EXPECT_TRUE(program.WaitForTrace(L"print " + plain));
  EXPECT_TRUE(program.WaitForTrace(L"print " + spaced));
  if (HasFailure())
    for (const std::wstring& line : program.Trace()) ADD_FAILURE() << "trace: " << qmtest::Narrow(line);

  // The running instance has to be told to end before its exit code is awaited below.
  EXPECT_EQ(0, program.Run({L"/Shutdown"}));
  EXPECT_EQ(0, WaitExitCode(first));
  SetInstallPath(L"");
  RunRegsvr32(true);
}

}  // namespace
