// console_tool: a console program the console pipe tests run. Each argument
// is one step, done in order:
//   out:TEXT     writes TEXT to standard output (\r, \n and \\ decoded)
//   err:TEXT     the same on standard error
//   pause:MS     sleeps
//   echo         copies standard input to standard output until its end or
//                a line "quit"
//   flood:N      writes N bytes of "x" without a line break
//   stall        sleeps for ever (the test kills it)
//   exit:CODE    ends with CODE
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {
void Put(HANDLE h, const std::string& text) {
  DWORD written;
  WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
}

std::string Decode(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\' || !p[1]) {
      out += *p;
      continue;
    }
    ++p;
    out += *p == 'r' ? '\r' : *p == 'n' ? '\n' : *p;
  }
  return out;
}

void Echo(HANDLE in, HANDLE out) {
  std::string line;
  char c;
  DWORD got;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
    line += c;
    if (c != '\n') continue;
    if (line == "quit\n" || line == "quit\r\n") return;
    Put(out, line);
    line.clear();
  }
  Put(out, line);
}
}  // namespace

int main(int argc, char** argv) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    std::string value = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
    if (step.rfind("out:", 0) == 0) Put(out, Decode(value.c_str()));
    else if (step.rfind("err:", 0) == 0) Put(err, Decode(value.c_str()));
    else if (step.rfind("pause:", 0) == 0) Sleep(DWORD(atoi(value.c_str())));
    else if (step == "echo") Echo(GetStdHandle(STD_INPUT_HANDLE), out);
    else if (step.rfind("flood:", 0) == 0) {
      std::string block(65536, 'x');
      for (long long left = atoll(value.c_str()); left > 0; left -= 65536)
        Put(out, left < 65536 ? block.substr(0, size_t(left)) : block);
    } else if (step == "stall") Sleep(INFINITE);
    else if (step.rfind("exit:", 0) == 0) return atoi(value.c_str());
  }
  return 0;
}
