/*
 * Parses the log's JSON lines into packets in memory, from which callers then pick one
 * instruction's times within a window.
 */
#include "bus_log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

std::vector<LoggedPacket> read_bus_log(const QString &path) {
  std::vector<LoggedPacket> packets;
  QFile file(path);
  // A log that cannot be opened gives the same empty result as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return packets;
  while (!file.atEnd()) {
    const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
    if (line.isEmpty()) continue;
    // A missing or non-numeric field becomes 0; the packet is still kept.
    packets.push_back({line.value("t_us").toInteger(), line.value("id").toInt(),
                       line.value("instruction").toInt()});
  }
  return packets;
}

std::vector<std::int64_t> times_of(const std::vector<LoggedPacket> &log, int instruction,
                                   std::int64_t from_us, std::int64_t to_us) {
  std::vector<std::int64_t> times;
  for (const LoggedPacket &packet : log) {
    if (packet.instruction == instruction && packet.time_us >= from_us && packet.time_us < to_us)
      times.push_back(packet.time_us);
  }
  return times;
}
