// Serial ports on Windows: 8N1 through a DCB, no flow control, overlapped I/O with one
// deadline per call (the wait ends at the deadline and cancels what is still pending).
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "transport.h"
#include "kaveno_x32.h"
#include "latency_timer_windows.h"
#include "port_name_windows.h"

namespace kaveno::transport {

namespace {

// Bytes known to be in the driver's queue arrive at once; a read of them that takes longer
// than this means the port is failing.
constexpr std::chrono::milliseconds kQueuedReadLimit{100};

// What the drivers of USB serial adapters answer once the adapter is unplugged.
bool means_unplugged(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:        // the CDC (usbser) driver
    case ERROR_OPERATION_ABORTED:  // aborted by the driver, not by a cancel of ours
      return true;
    default:
      return false;
  }
}

// What a failed CreateFile of a port means. Windows says "access denied" for a port that
// another program holds.
int create_failure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return KV_OPEN_NO_SUCH_PORT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return KV_OPEN_BUSY;
    default:
      return KV_OPEN_SYSTEM_ERROR;
  }
}

// The wait for `deadline` in whole milliseconds, rounded up so that it never ends early.
DWORD milliseconds_until(const Deadline &deadline) {
  const auto remaining = deadline.remaining();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

// How an overlapped operation ended.
struct Completion {
  bool done = false;       // it finished: `bytes` moved
  bool timed_out = false;  // the deadline came first and it was cancelled
  DWORD bytes = 0;
  DWORD error = 0;  // why it failed, when neither of the above
};

class WindowsSerial final : public Transport {
 public:
  // Takes over `port`, opened for overlapped I/O.
  explicit WindowsSerial(HANDLE port)
      : port_(port), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // Waits end on the millisecond, not on the default 15.6 ms tick.
    timeBeginPeriod(1);
  }

  ~WindowsSerial() override {
    timeEndPeriod(1);
    CloseHandle(port_);
    if (event_ != nullptr) CloseHandle(event_);
  }

  // Sets the line up; the KV_OPEN_* failure and the system's error when it cannot.
  bool start(std::uint32_t baud, std::string_view port_name, OpenFailure &why) {
    if (event_ == nullptr) return fail(KV_OPEN_SYSTEM_ERROR, why);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    // A port that has no DCB (a file, a pipe, another device) is no serial port.
    if (!GetCommState(port_, &settings)) return fail(KV_OPEN_NOT_A_SERIAL_PORT, why);
    settings.BaudRate = baud;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    if (!SetCommState(port_, &settings)) return fail(KV_OPEN_SETTINGS_REFUSED, why);
    // No time-outs of the driver's own: a read waits for the bytes it asks for, a write
    // until it is done, and the deadline of each call cancels them.
    COMMTIMEOUTS timeouts{};
    if (!SetCommTimeouts(port_, &timeouts)) return fail(KV_OPEN_SETTINGS_REFUSED, why);
    opened(baud, adapter_latency_timer(port_name));
    PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
  }

  IoStatus write(std::span<const std::uint8_t> bytes, const Deadline &deadline) override {
    if (known_lost()) return IoStatus::kLinkDown;
    OVERLAPPED overlapped = fresh_overlapped();
    const BOOL finished =
        WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    const Completion end = complete(overlapped, finished, deadline);
    if (end.done) return end.bytes == bytes.size() ? IoStatus::kDone : IoStatus::kFailed;
    if (end.timed_out) return IoStatus::kTimedOut;
    return failure(end.error);
  }

  ReadResult read(std::span<std::uint8_t> out, const Deadline &deadline) override {
    if (known_lost()) return {IoStatus::kLinkDown, 0};
    DWORD queued = 0;
    if (!queued_bytes(queued)) return {IoStatus::kLinkDown, 0};
    if (queued > 0) return read_queued(out, queued);

    // Nothing there yet: wait for the first byte, then take what came with it.
    OVERLAPPED overlapped = fresh_overlapped();
    const BOOL finished = ReadFile(port_, out.data(), 1, nullptr, &overlapped);
    const Completion end = complete(overlapped, finished, deadline);
    if (end.timed_out) return {IoStatus::kTimedOut, 0};
    if (!end.done) return {failure(end.error), 0};
    if (end.bytes == 0) {
      // Without driver time-outs a read returns empty only from a port that is gone.
      mark_lost();
      return {IoStatus::kLinkDown, 0};
    }
    if (out.size() > 1 && queued_bytes(queued) && queued > 0) {
      const ReadResult more = read_queued(out.subspan(1), queued);
      if (more.status == IoStatus::kDone) return {IoStatus::kDone, 1 + more.count};
    }
    return {IoStatus::kDone, 1};
  }

  void discard_input() override { PurgeComm(port_, PURGE_RXCLEAR); }

  // Waits end on the millisecond already (timeBeginPeriod); nothing finer is to be had.
  void set_precise_waits(bool) override {}

 private:
  // Once what was written before has left at the old rate: a packet sent just before a change
  // of rate goes out whole at its own rate.
  bool apply_baud(std::uint32_t baud) override {
    FlushFileBuffers(port_);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port_, &settings)) return false;
    settings.BaudRate = baud;
    return SetCommState(port_, &settings) != FALSE;
  }

  bool port_gone() override {
    DWORD ignored = 0;
    return !queued_bytes(ignored);
  }

  // A Windows driver hands the DCB back as it was set: it cannot tell the rate the line runs.
  std::uint32_t line_baud() override { return 0; }
  std::uint32_t highest_baud() override { return 0; }

  static bool fail(int failure, OpenFailure &why) {
    why.failure = failure;
    why.system_error = static_cast<int>(GetLastError());
    return false;
  }

  OVERLAPPED fresh_overlapped() const {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_;
    return overlapped;
  }

  // Waits for the operation started on `overlapped` (`finished`: it already has) until the
  // deadline, and cancels it there.
  Completion complete(OVERLAPPED &overlapped, BOOL finished, const Deadline &deadline) {
    Completion end;
    bool cancelled = false;
    if (!finished) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        end.error = error;
        return end;
      }
      if (WaitForSingleObject(event_, milliseconds_until(deadline)) != WAIT_OBJECT_0) {
        cancelled = CancelIoEx(port_, &overlapped) != FALSE;
      }
    }
    // It may have finished just before the cancel took: then its bytes count.
    end.done = GetOverlappedResult(port_, &overlapped, &end.bytes, TRUE) != FALSE;
    if (!end.done) {
      end.error = GetLastError();
      end.timed_out =
          (cancelled && end.error == ERROR_OPERATION_ABORTED) || end.error == ERROR_TIMEOUT;
    }
    return end;
  }

  ReadResult read_queued(std::span<std::uint8_t> out, DWORD queued) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(out.size(), queued));
    OVERLAPPED overlapped = fresh_overlapped();
    const BOOL finished = ReadFile(port_, out.data(), count, nullptr, &overlapped);
    const Completion end = complete(overlapped, finished, Deadline(kQueuedReadLimit));
    if (end.done && end.bytes > 0) return {IoStatus::kDone, end.bytes};
    if (end.done || end.timed_out) return {IoStatus::kFailed, 0};
    return {failure(end.error), 0};
  }

  // The bytes waiting in the driver's queue. Asking also clears line errors (noise); a port
  // that cannot answer is gone.
  bool queued_bytes(DWORD &queued) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port_, &errors, &status)) {
      mark_lost();
      return false;
    }
    queued = status.cbInQue;
    return true;
  }

  IoStatus failure(DWORD error) {
    DWORD ignored = 0;
    if (means_unplugged(error) || !queued_bytes(ignored)) mark_lost();
    return known_lost() ? IoStatus::kLinkDown : IoStatus::kFailed;
  }

  HANDLE port_;
  HANDLE event_;
};

}  // namespace

std::unique_ptr<Transport> open_system_port(std::string_view name, std::uint32_t baud,
                                            OpenFailure &why) {
  const auto device = ports::windows_device_name(name);
  if (!device) {
    why.failure = KV_OPEN_NOT_A_PORT_NAME;
    return nullptr;
  }
  why.path = ports::win32_device_path(*device);
  // Share mode 0: nobody else may open the port while this handle holds it.
  const HANDLE handle = CreateFileA(why.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    why.system_error = static_cast<int>(error);
    why.failure = create_failure(error);
    return nullptr;
  }
  auto port = std::make_unique<WindowsSerial>(handle);
  if (!port->start(baud, *device, why)) return nullptr;
  return port;
}

}  // namespace kaveno::transport
