/*
 * Prints each request, answer and remark as one line on standard error, with the seconds since the
 * log was made. The public methods test the switch and choose the direction mark, hex rebuilds the
 * packet's bytes, and line does the printing.
 */
#include "packet_log.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>

#include "error_words.h"
#include "kaveno_x32.h"
#include "packet.h"

namespace servo_bus {

namespace {

// `code` is the instruction of a request or the error byte of an answer, as both take the same
// place in a packet. Id 1, code 2 and data 19 01 give FF FF 01 04 02 19 01 DE.
std::string hex(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> params) {
  std::array<std::uint8_t, kaveno::protocol::kMaxPacket> packet{};
  const std::size_t size = kaveno::protocol::encode(id, code, params, packet);
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += fmt::format("{}{:02X}", i == 0 ? "" : " ", packet[i]);
  }
  return text;
}

}  // namespace

void PacketLog::sent(std::uint8_t id, std::uint8_t instruction,
                     std::span<const std::uint8_t> params, Time at) const {
  if (on_) line(">", hex(id, instruction, params), at);
}

void PacketLog::answered(std::uint8_t id, std::uint8_t error,
                         std::span<const std::uint8_t> params) const {
  if (on_) line("<", hex(id, error, params));
}

void PacketLog::unanswered(std::uint16_t word) const {
  if (!on_) return;
  const std::string words = error_words(word);
  // A time-out alone is marked as nothing received; other errors are shown in their own words.
  line("<", (word & KV_ERR_TIMEOUT) != 0 ? "nothing: " + words : words);
}

void PacketLog::nothing_awaited() const {
  if (on_) line("<", "nothing awaited");
}

void PacketLog::note(const std::string &what) const {
  if (on_) line("=", what);
}

void PacketLog::line(const char *direction, const std::string &what, Time at) const {
  const double seconds = std::chrono::duration<double>(at - start_).count();
  fmt::print(stderr, "{:.6f} {} {}\n", seconds, direction, what);
}

}  // namespace servo_bus
