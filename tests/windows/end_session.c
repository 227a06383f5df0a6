/* end_session TITLE close|session: what Windows does to the window titled TITLE when it is
 * closed (WM_CLOSE), or when the session ends: WM_QUERYENDSESSION, WM_ENDSESSION, and then
 * the end of the process, which Windows brings about once WM_ENDSESSION returns. Once the
 * window's process has ended, prints "ended after N ms", counted from the first message, and
 * exits 0; exits 1 when there is no such window, 2 on a bad command line, 3 when the process
 * did not end within 10 s. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static LONGLONG milliseconds_since(LARGE_INTEGER start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
}

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[2], "close") != 0 && strcmp(argv[2], "session") != 0)) {
    fputs("usage: end_session TITLE close|session\n", stderr);
    return 2;
  }
  HWND window = FindWindowA(NULL, argv[1]);
  DWORD process_id = 0;
  if (window == NULL || GetWindowThreadProcessId(window, &process_id) == 0) return 1;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_id);
  if (process == NULL) return 1;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  if (strcmp(argv[2], "close") == 0) {
    PostMessageA(window, WM_CLOSE, 0, 0);
  } else {
    const LRESULT may_end = SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    printf("WM_QUERYENDSESSION: %s\n", may_end ? "may end" : "refused");
    SendMessageA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    TerminateProcess(process, 0);
  }
  const DWORD ended = WaitForSingleObject(process, 10000);
  const LONGLONG elapsed = milliseconds_since(start);
  CloseHandle(process);
  if (ended != WAIT_OBJECT_0) return 3;
  printf("ended after %lld ms\n", (long long)elapsed);
  return 0;
}
