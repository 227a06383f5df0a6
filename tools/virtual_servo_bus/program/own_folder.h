// A folder made for one bus alone (--remove-on-exit), such as the temporary folder that
// Python's VirtualServoBus keeps its log and link in: it goes with the bus.
#pragma once

#include <string>

namespace vsb {

// Once the bus has ended (its links removed): removes the log `log_path` where it lies in
// `folder`, then `folder`, which is left where it still holds anything else.
void remove_own_folder(const std::string &folder, const std::string &log_path);

}  // namespace vsb
