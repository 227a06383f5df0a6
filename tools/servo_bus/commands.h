// The commands, each on an open port; what they find goes to the report.
#pragma once

#include "output.h"
#include "report.h"
#include "requests.h"
#include "servo_port.h"
#include "terminal.h"

namespace servo_bus {

Exit run(ServoPort &port, const Scan &request, Report &report);
Exit run(ServoPort &port, const Ping &request, Report &report);
Exit run(ServoPort &port, const Read &request, Report &report);
Exit run(ServoPort &port, const Write &request, Report &report);
Exit run(ServoPort &port, const Dump &request, Report &report);
Exit run(ServoPort &port, const Watch &request, Report &report);
Exit run(ServoPort &port, const SetId &request, Report &report);
Exit run(ServoPort &port, const SetBaud &request, Report &report);
Exit run(ServoPort &port, const Reset &request, Report &report);
Exit run(ServoPort &port, const Save &request, Report &report);
Exit run(ServoPort &port, const Restore &request, Report &report);
// Need no port.
Exit run(const ListRegisters &request, Report &report);
Exit run(const Ports &request, Report &report);

// Servo status bits that came with a successful answer: kept in the document ("error_word",
// "errors"), and alarms said on standard error (note_alarms).
void note_status(Report &report, std::uint8_t id, std::uint16_t word);
// "servo 5 reports: overheating" on standard error, with what to look at.
void note_alarms(Report &report, std::uint8_t id, std::uint16_t word);

// A stop signal came, or standard output failed: the command ends at its next step.
inline bool should_stop() { return stop_requested() || output_lost(); }

}  // namespace servo_bus
