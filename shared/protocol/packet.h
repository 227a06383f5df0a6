// Protocol 1.0 packet codec: FF FF id length code params checksum.
// No I/O here; the transports move the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kaveno::protocol {

inline constexpr std::uint8_t kHeaderByte = 0xFF;
inline constexpr std::uint8_t kMaxServoId = 253;
inline constexpr std::uint8_t kBroadcastId = 254;
// The length byte counts the parameters plus the code and the checksum.
inline constexpr std::size_t kMaxParams = 255 - 2;
inline constexpr std::size_t kOverhead = 6;  // FF FF id length code checksum
inline constexpr std::size_t kMaxPacket = kMaxParams + kOverhead;

namespace instruction {
inline constexpr std::uint8_t kPing = 0x01;
inline constexpr std::uint8_t kRead = 0x02;
inline constexpr std::uint8_t kWrite = 0x03;
inline constexpr std::uint8_t kRegWrite = 0x04;
inline constexpr std::uint8_t kAction = 0x05;
inline constexpr std::uint8_t kFactoryReset = 0x06;
inline constexpr std::uint8_t kSyncWrite = 0x83;
}  // namespace instruction

// Error bits of a status packet.
namespace status {
inline constexpr std::uint8_t kInputVoltage = 0x01;
inline constexpr std::uint8_t kAngleLimit = 0x02;
inline constexpr std::uint8_t kOverheating = 0x04;
inline constexpr std::uint8_t kRange = 0x08;
inline constexpr std::uint8_t kChecksum = 0x10;
inline constexpr std::uint8_t kOverload = 0x20;
inline constexpr std::uint8_t kInstruction = 0x40;
}  // namespace status

// One decoded packet. `code` is the instruction of a request or the error byte of a status.
struct Packet {
  std::uint8_t id = 0;
  std::uint8_t code = 0;
  std::size_t param_count = 0;
  std::array<std::uint8_t, kMaxParams> params{};

  std::span<const std::uint8_t> parameters() const { return {params.data(), param_count}; }
};

// Bitwise NOT of the low byte of id + length + code + params.
std::uint8_t checksum(std::uint8_t id, std::uint8_t length, std::uint8_t code,
                      std::span<const std::uint8_t> params);

// Writes the packet into `out`; returns its size, or 0 when the parameters do not fit one
// packet or `out` is too small.
std::size_t encode(std::uint8_t id, std::uint8_t code, std::span<const std::uint8_t> params,
                   std::span<std::uint8_t> out);

enum class ScanResult {
  kIncomplete,  // no complete packet yet; `consumed` bytes before a possible header are noise
  kPacket,      // `packet` holds the first packet; `consumed` covers it and the noise before it
  kCorrupt,     // a header with an impossible length or a bad checksum; `consumed` covers the
                // noise and that header only, so the next scan resynchronises inside it
};

struct Scan {
  ScanResult result;
  std::size_t consumed;
};

// Finds the first packet in `bytes`, skipping anything before an FF FF header. Never reads
// outside `bytes`.
Scan scan(std::span<const std::uint8_t> bytes, Packet &packet);

}  // namespace kaveno::protocol
