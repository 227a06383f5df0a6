/*
 * Runs the servo panel from four timers that share one port handle. Button1Click opens the port
 * and starts Timer1, which polls the positions; its first tick after an opening records them and
 * starts the Timer4 ramp towards the centre. Timer2 and Timer3 are switched by their buttons and
 * can run together, while a slider or either of these buttons ends the ramp. Each timer checks the
 * link on every tick and stops itself once it is gone.
 */
#include "unit1.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QFont>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "beep.h"
#include "captions.h"
#include "goal_block.h"
#include "kaveno.h"
#include "program_end.h"
#include "registers.h"

namespace {

constexpr std::uint8_t kAllServos = KV_BROADCAST_ID;
using servo_registers::kGoalPosition;
using servo_registers::kLed;
using servo_registers::kPresentPosition;
using servo_registers::kTorqueEnable;
constexpr std::uint32_t kBaudRate = 1000000;
constexpr double kCentre = 2047;
constexpr int kRampSteps = 100;

// The library is usable when it loaded with every entry point the panel calls.
bool library_usable() {
  // The entry points are function pointers, so each is tested for null before the panel relies on
  // it.
  return kaveno::ServoLibraryLoaded() && kaveno::KV_OpenPort && kaveno::KV_ClosePort &&
         kaveno::KV_Active && kaveno::KV_WriteByteData && kaveno::KV_ReadWordData &&
         kaveno::KV_WriteWordData && kaveno::KV_WriteSyncData;
}

// Widens a label to its text when the text needs more room than the form gave it, as an
// auto-sized label does; its place and height stay.
void fit_to_text(QLabel *label) {
  label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

void set_caption(QLabel *label, const QString &text) {
  label->setText(text);
  fit_to_text(label);
}

std::uint8_t servo_id(int k) { return static_cast<std::uint8_t>(k); }

void stop(std::initializer_list<QTimer *> timers) {
  for (QTimer *timer : timers) timer->stop();
}

// Switches the torque of every servo off while the link is active, then releases a held
// handle, active or not.
void release_port(KV_HANDLE device, bool link_active) {
  // The torque goes off first, because the write needs the handle that KV_ClosePort ends.
  std::uint16_t error_word = 0;
  if (link_active) kaveno::KV_WriteByteData(device, kAllServos, kTorqueEnable, 0, &error_word);
  if (device != nullptr) kaveno::KV_ClosePort(device);
}

// Starts a stopped mode timer and stops a running one; without a link only beeps.
void toggle_or_beep(QTimer &mode, bool link_active) {
  if (!link_active)
    platform::beep();
  else if (mode.isActive())
    mode.stop();
  else
    mode.start();
}

void write_goals(KV_HANDLE device, const PerServo<std::uint16_t> &goals) {
  const GoalBlock block = goal_block(goals);
  std::uint16_t error_word = 0;
  kaveno::KV_WriteSyncData(device, block.data(), static_cast<std::uint32_t>(block.size()),
                           &error_word);
}

}  // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setupUi(this);
  // Where Tahoma is missing, its condensed look-alike keeps the texts inside their places.
  QFont tahoma;
  // The font is set before the labels are fitted, since their size hints depend on it.
  tahoma.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
  tahoma.setPixelSize(11);
  setFont(tahoma);
  for (QLabel *label : findChildren<QLabel *>()) fit_to_text(label);

