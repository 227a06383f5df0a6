/*
 * Steers the recording fixture and reads its log, through the same module that the panel loaded.
 * The constructor attaches to that module and looks up its control functions; the log then flows
 * from calls() into the filtered, described and decoded forms. The reference taken by the
 * constructor keeps the module loaded until release() or the destructor, so a test that checks for
 * unloading must release first.
 */
#include "recording_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

constexpr const char *kLibraryName = "libkaveno_x32.so.1";

template <typename Function>
void look_up(void *module, Function &function, const char *name) {
  function = reinterpret_cast<Function>(dlsym(module, name));
}

std::string device_name(int device) {
  return device == 0 ? "null" : "dev" + std::to_string(device);
}

}  // namespace

// RTLD_NOLOAD gives null unless the module is already loaded, so the panel must have loaded it
// before this object is made.
RecordingLibrary::RecordingLibrary()
    : module_(dlopen(kLibraryName, RTLD_NOW | RTLD_NOLOAD)) {
  if (module_ == nullptr) return;
  look_up(module_, reset_, "kv_fixture_reset");
  look_up(module_, clear_log_, "kv_fixture_clear_log");
  look_up(module_, call_count_, "kv_fixture_call_count");
  look_up(module_, call_at_, "kv_fixture_call_at");
  look_up(module_, set_open_result_, "kv_fixture_set_open_result");
  look_up(module_, drop_link_, "kv_fixture_drop_link");
  look_up(module_, set_read_, "kv_fixture_set_read");
  look_up(module_, set_write_error_, "kv_fixture_set_write_error");
}

RecordingLibrary::~RecordingLibrary() { release(); }

// Clearing the pointer lets the destructor run after an explicit release without closing twice.
void RecordingLibrary::release() {
  if (module_ != nullptr) dlclose(module_);
  module_ = nullptr;
}

// A successful dlopen adds a reference, which is given back at once so that the check does not
// keep the module loaded.
bool RecordingLibrary::module_loaded() {
  void *module = dlopen(kLibraryName, RTLD_NOW | RTLD_NOLOAD);
  if (module != nullptr) dlclose(module);
  return module != nullptr;
}

std::vector<kv_fixture_call> RecordingLibrary::calls() const {
  std::vector<kv_fixture_call> calls;
  // The cap keeps the loop from asking for an index of KV_FIXTURE_MAX_CALLS or above when more
  // calls were counted.
  const int count = std::min<int>(call_count_(), KV_FIXTURE_MAX_CALLS);
  for (int i = 0; i < count; ++i) calls.push_back(*call_at_(i));
  return calls;
}

std::vector<std::string> RecordingLibrary::described_calls() const {
  std::vector<std::string> described;
  for (const kv_fixture_call &call : calls()) described.push_back(describe(call));
  return described;
}

std::vector<std::string> RecordingLibrary::described_calls_except_active() const {
  std::vector<std::string> described;
  for (const kv_fixture_call &call : calls())
    if (std::strcmp(call.function, "KV_Active") != 0) described.push_back(describe(call));
  return described;
}

std::vector<std::array<int, 5>> RecordingLibrary::sync_goals() const {
  std::vector<std::array<int, 5>> goals;
  for (const kv_fixture_call &call : calls()) {
    if (std::strcmp(call.function, "KV_WriteSyncData") != 0) continue;
    std::array<int, 5> block_goals{};
    // Bytes 0 to 2 hold the register, the width and the first id, and each servo takes 3 bytes.
    // For k = 0, the bytes 0x62 and 0x08 give 0x0862 = 2146.
    for (int k = 0; k < 5; ++k)
      block_goals[k] = call.block[3 + 3 * k] | call.block[4 + 3 * k] << 8;
    goals.push_back(block_goals);
  }
  return goals;
}

std::string describe(const kv_fixture_call &call) {
  std::ostringstream text;
  const std::string function = call.function;
  text << function << '(';
  if (function == "KV_OpenPort") {
    text << call.port_name << ", " << call.baud;
  } else {
    text << device_name(call.device);
    // Functions not named here, such as KV_Active and KV_ClosePort, show the handle alone.
    if (function == "KV_WriteByteData" || function == "KV_WriteWordData")
      text << ", " << int{call.id} << ", " << call.reg << ", " << call.value;
    else if (function == "KV_ReadWordData")
      text << ", " << int{call.id} << ", " << call.reg;
    else if (function == "KV_WriteSyncData")
      text << ", " << call.length << " bytes";
  }
  text << ')';
  return text.str();
}
