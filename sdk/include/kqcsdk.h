/*
 * kqcsdk.h - the C interface of libkq3-c.
 *
 * Every function returns an int: 0 on success, otherwise an error code
 * whose text kqi_strerror() gives. No exception crosses this interface.
 */
#ifndef KQCSDK_H
#define KQCSDK_H

#include "kqdef.h"

#ifdef __cplusplus
#define KQ_EXTERN_C extern "C"
#else
#define KQ_EXTERN_C
#endif

#define KQ_API KQ_EXTERN_C __attribute__((visibility("default")))

/* ------------------------------------------------------------------------
 * Events
 * ------------------------------------------------------------------------ */

/* An event callback: the event name ("data.api.Tick", "init", ...), the
 * payload and its size. Callbacks run on the thread that calls kqi_poll or
 * kqi_run (events raised while kqi_init connects run inside kqi_init). The
 * payload is valid only during the call. */
typedef void (*kq_event_callback)(const char* name, const void* data, int size);

/* C-struct events: the payload is the C record of kqdef.h for the event
 * (raw text for text events). NULL unregisters. */
KQ_API void kqi_set_event_callback(kq_event_callback cb);

/* Protobuf events: the payload is the serialized message. Called before the
 * C-struct callback. NULL unregisters. */
KQ_API void kqi_set_event_callback_pb(kq_event_callback cb);

/* Ends kqi_run after the event in progress; callable from any thread and
 * from inside a callback. Returns 0. */
KQ_API int kqi_stop(void);

/* The code with which the run loop ended (0 unless a stop carried one). */
KQ_API int kqi_get_stop_error_code(void);

/* ------------------------------------------------------------------------
 * Errors and text
 * ------------------------------------------------------------------------ */

/* The text of an SDK error code (UTF-8); an empty text for an unknown code.
 * The pointer stays valid for the life of the process. */
KQ_API const char* kqi_strerror(int code);

/* The explanation of the last failure (server message or local detail),
 * UTF-8, at most 1023 bytes. Read it right after the failed call, on the
 * same thread: the next call may clear it. */
KQ_API const char* kqi_get_ext_errormsg(void);

/* GBK <-> UTF-8. The result lives in one shared 1024-byte buffer that the
 * next call of either function overwrites; longer results are cut to 1023
 * bytes. Characters the target cannot express are dropped. */
KQ_API const char* kqi_gbk2utf(const char* text);
KQ_API const char* kqi_utf2gbk(const char* text);

/* 1 when the text is well-formed GBK / UTF-8, else 0. */
KQ_API int kqi_is_str_gbk(const char* text);
KQ_API int kqi_is_str_utf8(const char* text);

/* ------------------------------------------------------------------------
 * Settings
 * ------------------------------------------------------------------------ */

/* The access code some services require in the "x-code" header (seven
 * characters: two three-digit numbers joined by a comma). The built-in
 * default matches the platform's; change it only when told to. */
KQ_API int kqi_set_access_code(const char* code);

#endif /* KQCSDK_H */
