// Transactions on one serial link. What one read does, step by step in the words of this
// code, is in README.md beside this file ("One read").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "adapter_echo.h"
#include "answer_finder.h"
#include "deadline.h"
#include "late_answers.h"
#include "ping_round.h"
#include "request.h"
#include "time_outs.h"
#include "transport.h"

namespace kaveno::transaction {

// What a call came to, built by name: Outcome{.ok = true, .word = status.code}.
struct Outcome {
  bool ok = false;
  std::uint16_t word = 0;  // error word of the entry points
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

  // Pings `ids` (servos 0..253, each once) back to back at the pace of the wire, as many as
  // fit in `budget` (at least one), and waits for the answers of the round. On success
  // `results` receives, for each id covered, the servo's error byte or KV_ERR_TIMEOUT,
  // `covered` how many ids that is, and `garbled` the corrupt packets and the statuses that
  // answered no ping of the round.
  Outcome scan(std::span<const std::uint8_t> ids, Clock::duration budget,
               std::span<std::uint16_t> results, std::size_t &covered, std::size_t &garbled);

  bool active();
  bool set_baud(std::uint32_t baud);
  void set_extra_time(std::chrono::milliseconds extra) { times_.set_extra(extra); }

 private:
  // The request and its answer to `expected`, with what the link learns from them; `status`
  // receives the answer when ok. One copy of the request and nothing else, where the handle
  // does not know whether its adapter echoes, is settled by a probe.
  Outcome exchange(const Request &request, const Expected &expected, protocol::Packet &status);
  // The request, sent once the line is ready for it, and its answer to `expected`, picked out
  // by `finder`; the time-outs and the echo learn from them, and an unanswered request joins
  // the late answers. Never probes: the probe is one of these.
  Outcome round_trip(const Request &request, const Expected &expected, AnswerFinder &finder);
  // Sends the request once no late answer could pass for its answer of `answer_bytes`;
  // `due` says when that answer is due, once the request went out.
  Outcome put(const Request &request, std::size_t answer_bytes, std::optional<AnswerDue> &due);
  // Before a request to `ids`: waits until no late answer from them can come any more, and
  // drops what is waiting, taking note of the late answers in it.
  void prepare_line(std::span<const std::uint8_t> ids);
  // Reads what comes until the deadline (or what waits, when it has passed) for the late
  // answers in it; false when nothing came.
  bool read_late_answers(const transport::Deadline &deadline);
  // The late answers `seen` in what was read close their requests and raise the time-outs
  // at once.
  void learn_from_late_answers(const LateAnswers::Seen &seen);
  Outcome write(std::span<const std::uint8_t> packet, const transport::Deadline &deadline);
  // Reads until the finder has the answer (then ok, with the servo's error byte) or a
  // deadline passes: `first_byte` while nothing has come, `whole` once something has.
  // Late answers on the way are learned from.
  Outcome await(AnswerFinder &finder, const transport::Deadline &first_byte,
                const transport::Deadline &whole);
  // The request went unanswered: its answer, if it comes, is late.
  void note_unanswered(const Request &request, const Expected &expected, const AnswerDue &due);
  // The one copy of a request to `id` that came, with nothing else, was the servo's status
  // rather than the echo: one round trip of a probe whose echo cannot pass for its answer
  // tells.
  bool copy_was_the_answer(std::uint8_t id);

  // Sends a ping to each of `ids` at the scan's spacing, reading what comes meanwhile into the
  // round; `wire_done` receives when each ping and its answer would have been through the
  // wire, `last_sent` when the last ping went out.
  Outcome send_pings(std::span<const std::uint8_t> ids, PingRound &round,
                     std::span<Clock::time_point> wire_done, Clock::time_point &last_sent);
  // Reads what comes into the round until the deadline, or, with `until_complete`, until
  // every ping has its answer.
  Outcome collect(PingRound &round, const transport::Deadline &deadline, bool until_complete);
  // What the adapter does, as the handle knew it or as the round shows it; where neither
  // tells, a probe of the servo `first` does.
  Echo echo_after(const PingRound &round, std::uint8_t first);
  // The answers of the round to `ids` go to `results` and teach the time-outs; the pings left
  // unanswered join the late answers.
  void note_round(const PingRound &round, Echo echo, std::span<const std::uint8_t> ids,
                  std::span<const Clock::time_point> wire_done,
                  const transport::Deadline &answers_due, std::span<std::uint16_t> results);

  std::unique_ptr<transport::Transport> port_;
  TimeOuts times_;
  LateAnswers late_;
  AdapterEcho echo_;
  // What send() sent, for the echo and the time-out in receive().
  struct RawSent {
    Request request;
    AnswerDue due;
  };
  std::optional<RawSent> raw_sent_;
};

}  // namespace kaveno::transaction
