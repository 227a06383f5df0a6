// The parent's pipe: the parent hands down the read end of a pipe and keeps the write end.
// When the parent ends, however it ends (a signal, a crash, SIGKILL), the system closes the
// write end and the read end reaches its end. Meanwhile each byte the parent writes asks the
// bus to say, once it has taken every byte written to it so far (see serve_until_stopped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vsb {

// Keeps `fd` from the programs this one starts. Empty when done, otherwise why not.
std::string take_parent_pipe(int fd);

// Once `fd` is readable: how many bytes the parent wrote (each one request), or nothing when
// the pipe has reached its end or failed.
std::optional<std::size_t> parent_requests(int fd);

}  // namespace vsb
