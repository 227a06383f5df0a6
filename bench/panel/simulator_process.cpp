/*
 * Runs the simulator as a child process, taking its first output line as the device path and
 * ending it on destruction.
 */
#include "simulator_process.h"

#include <QDeadlineTimer>

namespace {

constexpr int kStartLimitMs = 5000;

}  // namespace

SimulatorProcess::SimulatorProcess(const QString &program, const QStringList &arguments) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(program, arguments);
  const QDeadlineTimer limit(kStartLimitMs);
  // Output can arrive in pieces, so one wait may not yield a whole line.
  while (!process_.canReadLine() && !limit.hasExpired() &&
         process_.state() != QProcess::NotRunning) {
    process_.waitForReadyRead(static_cast<int>(limit.remainingTime()));
  }
  if (process_.canReadLine()) device_path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
}

SimulatorProcess::~SimulatorProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // A child still running 5 s after the request to end is killed.
  if (!process_.waitForFinished(kStartLimitMs)) {
    process_.kill();
    process_.waitForFinished(kStartLimitMs);
  }
}
