/* console_ctrl PROGRAM: starts PROGRAM, a window program, from a console of its own, so
 * that PROGRAM can attach to it, and sends that console a Ctrl+C (CTRL_C_EVENT) for each
 * line read from standard input, as a user pressing Ctrl+C in it would. Exits with
 * PROGRAM's exit code once PROGRAM has ended and standard input is done; 2 on a bad
 * command line, 1 when PROGRAM cannot be started. */
#include <stdio.h>
#include <windows.h>

static BOOL WINAPI ignore(DWORD event) {
  (void)event;
  return TRUE;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: console_ctrl PROGRAM\n", stderr);
    return 2;
  }
  /* Wine starts a console program without a console that can take events: make one. */
  FreeConsole();
  AllocConsole();
  /* The events go to every process of the console, this one too: it takes them as handled.
   * (SetConsoleCtrlHandler(NULL, TRUE) would be inherited: PROGRAM would ignore them too.) */
  SetConsoleCtrlHandler(ignore, TRUE);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child;
  if (!CreateProcessA(argv[1], NULL, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup,
                      &child)) {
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
  char line[16];
  while (fgets(line, sizeof line, stdin) != NULL) {
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      fprintf(stderr, "console_ctrl: no Ctrl+C sent (error %lu)\n", GetLastError());
    }
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  return (int)code;
}
