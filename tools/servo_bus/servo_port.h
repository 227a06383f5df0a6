// The servo library's handle, as the commands use it: one open port, calls that say whether
// they went through and with which error word. Only the library's public C interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kaveno_x32.h"
#include "packet_log.h"

namespace servo_bus {

// What a call of the library did; built by name ({.ok = ..., .word = ...}).
struct Outcome {
  bool ok;
  std::uint16_t word;  // the call's error word; servo status bits may be set on success
};

// A servo that answers a ping, and its model number and firmware version where it also
// answers a read (one at status return level 0 answers pings only).
struct Identity {
  Outcome ping;
  std::optional<std::uint16_t> model;
  std::optional<std::uint8_t> firmware;
};

// A servo's status return level, or nothing when it does not answer at all; then `outcome`
// says why.
struct AnswerLevel {
  std::optional<std::uint8_t> level;
  Outcome outcome;
};

// Whether a call waits for the servo's status packet, or only sends its request (to a servo
// that does not answer it).
enum class Status { kAwaited, kNotAwaited };

// One call of the library's scan: the first ids of a list, pinged at the pace of the wire.
struct ScanPiece {
  Outcome call;  // ok, or the word of what ended the scan
  // One per id covered: ok with the servo's error byte, or not (KV_ERR_TIMEOUT, or with
  // KV_ERR_CORRUPT too where its answer may have been lost in a collision each time).
  std::vector<Outcome> pings;
  KV_SCAN_REPORT report{};
};

class ServoPort {
 public:
  // `extra_ms` is added to every answer's time-out; `verbose` says every packet (-v).
  ServoPort(const std::string &name, std::uint32_t baud, unsigned extra_ms, bool verbose);
  ~ServoPort();
  ServoPort(const ServoPort &) = delete;
  ServoPort &operator=(const ServoPort &) = delete;

  bool is_open() const { return handle_ != nullptr; }
  // Why the port did not open, as the library found it.
  const KV_OPEN_ERROR &open_error() const { return open_error_; }
  // Once the last request that awaited no answer has left the adapter at the old rate.
  bool set_baud(std::uint32_t baud);
  std::uint32_t baud() const { return baud_; }
  bool verbose() const { return log_.on(); }

  Outcome ping(std::uint8_t id);
  Identity identify(std::uint8_t id);
  // A read of register 16 (answered at levels 1 and 2) and, when no answer comes, pings
  // (answered at every level) and the read again, given as much more time as a ping took:
  // the first read's answer may only have been late (a slow adapter). Only a servo that
  // answers the pings and not the second read is at level 0. After a request of this handle
  // went unanswered, the pings come first: an answer that late could otherwise be taken for
  // the read's.
  AnswerLevel answer_level(std::uint8_t id);
  // Pings the first of `ids`, as many as KV_SCAN_PIECE_MS (a quarter of a second) on the wire
  // takes.
  ScanPiece scan(std::span<const std::uint8_t> ids);
  // The servo that answered `ping`, with its model number and firmware version read.
  Identity identify_answered(std::uint8_t id, Outcome ping);
  // The servos `ids` that answered `pings`, their model numbers and firmware versions read in
  // one pass at the pace of the wire. `late_answers` grows by the answers to earlier pings
  // that came late meanwhile (KV_SCAN_REPORT).
  std::vector<Identity> identify_answered(std::span<const std::uint8_t> ids,
                                          std::span<const Outcome> pings,
                                          std::size_t &late_answers);
  Outcome read(std::uint8_t id, std::uint8_t address, std::span<std::uint8_t> bytes);
  Outcome write(std::uint8_t id, std::uint8_t address, std::uint8_t size, std::uint16_t value,
                Status status = Status::kAwaited);
  Outcome reset(std::uint8_t id, Status status = Status::kAwaited);

 private:
  Outcome send(std::uint8_t id, std::uint8_t instruction, std::span<const std::uint8_t> params);
  // The status return level from reading register 16, given `extra` more time than usual.
  AnswerLevel read_level(std::uint8_t id, std::chrono::milliseconds extra);
  // `outcome` of a request to `id` as it came back, with `data` where the request reads:
  // said with -v, and a time-out noted (its answer may still come).
  Outcome came_back(std::uint8_t id, Outcome outcome, std::span<const std::uint8_t> data);
  // `outcome` of sending a request of `params` parameter bytes that awaits no answer: the
  // rate changes only once it has left.
  Outcome sent_unanswered(Outcome outcome, std::size_t params);

  KV_OPEN_ERROR open_error_{};  // before handle_: the open fills it
  KV_HANDLE handle_;
  std::uint32_t baud_;
  std::chrono::milliseconds extra_;
  // When the last request that awaited no answer will have left the adapter.
  std::chrono::steady_clock::time_point unanswered_gone_{};
  // A request timed out since the last ping answered. Answers come in the order of their
  // requests, so once a ping is answered, no earlier answer can still come.
  bool answer_outstanding_ = false;
  PacketLog log_;
};

}  // namespace servo_bus