  for (auto [timer, interval] :
       {std::pair{&Timer1, 100}, {&Timer2, 10}, {&Timer3, 100}, {&Timer4, 10}}) {
    timer->setInterval(interval);
    // A coarse timer may drift by about 5 percent; the 10 ms timers that drive motion ask for
    // millisecond accuracy instead.
    timer->setTimerType(interval < 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
  }

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  for (QScrollBar *bar : {ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4, ScrollBar5})
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] { ScrollBarChange(bar); });
  connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(&Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
  connect(&Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
  connect(&Timer4, &QTimer::timeout, this, &TForm1::Timer4Timer);

  // Runs last, because it copies control pointers that exist only after setupUi.
  FormCreate();
}

void TForm1::closeEvent(QCloseEvent *event) {
  FormClose();
  event->accept();
  // Must stay last: on Windows this call does not return.
  platform::end_after_close();
}

void TForm1::FormCreate() {
  devid = nullptr;
  kaveno::LoadServoLibrary();
  noact = true;
  // Index 0 holds null so that a servo id indexes the tables directly; servo 2, for example, has
  // ScrollBar2, Label4 for errors and Label5 for its position.
  ScrollBar = {nullptr, ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4, ScrollBar5};
  ErrLabel = {nullptr, Label2, Label4, Label6, Label8, Label10};
  PosLabel = {nullptr, Label3, Label5, Label7, Label9, Label11};
}

void TForm1::FormClose() {
  // The order matters: no timer may tick on a released handle, and the port must be closed while
  // the library that supplies KV_ClosePort is still loaded.
  stop({&Timer1, &Timer2, &Timer3, &Timer4});
  release_port(devid, LinkActive());
  devid = nullptr;
  kaveno::UnloadServoLibrary();
}

bool TForm1::LinkActive() {
  // The tests run left to right, so KV_Active is called only once its pointer is known to be set
  // and a handle is held.
  return library_usable() && devid != nullptr && kaveno::KV_Active(devid) != 0;
}

void TForm1::Button1Click() {
  stop({&Timer1, &Timer2, &Timer3, &Timer4});
  if (devid == nullptr && library_usable()) {
    const QByteArray port_name = (QStringLiteral("\\\\.\\") + Edit1->text()).toLocal8Bit();
    devid = kaveno::KV_OpenPort(port_name.constData(), kBaudRate);
    // A handle whose link is not active stays in devid, so the next click takes the other branch
    // and releases it.
    if (LinkActive()) {
      noact = true;
      Button1->setText(captions::close_button);
      Timer1.start();
    } else {
      Edit1->setFocus();
      platform::beep();
    }
  } else {
    // Also reached with a null handle when the library is unusable; release_port then calls
    // nothing.
    release_port(devid, LinkActive());
    Button1->setText(captions::open_button);
    devid = nullptr;
    noact = true;
  }
}

void TForm1::ScrollBarChange(QObject *Sender) {
  // The sender's tag property is the servo id; a sender without one yields 0 and is ignored.
  const int k = Sender->property("tag").toInt();
  if (k < 1 || k > kServoCount) return;
  // A slider moved by the user takes over from the ramp, which would otherwise overwrite the goal
  // within 10 ms. The ramp's own slider moves do not come through here.
  Timer4.stop();
  if (!library_usable()) return;
  std::uint16_t error_word = 0;
  kaveno::KV_WriteWordData(devid, servo_id(k), kGoalPosition,
                           static_cast<std::uint16_t>(ScrollBar[k]->value()), &error_word);
  set_caption(Label1, captions::write_error(error_word));
}

void TForm1::Button2Click() {
  // The ramp ends even when there is no link and the click only beeps; otherwise ramp and sweep
  // would both write goals.
  Timer4.stop();
  toggle_or_beep(Timer2, LinkActive());
}

void TForm1::Button3Click() {
  Timer4.stop();
  toggle_or_beep(Timer3, LinkActive());
}

void TForm1::Timer1Timer() {
  if (!LinkActive()) {
    Timer1.stop();
    set_caption(Label3, captions::no_position);
    return;
  }
  for (int k = 1; k <= kServoCount; ++k) {
    std::uint16_t error_word = 0;
    const bool read =
        kaveno::KV_ReadWordData(devid, servo_id(k), kPresentPosition, &ppos[k], &error_word) != 0;
    set_caption(PosLabel[k], read ? captions::position(ppos[k]) : captions::unknown_position);
    set_caption(ErrLabel[k], captions::read_error(error_word));
  }
  // Done once per opened port, as Button1Click sets noact again. The ramp starts from the
  // positions just polled: a servo at 3047 gets a step of (3047 - 2047) / 100 = 10, one below the
  // centre gets a negative step.
  if (noact) {
    cnt3 = 0;
    noact = false;
    for (int k = 1; k <= kServoCount; ++k) {
      gpos[k] = ppos[k];
      dpos[k] = (gpos[k] - kCentre) / kRampSteps;
    }
    Timer4.start();
  }
}

void TForm1::Timer2Timer() {
  if (!LinkActive()) {
    Timer2.stop();
    return;
  }
  ++cnt1;
  // The sine swings 200 either side of 2047, so goals stay between 1847 and 2247, inside the
  // clamp. At cnt1 = 10 the goal is sin(0.5) * 200 + 2047 = 2142.9, cut to 2142. One swing takes
  // about 126 ticks, or 1.3 s; cnt1 survives a stop, so the sweep resumes at its old phase.
  const int goal = std::clamp(static_cast<int>(std::sin(cnt1 / 20.0) * 200 + kCentre), 1700, 2300);
  PerServo<std::uint16_t> goals;
  goals.fill(static_cast<std::uint16_t>(goal));
  write_goals(devid, goals);
}

void TForm1::Timer3Timer() {
  if (!LinkActive()) {
    Timer3.stop();
    return;
  }
  ++cnt2;
  std::uint16_t error_word = 0;
  // Odd counts write 1 and even counts 0, so the value changes every 100 ms. Stopping the timer
  // writes nothing and leaves the last value in place.
  kaveno::KV_WriteByteData(devid, kAllServos, kLed, static_cast<std::uint8_t>(cnt2 % 2),
                           &error_word);
}

void TForm1::Timer4Timer() {
  if (!LinkActive()) {
    Timer4.stop();
    return;
  }
  ++cnt3;
  PerServo<std::uint16_t> goals{};
  for (int k = 1; k <= kServoCount; ++k) {
    // Positions are kept as doubles so that steps below one count add up: from 2097 the step is
    // 0.5 and the goals run 2096, 2096, 2095.
    gpos[k] -= dpos[k];
    goals[k] = static_cast<std::uint16_t>(static_cast<int>(gpos[k]));  // toward zero
    // The slider follows with its change handler detached, so moving it writes nothing.
    const QSignalBlocker detached(ScrollBar[k]);
    ScrollBar[k]->setValue(goals[k]);
  }
  write_goals(devid, goals);
  // After 100 steps of a hundredth of the distance each, about one second, the servos' goals have
  // reached the centre.
  if (cnt3 >= kRampSteps) Timer4.stop();
}
