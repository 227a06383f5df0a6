// The commands, each on an open port; what they find goes to the report.
#pragma once

#include "report.h"
#include "requests.h"
#include "servo_port.h"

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

// Servo status bits that came with a successful answer, said in words and kept in the
// document ("error_word", "errors").
void note_status(Report &report, std::uint8_t id, std::uint16_t word);

}  // namespace servo_bus
