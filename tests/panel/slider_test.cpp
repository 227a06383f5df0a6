// Manual goal control: each slider writes its servo's goal position.
#include <QScrollBar>
#include <QTest>
#include <gmock/gmock.h>

#include "recording_panel_test.h"

using testing::ElementsAre;

namespace {

using SliderTest = RecordingPanelTest;

TEST_F(SliderTest, DraggingScrollBar3ToItsRightEndWritesServo3Only) {
  open();
  // The leading zero and the letters show that Label1 pads the word to four digits and writes them
  // in upper case.
  library->set_write_error(0x0A0B);
  form->ScrollBar3->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_THAT(library->described_calls(), ElementsAre("KV_WriteWordData(dev1, 3, 30, 4095)"));
  EXPECT_EQ(form->Label1->text(), "write errstat:$0A0B");
}

// Right and page up move towards 4095, left and page down towards 0.
TEST_F(SliderTest, EveryArrowOrPageKeyMovesItsSliderOneCountAndWritesItsServo) {
  open();
  for (QScrollBar *bar : {form->ScrollBar1, form->ScrollBar2, form->ScrollBar3, form->ScrollBar4,
                          form->ScrollBar5}) {
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_PageUp);
    QTest::keyClick(bar, Qt::Key_Left);
    QTest::keyClick(bar, Qt::Key_PageDown);
  }
  // Each slider starts at 2047: Right gives 2048, PageUp 2049, Left 2048 and PageDown 2047, so it
  // ends where it began.
  std::vector<std::string> expected;
  for (int id = 1; id <= 5; ++id)
    for (int value : {2048, 2049, 2048, 2047})
      expected.push_back("KV_WriteWordData(dev1, " + std::to_string(id) + ", 30, " +
                         std::to_string(value) + ")");
  EXPECT_EQ(library->described_calls(), expected);
}

TEST_F(SliderTest, WithoutAPortTheWriteGoesToTheNullHandleAndItsErrorWordShows) {
  // open() is not called here, so the log runs from the reset in SetUp, and the $0400 shown is the
  // fixture's own answer.
  form->ScrollBar1->setValue(0);
  EXPECT_THAT(library->described_calls(), ElementsAre("KV_WriteWordData(null, 1, 30, 0)"));
  EXPECT_EQ(form->Label1->text(), "write errstat:$0400");
}

TEST_F(SliderTest, Label1ShowsOnlyTheLastSliderWrite) {
  open();
  library->set_write_error(0x0102);
  form->ScrollBar5->setValue(3000);
  library->set_write_error(0x0BAD);
  // A new write error and a read with its own error word are both waiting while the timer handlers
  // run; neither may reach Label1 until the slider moves again.
  library->set_read(1, true, 100, 0x0040);
  form->Timer1Timer();
  form->Timer4Timer();
  form->Timer2Timer();
  form->Timer3Timer();
  EXPECT_EQ(form->Label1->text(), "write errstat:$0102");
  form->ScrollBar5->setValue(3001);
  EXPECT_EQ(form->Label1->text(), "write errstat:$0BAD");
}

}  // namespace
