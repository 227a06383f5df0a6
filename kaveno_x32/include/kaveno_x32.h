/*
 * kaveno_x32: protocol 1.0 servo bus over a serial port.
 *
 * Plain C ABI. Every entry point takes the device handle returned by KV_OpenPort; the
 * null handle is no device and every call with it fails with KV_ERR_ARGUMENT. Every
 * `err` out-parameter may be null; otherwise it receives the error word of the call
 * (bits below). Results of type int32_t are truths: non-zero is success. A read leaves
 * its value out-parameter untouched when it fails.
 *
 * Success means the servo answered and did not refuse the request (KV_STATUS_RANGE,
 * KV_STATUS_CHECKSUM and KV_STATUS_INSTRUCTION clear); its other status bits are reported
 * in the low byte of the word while the call succeeds. A servo whose status return level
 * (register 16) is below 2 does not answer writes: they end with KV_ERR_TIMEOUT.
 *
 * Time-outs follow the wire at the least: the time of the request and of the answer's first
 * byte at the port's baud rate (of the whole answer once bytes have come), plus the servo's
 * maximum return delay (508 us), plus the adapter's latency where its driver publishes it,
 * plus a small margin, plus KV_SetTimeOutOffset. Beyond that each handle learns its bus from
 * the answers it sees: the round trip its adapter adds (until the first answer it allows for
 * an adapter that holds answers 16 ms), whether the adapter echoes, and which servos answered
 * their last request (they get 50 ms more, so that a stall of the machine does not make them
 * look absent). An answer that comes after its request has been given up on is recognised as
 * late and never taken for the answer to a later request. A write to the broadcast id 254
 * expects no answer and returns once the packet is sent.
 *
 * One transaction at a time per handle: calls on one handle from several threads are
 * serialised.
 */
#ifndef KAVENO_X32_H
#define KAVENO_X32_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KV_CALL __stdcall
#else
#define KV_CALL
#endif

#if defined(_WIN32)
#if defined(KV_BUILDING_LIBRARY)
#define KV_API /* exported by the library's .def file, under the bare names */
#else
#define KV_API __declspec(dllimport)
#endif
#else
#define KV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque device handle; null is no device. */
typedef struct kv_device *KV_HANDLE;

/* The lists below are the one place these numbers are written: each X(NAME, value) names the
 * enumerator KV_<KIND>_NAME. Programs that need every entry (their names, their words) expand
 * a list with an X of their own. */

/* Instructions of protocol 1.0: KV_INSTRUCTION_PING, ... */
#define KV_INSTRUCTIONS(X) \
  X(PING, 0x01)            \
  X(READ, 0x02)            \
  X(WRITE, 0x03)           \
  X(REG_WRITE, 0x04)       \
  X(ACTION, 0x05)          \
  X(FACTORY_RESET, 0x06)   \
  X(SYNC_WRITE, 0x83)

/* Error bits a servo reports in its status packet, the low byte of the error word:
 * KV_STATUS_INPUT_VOLTAGE, ... */
#define KV_STATUS_BITS(X) \
  X(INPUT_VOLTAGE, 0x01)  \
  X(ANGLE_LIMIT, 0x02)    \
  X(OVERHEATING, 0x04)    \
  X(RANGE, 0x08)          \
  X(CHECKSUM, 0x10)       \
  X(OVERLOAD, 0x20)       \
  X(INSTRUCTION, 0x40)

/* The library's bits of the error word, above the servo's: KV_ERR_TIMEOUT, ... */
#define KV_ERROR_BITS(X)                                                                   \
  X(TIMEOUT, 0x0100)   /* no status packet, or an incomplete one, in time */                \
  X(CORRUPT, 0x0200)   /* bad checksum, impossible length, or another id answered */        \
  X(ARGUMENT, 0x0400)  /* null handle or buffer, id or register out of range, bad block */  \
  X(LINK_DOWN, 0x0800) /* the port was lost: hang-up, unplugged, I/O error */               \
  X(TRANSMIT, 0x1000)  /* the request could not be sent */

#define KV_INSTRUCTION_ENUMERATOR_(name, code) KV_INSTRUCTION_##name = code,
#define KV_STATUS_ENUMERATOR_(name, bit) KV_STATUS_##name = bit,
#define KV_ERROR_ENUMERATOR_(name, bit) KV_ERR_##name = bit,
enum kv_instruction { KV_INSTRUCTIONS(KV_INSTRUCTION_ENUMERATOR_) };
/* One type for every bit of the error word, so that they combine with | as they are. */
enum kv_error_bit { KV_STATUS_BITS(KV_STATUS_ENUMERATOR_) KV_ERROR_BITS(KV_ERROR_ENUMERATOR_) };

