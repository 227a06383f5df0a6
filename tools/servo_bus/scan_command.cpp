// servo-bus scan
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands.h"
#include "scan.h"
#include "terminal.h"

namespace servo_bus {

Exit run(ServoPort &port, const Scan &request, Report &report) {
  ScanOutcome outcome;
  {
    Progress progress(stdout_is_terminal() && stderr_is_terminal(),
                      request.rates.size() * request.ids.size());
    outcome = scan(port, request, progress);
  }
  Json &document = report.document();
  document["ids_scanned"] = request.ids.size();
  Json rates = Json::array();
  std::vector<std::string> refused;
  for (const RateScanned &rate : outcome.rates) {
    rates.push_back({{"baud", rate.baud}, {"seconds", rate.seconds}, {"refused", rate.refused}});
    if (rate.refused) refused.push_back(fmt::format("{}", rate.baud));
  }
  document["rates"] = rates;
  document["seconds"] = outcome.seconds;
  document["garbled_answers"] = outcome.garbled;
  if (report.json() || !outcome.found.empty()) {
    report.table("servos", found_servos_table(outcome.found));
  }

  report.say(fmt::format("{} servo{} found; {} ids at {} baud rate{} in {:.2f} s",
                         outcome.found.size(), outcome.found.size() == 1 ? "" : "s",
                         request.ids.size(), outcome.rates.size(),
                         outcome.rates.size() == 1 ? "" : "s", outcome.seconds));
  if (outcome.garbled != 0) {
    report.say(fmt::format("{} garbled answers: a servo at a nearby rate, or two on one id?",
                           outcome.garbled));
  }
  if (outcome.ended) return report.fail("scan ended", *outcome.ended);
  if (outcome.interrupted) return report.fail("scan interrupted");
  if (!refused.empty()) {
    return report.fail(fmt::format("the port refused {} baud", fmt::join(refused, ", ")));
  }
  if (outcome.found.empty()) return report.fail("no servo answered");
  return Exit::kDone;
}

}  // namespace servo_bus
