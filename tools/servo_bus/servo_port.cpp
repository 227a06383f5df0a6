#include "servo_port.h"

#include <algorithm>
#include <array>

#include "registers.h"
#include "status_return_level.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

}  // namespace

ServoPort::ServoPort(const std::string &name, std::uint32_t baud, unsigned extra_ms)
    : handle_(KV_OpenPortWithError(name.c_str(), baud, &open_error_)), baud_(baud) {
  KV_SetTimeOutOffset(handle_, extra_ms);
}

ServoPort::~ServoPort() { KV_ClosePort(handle_); }

bool ServoPort::set_baud(std::uint32_t baud) {
  if (KV_SetBaudrate(handle_, baud) == 0) return false;
  baud_ = baud;
  return true;
}

Outcome ServoPort::ping(std::uint8_t id) {
  std::uint16_t word = 0;
  const bool ok = KV_Ping(handle_, id, &word) != 0;
  return {.ok = ok, .word = word};
}

Identity ServoPort::identify(std::uint8_t id) { return identify_answered(id, ping(id)); }

namespace {

// An answer's error byte, or the library's bits where no answer came.
Outcome round_result(std::uint16_t result) {
  return {.ok = (result & KV_ERR_TIMEOUT) == 0, .word = result};
}

}  // namespace

ScanPiece ServoPort::scan(std::span<const std::uint8_t> ids) {
  std::vector<std::uint16_t> results(ids.size());
  std::uint16_t word = 0;
  ScanPiece piece;
  piece.call.ok = KV_ScanWithReport(handle_, ids.data(), static_cast<std::uint32_t>(ids.size()),
                                    KV_SCAN_PIECE_MS, results.data(), &piece.report, &word) != 0;
  piece.call.word = word;
  if (!piece.call.ok) return piece;
  for (std::size_t i = 0; i < piece.report.covered; ++i) {
    piece.pings.push_back(round_result(results[i]));
  }
  return piece;
}

std::vector<Identity> ServoPort::identify_answered(std::span<const std::uint8_t> ids,
                                                   std::span<const Outcome> pings,
                                                   std::size_t &late_answers) {
  std::vector<Identity> identities;
  // Model number (little endian) and firmware version of each.
  constexpr std::uint32_t kBytes = 3;
  std::vector<std::uint8_t> data(ids.size() * kBytes);
  std::vector<std::uint16_t> results(ids.size(), KV_ERR_TIMEOUT);
  for (std::size_t done = 0; done < ids.size();) {
    KV_SCAN_REPORT report{};
    const auto count = static_cast<std::uint32_t>(ids.size() - done);
    if (KV_ReadEach(handle_, ids.data() + done, count, sr::kModelNumber, kBytes, KV_SCAN_PIECE_MS,
                    data.data() + done * kBytes, results.data() + done, &report, nullptr) == 0) {
      break;  // the link went down: the identities stay unread
    }
    late_answers += report.late_answers;
    done += report.covered;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Identity identity{pings[i], std::nullopt, std::nullopt};
    constexpr std::uint16_t kRefused = KV_STATUS_RANGE | KV_STATUS_CHECKSUM | KV_STATUS_INSTRUCTION;
    if (round_result(results[i]).ok && (results[i] & kRefused) == 0) {
      identity.model = static_cast<std::uint16_t>(data[i * kBytes] | data[i * kBytes + 1] << 8);
      identity.firmware = data[i * kBytes + 2];
    }
    identities.push_back(identity);
  }
  return identities;
}

Identity ServoPort::identify_answered(std::uint8_t id, Outcome ping) {
  Identity identity{ping, std::nullopt, std::nullopt};
  std::array<std::uint8_t, 3> bytes{};  // model number (little endian), firmware version
  if (identity.ping.ok && read(id, sr::kModelNumber, bytes).ok) {
    identity.model = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    identity.firmware = bytes[2];
  }
  return identity;
}

AnswerLevel ServoPort::answer_level(std::uint8_t id) {
  std::array<std::uint8_t, 1> level{};
  const Outcome read_level = read(id, sr::kStatusReturnLevel, level);
  if (read_level.ok) return {std::min(level[0], kAnswersEverything), read_level};
  if ((read_level.word & KV_ERR_TIMEOUT) == 0) return {std::nullopt, read_level};
  const Outcome pinged = ping(id);
  if (!pinged.ok) return {std::nullopt, pinged};
  return {kAnswersPings, pinged};
}

Outcome ServoPort::read(std::uint8_t id, std::uint8_t address, std::span<std::uint8_t> bytes) {
  std::uint16_t word = 0;
  const bool ok = KV_ReadBlockData(handle_, id, address, bytes.data(),
                                   static_cast<std::uint32_t>(bytes.size()), &word) != 0;
  return {.ok = ok, .word = word};
}

Outcome ServoPort::write(std::uint8_t id, std::uint8_t address, std::uint8_t size,
                         std::uint16_t value, Status status) {
  if (status == Status::kNotAwaited) {
    const std::array<std::uint8_t, 3> params{address, static_cast<std::uint8_t>(value & 0xFF),
                                             static_cast<std::uint8_t>(value >> 8)};
    return send(id, KV_INSTRUCTION_WRITE, std::span(params).first(1u + size));
  }
  std::uint16_t word = 0;
  const bool ok = size == 1 ? KV_WriteByteData(handle_, id, address,
                                               static_cast<std::uint8_t>(value), &word) != 0
                            : KV_WriteWordData(handle_, id, address, value, &word) != 0;
  return {.ok = ok, .word = word};
}

Outcome ServoPort::reset(std::uint8_t id, Status status) {
  if (status == Status::kNotAwaited) return send(id, KV_INSTRUCTION_FACTORY_RESET, {});
  std::uint16_t word = 0;
  const bool ok = KV_Reset(handle_, id, &word) != 0;
  return {.ok = ok, .word = word};
}

Outcome ServoPort::send(std::uint8_t id, std::uint8_t instruction,
                        std::span<const std::uint8_t> params) {
  std::uint16_t word = 0;
  const bool ok = KV_TxPacket(handle_, id, instruction, params.data(),
                              static_cast<std::uint32_t>(params.size()), &word) != 0;
  return {.ok = ok, .word = word};
}

}  // namespace servo_bus
