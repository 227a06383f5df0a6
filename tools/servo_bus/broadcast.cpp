/*
 * Sends one request to every servo at each of several baud rates, without waiting for answers. For
 * each rate the port is switched first and send() called after; a failure is reported and noted,
 * and the loop normally moves on. The rates that went out end up under "bauds" in the report, and
 * a single failed rate makes the whole result a failure.
 */
#include "broadcast.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands.h"

namespace servo_bus {

Exit broadcast(ServoPort &port, const std::vector<std::uint32_t> &rates, const std::string &what,
               const std::function<Outcome()> &send, Report &report) {
  Json sent_at = Json::array();
  std::vector<std::uint32_t> failed;
  for (const std::uint32_t rate : rates) {
    if (should_stop()) break;
    const std::string every = fmt::format("every servo at {} baud", rate);
    if (!port.set_baud(rate)) {
      report.problem({fmt::format("{}: the port refused the rate; not sent", every)});
      failed.push_back(rate);
      continue;
    }
    const Outcome sent = send();
    if (!sent.ok) {
      report.problem(fmt::format("{}: {}", every, what), sent.word);
      failed.push_back(rate);
      // With the link down the remaining rates are not tried, nor listed as failed.
      if ((sent.word & KV_ERR_LINK_DOWN) != 0) break;
      continue;
    }
    sent_at.push_back(rate);
    report.say(fmt::format("{}: {} (sent; no answer comes)", every, what));
  }
  // Stored before the failure check, so a partly failed run still records where it was sent.
  report.document()["bauds"] = sent_at;
  if (!failed.empty()) {
    return report.fail({fmt::format("not sent at {} baud", fmt::join(failed, ", "))});
  }
  return Exit::kDone;
}

}  // namespace servo_bus
