// servo-bus ports
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands.h"
#include "serial_ports.h"

namespace servo_bus {

namespace {

// The names that reach each port, said with a name whose bus has ended; the data carries
// those apart (ended_names).
Table ports_table(const std::vector<SerialPort> &ports) {
  Table table{{{"port"},
               {"driver"},
               {"latency_ms", true, Column::kDataOnly},
               {"latency", true, Column::kTextOnly},
               {"held_by"},
               {"names"},
               {"ended_names", false, Column::kDataOnly}},
              {}};
  for (const SerialPort &port : ports) {
    std::vector<std::string> words;
    Json names = Json::array(), ended = Json::array();
    for (const PortName &name : port.names) {
      words.push_back(name.bus_ended ? name.name + " (its bus has ended)" : name.name);
      (name.bus_ended ? ended : names).push_back(name.name);
    }
    table.rows.push_back({cell(port.path), cell(port.driver),
                          Cell{port.latency_ms ? Json(*port.latency_ms) : Json(nullptr), ""},
                          cell(port.latency_ms ? fmt::format("{} ms", *port.latency_ms) : ""),
                          Cell{port.holders, fmt::format("{}", fmt::join(port.holders, ", "))},
                          Cell{names, fmt::format("{}", fmt::join(words, ", "))}, Cell{ended, ""}});
  }
  return table;
}

}  // namespace

Exit run(const Ports &request, Report &report) {
  const std::vector<SerialPort> ports = serial_ports();
  if (request.names_only) {
    // One a line, for scripts and for --port's completion: those servo-bus opens.
    for (const SerialPort &port : ports) {
      for (const PortName &name : port.names) {
        if (!name.bus_ended) print_out(name.name + "\n");
      }
    }
    return Exit::kDone;
  }
  if (ports.empty() && !report.json()) {
    report.say("no serial port found; a USB adapter shows here once plugged in");
    return Exit::kDone;
  }
  report.table("ports", ports_table(ports));
  return Exit::kDone;
}

}  // namespace servo_bus
