// The position monitor and the centring ramp that follows every open.
#include <QScrollBar>
#include <QTest>
#include <gmock/gmock.h>

#include "recording_panel_test.h"

using testing::ElementsAre;

namespace {

// The ids are the servo numbers 1 to 5, one above the array index. The labels alternate, with the
// error word of a servo just before its position, and Label1 stands apart for write errors.
class MonitorTest : public RecordingPanelTest {
 protected:
  QScrollBar *bar(int id) {
    return std::array{form->ScrollBar1, form->ScrollBar2, form->ScrollBar3, form->ScrollBar4,
                      form->ScrollBar5}[id - 1];
  }
  QLabel *position_label(int id) {
    return std::array{form->Label3, form->Label5, form->Label7, form->Label9,
                      form->Label11}[id - 1];
  }
  QLabel *error_label(int id) {
    return std::array{form->Label2, form->Label4, form->Label6, form->Label8,
                      form->Label10}[id - 1];
  }
  // Calls the handler directly, without the event loop, so the number of ticks is exact and no
  // timer interval has to pass.
  void ticks(void (TForm1::*handler)(), int count) {
    for (int i = 0; i < count; ++i) (form.get()->*handler)();
  }
};

// The error word is shown whether or not the servo answers; only the position turns into a
// question mark. An answer with an error, as from servo 2, still shows its position. One silent
// servo does not keep the later ones from being read.
TEST_F(MonitorTest, ReadsEveryServoInOrderAndShowsPositionsAndErrorWords) {
  open();
  library->set_read(1, true, 2147, 0x0000);
  library->set_read(2, true, 0, 0x0020);
  library->set_read(3, false, 0, 0x0100);  // never answers
  library->set_read(4, true, 4095, 0x0000);
  library->set_read(5, false, 0, 0x0A00);
  form->Timer1Timer();
  EXPECT_THAT(library->described_calls(),
              ElementsAre("KV_Active(dev1)", "KV_ReadWordData(dev1, 1, 36)",
                          "KV_ReadWordData(dev1, 2, 36)", "KV_ReadWordData(dev1, 3, 36)",
                          "KV_ReadWordData(dev1, 4, 36)", "KV_ReadWordData(dev1, 5, 36)"));
  const char *const positions[] = {"present position:2147", "present position:0",
                                   "present position:?", "present position:4095",
                                   "present position:?"};
  const char *const errors[] = {"read errstat:$0000", "read errstat:$0020", "read errstat:$0100",
                                "read errstat:$0000", "read errstat:$0A00"};
  for (int id = 1; id <= 5; ++id) {
    EXPECT_EQ(position_label(id)->text(), positions[id - 1]);
    EXPECT_EQ(error_label(id)->text(), errors[id - 1]);
    EXPECT_GE(position_label(id)->width(), position_label(id)->sizeHint().width());
  }
  EXPECT_TRUE(form->Timer1.isActive());
  // The first monitor tick after an open starts the ramp, which sets out from the positions just
  // read.
  EXPECT_TRUE(form->Timer4.isActive());
}

// Each step adds (2047 - read) / 100, and the goal is the sum cut to a whole number. From 4095 the
// step is -20.48, so the sums run 4074.52, 4054.04, 4033.56. Through rounding the sum can end just
// short of 2047, and the cut then gives 2046, as for servos 3 and 4.
struct RampRow {
  int id;
  bool answers;
  int read;
  std::array<int, 3> first_goals;
  int last_goal;
};

// One ramp, one servo per row; a servo that never answered starts from 0.
const RampRow kRampRows[] = {
    {1, true, 2147, {2146, 2145, 2144}, 2047},
    {2, true, 2047, {2047, 2047, 2047}, 2047},
    {3, true, 2046, {2046, 2046, 2046}, 2046},
    {4, true, 4095, {4074, 4054, 4033}, 2046},
    {5, false, 0, {20, 40, 61}, 2047},
};

TEST_F(MonitorTest, RampMovesEveryServoInAHundredStepsTowardsTheCentreWithItsSlider) {
  open();
  for (const RampRow &row : kRampRows)
    library->set_read(static_cast<std::uint8_t>(row.id), row.answers,
                      static_cast<std::uint16_t>(row.read), 0);
  form->Timer1Timer();
  library->clear_log();

  std::vector<std::array<int, 5>> slider_values;
  for (int step = 1; step <= 100; ++step) {
    ASSERT_TRUE(form->Timer4.isActive()) << "stopped before step " << step;
    form->Timer4Timer();
    std::array<int, 5> values{};
    for (int id = 1; id <= 5; ++id) values[id - 1] = bar(id)->value();
    slider_values.push_back(values);
  }
  EXPECT_FALSE(form->Timer4.isActive());
  EXPECT_TRUE(form->Timer1.isActive());

  const auto goals = library->sync_goals();
  ASSERT_EQ(goals.size(), 100u);
  EXPECT_EQ(slider_values, goals);  // the sliders follow without writing
  for (const RampRow &row : kRampRows) {
    SCOPED_TRACE("servo " + std::to_string(row.id) + " read " + std::to_string(row.read));
    const int k = row.id - 1;
    EXPECT_EQ((std::array{goals[0][k], goals[1][k], goals[2][k]}), row.first_goals);
    EXPECT_EQ(goals[99][k], row.last_goal);
    // Goals may stand still but must not turn back, whichever side of the centre the servo started
    // on.
    for (std::size_t step = 1; step < goals.size(); ++step) {
      const int change = goals[step][k] - goals[step - 1][k];
      EXPECT_TRUE(row.read > 2047 ? change <= 0 : change >= 0) << "step " << step + 1;
    }
  }
  // A slider that wrote its own value would show up here as KV_WriteWordData.
  for (const std::string &call : library->described_calls_except_active())
    EXPECT_EQ(call, "KV_WriteSyncData(dev1, 17 bytes)");
}

// The block is 2 leading bytes and 3 for each of the 5 servos: 2 + 5 * 3 = 17. Servos 3 to 5 have
// no reading set and start from 0, so their first goal is 20.47 cut to 20.
TEST_F(MonitorTest, RampBlockCarriesRegisterWidthAndIdsWithGoalsLowByteFirst) {
  open();
  library->set_read(1, true, 2147, 0);
  library->set_read(2, true, 2300, 0);
  form->Timer1Timer();
  library->clear_log();
  form->Timer4Timer();
  const auto calls = library->calls();
  ASSERT_EQ(calls.size(), 2u);
  const kv_fixture_call &sync = calls[1];
  ASSERT_STREQ(sync.function, "KV_WriteSyncData");
  ASSERT_EQ(sync.length, 17u);
  // 2146 = 0x0862, 2297 = 0x08F9 (2300 - 2.53), 20 = 0x0014.
  const std::vector<int> expected{30, 2, 1, 0x62, 0x08, 2, 0xF9, 0x08, 3, 0x14, 0,
                                  4,  0x14, 0, 5, 0x14, 0};
  EXPECT_EQ(std::vector<int>(sync.block, sync.block + 17), expected);
}

// The position from the earlier connection outlives the close. The failed read changes the label
// but not that stored value, so the ramp starts from 1500, not from 0.
TEST_F(MonitorTest, RampStartsFromWhatAFailedReadLeftInPlace) {
  open();
  library->set_read(1, true, 1500, 0);
  form->Timer1Timer();
  form->Button1->click();  // close
  open();
  library->set_read(1, false, 0, 0x0100);
  form->Timer1Timer();
  EXPECT_EQ(form->Label3->text(), "present position:?");
  library->clear_log();
  form->Timer4Timer();
  EXPECT_EQ(library->sync_goals().at(0)[0], 1505);  // 1500 + 547 / 100
}

struct Cancel {
  const char *name;
  void (*action)(TForm1 &);
};

void PrintTo(const Cancel &cancel, std::ostream *out) { *out << cancel.name; }

std::string cancel_name(const testing::TestParamInfo<Cancel> &test) { return test.param.name; }

class RampCancelTest : public MonitorTest, public testing::WithParamInterface<Cancel> {};

// From 3047 the step is -10, so ten ticks leave the sliders at 2947. Bar 1 is checked because the
// slider case moves bar 2. The extra monitor ticks show that a cancelled ramp is not started again
// while the port stays open.
TEST_P(RampCancelTest, StopsTheWholeRampForGood) {
  open();
  for (std::uint8_t id = 1; id <= 5; ++id) library->set_read(id, true, 3047, 0);
  form->Timer1Timer();
  ticks(&TForm1::Timer4Timer, 10);
  GetParam().action(*form);
  EXPECT_FALSE(form->Timer4.isActive());
  EXPECT_EQ(bar(1)->value(), 2947);  // where the ramp left it
  ticks(&TForm1::Timer1Timer, 3);
  EXPECT_FALSE(form->Timer4.isActive());
  EXPECT_TRUE(form->Timer1.isActive());
}

const Cancel kCancels[] = {
    {"SliderMove", [](TForm1 &panel) { QTest::keyClick(panel.ScrollBar2, Qt::Key_Right); }},
    {"SinWave", [](TForm1 &panel) { panel.Button2->click(); }},
    {"BlinkLed", [](TForm1 &panel) { panel.Button3->click(); }},
};

INSTANTIATE_TEST_SUITE_P(Actions, RampCancelTest, testing::ValuesIn(kCancels), cancel_name);

// The step is 0 here, yet the ramp ends by its number of steps and not by distance: 100 equal
// blocks go out.
TEST_F(MonitorTest, OpeningWhileServosSitAtTheCentreStillRunsTheFullRamp) {
  open();
  for (std::uint8_t id = 1; id <= 5; ++id) library->set_read(id, true, 2047, 0);
  form->Timer1Timer();
  ticks(&TForm1::Timer4Timer, 100);
  const auto goals = library->sync_goals();
  const std::vector<std::array<int, 5>> centred(100, {2047, 2047, 2047, 2047, 2047});
  EXPECT_EQ(goals, centred);
}

// The tick ends after the failed link check, before the reads, so servos 2 to 5 keep their last
// positions and the error words stay. The button still says close, because the handle is held
// until it is pressed.
TEST_F(MonitorTest, LostLinkStopsTheMonitorAndBlanksServo1Only) {
  open();
  for (std::uint8_t id = 1; id <= 5; ++id) library->set_read(id, true, 1000u + id, 0x0001);
  form->Timer1Timer();
  library->drop_link();
  library->clear_log();
  form->Timer1Timer();
  EXPECT_THAT(library->described_calls(), ElementsAre("KV_Active(dev1)"));
  EXPECT_FALSE(form->Timer1.isActive());
  EXPECT_EQ(form->Label3->text(), "present position:-");
  for (int id = 2; id <= 5; ++id)
    EXPECT_EQ(position_label(id)->text(), "present position:" + QString::number(1000 + id));
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(error_label(id)->text(), "read errstat:$0001");
  EXPECT_EQ(form->Button1->text(), "close");
}

TEST_F(MonitorTest, EveryTimerStopsItselfAtItsFirstTickWithoutALink) {
  open();
  form->Timer1Timer();  // starts the ramp
  form->Button3->click();
  form->Timer2.start();
  library->drop_link();
  library->clear_log();
  for (auto [timer, handler] :
       {std::pair{&form->Timer1, &TForm1::Timer1Timer}, {&form->Timer2, &TForm1::Timer2Timer},
        {&form->Timer3, &TForm1::Timer3Timer}, {&form->Timer4, &TForm1::Timer4Timer}}) {
    // Started again right before the call, since an earlier step may have stopped it; only the
    // handler can then account for its being stopped.
    timer->start();
    (form.get()->*handler)();
    EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
  }
  EXPECT_THAT(library->described_calls_except_active(), testing::IsEmpty());
}

TEST_F(MonitorTest, RealTimersRampEveryServoToTheCentreWhileTheMonitorGoesOn) {
  for (std::uint8_t id = 1; id <= 5; ++id) library->set_read(id, true, 2147, 0);
  open();
  // Steps at 10 ms make the ramp last about a second, so the limit of 10 s leaves room for a slow
  // machine. The second wait lets the timer stop, and the exact count then shows that no step was
  // added.
  ASSERT_TRUE(QTest::qWaitFor([&] { return library->sync_goals().size() >= 100; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer4.isActive(); }, 1000));
  EXPECT_EQ(library->sync_goals().size(), 100u);
  EXPECT_EQ(library->sync_goals().back(), (std::array{2047, 2047, 2047, 2047, 2047}));
  for (int id = 1; id <= 5; ++id) {
    EXPECT_EQ(bar(id)->value(), 2047);
    EXPECT_EQ(position_label(id)->text(), "present position:2147");
  }
  EXPECT_TRUE(form->Timer1.isActive());
}

}  // namespace
