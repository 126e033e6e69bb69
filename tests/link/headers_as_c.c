/* Compiled as C99 only to prove the public headers are plain C. */
#include "kqcsdk.h"
#include "kqdef.h"

int kq_header_check_anchor(void) { return 0; }
