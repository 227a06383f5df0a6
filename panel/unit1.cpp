#include "unit1.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QFont>

#include <algorithm>
#include <initializer_list>

#include "beep.h"
#include "captions.h"
#include "kaveno.h"

namespace {

constexpr std::uint8_t kAllServos = KV_BROADCAST_ID;
constexpr std::uint16_t kTorqueEnable = 24;
constexpr std::uint32_t kBaudRate = 1000000;

// The library is usable when it loaded with every entry point the panel calls.
bool library_usable() {
  return kaveno::ServoLibraryLoaded() && kaveno::KV_OpenPort && kaveno::KV_ClosePort &&
         kaveno::KV_Active && kaveno::KV_WriteByteData && kaveno::KV_ReadWordData &&
         kaveno::KV_WriteWordData && kaveno::KV_WriteSyncData;
}

// Widens a label to its text when the text needs more room than the form gave it, as an
// auto-sized label does; its place and height stay.
void fit_to_text(QLabel *label) {
  label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
}

void stop(std::initializer_list<QTimer *> timers) {
  for (QTimer *timer : timers) timer->stop();
}

// Switches the torque of every servo off while the link is active, then releases a held
// handle, active or not.
void release_port(KV_HANDLE device, bool link_active) {
  std::uint16_t error_word = 0;
  if (link_active) kaveno::KV_WriteByteData(device, kAllServos, kTorqueEnable, 0, &error_word);
  if (device != nullptr) kaveno::KV_ClosePort(device);
}

}  // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setupUi(this);
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  setFont(tahoma);
  for (QLabel *label : findChildren<QLabel *>()) fit_to_text(label);

  for (auto [timer, interval] : {std::pair{&Timer1, 100}, {&Timer2, 10}, {&Timer3, 100},
                                 {&Timer4, 10}}) {
    timer->setInterval(interval);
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

  FormCreate();
}

void TForm1::closeEvent(QCloseEvent *event) {
  FormClose();
  event->accept();
}

void TForm1::FormCreate() {
  devid = nullptr;
  kaveno::LoadServoLibrary();
  noact = true;
  ScrollBar = {nullptr, ScrollBar1, ScrollBar2, ScrollBar3, ScrollBar4, ScrollBar5};
  ErrLabel = {nullptr, Label2, Label4, Label6, Label8, Label10};
  PosLabel = {nullptr, Label3, Label5, Label7, Label9, Label11};
}

void TForm1::FormClose() {
  stop({&Timer1, &Timer2, &Timer3, &Timer4});
  release_port(devid, LinkActive());
  devid = nullptr;
  kaveno::UnloadServoLibrary();
}

bool TForm1::LinkActive() {
  return library_usable() && devid != nullptr && kaveno::KV_Active(devid) != 0;
}

void TForm1::Button1Click() {
  stop({&Timer1, &Timer2, &Timer3, &Timer4});
  if (devid == nullptr && library_usable()) {
    const QByteArray port_name = (QStringLiteral("\\\\.\\") + Edit1->text()).toLocal8Bit();
    devid = kaveno::KV_OpenPort(port_name.constData(), kBaudRate);
    if (LinkActive()) {
      noact = true;
      Button1->setText(captions::close_button);
      Timer1.start();
    } else {
      Edit1->setFocus();
      platform::beep();
    }
  } else {
    release_port(devid, LinkActive());
    Button1->setText(captions::open_button);
    devid = nullptr;
    noact = true;
  }
}

void TForm1::ScrollBarChange(QObject *) {}
void TForm1::Button2Click() {}
void TForm1::Button3Click() {}
void TForm1::Timer1Timer() {}
void TForm1::Timer2Timer() {}
void TForm1::Timer3Timer() {}
void TForm1::Timer4Timer() {}
