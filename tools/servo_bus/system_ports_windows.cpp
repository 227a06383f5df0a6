/*
 * Explains a failed open by repeating it: the name is translated, the device opened, its state
 * read and then set, and the first step that fails supplies the words. Errors without a phrase of
 * their own go to the system's message text.
 */
#include <fmt/format.h>
#include <windows.h>

#include "system_ports.h"
#include "windows_port_name.h"

namespace servo_bus {

const char *const kPortNameExamples = R"(COM3, COM12, \\.\COM12)";

namespace {

// The system's own words for `error`, in UTF-8 and in the system's language, with its number.
std::string system_words(DWORD error) {
  wchar_t *text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast; LocalFree
  // releases it below. Inserts are ignored because no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string words;
  if (length > 0) {
    const int wide = static_cast<int>(length);
    // With no output buffer this call only measures. The length leaves out the terminating null,
    // so none ends up in `words`.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    words.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, wide, words.data(), size, nullptr, nullptr);
  }
  // If no message was found `text` is still null, which LocalFree accepts.
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "the system gives no reason";
  return fmt::format("{} (error {})", words, error);
}

}  // namespace

std::string why_port_did_not_open(const std::string &name, std::uint32_t baud) {
  const auto device = kaveno::ports::win32_device_name(name);
  if (!device) return "no port name";
  // Opened the way the library opens it, only to learn why that failed.
  const HANDLE port = CreateFileA(device->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    switch (error) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return "no such port: the Device Manager lists the adapter's under \"Ports (COM & LPT)\"";
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        return "access denied: another program holds it (the panel perhaps)";
      default:
        return system_words(error);
    }
  }
  DCB settings{};
  settings.DCBlength = sizeof settings;
  std::string why;
  if (GetCommState(port, &settings) == FALSE) {
    why = "not a serial port";
  } else {
    // Only these four fields change; the rest stay as GetCommState filled them in.
    settings.BaudRate = baud;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    // The reason is settled before CloseHandle, which could replace the last error.
    why = SetCommState(port, &settings) == FALSE
              ? fmt::format("it does not take {} baud: {}", baud, system_words(GetLastError()))
              : "it was busy and is free now: try again";
  }
  CloseHandle(port);
  return why;
}

}  // namespace servo_bus
