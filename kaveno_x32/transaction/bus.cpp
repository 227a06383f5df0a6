#include "bus.h"

#include <algorithm>
#include <array>

#include "kaveno_x32.h"
#include "timing.h"

namespace kaveno::transaction {

namespace {

using transport::Deadline;
using transport::IoStatus;

constexpr Outcome kLinkDown{KV_ERR_LINK_DOWN, false};

struct Encoded {
  std::array<std::uint8_t, protocol::kMaxPacket> bytes{};
  std::size_t size = 0;

  explicit Encoded(const Request &request)
      : size(protocol::encode(request.id, request.instruction, request.parameters(), bytes)) {}
  std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};

}  // namespace

Bus::Bus(std::unique_ptr<transport::Transport> port) : port_(std::move(port)) {}

Outcome Bus::transact(const Request &request, std::span<std::uint8_t> answer) {
  sent_.reset();
  if (port_->known_lost()) return kLinkDown;
  settle_line();
  const Encoded packet(request);
  const std::size_t answer_bytes =
      request.expects_answer() ? request.answer_count + protocol::kOverhead : 0;
  const Deadline deadline = deadline_for(packet.size, answer_bytes);
  const Outcome written = write(packet.span(), deadline);
  if (!written.ok || !request.expects_answer()) return written;

  AnswerFinder finder({request.id, request.answer_count}, &request);
  const Outcome received = await(finder, deadline);
  if (!received.ok) return received;
  const protocol::Packet &status = finder.answer();
  const bool refused =
      status.param_count != request.answer_count || (status.code & kRefusalBits) != 0;
  if (refused) return {status.code, false};
  std::copy_n(status.params.begin(), request.answer_count, answer.begin());
  return received;
}

Outcome Bus::send(const Request &request) {
  sent_.reset();
  if (port_->known_lost()) return kLinkDown;
  settle_line();
  const Encoded packet(request);
  const Outcome written = write(packet.span(), deadline_for(packet.size, 0));
  if (written.ok) sent_ = request;
  return written;
}

Outcome Bus::receive(std::span<std::uint8_t> out, std::size_t &count) {
  if (port_->known_lost()) return kLinkDown;
  const std::size_t request_bytes = sent_ ? sent_->param_count + protocol::kOverhead : 0;
  AnswerFinder finder({}, sent_ ? &*sent_ : nullptr);
  const Outcome received = await(finder, deadline_for(request_bytes, protocol::kMaxPacket));
  sent_.reset();
  if (!received.ok) return received;
  const protocol::Packet &status = finder.answer();
  count = status.param_count;
  std::copy_n(status.params.begin(), std::min(out.size(), status.param_count), out.begin());
  return received;
}

bool Bus::active() { return !port_->link_down(); }

bool Bus::set_baud(std::uint32_t baud) { return !port_->link_down() && port_->set_baud(baud); }

// After a wait that ended without an answer, a late answer may still be on its way: let
// it come and go before the next request. Then drop whatever else is waiting.
void Bus::settle_line() {
  if (unanswered_at_) {
    const auto quiet = kLateAnswerQuiet + port_->latency() + extra_;
    const Deadline limit(quiet + kLateAnswerDrainLimit);
    auto quiet_until = *unanswered_at_ + quiet;
    std::array<std::uint8_t, AnswerFinder::kChunk> scratch;
    while (port_->read(scratch, Deadline(std::min(quiet_until, limit.at()))).status ==
               IoStatus::kDone &&
           !limit.passed()) {
      quiet_until = Clock::now() + quiet;
    }
    unanswered_at_.reset();
  }
  port_->discard_input();
}

Outcome Bus::write(std::span<const std::uint8_t> packet, const Deadline &deadline) {
  switch (port_->write(packet, deadline)) {
    case IoStatus::kDone:
      return {0, true};
    case IoStatus::kLinkDown:
      return kLinkDown;
    case IoStatus::kTimedOut:
    case IoStatus::kFailed:
      break;
  }
  return {KV_ERR_TRANSMIT, false};
}

Outcome Bus::await(AnswerFinder &finder, const Deadline &deadline) {
  std::array<std::uint8_t, AnswerFinder::kChunk> chunk;
  for (;;) {
    const auto read = port_->read(chunk, deadline);
    if (read.status == IoStatus::kLinkDown) return kLinkDown;
    if (read.status == IoStatus::kDone && finder.add({chunk.data(), read.count})) {
      return {finder.answer().code, true};
    }
    if (read.status != IoStatus::kDone || deadline.passed()) break;
  }
  unanswered_at_ = Clock::now();
  return {static_cast<std::uint16_t>(finder.saw_other() ? KV_ERR_CORRUPT : KV_ERR_TIMEOUT), false};
}

Deadline Bus::deadline_for(std::size_t request_bytes, std::size_t answer_bytes) const {
  return Deadline(response_time(request_bytes, answer_bytes, port_->baud(), port_->latency(), extra_));
}

}  // namespace kaveno::transaction
