/* console_ctrl PROGRAM [ARGS...]: starts PROGRAM with ARGS in a console of its own (a window
 * program can attach to it), and acts in that console as a user would for each line read
 * from standard input: "c" presses Ctrl+C (CTRL_C_EVENT), "k TEXT" types TEXT. Once PROGRAM
 * has ended and standard input is done, prints the console's screen on standard output in
 * UTF-8, as far as it was written, and exits with PROGRAM's exit code; 2 on a bad command line, 1
 * when PROGRAM cannot be started. (Wine sends no Ctrl+Break, CTRL_BREAK_EVENT, to a console.) */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static BOOL WINAPI ignore(DWORD event) {
  (void)event;
  return TRUE;
}

/* The command line after this program's own name: PROGRAM [ARGS...] as they were given. */
static char *program_command_line(void) {
  char *at = GetCommandLineA();
  if (*at == '"') {
    at = strchr(at + 1, '"');
    at = at != NULL ? at + 1 : GetCommandLineA() + strlen(GetCommandLineA());
  } else {
    while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  }
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

static void type_keys(HANDLE input, const char *text) {
  for (; *text != '\0' && *text != '\n'; ++text) {
    INPUT_RECORD keys[2];
    DWORD written = 0;
    ZeroMemory(keys, sizeof keys);
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      keys[i].Event.KeyEvent.bKeyDown = i == 0;
      keys[i].Event.KeyEvent.wRepeatCount = 1;
      keys[i].Event.KeyEvent.uChar.UnicodeChar = (WCHAR)(unsigned char)*text;
    }
    WriteConsoleInputW(input, keys, 2, &written);
  }
}

/* The screen as far as it was written, in UTF-8. */
static void print_screen(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  WCHAR row_text[1024];
  char line[4096];
  const DWORD width = (DWORD)info.dwSize.X < 1024 ? (DWORD)info.dwSize.X : 1024;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    const COORD start = {0, row};
    DWORD length = 0;
    ReadConsoleOutputCharacterW(screen, row_text, width, start, &length);
    while (length > 0 && row_text[length - 1] == L' ') --length;
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, row_text, (int)length, line, sizeof line, NULL, NULL);
    printf("%.*s\n", size, line);
  }
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: console_ctrl PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  /* Wine starts a console program without a console that can take events: make one. */
  FreeConsole();
  AllocConsole();
  /* The events go to every process of the console, this one too: it takes them as handled.
   * (SetConsoleCtrlHandler(NULL, TRUE) would be inherited: PROGRAM would ignore them too.) */
  SetConsoleCtrlHandler(ignore, TRUE);
  /* PROGRAM's standard handles are the console's, whatever this program's are. */
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, NULL);
  HANDLE output =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, NULL);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION child;
  if (!CreateProcessA(argv[1], program_command_line(), NULL, NULL, TRUE, CREATE_SUSPENDED, NULL,
                      NULL, &startup, &child)) {
    fprintf(stderr, "console_ctrl: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  /* PROGRAM ends with this program, however that ends. */
  HANDLE job = CreateJobObjectA(NULL, NULL);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  ZeroMemory(&limits, sizeof limits);
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != NULL) {
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, child.hProcess);
  }
  ResumeThread(child.hThread);
  char line[256];
  while (fgets(line, sizeof line, stdin) != NULL) {
    if (line[0] == 'k' && line[1] == ' ') {
      type_keys(input, line + 2);
    } else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      fprintf(stderr, "console_ctrl: no Ctrl+C sent (error %lu)\n", GetLastError());
    }
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  print_screen(output);
  return (int)code;
}
