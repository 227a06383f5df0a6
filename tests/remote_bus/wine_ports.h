// COM ports of a Wine prefix: a symlink dosdevices/comN leads \\.\COMn to a device.
#pragma once

#include <string>

namespace remote_bus {

// $WINEPREFIX/dosdevices, or ~/.wine/dosdevices.
std::string dosdevices_folder();

// Links the first free port from COM20 on to `device` and returns its name ("COM23"), or ""
// when every one is taken. Creating the link is the claim: hosts running side by side never
// get the same port.
std::string claim_port(const std::string &device);

// Links the port `name` (such as "COM3") to `device`, replacing an older symlink; false when
// it cannot.
bool link_port(const std::string &name, const std::string &device);

// Removes the link of `name` while it still leads to `device`.
void release_port(const std::string &name, const std::string &device);

}  // namespace remote_bus
