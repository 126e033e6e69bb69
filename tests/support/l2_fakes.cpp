/*
 * Gives every level-2 history method a generated default by expanding the method list once.
 */
#include "l2_fakes.h"

namespace kqfake {

void FakeHistoryL2::serve_generated(uint64_t seed, int rows) {
#define KQ_SERVE_GENERATED(method, Req, Rsp) script.set_default(#method, generated_response<Rsp>(seed, rows));
  KQ_FAKE_HISTORY_L2_METHODS(KQ_SERVE_GENERATED)
#undef KQ_SERVE_GENERATED
}

}  // namespace kqfake
