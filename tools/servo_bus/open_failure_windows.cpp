#include <fmt/format.h>
#include <windows.h>

#include "open_failure.h"
#include "open_failure_system.h"
#include "port_name_windows.h"

namespace servo_bus {

namespace {

constexpr const char *kDeviceManager =
    "the Device Manager lists the adapter's port under \"Ports (COM & LPT)\"";

// The system's own words for `error`, in UTF-8 and in the system's language, with its number.
std::string system_words(DWORD error) {
  wchar_t *text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string words;
  if (length > 0) {
    const int wide = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    words.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, wide, words.data(), size, nullptr, nullptr);
  }
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "the system gives no reason";
  return fmt::format("{} (error {})", words, error);
}

// What opening `device` as the library does runs into.
Problem cause_at(const std::string &device, std::uint32_t baud) {
  const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return {"no such port", fmt::format("{}: name it with --port", kDeviceManager)};
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        return {"access denied: another program holds it (the panel perhaps)",
                "close the other program (the panel, another servo-bus)"};
      default:
        return {system_words(error), ""};
    }
  }
  DCB settings{};
  settings.DCBlength = sizeof settings;
  Problem cause{"it was busy and is free now", "try again"};
  if (GetCommState(port, &settings) == FALSE) {
    cause = {"not a serial port", "name a COM port, such as COM3"};
  } else {
    settings.BaudRate = baud;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (SetCommState(port, &settings) == FALSE) {
      cause = {fmt::format("it does not take {} baud: {}", baud, system_words(GetLastError())), ""};
    }
  }
  CloseHandle(port);
  return cause;
}

}  // namespace

const char *const kPortNameExamples = R"(COM3, COM12, \\.\COM12)";

std::optional<PortCause> port_cause(const std::string &name, std::uint32_t baud) {
  const auto device = kaveno::ports::windows_device_name(name);
  if (!device) return std::nullopt;
  return PortCause{.path = "", .cause = cause_at(kaveno::ports::win32_device_path(*device), baud)};
}

std::string default_port_step(const std::string &) {
  return fmt::format("{}: name it with --port or SERVO_BUS_PORT", kDeviceManager);
}

}  // namespace servo_bus
