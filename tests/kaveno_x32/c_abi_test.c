/* The public header compiles as plain C, and its entry points link and behave from C. */
#include "kaveno_x32.h"

#include <stdio.h>
#include <string.h>

/* Runs the C entry points without a bus, using only a missing port and the null handle. Each check
   prints its message and counts a failure instead of stopping, so one run reports every broken
   expectation. The count then decides the exit status of main. */
static int failures = 0;

static void check(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  uint16_t err = 0;
  uint16_t word = 0;
  KV_HANDLE dev = KV_OpenPort("/nonexistent/port", 1000000u);
  check(dev == NULL, "a missing port gives the null handle");
  {
    KV_OPEN_ERROR why;
    /* The handle is compared first, so the fields of why, which start uninitialised, are read only
       after the open has failed. */
    check(KV_OpenPortWithError("/nonexistent/port", 1000000u, &why) == NULL && why.failure != 0 &&
              why.system_error != 0 && strstr(why.path, "/nonexistent/port") != NULL,
          "a missing port says why, with the system's error and its path");
  }
  check(KV_Active(NULL) == 0, "the null handle is not active");
  KV_WriteWordData(NULL, 1, 30, 2047, &err);
  check(err == KV_ERR_ARGUMENT, "a write with the null handle says bad argument");
  check(KV_ReadWordData(NULL, 1, 36, &word, NULL) == 0, "a read with the null handle fails");
  {
    const uint8_t ids[2] = {1, 2};
    uint16_t results[2] = {0, 0};
    /* The 7 is a marker: finding it afterwards shows that the refused scan left the count alone. */
    uint32_t covered = 7;
    check(KV_Scan(NULL, ids, 2, 100, results, &covered, NULL, &err) == 0 &&
              err == KV_ERR_ARGUMENT && covered == 7,
          "a scan with the null handle says bad argument and covers nothing");
    KV_SCAN_REPORT report = {7, 0, 0, 0, 0, 0};
    uint8_t data[6] = {0};
    check(KV_ScanWithReport(NULL, ids, 2, 100, results, &report, &err) == 0 &&
              err == KV_ERR_ARGUMENT && report.covered == 7,
          "a scan with its report and the null handle says bad argument and covers nothing");
    /* Uses the same report as the scan above, so its 7 must outlast both refused calls. */
    check(KV_ReadEach(NULL, ids, 2, 0, 3, 100, data, results, &report, &err) == 0 &&
              err == KV_ERR_ARGUMENT && report.covered == 7,
          "a read of each servo with the null handle says bad argument and covers nothing");
  }
  KV_ClosePort(NULL);
  return failures == 0 ? 0 : 1;
}