/* The error word's low byte: the error bits as the servo sent them (KV_STATUS_*). */
#define KV_ERR_STATUS_MASK 0x00FFu

/* Servo ids: 0..KV_MAX_ID for one servo; KV_BROADCAST_ID reaches every servo at once. */
#define KV_MAX_ID 253u
#define KV_BROADCAST_ID 254u

/* Opens the serial port `name` at `baud` (8N1, raw, exclusive). A leading "\\.\" is
 * ignored; a name with '/' is a path; a bare name is looked up in the user's port folder
 * ($XDG_RUNTIME_DIR/kaveno_x32/NAME, else /tmp/kaveno_x32-UID/NAME), then COMn means
 * /dev/ttyS(n-1) and any other name /dev/NAME. On Windows the name is the port's device
 * name, "\\.\" added where it is missing (COM3, \\.\COM3, COM12). Returns null when the
 * port cannot be opened, is not a serial port, is held by another handle or process, or does
 * not run at `baud` (read back from the driver, within the 3 % a servo tolerates);
 * KV_OpenPortWithError says which. */
KV_API KV_HANDLE KV_CALL KV_OpenPort(const char *name, uint32_t baud);

/* Why a port did not open: KV_OPEN_NO_SUCH_PORT, ... */
#define KV_OPEN_FAILURES(X)                                                                 \
  X(BAD_ARGUMENT, 1)      /* no name, or a baud rate of 0 */                                \
  X(NOT_A_PORT_NAME, 2)   /* an empty name, or "\\.\" alone */                               \
  X(NO_SUCH_PORT, 3)      /* nothing at the path the name led to */                         \
  X(STALE_LINK, 4)        /* the name is a link that leads to nothing (its bus ended?) */   \
  X(NO_PERMISSION, 5)     /* the device, or a folder on its path, keeps this user out */    \
  X(BUSY, 6)              /* another handle or program holds the port */                   \
  X(NOT_A_SERIAL_PORT, 7) /* a file, a folder, or a device that is no serial port */        \
  X(SETTINGS_REFUSED, 8)  /* the driver refused raw 8N1 at the rate */                      \
  X(RATE_NOT_RUN, 9)      /* the driver took the rate, but the line runs at another */      \
  X(SYSTEM_ERROR, 10)     /* another error of the system: see system_error */

#define KV_OPEN_FAILURE_ENUMERATOR_(name, code) KV_OPEN_##name = code,
enum kv_open_failure { KV_OPEN_FAILURES(KV_OPEN_FAILURE_ENUMERATOR_) };

/* What KV_OpenPortWithError found when the port did not open. */
typedef struct kv_open_error {
  int32_t failure;       /* KV_OPEN_*; 0 once the port is open */
  int32_t system_error;  /* errno (POSIX) or GetLastError() (Windows) of the call that failed,
                            where one did; else 0 */
  uint32_t line_baud;    /* KV_OPEN_RATE_NOT_RUN: the rate the line runs at */
  uint32_t highest_baud; /* KV_OPEN_RATE_NOT_RUN: the highest rate the UART's base clock gives,
                            where the driver tells it (Linux's baud_base); else 0 */
  char path[1024];       /* the device the name led to, NUL-terminated and cut short where
                            longer; "" where the name led nowhere */
} KV_OPEN_ERROR;

/* KV_OpenPort, saying why it failed: when it returns null, `error` (may be null) holds the
 * failure, the system's error and the device the name led to; on success error->failure is 0
 * and error->path the device opened. */
KV_API KV_HANDLE KV_CALL KV_OpenPortWithError(const char *name, uint32_t baud,
                                              KV_OPEN_ERROR *error);

/* Releases the port and the handle. The null handle is ignored. No other thread may be
 * using the handle. */
KV_API void KV_CALL KV_ClosePort(KV_HANDLE dev);

/* Changes the baud rate of an open port; 0 when the rate is refused or the link is down. */
KV_API int32_t KV_CALL KV_SetBaudrate(KV_HANDLE dev, uint32_t baud);

/* Adds `extra_ms` to every response time-out of this handle, and to how long after a time-out
 * an answer still counts as late (for slow adapters). */
KV_API void KV_CALL KV_SetTimeOutOffset(KV_HANDLE dev, uint32_t extra_ms);

/* Non-zero exactly while the port is open and usable (not hung up, no I/O error). */
KV_API int32_t KV_CALL KV_Active(KV_HANDLE dev);

