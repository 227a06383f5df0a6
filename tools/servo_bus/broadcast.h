// A request to every servo (id 254), which no servo answers, sent at each of the rates asked
// in turn: a servo hears only the line at its own rate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report.h"
#include "servo_port.h"

namespace servo_bus {

// Sends `send` at each of `rates`, saying "every servo at R baud: WHAT (sent; no answer
// comes)" for each; a rate the port refuses, or a send that fails, is said, and fails the
// command once every rate has had its turn (so that torque off reaches all it can).
Exit broadcast(ServoPort &port, const std::vector<std::uint32_t> &rates, const std::string &what,
               const std::function<Outcome()> &send, Report &report);

}  // namespace servo_bus
