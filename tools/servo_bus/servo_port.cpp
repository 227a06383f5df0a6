/*
 * Sends requests to the servos over one open port and turns what the KV_ library returns into an
 * Outcome: whether it worked, and a word with the servo's status bits and the library's own. A
 * single request is logged, handed to the library, and finished by came_back() where an answer was
 * awaited or by sent_unanswered() where none was. Two pieces of state link one call to later ones.
 * answer_outstanding_, set by a time-out, makes answer_level() clear the line with a ping first;
 * unanswered_gone_ holds set_baud() back until bytes nobody answers have left.
 */
#include "servo_port.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <thread>

#include "error_words.h"
#include "packet.h"
#include "registers.h"
#include "status_return_level.h"

namespace servo_bus {

namespace {

namespace sr = servo_registers;

// What a USB adapter may take to pass bytes on to the wire after the port has taken them
// (its next USB frames), beyond their own time on the wire.
constexpr std::chrono::milliseconds kAdapterPassOn{20};

}  // namespace

// A failed open does not throw: handle_ is null and open_error_ has the reason. open_error_ is
// written while handle_ is being initialised, so if it has an initializer of its own it must be
// declared before handle_.
ServoPort::ServoPort(const std::string &name, std::uint32_t baud, unsigned extra_ms, bool verbose)
    : handle_(KV_OpenPortWithError(name.c_str(), baud, &open_error_)),
      baud_(baud),
      extra_(extra_ms),
      log_(verbose) {
  KV_SetTimeOutOffset(handle_, extra_ms);
  if (handle_ != nullptr) log_.note(fmt::format("{} open at {} baud", name, baud));
}

ServoPort::~ServoPort() { KV_ClosePort(handle_); }

bool ServoPort::set_baud(std::uint32_t baud) {
  // A new rate also reaches the bytes still on their way at the old one.
  std::this_thread::sleep_until(unanswered_gone_);
  // On failure baud_ keeps the old rate, which sent_unanswered() uses to work out times on the
  // wire.
  if (KV_SetBaudrate(handle_, baud) == 0) return false;
  baud_ = baud;
  log_.note(fmt::format("line at {} baud", baud));
  return true;
}

Outcome ServoPort::came_back(std::uint8_t id, Outcome outcome, std::span<const std::uint8_t> data) {
  // The library's bits say no answer came that it could give back; else one did, with the
  // servo's error byte (and the data only when it took the request).
  if ((outcome.word & ~KV_ERR_STATUS_MASK) != 0) {
    log_.unanswered(outcome.word);
  } else {
    log_.answered(id, static_cast<std::uint8_t>(outcome.word),
                  outcome.ok ? data : std::span<const std::uint8_t>{});
  }
  // The answer may only be late, and could then be taken for that of the next request. The flag
  // stays up until a ping is answered.
  if (!outcome.ok && (outcome.word & KV_ERR_TIMEOUT) != 0) answer_outstanding_ = true;
  return outcome;
}

Outcome ServoPort::ping(std::uint8_t id) {
  log_.sent(id, KV_INSTRUCTION_PING, {});
  std::uint16_t word = 0;
  const bool ok = KV_Ping(handle_, id, &word) != 0;
  if (ok) answer_outstanding_ = false;
  return came_back(id, {.ok = ok, .word = word}, {});
}

Identity ServoPort::identify(std::uint8_t id) { return identify_answered(id, ping(id)); }

namespace {

// An answer's error byte, or the library's bits where no answer came.
Outcome round_result(std::uint16_t result) {
  // Here ok means that an answer came, even one refusing the request: KV_STATUS_RANGE alone is ok,
  // KV_ERR_TIMEOUT is not.
  return {.ok = (result & KV_ERR_TIMEOUT) == 0, .word = result};
}

}  // namespace

ScanPiece ServoPort::scan(std::span<const std::uint8_t> ids) {
  std::vector<std::uint16_t> results(ids.size());
  std::uint16_t word = 0;
  const auto start = std::chrono::steady_clock::now();
  ScanPiece piece;
  piece.call.ok = KV_ScanWithReport(handle_, ids.data(), static_cast<std::uint32_t>(ids.size()),
                                    KV_SCAN_PIECE_MS, results.data(), &piece.report, &word) != 0;
  piece.call.word = word;
  if (!piece.call.ok) {
    log_.note(fmt::format("scan of {} ids ended: {}", ids.size(), error_words(word)));
    return piece;
  }
  // The pings went out from the call's start on, as many as it covered.
  const std::size_t covered = piece.report.covered;
  for (std::size_t i = 0; i < covered; ++i) log_.sent(ids[i], KV_INSTRUCTION_PING, {}, start);
  // A silent id gets its entry too, though no log line, so that pings[i] always belongs to ids[i].
  for (std::size_t i = 0; i < covered; ++i) {
    piece.pings.push_back(round_result(results[i]));
    if (piece.pings.back().ok) log_.answered(ids[i], static_cast<std::uint8_t>(results[i]), {});
  }
  if (piece.report.garbled != 0) {
    log_.note(fmt::format("{} garbled stretches, {} pings repeated", piece.report.garbled,
                          piece.report.repeated));
  }
  return piece;
}

// `pings` must match `ids` entry for entry, and the result has the same length and order.
// late_answers is added to, not reset.
std::vector<Identity> ServoPort::identify_answered(std::span<const std::uint8_t> ids,
                                                   std::span<const Outcome> pings,
                                                   std::size_t &late_answers) {
  std::vector<Identity> identities;
  // Model number (little endian) and firmware version of each.
  constexpr std::uint32_t kBytes = 3;
  std::vector<std::uint8_t> data(ids.size() * kBytes);
  // Starting as time-outs, the ids not reached when the link goes down end up with their ping but
  // no model or firmware.
  std::vector<std::uint16_t> results(ids.size(), KV_ERR_TIMEOUT);
  const std::array<std::uint8_t, 2> read_params{sr::kModelNumber, kBytes};
  // Each call goes on where the last one stopped: if the first covers 25 of 40 ids, the second
  // starts at ids[25] and at byte 75 of `data`. This relies on a successful call covering at least
  // one id.
  for (std::size_t done = 0; done < ids.size();) {
    const auto start = std::chrono::steady_clock::now();
    KV_SCAN_REPORT report{};
    const auto count = static_cast<std::uint32_t>(ids.size() - done);
    if (KV_ReadEach(handle_, ids.data() + done, count, sr::kModelNumber, kBytes, KV_SCAN_PIECE_MS,
                    data.data() + done * kBytes, results.data() + done, &report, nullptr) == 0) {
      break;  // the link went down: the identities stay unread
    }
    late_answers += report.late_answers;
    for (std::size_t i = done; i < done + report.covered; ++i) {
      log_.sent(ids[i], KV_INSTRUCTION_READ, read_params, start);
      if (round_result(results[i]).ok) {
        log_.answered(ids[i], static_cast<std::uint8_t>(results[i]),
                      std::span(data).subspan(i * kBytes, kBytes));
      }
    }
    done += report.covered;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Identity identity{pings[i], std::nullopt, std::nullopt};
    constexpr std::uint16_t kRefused = KV_STATUS_RANGE | KV_STATUS_CHECKSUM | KV_STATUS_INSTRUCTION;
    // A refusal is an answer without the data asked for, so its bytes must not be read as a model.
    if (round_result(results[i]).ok && (results[i] & kRefused) == 0) {
      // Low byte first: 0x5E, 0x01 gives 0x015E, model 350.
      identity.model = static_cast<std::uint16_t>(data[i * kBytes] | data[i * kBytes + 1] << 8);
      identity.firmware = data[i * kBytes + 2];
    }
    identities.push_back(identity);
  }
  return identities;
}

// The read is spared where the ping failed. Model and firmware are set together or not at all,
// which callers rely on when they test only one.
Identity ServoPort::identify_answered(std::uint8_t id, Outcome ping) {
  Identity identity{ping, std::nullopt, std::nullopt};
  std::array<std::uint8_t, 3> bytes{};  // model number (little endian), firmware version
  if (identity.ping.ok && read(id, sr::kModelNumber, bytes).ok) {
    identity.model = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    identity.firmware = bytes[2];
  }
  return identity;
}

// `extra` lengthens the time-out for this one read; the usual offset is restored before the
// outcome is looked at, so a failure cannot leave it changed. Register values above
// kAnswersEverything count as that level.
AnswerLevel ServoPort::read_level(std::uint8_t id, std::chrono::milliseconds extra) {
  std::array<std::uint8_t, 1> level{};
  KV_SetTimeOutOffset(handle_, static_cast<std::uint32_t>((extra_ + extra).count()));
  const Outcome outcome = read(id, sr::kStatusReturnLevel, level);
  KV_SetTimeOutOffset(handle_, static_cast<std::uint32_t>(extra_.count()));
  if (!outcome.ok) return {std::nullopt, outcome};
  return {std::min(level[0], kAnswersEverything), outcome};
}

// Tells a servo that is set not to answer reads from one that is slow or absent. A read that is
// answered, or fails other than by time-out, settles it at once; otherwise two pings follow, then
// a second read with more time.
AnswerLevel ServoPort::answer_level(std::uint8_t id) {
  if (!answer_outstanding_) {
    const AnswerLevel read = read_level(id, {});
    if (read.level || (read.outcome.word & KV_ERR_TIMEOUT) == 0) return read;
  }
  // Once one ping is answered, no earlier answer can still come; the next one, on a quiet
  // line, takes what any request takes through the adapter (a latency timer's whole time).
  const Outcome flushed = ping(id);
  if (!flushed.ok) return {std::nullopt, flushed};
  // Only the second ping is timed, since the first may have been held up by an older answer.
  // Rounded up, 16.2 ms gives the read 17 ms more.
  const auto start = std::chrono::steady_clock::now();
  const Outcome pinged = ping(id);
  if (!pinged.ok) return {std::nullopt, pinged};
  const auto took =
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const AnswerLevel read = read_level(id, took);
  if (read.level || (read.outcome.word & KV_ERR_TIMEOUT) == 0) return read;
  // Pings are answered but a read with ample time is not, so the servo answers pings only. That
  // last time-out has set answer_outstanding_ again, and the next call starts with the pings.
  return {kAnswersPings, pinged};
}

// Fills the whole span, whose size goes out as one byte and so must not exceed 255.
Outcome ServoPort::read(std::uint8_t id, std::uint8_t address, std::span<std::uint8_t> bytes) {
  const std::array<std::uint8_t, 2> params{address, static_cast<std::uint8_t>(bytes.size())};
  log_.sent(id, KV_INSTRUCTION_READ, params);
  std::uint16_t word = 0;
  const bool ok = KV_ReadBlockData(handle_, id, address, bytes.data(),
                                   static_cast<std::uint32_t>(bytes.size()), &word) != 0;
  return came_back(id, {.ok = ok, .word = word}, bytes);
}

Outcome ServoPort::write(std::uint8_t id, std::uint8_t address, std::uint8_t size,
                         std::uint16_t value, Status status) {
  const std::array<std::uint8_t, 3> bytes{address, static_cast<std::uint8_t>(value & 0xFF),
                                          static_cast<std::uint8_t>(value >> 8)};
  // The address, then `size` bytes of the value, low byte first: 0x0203 goes as 03 02 with size 2,
  // as 03 alone with size 1. No other size fits the calls below.
  const auto params = std::span(bytes).first(1u + size);
  if (status == Status::kNotAwaited) return send(id, KV_INSTRUCTION_WRITE, params);
  log_.sent(id, KV_INSTRUCTION_WRITE, params);
  std::uint16_t word = 0;
  const bool ok = size == 1 ? KV_WriteByteData(handle_, id, address,
                                               static_cast<std::uint8_t>(value), &word) != 0
                            : KV_WriteWordData(handle_, id, address, value, &word) != 0;
  // No servo answers a broadcast even where a status was asked for, so it is booked as unanswered
  // and a later set_baud() waits for it to leave.
  if (id == KV_BROADCAST_ID) return sent_unanswered({.ok = ok, .word = word}, params.size());
  return came_back(id, {.ok = ok, .word = word}, {});
}

Outcome ServoPort::reset(std::uint8_t id, Status status) {
  if (status == Status::kNotAwaited) return send(id, KV_INSTRUCTION_FACTORY_RESET, {});
  log_.sent(id, KV_INSTRUCTION_FACTORY_RESET, {});
  std::uint16_t word = 0;
  const bool ok = KV_Reset(handle_, id, &word) != 0;
  if (id == KV_BROADCAST_ID) return sent_unanswered({.ok = ok, .word = word}, 0);
  return came_back(id, {.ok = ok, .word = word}, {});
}

// ok says only that the library passed the packet on, not that a servo took it.
Outcome ServoPort::send(std::uint8_t id, std::uint8_t instruction,
                        std::span<const std::uint8_t> params) {
  log_.sent(id, instruction, params);
  std::uint16_t word = 0;
  const bool ok = KV_TxPacket(handle_, id, instruction, params.data(),
                              static_cast<std::uint32_t>(params.size()), &word) != 0;
  return sent_unanswered({.ok = ok, .word = word}, params.size());
}

Outcome ServoPort::sent_unanswered(Outcome outcome, std::size_t params) {
  if (outcome.ok) {
    log_.nothing_awaited();
  } else {
    log_.unanswered(outcome.word);
  }
  // Each byte takes 10 bits on the wire, with its start and stop bit. A packet of 8 bytes is 80
  // bits, at 57600 baud 1388 whole microseconds; the 1 added makes up for the fraction cut off by
  // the division.
  const auto bits = 10 * (kaveno::protocol::kOverhead + params);
  const auto on_wire = std::chrono::microseconds(bits * 1000000 / baud_ + 1);
  // Set after a failed send as well, as part of the packet may have gone out.
  unanswered_gone_ = std::chrono::steady_clock::now() + on_wire + kAdapterPassOn + extra_;
  return outcome;
}

}  // namespace servo_bus
