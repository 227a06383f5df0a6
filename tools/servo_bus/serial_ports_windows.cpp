#include <windows.h>

#include <algorithm>
#include <string>

#include "serial_ports.h"

namespace servo_bus {

namespace {

std::string utf8(const wchar_t *text, std::size_t length) {
  const int wide = static_cast<int>(length);
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, wide, converted.data(), size, nullptr, nullptr);
  return converted;
}

// COM3 before COM12.
bool in_number_order(const SerialPort &a, const SerialPort &b) {
  return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
}

}  // namespace

// The COM ports the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM): each value names the
// kernel's device (\Device\Serial0, \Device\VCP0 of an FTDI adapter, \Device\USBSER000) and
// holds the port's name. Who holds a port and its latency timer are not listed there.
std::vector<SerialPort> serial_ports() {
  std::vector<SerialPort> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t device[256];
    wchar_t name[256];
    DWORD device_length = 256;
    DWORD name_bytes = sizeof name;
    DWORD type = 0;
    const LONG found = RegEnumValueW(key, index, device, &device_length, nullptr, &type,
                                     reinterpret_cast<BYTE *>(name), &name_bytes);
    if (found == ERROR_NO_MORE_ITEMS) break;
    if (found != ERROR_SUCCESS || type != REG_SZ) continue;
    std::size_t name_length = name_bytes / sizeof(wchar_t);
    while (name_length > 0 && name[name_length - 1] == L'\0') --name_length;
    const std::string port = utf8(name, name_length);
    ports.push_back({.path = port,
                     .driver = utf8(device, device_length),
                     .latency_ms = std::nullopt,
                     .holders = {},
                     .names = {{port}, {"\\\\.\\" + port}}});
  }
  RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), in_number_order);
  return ports;
}

}  // namespace servo_bus
