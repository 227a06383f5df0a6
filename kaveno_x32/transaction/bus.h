// Transactions on one serial link: send a request, receive its answer (its first byte
// until one deadline, all of it until a second), and say how it went in the error word.
// The link learns its adapter as it goes: the round trip, whether it echoes, and which late
// answers are still on their way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "answer_finder.h"
#include "late_answers.h"
#include "request.h"
#include "response_times.h"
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
  void set_extra_time(std::chrono::milliseconds extra) { times_.set_extra(extra); }

 private:
  using Clock = kaveno::Clock;

  // When a request went out, and when its answer is due: its first byte, and all of it.
  struct Sent {
    Clock::time_point at;
    transport::Deadline first_byte;
    transport::Deadline deadline;
  };

  // The request, sent once the line is ready for it, and what the link learns from its answer
  // to `expected`; `status` receives the answer when ok.
  Outcome exchange(const Request &request, const Expected &expected, protocol::Packet &status);
  // Sends the request once no late answer could pass for its answer of `answer_bytes`;
  // `sent` says when, once it went out.
  Outcome put(const Request &request, std::size_t answer_bytes, std::optional<Sent> &sent);
  // Reads until the finder has the answer (then ok, with the servo's error byte) or a
  // deadline passes: `first_byte` while nothing has come, `whole` once something has.
  // Late answers on the way are learned from.
  Outcome await(AnswerFinder &finder, const transport::Deadline &first_byte,
                const transport::Deadline &whole);
  // What a finder saw of copies of the request tells whether the adapter echoes.
  void learn_echo(const AnswerFinder &finder, bool answered);
  // The one copy of a request that came may be its echo or its answer: a request whose echo
  // cannot pass for its answer tells which.
  void find_out_whether_adapter_echoes(std::uint8_t id);
  // The request went unanswered: its answer, if it comes, is late.
  void note_unanswered(const Request &request, const Sent &sent, const Expected &expected);

  // Before a request to `id`: waits until no late answer from `id` can come any more, and
  // drops what is waiting, taking note of the late answers in it.
  void prepare_line(std::optional<std::uint8_t> id);
  // Reads what comes until the deadline (or what waits, when it has passed) for the late
  // answers in it; false when nothing came.
  bool read_late_answers(const transport::Deadline &deadline);
  // The late answers recognised since the last call raise the round-trip estimate.
  void learn_from_late_answers();
  Outcome write(std::span<const std::uint8_t> packet, const transport::Deadline &deadline);
  Clock::duration wire(std::size_t request_bytes, std::size_t answer_bytes) const;

  std::unique_ptr<transport::Transport> port_;
  ResponseTimes times_;
  LateAnswers late_;
  Echo echo_ = Echo::kUnknown;
  int answers_without_copy_ = 0;
  // What send() sent, for the echo and the time-out in receive().
  struct RawSent {
    Request request;
    Sent sent;
  };
  std::optional<RawSent> raw_sent_;
};

}  // namespace kaveno::transaction
