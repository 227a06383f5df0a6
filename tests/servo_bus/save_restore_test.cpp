// servo-bus save and restore: a servo's EEPROM registers into a JSON file and back, with the
// checks of write made on the whole file before anything is sent.
#include <fstream>
#include <sstream>

#include "registers.h"
#include "tool_fixture.h"

namespace servo_bus::testing {
namespace {

namespace sr = servo_registers;

// Shared helpers for the tests below, which each use file names of their own in the common
// temporary folder. One test relies on missing.json staying absent, so no test may create it.
class SaveRestore : public ToolTest {
 protected:
  std::string file(const std::string &name) const { return ::testing::TempDir() + name; }

  // Parses without exceptions: a file that is missing or malformed gives a discarded value, for
  // which is_object() is false.
  static Json read_json(const std::string &path) {
    std::ifstream in(path);
    return Json::parse(in, nullptr, false);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a tool
  // run reads it. An existing file is truncated, which lets a loop reuse one path.
  static void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
  }
};

TEST_F(SaveRestore, RestoreBringsBackWhatSaveKept) {
  const std::string saved = file("servo-2.json");
  // Three registers leave their factory values here. They account for the "3 registers written, 7
  // held" further down, out of the 10 that save keeps.
  bus.poke_byte(2, sr::kReturnDelay, 10);
  bus.poke_byte(2, sr::kTemperatureLimit, 70);
  bus.poke_word(2, sr::kMaxTorque, 512);
  const Finished save = tool({"save", "2", saved});
  EXPECT_EQ(save.status, 0) << save.err;
  EXPECT_EQ(save.out, "servo 2: 10 EEPROM registers saved to " + saved + "\n");
  const Json document = read_json(saved);
  EXPECT_EQ(document["id"], 2);
  EXPECT_EQ(document["model"], 29);
  EXPECT_EQ(document["registers"]["return_delay"], 10) << document.dump();
  EXPECT_EQ(document["registers"]["max_torque"], 512) << document.dump();
  EXPECT_FALSE(document["registers"].contains("id")) << "set-id changes the id";
  EXPECT_FALSE(document["registers"].contains("model_number")) << "read only";

  // Onto the factory settings, and onto another servo: only what differs is written.
  ASSERT_EQ(tool({"reset", "2", "--yes"}).status, 0);
  // Servo 2 has just been reset and servo 3 was never changed, so both start from factory values
  // and need the same three writes. The id 2 in the file does not tie it to servo 2.
  for (const std::uint8_t id : {std::uint8_t{2}, std::uint8_t{3}}) {
    // Without this, the second pass would count the writes of the first as well, six instead of
    // three.
    bus.clear_received();
    const Finished restore = tool({"restore", std::to_string(id), saved});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_TRUE(has(restore.out, "servo " + std::to_string(id) + ": return_delay = 10 (20 us)\n"))
        << restore.out;
    EXPECT_TRUE(has(restore.out, "3 registers written, 7 held their saved value already\n"))
        << restore.out;
    // One packet per changed register: max_torque is a word, yet it goes out in a single write, so
    // the count is 3 and not 4.
    EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_WRITE), 3u);
    EXPECT_EQ(bus.byte_at(id, sr::kReturnDelay), 10);
    EXPECT_EQ(bus.byte_at(id, sr::kTemperatureLimit), 70);
    EXPECT_EQ(bus.word_at(id, sr::kMaxTorque), 512);
  }
  // Servo 3 now holds every saved value, so the same restore again must send no write at all.
  bus.clear_received();
  const Json again = tool_json({"restore", "3", saved});
  EXPECT_EQ(again["written"], Json::array()) << again.dump();
  EXPECT_EQ(again["unchanged"].size(), 10u) << again.dump();
  EXPECT_EQ(count_of(bus.received(), KV_INSTRUCTION_WRITE), 0u);
}

