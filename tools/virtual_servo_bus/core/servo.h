// One simulated servo: its control table, its motion and its pending REG_WRITE, with the
// operations the instructions carry out. Each returns the status error bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "control_table.h"
#include "motion.h"

namespace vsb {

class Servo {
 public:
  Servo(std::uint8_t id, std::uint16_t position, Clock::time_point now);

  std::uint8_t id() const { return table_.byte(reg::kId); }
  // The servo takes part only while the line runs within 3 % of its own baud rate.
  bool hears(std::uint32_t line_baud) const;
  Clock::duration return_delay() const;
  // The alarms every status carries: input voltage outside the limits, overheating.
  std::uint8_t alarm_bits() const;
  const ControlTable &table() const { return table_; }
  void advance(Clock::time_point now) { motion_.advance(table_, now); }

  // Test set-up: stores without checks.
  void poke(std::uint8_t address, std::span<const std::uint8_t> bytes, Clock::time_point now);

  // The servo has been advanced to `now` by the caller.
  std::uint8_t write(std::uint8_t address, std::span<const std::uint8_t> data,
                     Clock::time_point now);
  std::uint8_t register_write(std::uint8_t address, std::span<const std::uint8_t> data);
  std::uint8_t action(Clock::time_point now);
  void factory_reset(Clock::time_point now);
  // The supply switched off and on: see ControlTable::power_on; a pending REG_WRITE is lost.
  void power_cycle(Clock::time_point now);

 private:
  struct PendingWrite {
    std::uint8_t address;
    std::vector<std::uint8_t> data;
  };

  ControlTable table_;
  Motion motion_;
  std::optional<PendingWrite> pending_;
};

}  // namespace vsb
