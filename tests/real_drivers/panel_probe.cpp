// Test only: drives the installed panel from outside, as a user would, where no display is.
// Loaded into the panel with LD_PRELOAD (the panel itself stays as shipped), it reads
// commands from the panel's standard input, one a line, and answers each with one line on
// standard output. Widgets are found by their object names (Button1, Edit1, Label3, ...).
//   click NAME       presses the button, as a mouse click does (its clicked signal)
//   text NAME        the text the label, button or edit box shows
//   type NAME TEXT   replaces the text of the edit box
//   close            closes the window, as its close button does
// An answer is "ok", the text asked for, or "error: ..." for an unknown widget or command.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

namespace {

QWidget *find_widget(const QString &name) {
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (window->objectName() == name) return window;
    if (auto *widget = window->findChild<QWidget *>(name)) return widget;
  }
  return nullptr;
}

QString text_of(QWidget *widget) {
  if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
  if (auto *button = qobject_cast<QAbstractButton *>(widget)) return button->text();
  if (auto *edit = qobject_cast<QLineEdit *>(widget)) return edit->text();
  return QStringLiteral("error: %1 shows no text").arg(widget->objectName());
}

QString run(const QString &line) {
  const QString command = line.section(' ', 0, 0);
  const QString name = line.section(' ', 1, 1);
  if (command == QLatin1String("close")) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) QTimer::singleShot(0, window, &QWidget::close);
    }
    return QStringLiteral("ok");
  }
  QWidget *widget = find_widget(name);
  if (widget == nullptr) return QStringLiteral("error: no widget named '%1'").arg(name);
  if (command == QLatin1String("text")) return text_of(widget);
  if (command == QLatin1String("click")) {
    auto *button = qobject_cast<QAbstractButton *>(widget);
    if (button == nullptr) return QStringLiteral("error: %1 is no button").arg(name);
    // After this answer, so that a call into the servo library that the click makes does not
    // hold the answer back.
    QTimer::singleShot(0, button, &QAbstractButton::click);
    return QStringLiteral("ok");
  }
  if (command == QLatin1String("type")) {
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if (edit == nullptr) return QStringLiteral("error: %1 is no edit box").arg(name);
    edit->setText(line.section(' ', 2));
    return QStringLiteral("ok");
  }
  return QStringLiteral("error: unknown command '%1'").arg(command);
}

void answer(const QString &text) {
  std::printf("%s\n", text.toUtf8().constData());
  std::fflush(stdout);
}

// Reads what standard input has and runs every whole line of it.
void read_commands(QSocketNotifier *notifier) {
  static std::string pending;
  char buffer[512];
  const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count <= 0) {
    notifier->setEnabled(false);  // end of input: the panel goes on alone
    return;
  }
  pending.append(buffer, static_cast<std::size_t>(count));
  for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    answer(run(QString::fromStdString(pending.substr(0, end))));
    pending.erase(0, end + 1);
  }
}

void start_probe() {
  auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [notifier] { read_commands(notifier); });
}

}  // namespace

// Run by the application's constructor, before the panel builds its window.
Q_COREAPP_STARTUP_FUNCTION(start_probe)
