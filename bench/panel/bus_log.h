// The simulator's log: one JSON line per instruction packet it received.
#pragma once

#include <QString>
#include <kaveno_x32.h>

#include <cstdint>
#include <vector>

struct LoggedPacket {
  std::int64_t time_us = 0;  // CLOCK_MONOTONIC, as std::chrono::steady_clock here
  int id = 0;
  int instruction = 0;
};

// Every packet of the log at `path`, in order; lines that do not parse are skipped.
std::vector<LoggedPacket> read_bus_log(const QString &path);

// The times of the packets of `instruction` (KV_INSTRUCTION_*) at or after `from_us` and
// before `to_us`.
std::vector<std::int64_t> times_of(const std::vector<LoggedPacket> &log, int instruction,
                                   std::int64_t from_us, std::int64_t to_us);
