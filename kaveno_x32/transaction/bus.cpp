/*
 * Runs request and answer exchanges over one serial port, either with one servo or as a round of
 * requests sent back to back. A single exchange clears the line of late answers, writes the
 * packet, reads into an AnswerFinder and then updates the time-outs, the echo knowledge and the
 * list of unanswered requests. A round works through a RequestRound instead, with a tally that
 * gathers results by servo over its repeats. Both share `times_`, `late_` and `echo_`, so what one
 * call learns shapes the next. `send()` leaves its request in `raw_sent_` for `receive()`;
 * `transact()` and `round()` drop it.
 */
#include "bus.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>
#include <utility>

#include "kaveno_x32.h"
#include "registers.h"

namespace kaveno::transaction {

namespace {

using transport::Deadline;
using transport::IoStatus;

// Callers compare the word with KV_ERR_LINK_DOWN to tell a lost port from a silent servo: after
// this outcome no probe is sent and no request is listed as unanswered.
constexpr Outcome kLinkDown{.ok = false, .word = KV_ERR_LINK_DOWN};
// Reads of what waits before a request: continuous noise cannot hold it up longer.
constexpr int kMaxStaleReads = 16;

// One read of the port: as many bytes as one walk looks at anew.
using Chunk = std::array<std::uint8_t, PacketWalker::kChunk>;

// A request as it goes on the wire. Initialising `size` encodes into `bytes`, so `bytes` has to
// stay declared before `size`; what lies past `size` is left unset.
struct Encoded {
  std::array<std::uint8_t, protocol::kMaxPacket> bytes;
  std::size_t size = 0;