TEST_F(SaveRestore, SaveWritesStandardOutputForADashAndRestoreTakesOnlyTheEeprom) {
  const Finished save = tool({"save", "1", "-"});
  EXPECT_EQ(save.status, 0) << save.err;
  // The whole of standard output has to parse, so a report line mixed into it would fail here.
  Json document = Json::parse(save.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << save.out;
  document["registers"]["led"] = 1;  // not of the EEPROM
  const std::string edited = file("edited.json");
  write_text(edited, document.dump());
  const Finished refused = tool({"restore", "1", edited});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(has(refused.err, edited + ": led is not an EEPROM register")) << refused.err;
}

// The whole file is checked before the port opens: status 2 and nothing sent.
TEST_F(SaveRestore, BadFilesAreRefusedBeforeAnythingIsSent) {
  // Each row pairs a file's text with a fragment of the error expected, from broken syntax through
  // a misspelt name to bad values and registers that save leaves out.
  const std::pair<const char *, const char *> files[] = {
      {"{", "is not JSON"},
      {"[]", "holds no registers"},
      {R"({"registers": {"return_dealy": 10}})", "did you mean return_delay?"},
      {R"({"registers": {"return_delay": 300}})", "'300' is out of range for return_delay"},
      {R"({"registers": {"return_delay": "ten"}})", "return_delay: \"ten\" is not a number"},
      {R"({"registers": {"id": 7}})", "set-id changes the id"},
      {R"({"registers": {"model_number": 12}})", "model_number is read only"},
  };
  const std::string path = file("bad.json");
  for (const auto &[text, reason] : files) {
    write_text(path, text);
    const Finished finished = tool({"restore", "2", path});
    EXPECT_EQ(finished.status, 2) << text;
    EXPECT_TRUE(has(finished.err, reason)) << text << ": " << finished.err;
  }
  // What is no file of save: a missing file, a folder, an endless device.
  const std::pair<std::string, std::string> unread[] = {
      {file("missing.json"), "cannot read " + file("missing.json") + ": No such file"},
      {::testing::TempDir(), "cannot read " + ::testing::TempDir() + ": Is a directory"},
      {"/dev/zero", "/dev/zero is longer than a file of save can be (64 KiB)"},
  };
  // /dev/zero never reaches an end, so its row finishes only because the tool stops reading at a
  // limit.
  for (const auto &[unreadable, reason] : unread) {
    const Finished finished = tool({"restore", "2", unreadable});
    EXPECT_EQ(finished.status, 2) << unreadable;
    EXPECT_TRUE(has(finished.err, reason)) << finished.err;
  }
  // Nothing clears the record in this test, so one check covers all ten runs above.
  EXPECT_TRUE(bus.received().empty());
}

TEST_F(SaveRestore, RestoreRefusesAnotherModelAndNamesALockedEeprom) {
  const std::string path = file("servo-1.json");
  ASSERT_EQ(tool({"save", "1", path}).status, 0);
  Json document = read_json(path);
  // Differs from the 250 the servo holds, so restore has something to write and a write that
  // slipped through would show at the end.
  document["registers"]["return_delay"] = 20;
  document["model"] = 12;
  write_text(path, document.dump());
  const Finished other = tool({"restore", "1", path});
  // Status 1, not the 2 of a bad file: the file itself is sound, and the mismatch depends on the
  // servo it meets.
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(has(other.err,
                  "saved from a servo of model 12, and servo 1 is of model 29; "
                  "nothing written"))
      << other.err;

  // With the true model back, the lock is the only obstacle left.
  document["model"] = 29;
  write_text(path, document.dump());
  bus.poke_byte(1, sr::kLock, 1);
  const Finished locked = tool({"restore", "1", path});
  EXPECT_EQ(locked.status, 1);
  EXPECT_TRUE(has(locked.err, "its EEPROM is locked (lock = 1); only a power cycle unlocks it"))
      << locked.err;
  // Still the value from before both refusals: neither run wrote the 20.
  EXPECT_EQ(bus.byte_at(1, sr::kReturnDelay), 250);
}

}  // namespace
}  // namespace servo_bus::testing
