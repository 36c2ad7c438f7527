// The ASPI manager double ("wnaspi32.dll" of platform/aspi, loaded in place
// of the system's through WINEDLLOVERRIDES=wnaspi32=n) driven from a test:
// the bus is configured as text and its report read back as commands and
// drive states. A device platform of its own shortens the wait for a
// request (10 s for the engine) so that drives that stop answering are
// quick to test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "device/device_platform.h"

namespace burntest {

struct DoubleCommand {
  int drive = -1;
  std::vector<uint8_t> cdb;
  int direction = 0;
  uint32_t length = 0;
};

struct DoubleDrive {
  bool trayOpen = false, locked = false;
  int readSpeed = 0, writeSpeed = 0, syncs = 0, tracksClosed = 0, sessionsClosed = 0, discStatus = 0;
  uint64_t blocks = 0;
  std::vector<uint8_t> page5, descriptor;
};

class AspiDouble : public DevicePlatform {
 public:
  AspiDouble() {
    module_ = LoadLibraryW(L"wnaspi32.dll");
    if (module_) {
      configure_ = reinterpret_cast<int (*)(const char*)>(GetProcAddress(module_, "QmAspiDoubleConfigure"));
      report_ = reinterpret_cast<int (*)(char*, int)>(GetProcAddress(module_, "QmAspiDoubleReport"));
    }
    SetDevicePlatform(this);
  }
  ~AspiDouble() override {
    SetDevicePlatform(nullptr);
    if (configure_) configure_("");
    if (module_) FreeLibrary(module_);
  }
  AspiDouble(const AspiDouble&) = delete;
  AspiDouble& operator=(const AspiDouble&) = delete;

  // The double, not the system's manager, answers.
  bool Loaded() const { return configure_ && report_; }
  // 0 when the configuration was taken, else its first bad line.
  int Configure(const std::string& text) { return configure_ ? configure_(text.c_str()) : -1; }
  std::string Report() {
    if (!report_) return "";
    std::string text(size_t(report_(nullptr, 0)), '\0');
    report_(text.data(), int(text.size()));
    text.pop_back();
    return text;
  }
  std::vector<DoubleCommand> Commands() {
    std::vector<DoubleCommand> out;
    std::istringstream in(Report());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("command ", 0) != 0) continue;
      DoubleCommand c;
      c.drive = std::stoi(Value(line, "drive"));
      c.cdb = Hex(Value(line, "cdb"));
      c.direction = std::stoi(Value(line, "dir"));
      c.length = uint32_t(std::stoul(Value(line, "length")));
      out.push_back(c);
    }
    return out;
  }
  std::vector<uint8_t> Opcodes(int drive = -1) {
    std::vector<uint8_t> out;
    for (const DoubleCommand& c : Commands())
      if (drive < 0 || c.drive == drive) out.push_back(c.cdb[0]);
    return out;
  }
  int Count(uint8_t opcode, int drive = -1) {
    int n = 0;
    for (uint8_t c : Opcodes(drive)) n += c == opcode;
    return n;
  }
  DoubleDrive Drive(int index) {
    std::istringstream in(Report());
    std::string head = "drive " + std::to_string(index) + " ";
    DoubleDrive d;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(head, 0) != 0) continue;
      d.trayOpen = Value(line, "tray") == "open";
      d.locked = Value(line, "locked") == "1";
      d.readSpeed = std::stoi(Value(line, "readspeed"));
      d.writeSpeed = std::stoi(Value(line, "writespeed"));
      d.blocks = std::stoull(Value(line, "blocks"));
      d.syncs = std::stoi(Value(line, "syncs"));
      d.tracksClosed = std::stoi(Value(line, "tracksclosed"));
      d.sessionsClosed = std::stoi(Value(line, "sessionsclosed"));
      d.discStatus = std::stoi(Value(line, "discstatus"));
      d.page5 = Hex(Value(line, "page5"));
      d.descriptor = Hex(Value(line, "descriptor"));
    }
    return d;
  }

  // Requests wait at most this long (instead of the engine's 10 s).
  DWORD waitLimitMs = 300;
  int waitsTimedOut = 0;
  DWORD WaitForRequest(HANDLE event, DWORD ms) override {
    DWORD result = WaitForSingleObject(event, ms < waitLimitMs ? ms : waitLimitMs);
    if (result == WAIT_TIMEOUT) ++waitsTimedOut;
    return result;
  }

 private:
  static std::string Value(const std::string& line, const std::string& key) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "0";
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
  }
  static std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
  }

  HMODULE module_ = nullptr;
  int (*configure_)(const char*) = nullptr;
  int (*report_)(char*, int) = nullptr;
};

}  // namespace burntest
