/*
 * Speaks the servo protocol straight over a serial terminal. Each operation lays out its
 * parameters, send() frames them and writes until the whole packet is out, and receive() collects
 * an answer of the one length expected and checks it. Both share the non-blocking descriptor and
 * wait in poll(), so a silent bus ends in false after a timeout.
 */
#include "raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace bench {

namespace {

constexpr std::uint8_t kBroadcast = 254;
constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kWrite = 0x03;
constexpr std::uint8_t kSyncWrite = 0x83;
constexpr int kWaitMs = 100;
constexpr std::size_t kOverhead = 6;  // FF FF id length code checksum
constexpr std::size_t kMaxPacket = 64;

// The inverted low byte of the sum. Reading 2 bytes at register 36 of servo 1 sums 1 + 4 + 2 + 36
// + 2 = 45 (0x2D), which gives 0xD2.
std::uint8_t checksum(std::span<const std::uint8_t> from_id_to_last_param) {
  const unsigned sum =
      std::accumulate(from_id_to_last_param.begin(), from_id_to_last_param.end(), 0u);
  return static_cast<std::uint8_t>(~sum);
}

}  // namespace

RawClient::RawClient(const std::string &device) {
  fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios settings{};
  if (fd_ >= 0 && tcgetattr(fd_, &settings) == 0) {
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetspeed(&settings, B1000000);
    if (tcsetattr(fd_, TCSANOW, &settings) == 0) return;
  }
  std::fprintf(stderr, "the raw client cannot open %s: %s\n", device.c_str(), std::strerror(errno));
  std::exit(1);
}

RawClient::~RawClient() { close(fd_); }

bool RawClient::read_word(std::uint8_t id, std::uint8_t reg, std::uint16_t &value) {
  const std::array<std::uint8_t, 2> params{reg, 2};
  std::array<std::uint8_t, 2> answer{};
  if (!send(id, kRead, params) || !receive(id, answer)) return false;
  value = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
  return true;
}

bool RawClient::write_word(std::uint8_t id, std::uint8_t reg, std::uint16_t value) {
  const std::array<std::uint8_t, 3> params{reg, static_cast<std::uint8_t>(value & 0xFF),
                                           static_cast<std::uint8_t>(value >> 8)};
  // A write is answered by a packet without parameters, 6 bytes in all; the empty span makes
  // receive() expect exactly that.
  return send(id, kWrite, params) && receive(id, {});
}

bool RawClient::sync_write(std::span<const std::uint8_t> block) {
  return send(kBroadcast, kSyncWrite, block);
}

bool RawClient::send(std::uint8_t id, std::uint8_t instruction,
                     std::span<const std::uint8_t> params) {
  std::array<std::uint8_t, kMaxPacket> packet{
      0xFF, 0xFF, id, static_cast<std::uint8_t>(params.size() + 2), instruction};
  const std::size_t size = params.size() + kOverhead;
  if (size > packet.size()) return false;
  std::copy(params.begin(), params.end(), packet.begin() + 5);
  // size - 3 leaves out the two FF bytes and the checksum itself.
  packet[size - 1] = checksum({packet.data() + 2, size - 3});
  // A full output buffer (the simulator behind) makes room again: wait for it.
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t count = write(fd_, packet.data() + sent, size - sent);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno != EAGAIN) return false;
    pollfd entry{fd_, POLLOUT, 0};
    if (poll(&entry, 1, kWaitMs) <= 0) return false;
  }
  return true;
}

bool RawClient::receive(std::uint8_t id, std::span<std::uint8_t> params) {
  std::array<std::uint8_t, kMaxPacket> answer{};
  const std::size_t size = params.size() + kOverhead;
  if (size > answer.size()) return false;
  std::size_t have = 0;
  while (have < size) {
    pollfd entry{fd_, POLLIN, 0};
    // The 100 ms start afresh with each piece, so an answer arriving in pieces may take longer in
    // total.
    if (poll(&entry, 1, kWaitMs) <= 0) return false;
    // Asks for no more than the rest of this packet, so bytes behind it stay queued for the next
    // receive().
    const ssize_t count = read(fd_, answer.data() + have, size - have);
    if (count <= 0) return false;
    have += static_cast<std::size_t>(count);
  }
  const bool well_formed = answer[0] == 0xFF && answer[1] == 0xFF && answer[2] == id &&
                           answer[3] == params.size() + 2 &&
                           answer[size - 1] == checksum({answer.data() + 2, size - 3});
  if (!well_formed) return false;
  // Parameters start behind FF FF, id, length and the error byte.
  std::copy_n(answer.begin() + 5, params.size(), params.begin());
  return true;
}

}  // namespace bench
