// The window and its controls as the form lays them out.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gmock/gmock.h>

#include "panel_test_support.h"

namespace {

using LayoutTest = PanelTest;

// For a label the width in geometry is a lower limit; for the other kinds the whole rectangle must
// match. An empty text or a zero tag also matches a widget without that property, because an
// invalid QVariant converts to an empty string and to 0.
struct Control {
  const char *name;
  const char *kind;
  QRect geometry;
  const char *text;
  int tag;
};

// In the order the form creates them.
const Control kControls[] = {
    {"Label1", "QLabel", {15, 43, 94, 13}, "write errstat:$0000", 0},
    {"Label2", "QLabel", {6, 85, 92, 13}, "read errstat:$0000", 0},
    {"Label3", "QLabel", {6, 97, 85, 13}, "present position:-", 0},
    {"Label4", "QLabel", {6, 117, 92, 13}, "read errstat:$0000", 0},
    {"Label5", "QLabel", {6, 129, 85, 13}, "present position:-", 0},
    {"Label6", "QLabel", {6, 149, 92, 13}, "read errstat:$0000", 0},
    {"Label7", "QLabel", {6, 161, 85, 13}, "present position:-", 0},
    {"Label8", "QLabel", {6, 181, 92, 13}, "read errstat:$0000", 0},
    {"Label9", "QLabel", {6, 193, 85, 13}, "present position:-", 0},
    {"Label10", "QLabel", {6, 213, 92, 13}, "read errstat:$0000", 0},
    {"Label11", "QLabel", {6, 225, 85, 13}, "present position:-", 0},
    {"Button1", "QPushButton", {142, 14, 75, 25}, "open", 0},
    {"ScrollBar1", "QScrollBar", {117, 90, 217, 17}, "", 1},
    {"Edit1", "QLineEdit", {15, 16, 121, 21}, "COM3", 0},
    {"ScrollBar2", "QScrollBar", {117, 125, 217, 17}, "", 2},
    {"ScrollBar3", "QScrollBar", {117, 154, 217, 17}, "", 3},
    {"ScrollBar4", "QScrollBar", {117, 186, 217, 17}, "", 4},
    {"ScrollBar5", "QScrollBar", {117, 218, 217, 17}, "", 5},
    {"Button2", "QPushButton", {259, 14, 75, 25}, "sin wave", 0},
    {"Button3", "QPushButton", {259, 45, 75, 25}, "blink led", 0},
};

// The creation order without the labels.
const char *const kTabOrder[] = {"Button1",    "ScrollBar1", "Edit1",   "ScrollBar2", "ScrollBar3",
                                 "ScrollBar4", "ScrollBar5", "Button2", "Button3"};

TEST_F(LayoutTest, WindowIsTheSizeableForm1WithTahomaAtElevenPixels) {
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), "Form1");
  EXPECT_EQ(form->size(), QSize(359, 265));
  EXPECT_NE(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->font().family(), "Tahoma");
  // pixelSize() gives -1 for a font set in points, so this also checks the unit.
  EXPECT_EQ(form->font().pixelSize(), 11);
}

TEST_F(LayoutTest, ControlsHaveTheirKindPlaceTextAndTagInCreationOrder) {
  std::vector<std::string> created;
  // children() keeps the order of creation and also lists objects that are not widgets, which are
  // left out here. Calling raise() or lower() on a control would change the order.
  for (QObject *child : form->children())
    if (child->isWidgetType()) created.push_back(child->objectName().toStdString());
  std::vector<std::string> expected;
  for (const Control &control : kControls) expected.push_back(control.name);
  EXPECT_EQ(created, expected);

  for (const Control &control : kControls) {
    SCOPED_TRACE(control.name);
    auto *widget = form->findChild<QWidget *>(control.name);
    ASSERT_NE(widget, nullptr);
    // className() names the exact class, so a subclass with its own Q_OBJECT would not pass.
    EXPECT_STREQ(widget->metaObject()->className(), control.kind);
    EXPECT_EQ(widget->property("text").toString().toStdString(), control.text);
    EXPECT_EQ(widget->property("tag").toInt(), control.tag);
    if (auto *label = qobject_cast<QLabel *>(widget)) {
      // A label keeps its place and grows to fit its text in the font at hand.
      EXPECT_EQ(label->pos(), control.geometry.topLeft());
      EXPECT_EQ(label->height(), control.geometry.height());
      EXPECT_GE(label->width(), control.geometry.width());
      // The size hint is the room the text needs, so a narrower label would cut it off.
      EXPECT_GE(label->width(), label->sizeHint().width());
    } else {
      EXPECT_EQ(widget->geometry(), control.geometry);
    }
  }
}

// 2047 is the middle of 0 to 4095, rounded down, and the goal the centring ramp heads for. A page
// step of 1 makes a page move as small as an arrow key's.
TEST_F(LayoutTest, ScrollBarsSpanTheServoRangeInSingleSteps) {
  for (QScrollBar *bar : {form->ScrollBar1, form->ScrollBar2, form->ScrollBar3, form->ScrollBar4,
                          form->ScrollBar5}) {
    SCOPED_TRACE(bar->objectName().toStdString());
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 4095);
    EXPECT_EQ(bar->value(), 2047);
    EXPECT_EQ(bar->singleStep(), 1);
    EXPECT_EQ(bar->pageStep(), 1);
    // A QScrollBar takes no focus by default; without this policy the Tab key would skip the bars.
    EXPECT_EQ(bar->focusPolicy(), Qt::StrongFocus);
  }
}

TEST_F(LayoutTest, TabKeyVisitsTheControlsInTabOrder) {
  // QApplication::focusWidget() is null until the window is active, and the loop below
  // dereferences it.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->Button1->setFocus();
  std::vector<std::string> visited;
  for (std::size_t i = 0; i < std::size(kTabOrder); ++i) {
    // The name is taken before the key press, so the first entry is Button1 and the ninth Tab
    // leads back to it.
    visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_THAT(visited, testing::ElementsAreArray(kTabOrder));
  EXPECT_EQ(QApplication::focusWidget(), form->Button1);  // and round again
}

// A coarse timer may be off by about 5 %, or 5 ms in 100; the 10 ms timers that step the sweep and
// the ramp ask for millisecond accuracy.
TEST_F(LayoutTest, TimersHaveTheirIntervalsAndAllStartStopped) {
  struct Expected {
    QTimer *timer;
    int interval;
    Qt::TimerType type;
  };
  for (auto [timer, interval, type] : {Expected{&form->Timer1, 100, Qt::CoarseTimer},
                                       Expected{&form->Timer2, 10, Qt::PreciseTimer},
                                       Expected{&form->Timer3, 100, Qt::CoarseTimer},
                                       Expected{&form->Timer4, 10, Qt::PreciseTimer}}) {
    EXPECT_EQ(timer->interval(), interval);
    EXPECT_EQ(timer->timerType(), type);
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
  }
}

}  // namespace