  explicit Encoded(const Request &request)
      : size(protocol::encode(request.id, request.instruction, request.parameters(), bytes)) {}
  // The view points into this object, which must therefore outlive the write that uses it.
  std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};

std::optional<std::uint8_t> addressee(const Request &request) {
  if (!request.expects_answer()) return std::nullopt;
  return request.id;
}

// The servo a request waits for, if any, as a list.
std::span<const std::uint8_t> waited_for(const Request &request) {
  // The span views the id inside `request` itself, so it is valid only as long as the request. An
  // empty list makes prepare_line() wait for no servo and only clear what has already come.
  return request.expects_answer() ? std::span(&request.id, 1) : std::span<const std::uint8_t>{};
}

}  // namespace

// `times_` asks the member `port_`, not the parameter, which is empty after the move; this relies
// on `port_` being declared before `times_` in the class.
Bus::Bus(std::unique_ptr<transport::Transport> port)
    : port_(std::move(port)), times_(port_->latency()) {}

// `answer` needs room for request.answer_count bytes. It is written only on success; a refusal
// leaves it untouched and returns the servo's code in the word.
Outcome Bus::transact(const Request &request, std::span<std::uint8_t> answer) {
  raw_sent_.reset();
  if (!request.expects_answer()) {
    std::optional<AnswerDue> due;
    return put(request, 0, due);
  }
  protocol::Packet status;
  const Outcome received = exchange(request, expected_answer(request), status);
  if (!received.ok) return received;
  // The count is checked as well as the refusal bits, since the copy below takes exactly
  // answer_count parameters: a status with 0 parameters for a request of 2 ends here, whatever its
  // code.
  const bool refused =
      status.param_count != request.answer_count || (status.code & kRefusalBits) != 0;
  if (refused) return {.ok = false, .word = status.code};
  std::copy_n(status.params.begin(), request.answer_count, answer.begin());
  return received;
}

Outcome Bus::exchange(const Request &request, const Expected &expected, protocol::Packet &status) {
  AnswerFinder finder(expected, &request, echo_.known(), &late_);
  const Outcome received = round_trip(request, expected, finder);
  if (received.ok) {
    status = finder.answer();
    return received;
  }
  const auto &copy = finder.copy_that_may_answer();
  // The echo state is looked at again because round_trip() may just have settled it. By now the
  // request is also listed in `late_`, so the probe, which goes to the same servo, first waits
  // until that request's late answer can no longer come.
  if (received.word != KV_ERR_LINK_DOWN && copy && echo_.known() == Echo::kUnknown &&
      copy_was_the_answer(request.id)) {
    status = *copy;
    return {.ok = true, .word = copy->code};
  }
  return received;
}

// When put() fails, nothing is learned, as the servo was not properly asked. After a write, the
// echo learns from each outcome, but the time-outs only from an answer or from silence on a
// working link.
Outcome Bus::round_trip(const Request &request, const Expected &expected, AnswerFinder &finder) {
  std::optional<AnswerDue> due;
  const Outcome written = put(request, answer_bytes(expected), due);
  if (!written.ok) return written;
  const Outcome received = await(finder, due->first_byte, due->whole);
  echo_.learn(finder.copies(), received.ok, finder.copy_that_may_answer().has_value());
  if (received.ok) {
    times_.answered(expected.id, beyond_wire(due->wire_done, Clock::now()));
  } else if (received.word != KV_ERR_LINK_DOWN) {
    note_unanswered(request, expected, *due);
  }
  return received;
}

// The due times are taken after prepare_line(), which may wait long; taken earlier, they could
// have passed before the first byte went out. `due` stays empty unless the write succeeded, so a
// caller may only dereference it after an ok outcome.
Outcome Bus::put(const Request &request, std::size_t answer_bytes, std::optional<AnswerDue> &due) {
  if (port_->known_lost()) return kLinkDown;
  prepare_line(waited_for(request));
  const Encoded packet(request);
  const AnswerDue answer_due =
      times_.answer_due(addressee(request), packet.size, answer_bytes, port_->baud(), Clock::now());
  const Outcome written = write(packet.span(), answer_due.whole);
  if (written.ok) due = answer_due;
  return written;
}

// A late answer from one of `ids` could pass for the answer to the request about to go to it.
void Bus::prepare_line(std::span<const std::uint8_t> ids) {
  for (const std::uint8_t id : ids) {
    // The window is asked for anew after each read, because a late answer that came closes its
    // request and can end the wait early, and another open request to the same servo may remain.
    while (const auto until = late_.open_until(id)) {
      read_late_answers(Deadline(*until));
      // On a lost port a read can fail at once while the window is still open; without this exit
      // the loop would spin until the window closed.
      if (port_->known_lost()) return;
    }
  }
  if (late_.any_open()) {
    for (int i = 0; i < kMaxStaleReads && read_late_answers(Deadline(Clock::now())); ++i) {
    }
  }
  // The start of a packet kept from earlier reads must go together with the port's input, or its
  // missing end would be sought in the bytes of the next exchange.
  late_.forget_partial();
  port_->discard_input();
}

bool Bus::read_late_answers(const Deadline &deadline) {
  Chunk chunk;
  const auto read = port_->read(chunk, deadline);
  if (read.status != IoStatus::kDone) return false;
  learn_from_late_answers(late_.take_bytes({chunk.data(), read.count}));
  return true;
}

// Has to run before anything is added to `late_` or closed there, since `seen` names single
// requests by their current index.
void Bus::learn_from_late_answers(const LateAnswers::Seen &seen) {
  late_round_answers_ += seen.round.count();
  late_.answered(seen);
  if (seen.beyond_wire) times_.answered_late(*seen.beyond_wire);
}

// A time-out and a failure both become KV_ERR_TRANSMIT, while a lost link keeps its own word,
// which callers treat differently.
Outcome Bus::write(std::span<const std::uint8_t> packet, const Deadline &deadline) {
  switch (port_->write(packet, deadline)) {
    case IoStatus::kDone:
      return {.ok = true};
    case IoStatus::kLinkDown:
      return kLinkDown;
    case IoStatus::kTimedOut:
    case IoStatus::kFailed:
      break;
  }
  return {.ok = false, .word = KV_ERR_TRANSMIT};
}

// Each way out of the loop is a break, so that late answers picked up on the way are learned from
// even when the wait fails or the link is lost.
Outcome Bus::await(AnswerFinder &finder, const Deadline &first_byte, const Deadline &whole) {
  Chunk chunk;
  const Deadline *deadline = &first_byte;
  Outcome outcome;
  for (;;) {
    const auto read = port_->read(chunk, *deadline);
    if (read.status == IoStatus::kLinkDown) {
      outcome = kLinkDown;
      break;
    }
    if (read.status == IoStatus::kDone && finder.add({chunk.data(), read.count})) {
      outcome = {.ok = true, .word = finder.answer().code};
      break;
    }
    // From the first bytes on, even if they are noise, `whole` limits the wait. It is checked
    // after each read too, so bytes that keep coming cannot extend it. An answer completed by the
    // read itself is still taken, as the finder is asked first.
    if (read.status == IoStatus::kDone) deadline = &whole;
    if (read.status != IoStatus::kDone || deadline->passed()) {
      outcome = {
          .ok = false,
          .word = static_cast<std::uint16_t>(finder.saw_other() ? KV_ERR_CORRUPT : KV_ERR_TIMEOUT)};
      break;
    }
  }
  learn_from_late_answers(finder.late_answers());
  return outcome;
}

void Bus::note_unanswered(const Request &request, const Expected &expected, const AnswerDue &due) {
  times_.unanswered(expected.id);
  late_.add(request, expected, due.wire_done, times_.late_until(due.whole));
}

// The copy is the echo, with the servo silent, or the servo's status that happens to spell
// the request (a PING answered with an input-voltage alarm is one). A READ of register 0
// tells: every servo has it (the low byte of the model number) and reading it changes
// nothing, and its echo, with two parameters, can never pass for its answer, with one.
bool Bus::copy_was_the_answer(std::uint8_t id) {
  const Request probe = *read_request(id, servo_registers::kModelNumber, 1);
  const Expected expected = expected_answer(probe);
  AnswerFinder finder(expected, &probe, echo_.known(), &late_);
  const Outcome outcome = round_trip(probe, expected, finder);
  const bool went_out = outcome.ok || (outcome.word & (KV_ERR_TIMEOUT | KV_ERR_CORRUPT)) != 0;
  // Not even a copy of the probe came back (a copy would have told that the adapter echoes).
  if (went_out) echo_.no_copy_came();
  return echo_.known() == Echo::kNone;
}

Outcome Bus::send(const Request &request) {
  raw_sent_.reset();
  std::optional<AnswerDue> due;
  const Outcome written = put(request, answer_bytes({}), due);
  // Stored only once the request went out; after a failed write, receive() has no echo to skip and
  // no servo to hold to account.
  if (due) raw_sent_ = RawSent{request, *due};
  return written;
}

// `count` may exceed out.size(): a status with 6 parameters read into 4 bytes copies 4 and sets
// `count` to 6. On failure neither is written.
Outcome Bus::receive(std::span<std::uint8_t> out, std::size_t &count) {
  if (port_->known_lost()) return kLinkDown;
  // Taken out of the member so that a second receive() does not skip an echo again or list the
  // same request twice. The local copy must outlive the finder, which holds a pointer to its
  // request.
  const std::optional<RawSent> raw = std::exchange(raw_sent_, std::nullopt);
  const Request *request = raw ? &raw->request : nullptr;
  const std::optional<std::uint8_t> id = request ? addressee(*request) : std::nullopt;
  const Expected any;
  const AnswerDue due = times_.answer_due(id, request ? packet_bytes(*request) : 0,
                                          answer_bytes(any), port_->baud(), Clock::now());
  AnswerFinder finder(any, request, echo_.known(), &late_);
  // Both deadlines are `whole`, so the wait does not end early when no first byte comes.
  const Outcome received = await(finder, due.whole, due.whole);
  if (request) {
    echo_.learn(finder.copies(), received.ok, finder.copy_that_may_answer().has_value());
  }
  if (!received.ok) {
    if (id && received.word != KV_ERR_LINK_DOWN) note_unanswered(*request, {id, {}}, raw->due);
    return received;
  }
  const protocol::Packet &status = finder.answer();
  count = status.param_count;
  std::copy_n(status.params.begin(), std::min(out.size(), status.param_count), out.begin());
  return received;
}

// What the rounds of one call found, by servo, as they find it.
struct Bus::Tally {
  Tally(const RoundRequest &sent, std::span<const std::uint8_t> ids,
        std::span<std::uint16_t> results_out, std::span<std::uint8_t> params_out)
      : request(sent), covered(ids), results(results_out), params(params_out) {
    for (std::size_t i = 0; i < covered.size(); ++i) place[covered[i]] = i;
  }

