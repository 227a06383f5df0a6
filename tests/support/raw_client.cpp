/*
 * Talks to a serial device through one non-blocking descriptor, which the object owns.
 * Transactions build a packet in a local array, push it out through send and collect the answer
 * through read_until, where poll does the waiting. They discard no earlier input, so an answer
 * left unread by one call is taken for the start of the next one's. The raw byte calls share the
 * same descriptor and input, so the same order matters when the two kinds are mixed.
 */
#include "raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using kaveno::protocol::kMaxPacket;
using kaveno::protocol::kOverhead;

constexpr auto kTransactionWait = std::chrono::milliseconds(100);

// The marker and its expected answer, a status of servo 1 with code 0 and no parameters; answer_to
// needs that servo on the bus.
const Bytes kMarkerPing = encoded(1, KV_INSTRUCTION_PING);
const Bytes kMarkerAnswer = encoded(1, 0);

// Rounds up, so 0.4 ms left becomes a wait of 1 ms and not a poll that returns at once. A deadline
// already past gives 0, since a negative timeout would make poll wait for ever.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

RawClient::RawClient(const std::string &device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  termios settings{};
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    // Ignore the modem control lines and enable the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&settings, B1000000);  // the servos' speed; at any other they hear nothing
    if (tcsetattr(fd, TCSANOW, &settings) == 0) {
      fd_ = fd;
      return;
    }
  }
  // close may overwrite errno, which the caller reads to learn why the port did not open.
  const int error = errno;
  close(fd);
  errno = error;
}

// The source is left with -1, so its destructor does not close the descriptor taken over here.
RawClient::RawClient(RawClient &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawClient::~RawClient() {
  if (fd_ >= 0) close(fd_);
}

void RawClient::set_speed(unsigned speed) {
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  cfsetspeed(&settings, speed);
  tcsetattr(fd_, TCSANOW, &settings);
}

bool RawClient::send(std::span<const std::uint8_t> bytes) {
  // A full output buffer (the simulator behind) makes room again: wait for it.
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    // EAGAIN only means that there is no room yet; other errors end the call, perhaps with part of
    // the bytes already sent.
    if (written < 0 && errno != EAGAIN) return false;
    pollfd entry{fd_, POLLOUT, 0};
    if (poll(&entry, 1, static_cast<int>(kTransactionWait.count())) <= 0) return false;
  }
  return true;
}

std::size_t RawClient::read_until(std::span<std::uint8_t> into, Clock::time_point deadline) {
  std::size_t have = 0;
  while (have < into.size()) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, milliseconds_until(deadline)) <= 0) break;
    const ssize_t count = read(fd_, into.data() + have, into.size() - have);
    // After a hang-up poll reports the descriptor ready, but read gives 0 or an error; leaving
    // here keeps the loop from spinning until the deadline.
    if (count <= 0) break;
    have += static_cast<std::size_t>(count);
  }
  return have;
}

Bytes RawClient::receive(std::size_t count, std::chrono::milliseconds wait) {
  Bytes got(count);
  got.resize(read_until(got, Clock::now() + wait));
  return got;
}

Bytes RawClient::answer_to(const Bytes &request, std::size_t expected_size) {
  send(request + kMarkerPing);
  Bytes got = receive(expected_size + kMarkerAnswer.size());
  // Compared from the back, as the marker's answer must be the last thing read. With expected_size
  // 0 and an unexpected 6-byte answer, the 6 bytes read are that answer, so they are returned
  // whole and the test's comparison fails.
  const bool marked = got.size() >= kMarkerAnswer.size() &&
                      std::equal(kMarkerAnswer.rbegin(), kMarkerAnswer.rend(), got.rbegin());
  if (marked) got.resize(got.size() - kMarkerAnswer.size());
  return got;
}

bool RawClient::sees_hang_up(std::chrono::milliseconds wait) {
  // poll reports POLLHUP without being asked. Unread input ends the wait too, and gives false if
  // the line is still up, so read what is due first.
  pollfd watch{fd_, POLLIN, 0};
  if (poll(&watch, 1, static_cast<int>(wait.count())) <= 0) return false;
  return (watch.revents & POLLHUP) != 0;
}

bool RawClient::read_word(std::uint8_t id, std::uint8_t reg, std::uint16_t &value) {
  const std::array<std::uint8_t, 2> params{reg, 2};
  std::array<std::uint8_t, 2> answer{};
  if (!send_packet(id, KV_INSTRUCTION_READ, params) || !receive_status(id, answer)) return false;
  // Low byte first: 0xC4, 0x09 is 196 + 9 * 256 = 2500.
  value = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
  return true;
}

bool RawClient::write_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value) {
  const std::array<std::uint8_t, 3> params{reg, static_cast<std::uint8_t>(value & 0xFF),
                                           static_cast<std::uint8_t>(value >> 8)};
  return send_packet(id, KV_INSTRUCTION_WRITE, params) && receive_status(id, {});
}

bool RawClient::sync_write(std::span<const std::uint8_t> block) {
  return send_packet(KV_BROADCAST_ID, KV_INSTRUCTION_SYNC_WRITE, block);
}

bool RawClient::send_packet(std::uint8_t id, std::uint8_t instruction,
                            std::span<const std::uint8_t> params) {
  std::array<std::uint8_t, kMaxPacket> packet{};
  const std::size_t size = kaveno::protocol::encode(id, instruction, params, packet);
  return size != 0 && send({packet.data(), size});
}

bool RawClient::receive_status(std::uint8_t id, std::span<std::uint8_t> params) {
  std::array<std::uint8_t, kMaxPacket> answer{};
  // The expected size is fixed beforehand, so the read ends with the last byte due and does not
  // wait out the deadline.
  if (params.size() + kOverhead > answer.size()) return false;
  const std::span<std::uint8_t> expected(answer.data(), params.size() + kOverhead);
  if (read_until(expected, Clock::now() + kTransactionWait) < expected.size()) return false;
  kaveno::protocol::Packet status;
  const kaveno::protocol::Scan found = kaveno::protocol::scan(expected, status);
  // The packet must fill the bytes read exactly: noise ahead of it, another servo's id or a
  // different parameter count all fail, and `params` stays untouched.
  const bool well_formed = found.result == kaveno::protocol::ScanResult::kPacket &&
                           found.consumed == expected.size() && status.id == id &&
                           status.param_count == params.size();
  if (!well_formed) return false;
  std::copy_n(status.params.begin(), params.size(), params.begin());
  return true;
}
