// The virtual servo bus as a process of its own, as a user runs it beside the panel.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class SimulatorProcess {
 public:
  // Starts `program` with `arguments` and waits up to 5 s for the device path it prints.
  SimulatorProcess(const QString &program, const QStringList &arguments);
  ~SimulatorProcess();  // SIGTERM to its own pid, then waits for it to end
  SimulatorProcess(const SimulatorProcess &) = delete;
  SimulatorProcess &operator=(const SimulatorProcess &) = delete;

  // Empty when it did not start.
  const QString &device_path() const { return device_path_; }

 private:
  QProcess process_;
  QString device_path_;
};