  const RoundRequest &request;
  std::span<const std::uint8_t> covered;
  std::span<std::uint16_t> results;
  std::span<std::uint8_t> params;
  std::array<std::size_t, 256> place{};  // of each id among those covered
  std::bitset<256> answered;
  std::bitset<256> doubtful;
  std::array<Clock::time_point, 256> sent_at{};
  std::array<Clock::time_point, 256> wire_done{};
  RoundReport report;
};

// `report` is written only on success. After a failure the count of late round answers stays in
// `late_round_answers_` for the next round that completes.
Outcome Bus::round(const RoundRequest &request, std::span<const std::uint8_t> ids,
                   Clock::duration budget, std::span<std::uint16_t> results,
                   std::span<std::uint8_t> params, RoundReport &report) {
  raw_sent_.reset();
  if (port_->known_lost()) return kLinkDown;
  const std::uint32_t baud = port_->baud();
  const std::size_t exchange = exchange_bytes(request);
  const auto covered = ids.first(std::min(requests_within(budget, exchange, baud), ids.size()));
  prepare_line(covered);

  Tally tally(request, covered, results, params);
  tally.report.covered = covered.size();
  const Clock::duration window = times_.answer_window(exchange, baud);
  std::vector<std::uint8_t> asked(covered.begin(), covered.end());
  Clock::time_point last_sent;
  // Runs once and then at most kRepeats times more, each time with only the suspects of the round
  // before; it ends early when none are left. `window` stays fixed over the repeats, while the
  // round's time-out is asked for anew and follows what was just learned.
  for (int repeat = 0; !asked.empty(); ++repeat) {
    RequestRound round(request, asked, &late_);
    port_->set_precise_waits(true);
    const RoundPace pace(exchange, baud, Clock::now(),
                         repeat_extra(repeat, asked.size(), window, budget));
    const Outcome sent = send_round(request, asked, pace, round, tally, last_sent);
    // Switched off before the outcome is checked, so that a failed send does not leave the port in
    // this mode.
    port_->set_precise_waits(false);
    if (!sent.ok) return sent;
    const Outcome waited = collect(
        round, transport::Deadline(last_sent + times_.round_time_out(exchange, baud)), true);
    if (!waited.ok) return waited;
    // `asked` is both the list read and the list replaced; settle() allows this by assigning its
    // suspects last.
    const std::size_t came = settle(round, asked, window, tally, asked);
    if (repeat > 0) tally.report.answered_again += came;
    // Leaves before `repeated` grows, so the report counts only requests that really go out again;
    // the ids still in `asked` become doubtful below.
    if (repeat == kRepeats) break;
    tally.report.repeated += asked.size();
  }
  for (const std::uint8_t id : asked) tally.doubtful.set(id);
  // After the last call of a scan nothing would see an answer that comes late: it listens
  // until the answers of its requests can no longer come, and takes those that do.
  const Clock::time_point late_until = times_.round_late_until(exchange, baud, last_sent);
  if (covered.size() == ids.size()) {
    const Outcome listened = listen(request, late_until, window, tally);
    if (!listened.ok) return listened;
  }
  note_unanswered(request, tally, late_until);
  tally.report.late_answers = std::exchange(late_round_answers_, 0);
  report = tally.report;
  return {.ok = true};
}

Outcome Bus::send_round(const RoundRequest &request, std::span<const std::uint8_t> ids,
                        RoundPace pace, RequestRound &round, Tally &tally,
                        Clock::time_point &last_sent) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Waiting for the next slot is done by reading, so answers to earlier requests of the round
    // are taken in and time-stamped while later ones are still to go.
    const Outcome waited = collect(round, pace.next(), false);
    if (!waited.ok) return waited;
    const Encoded packet(request.to(ids[i]));
    last_sent = Clock::now();
    const RoundPace::Sent times = pace.going_out(last_sent);
    round.sent(i, last_sent);
    const Outcome written = write(packet.span(), times.written_by);
    if (!written.ok) return written;
    tally.sent_at[ids[i]] = last_sent;
    tally.wire_done[ids[i]] = times.wire_done;
  }
  return {.ok = true};
}

