/*
 * Looks up the latency timer that a serial adapter's driver keeps in the registry. It walks the
 * present devices of the ports class, opens each one's device key and compares its PortName with
 * the wanted port. The first match ends the search. Zero comes back when no port matches or the
 * value can't be read, so callers can't tell that from a stored zero.
 */
#include "latency_timer_windows.h"

#include <windows.h>
// windows.h first: SetupAPI's headers rely on it.
#include <devguid.h>
#include <setupapi.h>

#include <string>

namespace kaveno::transport {

namespace {

bool same_ignoring_case(std::string_view a, const std::string &b) {
  return a.size() == b.size() &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::string string_value(HKEY key, const char *name) {
  char text[64] = {};
  // One byte is held back so that the zeroed buffer always ends in a terminator, as the registry
  // may return a string without one. A value too long for the buffer fails the query and reads as
  // empty.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  return std::string(text);  // stops at the terminator, whether the value held one or not
}

std::chrono::milliseconds dword_value(HKEY key, const char *name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    return {};
  }
  return std::chrono::milliseconds(value);
}

}  // namespace

std::chrono::milliseconds adapter_latency_timer(std::string_view port_name) {
  HDEVINFO ports = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (ports == INVALID_HANDLE_VALUE) return {};
  std::chrono::milliseconds latency{};
  SP_DEVINFO_DATA device{};
  // SetupAPI rejects the structure unless its size is set before the first call.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(ports, index, &device); ++index) {
    HKEY parameters =
        SetupDiOpenDevRegKey(ports, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // A device whose key can't be opened is skipped, so it does not hide the ports after it.
    if (parameters == INVALID_HANDLE_VALUE) continue;
    const bool found = same_ignoring_case(port_name, string_value(parameters, "PortName"));
    if (found) latency = dword_value(parameters, "LatencyTimer");
    // Closed before the break, so the matching device's key is released too.
    RegCloseKey(parameters);
    if (found) break;
  }
  SetupDiDestroyDeviceInfoList(ports);
  return latency;
}

}  // namespace kaveno::transport
