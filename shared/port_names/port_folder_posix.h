// The user's port folder: symlinks named like ports (COM3) that lead to devices, the way a
// Windows compatibility layer maps COM ports to devices.
#pragma once

#include <optional>
#include <string>

namespace kaveno::ports {

// $XDG_RUNTIME_DIR/kaveno_x32 where that variable is set (and not empty), otherwise
// /tmp/kaveno_x32-UID.
std::string port_folder_path();

// The folder when it exists, is a real folder (not a symlink), belongs to this user and
// nobody else can write to it; otherwise nothing.
std::optional<std::string> trusted_port_folder();

// Creates the folder (mode 0700) when missing and returns it once it is trusted.
std::optional<std::string> make_port_folder();

}  // namespace kaveno::ports