// `asked` must not be empty, as its first servo may be probed; round() and listen() both see to
// that. The echo has to be known before the answers are read, because it decides whether a copy of
// a request counts as one.
std::size_t Bus::settle(RequestRound &round, std::span<const std::uint8_t> asked,
                        Clock::duration window, Tally &tally, std::vector<std::uint8_t> &suspects) {
  round.finish(Clock::now());
  const Echo echo = echo_after(round, asked.front());
  std::size_t came = 0;
  for (const std::uint8_t id : asked) {
    const auto answer = round.answer(id, echo);
    if (!answer) continue;
    ++came;
    tally.answered.set(id);
    tally.results[tally.place[id]] = answer->error;
    // Parameters lie at the id's place in the whole call, not in this repeat: with a count of 2,
    // the id at place 3 fills bytes 6 and 7.
    std::ranges::copy(answer->params, tally.params.begin() + tally.place[id] * tally.request.count);
    times_.answered(id, beyond_wire(tally.wire_done[id], answer->at));
  }
  tally.report.garbled += round.garbled();
  // Must stay the last use of `asked`, which may be a view of this same vector.
  suspects = round.suspects(window, echo);
  return came;
}

Outcome Bus::listen(const RoundRequest &request, Clock::time_point until, Clock::duration window,
                    Tally &tally) {
  std::vector<std::uint8_t> waiting;
  for (const std::uint8_t id : tally.covered) {
    if (!tally.answered[id]) waiting.push_back(id);
  }
  if (waiting.empty()) return {.ok = true};
  RequestRound round(request, waiting, &late_);
  // Nothing is sent here; the round is given the time each servo was last asked, as if it had sent
  // the requests itself.
  for (std::size_t i = 0; i < waiting.size(); ++i) round.sent(i, tally.sent_at[waiting[i]]);
  const Outcome waited = collect(round, transport::Deadline(until), true);
  if (!waited.ok) return waited;
  std::vector<std::uint8_t> suspects;
  if (settle(round, waiting, window, tally, suspects) == 0 && round.garbled() == 0) {
    times_.heard_nothing_held();
  }
  for (const std::uint8_t id : suspects) tally.doubtful.set(id);
  return {.ok = true};
}