/* Sends one instruction packet (id 0..254) with `count` parameter bytes (at most 253) and
 * waits for nothing; KV_RxPacket takes the answer. */
KV_API int32_t KV_CALL KV_TxPacket(KV_HANDLE dev, uint8_t id, uint8_t instruction,
                                   const uint8_t *params, uint32_t count, uint16_t *err);

/* Receives one status packet from any servo, skipping an echo of the last KV_TxPacket
 * unless the handle has learned that its adapter does not echo,
 * and copies up to `capacity` parameter bytes to `params` (null only with capacity 0);
 * `count` (not null) receives the number of parameters the packet carried. The servo's
 * error byte goes into the error word. Waits as long as the largest packet takes. */
KV_API int32_t KV_CALL KV_RxPacket(KV_HANDLE dev, uint8_t *params, uint32_t capacity,
                                   uint32_t *count, uint16_t *err);

/* Register reads and writes of one servo: ids 0..253, writes also 254 (no answer awaited).
 * The registers reg .. reg + count - 1 lie within 0..255; a block holds 1..253 bytes to
 * read or 1..252 to write. */
KV_API int32_t KV_CALL KV_ReadByteData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint8_t *value,
                                       uint16_t *err);
KV_API int32_t KV_CALL KV_WriteByteData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint8_t value,
                                        uint16_t *err);
KV_API int32_t KV_CALL KV_ReadWordData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint16_t *value,
                                       uint16_t *err);
KV_API int32_t KV_CALL KV_WriteWordData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint16_t value,
                                        uint16_t *err);
KV_API int32_t KV_CALL KV_ReadBlockData(KV_HANDLE dev, uint8_t id, uint16_t reg, uint8_t *data,
                                        uint32_t count, uint16_t *err);
KV_API int32_t KV_CALL KV_WriteBlockData(KV_HANDLE dev, uint8_t id, uint16_t reg,
                                         const uint8_t *data, uint32_t count, uint16_t *err);

/* PING of one servo. */
KV_API int32_t KV_CALL KV_Ping(KV_HANDLE dev, uint8_t id, uint16_t *err);

/* PING, then reads the model number (registers 0-1) and firmware version (register 2). */
KV_API int32_t KV_CALL KV_Ping2(KV_HANDLE dev, uint8_t id, uint16_t *model, uint8_t *firmware,
                                uint16_t *err);

/* `request` is laid out like a sync-write header without data: first register, bytes per
 * servo, then the ids (0..253). Reads servo by servo and fills `data` with each servo's
 * bytes in order, only once every servo has answered; `data_length` must be ids x bytes
 * per servo, and the same block with its data must fit one packet (2 + ids x (1 + bytes
 * per servo) <= 253). */
KV_API int32_t KV_CALL KV_ReadSyncData(KV_HANDLE dev, const uint8_t *request,
                                       uint32_t request_length, uint8_t *data,
                                       uint32_t data_length, uint16_t *err);

/* Sends `block` as the parameters of one SYNC WRITE to id 254: first register, bytes per
 * servo, then for each servo its id and its bytes. `length` must be 2 + n x (1 + bytes per
 * servo) with n >= 1; otherwise KV_ERR_ARGUMENT and nothing is sent. */
KV_API int32_t KV_CALL KV_WriteSyncData(KV_HANDLE dev, const uint8_t *block, uint32_t length,
                                        uint16_t *err);

/* FACTORY RESET of one servo (id 0..253), or of all at once (254, no answer awaited). */
KV_API int32_t KV_CALL KV_Reset(KV_HANDLE dev, uint8_t id, uint16_t *err);

