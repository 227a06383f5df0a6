#include "scan.h"

#include <fmt/format.h>

#include <chrono>

#include "error_words.h"
#include "terminal.h"

namespace servo_bus {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename T>
Cell optional_cell(const std::optional<T> &value) {
  return value ? cell(*value) : Cell{nullptr, "?"};
}

}  // namespace

ScanOutcome scan(ServoPort &port, const Scan &request, Progress &progress) {
  ScanOutcome outcome;
  const auto start = Clock::now();
  for (const std::uint32_t rate : request.rates) {
    const auto rate_start = Clock::now();
    const bool taken = port.set_baud(rate);
    const auto label = [&](std::uint8_t id) {
      return fmt::format("{} baud, id {}, {} found", rate, id, outcome.found.size());
    };
    std::size_t done = 0;
    while (done < request.ids.size()) {
      if (stop_requested()) {
        outcome.interrupted = true;
        break;
      }
      if (!taken) {
        progress.step(label(request.ids[done++]));
        continue;
      }
      const ScanPiece piece = port.scan(std::span(request.ids).subspan(done));
      if (!piece.call.ok) {
        outcome.ended = piece.call.word;
        break;
      }
      outcome.garbled += piece.garbled;
      for (const Outcome &ping : piece.pings) {
        const std::uint8_t id = request.ids[done++];
        if (ping.ok) outcome.found.push_back({id, rate, port.identify_answered(id, ping)});
        progress.step(label(id));
      }
    }
    outcome.rates.push_back({rate, seconds_since(rate_start), !taken});
    if (outcome.interrupted || outcome.ended) break;
  }
  outcome.seconds = seconds_since(start);
  return outcome;
}

Table found_servos_table(const std::vector<FoundServo> &found) {
  Table table{{{"id", true}, {"baud", true}, {"model", true}, {"firmware", true}, {"errors"}}, {}};
  for (const FoundServo &servo : found) {
    const auto status = static_cast<std::uint8_t>(servo.identity.ping.word & KV_ERR_STATUS_MASK);
    table.rows.push_back({cell(servo.id), cell(servo.baud), optional_cell(servo.identity.model),
                          optional_cell(servo.identity.firmware),
                          Cell{status_bits(status), status_bit_names(status)}});
  }
  return table;
}

}  // namespace servo_bus
