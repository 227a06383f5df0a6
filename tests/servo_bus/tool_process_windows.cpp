/*
 * Runs servo-bus.exe with pipes as its standard handles and collects its output and exit status.
 * run_tool does this in one call with NUL as input, while ConsoleTool starts a helper program and
 * steers it with lines written to its standard input. Both build on make_pipe, start and
 * finish_process. The child's pipe ends are closed here right after the start, because drain()
 * reports the end only when no writer is left.
 */
#include "tool_process_windows.h"

#include <chrono>

namespace servo_bus::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);
constexpr DWORD kPipeSize = 1 << 20;  // room for every round of a watch

// The folder of this test program, where servo-bus.exe is built too.
std::string own_folder() {
  char path[MAX_PATH];
  const std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
  // The last backslash is kept, so file names can be appended directly: C:\b\t.exe gives C:\b\.
  return program.substr(0, program.find_last_of('\\') + 1);
}

// One argument as the C runtime reads it back from a command line.
std::string quoted(const std::string &arg) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string text = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    // Backslashes are held back until the next character is known, since they are only special in
    // front of a quote.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two that read back as one, and one that
    // escapes the quote.
    if (c == '"') backslashes = backslashes * 2 + 1;  // each escaped, then the quote
    text.append(backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, '\\');
  text += '"';
  return text;
}

// A pipe whose one end the child inherits: the write end when `child_writes`.
struct Pipe {
  // Nothing closes these by itself; whoever calls make_pipe closes both ends.
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe make_pipe(bool child_writes) {
  Pipe pipe;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (!CreatePipe(&pipe.read, &pipe.write, &inherited, kPipeSize)) return {};
  // Both ends are created inheritable, so this process's end is taken back out. Otherwise the
  // child would hold a copy of it, and a pipe it reads from would never end.
  SetHandleInformation(child_writes ? pipe.read : pipe.write, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// The three handles must be inheritable. The caller owns the returned process handle; it is null
// when the start failed.
HANDLE start(const std::string &program, const std::vector<std::string> &args, HANDLE in,
             HANDLE out, HANDLE err) {
  std::string line = quoted(program);
  for (const std::string &arg : args) {
    line += ' ';
    line += quoted(arg);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return nullptr;
  }
  CloseHandle(child.hThread);
  return child.hProcess;
}

// Appends what `pipe` holds to `text`; false once every writer has closed it.
bool drain(HANDLE pipe, std::string &text) {
  DWORD waiting = 0;
  // Peeking does not block, whereas ReadFile on an empty pipe would, and then the deadline in
  // finish_process would not be checked. Reading just the waiting bytes keeps that so.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
  if (waiting == 0) return true;
  std::string chunk(waiting, '\0');
  DWORD count = 0;
  if (!ReadFile(pipe, chunk.data(), waiting, &count, nullptr)) return false;
  text.append(chunk.data(), count);
  return true;
}

// Reads both pipes until they close, then takes the exit status; ends the process when that
// takes longer than the patience.
Finished finish_process(HANDLE process, HANDLE out, HANDLE err) {
  Finished finished;
  const auto deadline = Clock::now() + kPatience;
  bool out_open = out != nullptr, err_open = err != nullptr;
  while ((out_open || err_open) && Clock::now() < deadline) {
    if (out_open) out_open = drain(out, finished.out);
    if (err_open) err_open = drain(err, finished.err);
    Sleep(5);
  }
  // Once the pipes have closed, the process gets up to 10 more seconds to exit. After a time-out
  // it is only checked, not waited for. A process ended by force leaves the status empty, but the
  // output read so far is kept.
  if (WaitForSingleObject(process, out_open || err_open ? 0 : 10000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) finished.status = static_cast<int>(code);
  } else {
    TerminateProcess(process, 1);
  }
  return finished;
}

std::string servo_bus_program() { return own_folder() + "servo-bus.exe"; }

}  // namespace

Finished run_tool(const std::vector<std::string> &args) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                OPEN_EXISTING, 0, nullptr);
  const Pipe out = make_pipe(true), err = make_pipe(true);
  const HANDLE process = start(servo_bus_program(), args, in, out.write, err.write);
  for (const HANDLE child_end : {in, out.write, err.write}) CloseHandle(child_end);
  Finished finished;
  if (process != nullptr) {
    finished = finish_process(process, out.read, err.read);
    CloseHandle(process);
  }
  CloseHandle(out.read);
  CloseHandle(err.read);
  return finished;
}

// The helper gets the path of servo-bus and its arguments as arguments of its own. Output and
// error share one pipe, so both end up in Finished::out.
ConsoleTool::ConsoleTool(const std::vector<std::string> &args) {
  const Pipe keys = make_pipe(false), out = make_pipe(true);
  std::vector<std::string> command{servo_bus_program()};
  command.insert(command.end(), args.begin(), args.end());
  process_ = start(own_folder() + R"(..\tests\console_ctrl.exe)", command, keys.read, out.write,
                   out.write);
  CloseHandle(keys.read);
  CloseHandle(out.write);
  keys_ = keys.write;
  out_ = out.read;
}

ConsoleTool::~ConsoleTool() {
  // finish() sets process_ and keys_ to null, so only what it has not already closed is handled
  // here.
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  if (keys_ != nullptr) CloseHandle(keys_);
  CloseHandle(out_);
}

// The newline ends one command to the helper: type("y") sends the line "k y", press_ctrl_c() the
// line "c".
void ConsoleTool::send(const std::string &line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(keys_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ConsoleTool::type(const std::string &keys) { send("k " + keys); }

void ConsoleTool::press_ctrl_c() { send("c"); }

Finished ConsoleTool::finish() {
  // Closing the input first lets the helper see that no more commands come. After this nothing can
  // be sent, so finish() is the last call. `out_` stays open for the destructor.
  CloseHandle(keys_);
  keys_ = nullptr;
  const Finished finished = finish_process(process_, out_, nullptr);
  CloseHandle(process_);
  process_ = nullptr;
  return finished;
}

}  // namespace servo_bus::testing
