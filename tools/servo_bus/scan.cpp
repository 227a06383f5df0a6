/*
 * Pings ids at one baud rate after another and gathers who answered. scan sets each rate and calls
 * scan_rate, which takes the ids in pieces from the port, sorts each piece's pings into found,
 * doubtful and silent, then has the answering servos identified. ids_scanned is both the count
 * covered and the place where the next piece starts. A stop signal or bus failure ends the rate
 * being scanned and, through its flags, the whole scan.
 */
#include "scan.h"

#include <fmt/format.h>

#include <chrono>

#include "commands.h"
#include "error_words.h"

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

RateScan scan_rate(ServoPort &port, std::span<const std::uint8_t> ids, std::size_t found_before,
                   Progress &progress) {
  RateScan scanned;
  scanned.baud = port.baud();
  while (scanned.ids_scanned < ids.size()) {
    if (should_stop()) {
      scanned.interrupted = true;
      break;
    }
    const ScanPiece piece = port.scan(ids.subspan(scanned.ids_scanned));
    // The failed piece is dropped whole: its ids do not count as scanned.
    if (!piece.call.ok) {
      scanned.ended = piece.call.word;
      break;
    }
    scanned.garbled += piece.report.garbled;
    scanned.repeated_pings += piece.report.repeated;
    scanned.answered_again += piece.report.answered_again;
    scanned.late_answers += piece.report.late_answers;
    std::vector<std::uint8_t> answered;
    std::vector<Outcome> pings;
    for (std::size_t i = 0; i < piece.pings.size(); ++i) {
      // pings[i] belongs to the i-th id of this piece, so ids_scanned may move on only once the
      // piece is done: after 100 ids, pings[3] is for ids[103].
      const std::uint8_t id = ids[scanned.ids_scanned + i];
      const Outcome &ping = piece.pings[i];
      if (ping.ok) {
        answered.push_back(id);
        pings.push_back(ping);
      } else if ((ping.word & KV_ERR_CORRUPT) != 0) {
        // Something came back, but damaged; an id with no answer at all is listed nowhere.
        scanned.doubtful.push_back(id);
      }
    }
    const std::vector<Identity> identities =
        port.identify_answered(answered, pings, scanned.late_answers);
    for (std::size_t i = 0; i < answered.size(); ++i) {
      scanned.found.push_back({answered[i], scanned.baud, identities[i]});
    }
    scanned.ids_scanned += piece.pings.size();
    progress.step(fmt::format("{} baud, id {}, {} found", scanned.baud,
                              ids[scanned.ids_scanned - 1], found_before + scanned.found.size()),
                  piece.pings.size());
  }
  return scanned;
}

std::vector<RateScan> scan(ServoPort &port, const Scan &request, Progress &progress) {
  std::vector<RateScan> rates;
  std::size_t found = 0;
  for (const std::uint32_t rate : request.rates) {
    const auto start = Clock::now();
    if (!port.set_baud(rate)) {
      RateScan refused;
      refused.baud = rate;
      refused.refused = true;
      // Counts all ids of the refused rate as passed, so the progress can still reach a total of
      // rates times ids.
      progress.step(fmt::format("{} baud refused", rate), request.ids.size());
      rates.push_back(refused);
      continue;
    }
    rates.push_back(scan_rate(port, request.ids, found, progress));
    rates.back().seconds = seconds_since(start);
    found += rates.back().found.size();
    // The rate that stopped early is therefore the last entry, where a caller can look for it.
    if (rates.back().interrupted || rates.back().ended) break;
  }
  return rates;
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
