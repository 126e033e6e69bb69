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

#endif /* KQCSDK_H */
