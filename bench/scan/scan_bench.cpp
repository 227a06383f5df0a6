// servo-bus scan as a user runs it: the program on the in-process virtual servo bus, five
// servos of which two run at other rates (57142 and 2000000 baud). Every id at one rate,
// then at every rate of `--baud all`, from the program's own JSON figures.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "report.h"
#include "simulated_bus.h"

namespace {

constexpr std::uint8_t kBaudRateRegister = 4;

// The document that `servo-bus ARGS --json` prints.
nlohmann::json scan(const std::string &args) {
  const std::string command = std::string(SERVO_BUS_PROGRAM) + " " + args + " --json";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
  if (!document.is_object()) {
    std::fprintf(stderr, "bench-scan: no JSON from: %s\n", command.c_str());
    std::exit(1);
  }
  return document;
}

}  // namespace

int main(int argc, char **argv) {
  const bench::Options options = bench::parse_options(
      argc, argv, "Time of servo-bus scan over every id, at one and at all rates.");
  const std::string ids = options.brief ? "0-20" : "0-253";
  const auto bus = bench::start_bus({1, 2, 3, 4, 5});
  bus->poke_byte(2, kBaudRateRegister, 34);
  bus->poke_byte(3, kBaudRateRegister, 0);
  const std::string port = "--port " + bus->device_path() + " --ids " + ids;

  bench::Targets targets;
  bench::heading("scan of ids " + ids + " at 1000000 baud");
  const nlohmann::json one = scan("scan " + port);
  const double one_rate = one["seconds"];
  bench::figure("seconds", one_rate, "s");
  bench::figure("servos found (3 run at this rate)", static_cast<double>(one["servos"].size()), "");
  if (!options.brief) targets.at_most("one rate of 254 ids", one_rate, 1.5, "s");

  bench::heading("scan of ids " + ids + " at every rate (--baud all)");
  const nlohmann::json all = scan("scan --baud all " + port);
  for (const auto &rate : all["rates"]) {
    bench::figure(std::to_string(rate["baud"].get<int>()) + " baud", rate["seconds"], "s");
  }
  const double all_rates = all["seconds"];
  bench::figure("all rates", all_rates, "s");
  bench::figure("servos found (5)", static_cast<double>(all["servos"].size()), "");
  if (!options.brief) targets.at_most("all rates, 254 ids each", all_rates, 15, "s");
  return targets.finish();
}
