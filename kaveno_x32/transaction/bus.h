// Transactions on one serial link: send a request, receive its answer until one deadline,
// and say how it went in the error word.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "answer_finder.h"
#include "request.h"
#include "transport.h"

namespace kaveno::transaction {

struct Outcome {
  std::uint16_t word = 0;  // error word of the entry points
  bool ok = false;
};

class Bus {
 public:
  explicit Bus(std::unique_ptr<transport::Transport> port);

  // Sends the request and, unless it is broadcast, waits for its answer. `answer` receives
  // the request.answer_count parameters when ok. The servo's error byte is in the word
  // either way; ok is false when it refused the request (kRefusalBits).
  Outcome transact(const Request &request, std::span<std::uint8_t> answer);
  // Sends the request and waits for nothing; receive() then takes the answer.
  Outcome send(const Request &request);
  // Waits for one status packet from any servo, skipping the echo of what send() sent.
  // Copies up to out.size() parameters; `count` receives how many the packet carried.
  Outcome receive(std::span<std::uint8_t> out, std::size_t &count);

  bool active();
  bool set_baud(std::uint32_t baud);
  void set_extra_time(std::chrono::milliseconds extra) { extra_ = extra; }

 private:
  using Clock = transport::Deadline::Clock;

  void settle_line();
  Outcome write(std::span<const std::uint8_t> packet, const transport::Deadline &deadline);
  // Reads until the finder has the answer (then ok, with the servo's error byte) or the
  // deadline passes.
  Outcome await(AnswerFinder &finder, const transport::Deadline &deadline);
  transport::Deadline deadline_for(std::size_t request_bytes, std::size_t answer_bytes) const;

  std::unique_ptr<transport::Transport> port_;
  std::chrono::microseconds extra_{};
  // When a wait for an answer last ended without one; the next request waits for quiet.
  std::optional<Clock::time_point> unanswered_at_;
  std::optional<Request> sent_;  // by send(), for the echo in receive()
};

}  // namespace kaveno::transaction
