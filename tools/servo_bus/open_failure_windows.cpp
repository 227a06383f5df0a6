/*
 * Words the causes of a failed open for Windows. Common causes have fixed sentences with advice,
 * and the rest, such as a stale link or a missing permission, take the system's own text through
 * system_words. The port's path is left out of the message, and the default-port advice points to
 * the Device Manager whatever the name.
 */
#include <fmt/format.h>
#include <windows.h>

#include "common_options.h"
#include "open_failure.h"
#include "open_failure_system.h"

namespace servo_bus {

namespace {

constexpr const char *kDeviceManager =
    "the Device Manager lists the adapter's port under \"Ports (COM & LPT)\"";

// The system's own words for `error`, in UTF-8 and in the system's language, with its number.
std::string system_words(DWORD error) {
  // FormatMessageW allocates the buffer itself and stores its address here, which is why the
  // address of `text` is passed under a cast.
  wchar_t *text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string words;
  if (length > 0) {
    const int wide = static_cast<int>(length);
    // The first call only measures the UTF-8 size and the second fills the string. The length is
    // passed explicitly, so no terminating zero is counted or written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    words.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, wide, words.data(), size, nullptr, nullptr);
  }
  // If no message was found `text` is still null, which LocalFree accepts.
  LocalFree(text);
  // System messages end in a full stop and a line break, which would split the sentence built
  // here: "Access is denied.\r\n" becomes "Access is denied (error 5)".
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "the system gives no reason";
  return fmt::format("{} (error {})", words, error);
}

}  // namespace

const char *const kPortNameExamples = R"(COM3, COM12, \\.\COM12)";

std::optional<Problem> forsaken_name(const Connection &) { return std::nullopt; }

Problem failure_words(const KV_OPEN_ERROR &error, std::uint32_t baud) {
  const auto system_error = static_cast<DWORD>(error.system_error);
  switch (error.failure) {
    case KV_OPEN_NO_SUCH_PORT:
      return {"no such port", fmt::format("{}: name it with --port", kDeviceManager)};
    case KV_OPEN_BUSY:  // Windows says "access denied" for a port another program holds
      return {"access denied: another program holds it (the panel perhaps)",
              "close the other program (the panel, another servo-bus)"};
    case KV_OPEN_NOT_A_SERIAL_PORT:
      return {"not a serial port", "name a COM port, such as COM3"};
    case KV_OPEN_SETTINGS_REFUSED:
      // The one cause here that uses `baud`.
      return {fmt::format("it does not take {} baud: {}", baud, system_words(system_error)), ""};
    default:
      return {system_words(system_error), ""};
  }
}

// "\\.\COM3" says no more than COM3.
std::string shown_path(const std::string &, const std::string &) { return ""; }

std::string default_port_step(const std::string &) {
  return fmt::format("{}: name it with --port or {}", kDeviceManager, kPortVariable);
}

}  // namespace servo_bus
