// Symlinks that lead to the bus's device: a port name in the user's port folder, or any
// path. A link replaces an older symlink, never anything else, and is removed only while
// it still leads to this bus's device.
#pragma once

#include <string>

namespace vsb {

// Empty for a good port name (one path component: not empty, no '/', not "." or ".."),
// otherwise why it is refused.
std::string port_name_problem(const std::string &name);

// Where the link for port name `name` goes (the folder is made when missing); sets `error`
// and returns "" when it cannot be.
std::string port_link_path(const std::string &name, std::string &error);

// Empty when `path` now leads to `device`, otherwise why not.
std::string place_link(const std::string &device, const std::string &path);

void remove_link(const std::string &device, const std::string &path);

}  // namespace vsb