/* Beyond the panel's entry points: a scan at the pace of the wire.
 *
 * Pings the servos ids[0], ids[1], ... back to back, each ping once the one before it, the
 * longest return delay (508 us) and its answer have had their time on the wire, plus a
 * margin of 0.1 ms, so that no ping goes out while an answer may be on the wire. Answers
 * are matched to their pings by id as they arrive, however the adapter holds them up. It
 * covers as many ids, in order, as fit in `budget_ms` of pinging (at least one) and then
 * waits for the answers of the round: their time on the wire, 508 us, at least 16 ms for an
 * adapter's latency timer (more where the handle learned a slower one), a small margin and
 * KV_SetTimeOutOffset. Call it again with the ids not covered: between calls a caller can
 * show progress and stop.
 *
 * A ping may still meet an answer on a half-duplex wire (a USB adapter sends a write in its
 * next frame, so a ping is late by up to 1 ms): where garbled bytes come, the ids left
 * unanswered whose pings went out while they came, or up to the round's wait before, are
 * pinged again, once a USB frame further apart, and if bytes come garbled again, one at a
 * time. That takes longer than the budget: a few milliseconds a repeated ping, more where
 * they go one at a time. KV_ScanWithReport says what it did.
 *
 * `ids` holds `count` servo ids (1 to 254 of them, each 0..253, none twice); `results`
 * (`count` entries) receives, for each id covered, the error byte of the servo's answer
 * (0x0000..0x00FF, see KV_STATUS_*) or KV_ERR_TIMEOUT where no answer came; `covered` (not
 * null) receives how many ids were covered, and `garbled` (may be null) the number of
 * stretches of garbled bytes among the answers (KV_SCAN_REPORT). The word: KV_ERR_ARGUMENT
 * (nothing sent), KV_ERR_LINK_DOWN, KV_ERR_TRANSMIT; 0 otherwise, whether servos answered or
 * not. On failure `results`, `covered` and `garbled` are left untouched. */
KV_API int32_t KV_CALL KV_Scan(KV_HANDLE dev, const uint8_t *ids, uint32_t count,
                               uint32_t budget_ms, uint16_t *results, uint32_t *covered,
                               uint32_t *garbled, uint16_t *err);

/* What a call of KV_ScanWithReport or KV_ReadEach did beside its results. */
typedef struct kv_scan_report {
  uint32_t covered;  /* ids covered, from ids[0] on */
  uint32_t garbled;  /* stretches of garbled bytes among the answers: corrupt packets, bytes
                        that begin no packet, a packet cut short (requests and answers that met
                        on the wire, two servos on one id, a servo at a nearby rate); a late
                        answer to an earlier request is none */
  uint32_t repeated; /* requests sent again where a collision may have cost an answer */
  uint32_t answered_again; /* ids that answered only a repeated request: what collisions had
                              cost, found again */
  uint32_t doubtful; /* ids left without an answer where one may still have met a collision:
                        their results are KV_ERR_TIMEOUT | KV_ERR_CORRUPT */
  uint32_t late_answers; /* answers to earlier calls of the handle that came after those calls
                            had ended, seen since the last call: servos they reported absent
                            (an adapter slower than the handle allowed; KV_SetTimeOutOffset) */
} KV_SCAN_REPORT;

/* KV_Scan, saying what it did: `report` (not null) receives the ids covered, the garbled
 * bytes, the pings repeated, the ids that answered only those, the late answers to earlier
 * calls, and the ids still in doubt after the repeats, whose results are
 * KV_ERR_TIMEOUT | KV_ERR_CORRUPT: a servo may be there, its answer lost each time (two
 * servos on one id always garble each other). The other results, the word and the time-outs
 * are KV_Scan's. */
KV_API int32_t KV_CALL KV_ScanWithReport(KV_HANDLE dev, const uint8_t *ids, uint32_t count,
                                         uint32_t budget_ms, uint16_t *results,
                                         KV_SCAN_REPORT *report, uint16_t *err);

/* Reads registers reg .. reg + length - 1 (within 0..255, length 1..253) of each servo in
 * `ids` as KV_ScanWithReport pings them: the READs back to back at the pace of the wire (each
 * with its answer's time), their answers matched by id, reads that may have met a collision
 * repeated. For each id covered, `results` receives the error byte of its answer or
 * KV_ERR_TIMEOUT (a servo at status return level 0 answers pings only) or KV_ERR_TIMEOUT |
 * KV_ERR_CORRUPT, and `data` (count x length bytes) its `length` bytes at data + i x length
 * where the answer carried them (not where it refused the read: KV_STATUS_RANGE and no
 * data); `report` (not null) what the call did. The ids, the budget, the word and the
 * time-outs are KV_Scan's. */
KV_API int32_t KV_CALL KV_ReadEach(KV_HANDLE dev, const uint8_t *ids, uint32_t count, uint16_t reg,
                                   uint32_t length, uint32_t budget_ms, uint8_t *data,
                                   uint16_t *results, KV_SCAN_REPORT *report, uint16_t *err);

/* A budget for each call of KV_Scan, as servo-bus and the Python binding give it: short enough
 * that a caller shows progress and stops between calls within about 0.3 s, long enough that
 * each call's one wait for the last answers costs little. */
#define KV_SCAN_PIECE_MS 250u

#ifdef __cplusplus
}
#endif

#endif /* KAVENO_X32_H */
