/*
 * Talks to a serial device in plain bytes and frames the packets sent to it. The constructor opens
 * the device non-blocking and raw; send() and receive() then share the one descriptor, fd_, which
 * the destructor closes. answer_to() joins the two: it sends a request with a PING behind it and
 * cuts that PING's answer off what came back. A failed open leaves fd_ negative, which is_open()
 * shows.
 */
#include "raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "packet.h"

namespace vsb::testing {

Bytes packet(std::uint8_t id, std::uint8_t code, const Bytes &params) {
  std::array<std::uint8_t, kaveno::protocol::kMaxPacket> out{};
  const std::size_t size = kaveno::protocol::encode(id, code, params, out);
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)};
}

Bytes operator+(Bytes first, const Bytes &second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

RawClient::RawClient(const std::string &device) {
  // O_NOCTTY keeps the device from becoming the test process's controlling terminal; O_NONBLOCK
  // leaves all waiting to poll().
  fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  if (fd_ < 0 || tcgetattr(fd_, &settings) != 0) return;
  cfmakeraw(&settings);
  cfsetspeed(&settings, B1000000);  // the servos' speed; at any other they hear nothing
  tcsetattr(fd_, TCSANOW, &settings);
}

void RawClient::set_speed(unsigned speed) {
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  cfsetspeed(&settings, speed);
  tcsetattr(fd_, TCSANOW, &settings);
}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
}

void RawClient::send(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

Bytes RawClient::receive(std::size_t count, std::chrono::milliseconds wait) {
  // One deadline covers the whole call, so bytes trickling in do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  Bytes got;
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watch{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    std::array<std::uint8_t, 512> chunk{};
    // Asks for no more than is still due; later bytes stay queued for the next receive().
    const ssize_t size = read(fd_, chunk.data(), std::min(chunk.size(), count - got.size()));
    if (size <= 0) break;
    got.insert(got.end(), chunk.begin(), chunk.begin() + size);
  }
  return got;
}

Bytes RawClient::answer_to(const Bytes &request, std::size_t expected_size) {
  send(request + kMarkerPing);
  Bytes got = receive(expected_size + kMarkerAnswer.size());
  // With expected_size 8, 14 bytes are awaited and the last 6 compared with the marker, leaving 8.
  // If they differ, everything read is returned uncut, so an extra answer shows up in the result.
  const bool marked = got.size() >= kMarkerAnswer.size() &&
                      Bytes(got.end() - static_cast<std::ptrdiff_t>(kMarkerAnswer.size()),
                            got.end()) == kMarkerAnswer;
  if (marked) got.resize(got.size() - kMarkerAnswer.size());
  return got;
}

bool RawClient::sees_hang_up(std::chrono::milliseconds wait) {
  pollfd watch{fd_, POLLIN, 0};
  if (poll(&watch, 1, static_cast<int>(wait.count())) <= 0) return false;
  // poll() reports POLLHUP without being asked for it. Unread input also ends the poll, so a true
  // result rests on the hang-up flag alone.
  return (watch.revents & POLLHUP) != 0;
}

}  // namespace vsb::testing
