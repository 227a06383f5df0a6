// Test access to the recording fixture library that the panel loaded.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "recording_fixture.h"

class RecordingLibrary {
 public:
  // Takes a reference to the loaded fixture, so that its log outlives the panel's unload.
  // Without a loaded fixture, loaded() is false and nothing else may be called.
  RecordingLibrary();
  ~RecordingLibrary();
  RecordingLibrary(const RecordingLibrary &) = delete;
  RecordingLibrary &operator=(const RecordingLibrary &) = delete;

  // True while some module named libkaveno_x32.so.1 is loaded in this process.
  static bool module_loaded();

  bool loaded() const { return module_ != nullptr; }

  // Drops this object's reference, so that only the panel's own keeps the module loaded.
  void release();

  std::vector<kv_fixture_call> calls() const;
  // Each call as "KV_Name(arguments)", e.g. "KV_WriteByteData(dev1, 254, 24, 0)".
  std::vector<std::string> described_calls() const;
  // The same without the KV_Active calls.
  std::vector<std::string> described_calls_except_active() const;
  // The goals of servos 1 to 5 in each KV_WriteSyncData block, read as the block lays
  // them out (low byte first after each id).
  std::vector<std::array<int, 5>> sync_goals() const;

  void reset() const { reset_(); }
  void clear_log() const { clear_log_(); }
  void set_open_result(kv_fixture_open_result result) const { set_open_result_(result); }
  void drop_link() const { drop_link_(); }
  void set_read(std::uint8_t id, bool succeeds, std::uint16_t value,
                std::uint16_t error_word) const {
    set_read_(id, succeeds ? 1 : 0, value, error_word);
  }
  void set_write_error(std::uint16_t error_word) const { set_write_error_(error_word); }

 private:
  void *module_ = nullptr;
  decltype(&kv_fixture_reset) reset_ = nullptr;
  decltype(&kv_fixture_clear_log) clear_log_ = nullptr;
  decltype(&kv_fixture_call_count) call_count_ = nullptr;
  decltype(&kv_fixture_call_at) call_at_ = nullptr;
  decltype(&kv_fixture_set_open_result) set_open_result_ = nullptr;
  decltype(&kv_fixture_drop_link) drop_link_ = nullptr;
  decltype(&kv_fixture_set_read) set_read_ = nullptr;
  decltype(&kv_fixture_set_write_error) set_write_error_ = nullptr;
};

std::string describe(const kv_fixture_call &call);
