// What the running process holds: open file descriptors and resident memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What each entry of /proc/self/fd leads to, such as "/dev/pts/3" or "pipe:[1234]", sorted;
// the descriptor that lists them included.
std::vector<std::string> open_descriptors();

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
std::size_t resident_kib();
