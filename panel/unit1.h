// TForm1: the servo test panel, one window with its controls, state and event handlers.
#pragma once

#include <QTimer>
#include <QWidget>

#include <kaveno_x32.h>

#include <cstdint>

#include "servo_table.h"
#include "ui_unit1.h"

class QCloseEvent;
class QLabel;
class QScrollBar;

// The controls Button1 to ScrollBar5 come from the form (unit1.ui).
class TForm1 : public QWidget, public Ui::TForm1 {
 public:
  explicit TForm1(QWidget *parent = nullptr);

  QTimer Timer1;  // position monitor
  QTimer Timer2;  // sine sweep
  QTimer Timer3;  // LED blink
  QTimer Timer4;  // centring ramp

  void FormCreate();
  void FormClose();
  void ScrollBarChange(QObject *Sender);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void Timer4Timer();

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  KV_HANDLE devid = nullptr;
  std::int32_t cnt1 = 0;
  std::int32_t cnt2 = 0;
  std::int32_t cnt3 = 0;
  bool noact = false;
  PerServo<QScrollBar *> ScrollBar{};
  PerServo<QLabel *> ErrLabel{};
  PerServo<QLabel *> PosLabel{};
  PerServo<std::uint16_t> ppos{};
  PerServo<double> dpos{};
  PerServo<double> gpos{};

  bool LinkActive();
};
