// Transactions on one serial link. What one read does, step by step in the words of this
// code, is in README.md beside this file ("One read").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "adapter_echo.h"
#include "answer_finder.h"
#include "deadline.h"
#include "late_answers.h"
#include "request_round.h"
#include "request.h"
#include "time_outs.h"
#include "transport.h"

namespace kaveno::transaction {

// What a call came to, built by name: Outcome{.ok = true, .word = status.code}.
struct Outcome {
  bool ok = false;
  std::uint16_t word = 0;  // error word of the entry points
};

// What a round of requests did beside its results (KV_SCAN_REPORT).
struct RoundReport {
  std::size_t covered = 0;         // ids, from the first
  std::size_t garbled = 0;         // stretches of garbled bytes
  std::size_t repeated = 0;        // requests sent again where a collision may have cost an answer
  std::size_t answered_again = 0;  // ids that answered only a repeated request
  std::size_t doubtful = 0;        // ids left unanswered where that may still be so
  // Answers to requests of earlier rounds that came after their rounds had ended, since the
  // last round: servos those rounds reported absent.
  std::size_t late_answers = 0;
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

  // Sends `request` to `ids` (servos 0..253, each once) back to back at the pace of the wire,
  // as many as fit in `budget` (at least one), and waits for the answers of the round. Where
  // bytes came garbled, the ids left unanswered whose requests went out around them are asked
  // again (kRepeats times at most), further apart each time. A call that covers the last of
  // `ids` waits on until their late answers can no longer come. On success `results` receives,
  // for each id covered, the servo's error byte, KV_ERR_TIMEOUT, or KV_ERR_TIMEOUT |
  // KV_ERR_CORRUPT where its answer may still have met a collision; `params` the answer's
  // parameters (request.count for each id, at its place); `report` what the round did.
  Outcome round(const RoundRequest &request, std::span<const std::uint8_t> ids,
                Clock::duration budget, std::span<std::uint16_t> results,
                std::span<std::uint8_t> params, RoundReport &report);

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

  struct Tally;  // what the rounds of one call of round() found, by servo
  // Sends `request` to each of `ids` at the pace's spacing, reading what comes meanwhile into
  // `round`; the tally receives, by id, when each request went out and when its bytes and its
  // answer's would have been through the wire, `last_sent` when the last request went out.
  Outcome send_round(const RoundRequest &request, std::span<const std::uint8_t> ids, RoundPace pace,
                     RequestRound &round, Tally &tally, Clock::time_point &last_sent);
  // The round of requests to `asked` is over: its answers go to the tally and teach the
  // time-outs; `suspects` receives the servos left unanswered around garbled bytes (see
  // RequestRound::suspects, with `window`). Returns how many answered.
  std::size_t settle(RequestRound &round, std::span<const std::uint8_t> asked,
                     Clock::duration window, Tally &tally, std::vector<std::uint8_t> &suspects);
  // Reads until `until` (or until every servo answered) the answers the tally still lacks,
  // with no request sent; the servos left unanswered around garbled bytes are in doubt.
  Outcome listen(const RoundRequest &request, Clock::time_point until, Clock::duration window,
                 Tally &tally);
  // The results of the servos that did not answer; their requests join the late answers,
  // which may come until `late_until`.
  void note_unanswered(const RoundRequest &request, Tally &tally, Clock::time_point late_until);
  // Reads what comes into the round until the deadline, or, with `until_complete`, until
  // every request has its answer.
  Outcome collect(RequestRound &round, const transport::Deadline &deadline, bool until_complete);
  // What the adapter does, as the handle knew it or as the round shows it; where neither
  // tells, a probe of the servo `first` does.
  Echo echo_after(const RequestRound &round, std::uint8_t first);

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
  std::size_t late_round_answers_ = 0;  // see RoundReport::late_answers
};

}  // namespace kaveno::transaction
