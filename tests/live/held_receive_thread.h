// Holds Paho's shared receive thread at its start, as a busy machine's
// scheduler may: the thread names itself before it tells the library it
// runs, and this program's own pthread_setname_np (which the library's calls
// reach first) waits there. For tests only, linked into their program.
#pragma once

#include <chrono>

namespace heldthread {

// Every receive thread that starts from now on waits this long first.
void hold_starts(std::chrono::milliseconds hold);
// Every receive thread that starts from now on waits until release_holds,
// which also lets go of those waiting now.
void hold_starts_until_released();
void release_holds();
// Receive threads started so far, and those still in their hold.
int starts();
int in_hold();
// The most receive threads ever in their hold at once: more than one is a
// second thread started while the first had yet to begin.
int most_in_hold();
// Threads of this process named as Paho's receive thread: those past their
// start, until they end.
int named_receive_threads();

}  // namespace heldthread
