// servo-bus scan
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <numeric>

#include "baud_rates.h"
#include "commands.h"
#include "error_words.h"
#include "scan.h"

namespace servo_bus {

namespace {

// "1 id", but "0 ids" and "254 ids".
std::string plural(std::size_t count, const char *word) {
  return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

// "254 ids at 1000000 baud, 120 of 254 ids at 57600 baud"
std::string coverage(const std::vector<RateScan> &rates, std::size_t ids_asked) {
  std::vector<std::string> parts;
  for (const RateScan &rate : rates) {
    // A refused rate has covered no id: of 254 asked it reads "0 of 254 ids at 57600 baud (the
    // port refused the rate)".
    const std::string ids =
        rate.ids_scanned == ids_asked
            ? plural(ids_asked, "id")
            : fmt::format("{} of {}", rate.ids_scanned, plural(ids_asked, "id"));
    parts.push_back(fmt::format("{} at {} baud{}", ids, rate.baud,
                                rate.refused ? " (the port refused the rate)" : ""));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

Exit run(ServoPort &port, const Scan &request, Report &report) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<RateScan> rates;
  {
    // Enabled when both streams are terminals and neither quiet nor verbose is set, as verbose
    // puts packets on standard error. The block ends the Progress before the report's own lines.
    // The total fits the steps scan makes: each id at each rate, refused rates included.
    Progress progress(
        stdout_is_terminal() && stderr_is_terminal() && !report.quiet() && !port.verbose(),
        request.rates.size() * request.ids.size());
    rates = scan(port, request, progress);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // scan stops at the first rate that ends early, so the last entry alone tells whether and why it
  // stopped. back() needs an entry, so the request must name at least one rate.
  const RateScan &last = rates.back();
  const bool stopped = last.interrupted || last.ended;
  std::vector<FoundServo> found;
  std::vector<std::uint32_t> refused, not_scanned;
  std::size_t garbled = 0, repeated_pings = 0, answered_again = 0, late_answers = 0,
              ids_scanned = 0;
  std::vector<std::string> doubtful;  // "3 at 1000000 baud"
  Json rates_json = Json::array();
  Json doubtful_json = Json::array();
  for (const RateScan &rate : rates) {
    // No two rates of a request reach the same servos, so the lists are joined without looking for
    // duplicates.
    found.insert(found.end(), rate.found.begin(), rate.found.end());
    if (rate.refused) refused.push_back(rate.baud);
    garbled += rate.garbled;
    repeated_pings += rate.repeated_pings;
    answered_again += rate.answered_again;
    late_answers += rate.late_answers;
    ids_scanned += rate.ids_scanned;
    for (const std::uint8_t id : rate.doubtful) {
      doubtful.push_back(fmt::format("{} at {} baud", id, rate.baud));
      doubtful_json.push_back({{"id", id}, {"baud", rate.baud}});
    }
    rates_json.push_back({{"baud", rate.baud},
                          {"ids_scanned", rate.ids_scanned},
                          {"complete", rate.ids_scanned == request.ids.size()},
                          {"seconds", rate.seconds},
                          {"refused", rate.refused}});
  }
  // `rates` has one entry for each rate tried, refused ones too, in the order asked, so what is
  // left is the tail: with 5 asked and 2 tried, the last 3.
  not_scanned.assign(request.rates.begin() + static_cast<std::ptrdiff_t>(rates.size()),
                     request.rates.end());

  Json &document = report.document();
  document["ids_asked"] = request.ids.size();
  document["ids_scanned"] = ids_scanned;
  document["rates"] = rates_json;
  document["rates_not_scanned"] = not_scanned;
  // Tells of coverage alone: late or garbled answers leave it true, though they fail the command
  // below.
  document["complete"] = !stopped && refused.empty();
  // At most one of the two is set, as scan_rate leaves its loop on either; null means neither
  // happened.
  document["stopped"] = last.interrupted ? Json("interrupted")
                        : last.ended     ? Json(error_words(*last.ended))
                                         : Json(nullptr);
  document["seconds"] = seconds;
  document["garbled_answers"] = garbled;
  document["repeated_pings"] = repeated_pings;
  document["answered_again"] = answered_again;
  document["late_answers"] = late_answers;
  document["doubtful"] = doubtful_json;
  // JSON gets its "servos" key even when none was found; text and CSV print no empty table.
  if (report.json() || !found.empty()) report.table("servos", found_servos_table(found));

  const std::string servos = plural(found.size(), "servo");
  const std::string repeats =
      repeated_pings == 0
          ? ""
          : fmt::format("; {} repeated where answers may have collided, {} answered",
                        plural(repeated_pings, "ping"), answered_again);
  if (!stopped) {
    report.say(fmt::format("{} found; {} at {} in {:.2f} s{}", servos,
                           plural(request.ids.size(), "id"), plural(rates.size(), "baud rate"),
                           seconds, repeats));
  } else {
    report.say(fmt::format(
        "{} found before the scan {} in {:.2f} s{}; scanned: {}{}", servos,
        last.interrupted ? "was interrupted" : "ended", seconds, repeats,
        coverage(rates, request.ids.size()),
        not_scanned.empty() ? ""
                            : fmt::format("; not scanned: {} baud", fmt::join(not_scanned, ", "))));
  }
  // Garble that no repeated ping explained: no answer a collision had cost came of them, and
  // no id answered only garbled (two servos on one id, said below).
  if (garbled != 0 && answered_again == 0 && doubtful.empty()) {
    report.hint(
        fmt::format("{} during the scan: a servo at a nearby rate (servo-bus scan --baud "
                    "every), or noise on the line?",
                    plural(garbled, "garbled answer")));
  }
  // The ping's word also carries the servo's own error bits. They are passed on before the returns
  // below, so a failed scan still tells of them.
  for (const FoundServo &servo : found) note_alarms(report, servo.id, servo.identity.ping.word);
  const std::string where = fmt::format("at {} baud after {} of {}", last.baud, last.ids_scanned,
                                        plural(request.ids.size(), "id"));
  // The first reason that applies is the one reported. Cut-off scans come first, then refused
  // rates, then answers late or garbled; so "no servo answered" is said only of a scan that
  // covered every id at every rate with nothing doubtful.
  if (last.ended) return report.fail(fmt::format("scan ended {}", where), *last.ended);
  if (last.interrupted) return report.fail({fmt::format("scan interrupted {}", where)});
  if (!refused.empty()) {
    return report.fail({fmt::format("the port refused {} baud", fmt::join(refused, ", "))});
  }
  if (late_answers != 0) {
    // Fails even when servos were found, since the exit status would otherwise pass the list off
    // as the whole.
    return report.fail({fmt::format("the scan may have missed servos: {} came after the scan had "
                                    "given up on them",
                                    plural(late_answers, "answer")),
                        "the adapter holds answers longer than the scan waited: add --extra-time "
                        "100, or lower its latency timer"});
  }
  if (!doubtful.empty()) {
    return report.fail({fmt::format("the scan may have missed servos: {} answered only garbled",
                                    fmt::join(doubtful, ", ")),
                        "two servos on one id? power one at a time and scan again"});
  }
  if (found.empty()) {
    return report.fail({fmt::format("no servo answered at {} baud", fmt::join(request.rates, ", ")),
                        std::ranges::equal(request.rates, servo_registers::kScanRates)
                            ? fmt::format("check the power and the wiring; servo-bus scan --baud "
                                          "every tries all {} rates a servo can be set to",
                                          servo_registers::distinct_rates().size())
                            : "check the power and the wiring; servo-bus scan --baud all tries "
                              "every usual rate"});
  }
  // Reached with at least one servo found, no rate refused and no answer late or doubtful.
  return Exit::kDone;
}

}  // namespace servo_bus