void Bus::note_unanswered(const RoundRequest &request, Tally &tally,
                          Clock::time_point late_until) {
  std::vector<std::uint8_t> unanswered;
  std::vector<Clock::time_point> wire_done;
  for (std::size_t i = 0; i < tally.covered.size(); ++i) {
    const std::uint8_t id = tally.covered[i];
    if (tally.answered[id]) continue;
    tally.results[i] = tally.doubtful[id] ? KV_ERR_TIMEOUT | KV_ERR_CORRUPT : KV_ERR_TIMEOUT;
    unanswered.push_back(id);
    wire_done.push_back(tally.wire_done[id]);
  }
  // A servo doubted after the repeats may have answered during listen(), so those that answered
  // are taken out before the doubtful are counted.
  tally.doubtful &= ~tally.answered;
  tally.report.doubtful = tally.doubtful.count();
  if (unanswered.empty()) return;
  times_.unanswered(unanswered);
  late_.add_round(request, unanswered, wire_done, late_until);
}

Outcome Bus::collect(RequestRound &round, const Deadline &deadline, bool until_complete) {
  Chunk chunk;
  for (;;) {
    // While requests are still going out, `until_complete` is false and the wait runs to its
    // deadline even if all answers are in, which keeps the spacing of the requests.
    if (until_complete && round.complete(echo_.known())) break;
    const auto read = port_->read(chunk, deadline);
    const Clock::time_point at = Clock::now();
    if (read.status == IoStatus::kLinkDown) return kLinkDown;
    if (read.status != IoStatus::kDone) {
      round.drained(at);
      break;
    }
    round.add({chunk.data(), read.count}, at);
    // A read that did not fill the chunk emptied the port, so the round learns that nothing was
    // waiting at this time; after a full chunk more may still wait.
    if (read.count < chunk.size()) round.drained(at);
    // Bytes that keep coming cannot hold the round up.
    if (deadline.passed()) break;
  }
  learn_from_late_answers(round.take_late_answers());
  return {.ok = true};
}

Echo Bus::echo_after(const RequestRound &round, std::uint8_t first) {
  if (echo_.known() == Echo::kUnknown) {
    // The round's own evidence is used first, since a probe costs a whole round trip. The probe's
    // result is read from `echo_`, so its return value is not needed.
    echo_.shown(round.echo_shown(), round.answers_without_copy());
    // A request that came back once and nothing else: its echo or the servo's status.
    if (echo_.known() == Echo::kUnknown && round.any_lone_copy()) copy_was_the_answer(first);
  }
  return echo_.known();
}

bool Bus::active() { return !port_->probe_lost(); }

// A port found lost is not asked to change its rate, and the call returns false.
bool Bus::set_baud(std::uint32_t baud) { return !port_->probe_lost() && port_->set_baud(baud); }

}  // namespace kaveno::transaction
