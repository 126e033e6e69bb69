// Hides this process's threads from the library, as a machine without
// /proc, or a process out of file descriptors, would: the list of its
// threads cannot be opened, or their names cannot be read. For tests only,
// linked into their program, whose own opendir and open the calls reach
// first; every other call goes through.
#pragma once

namespace hiddenthreads {

void hide_list(bool hide);   // opendir("/proc/self/task") fails
void hide_names(bool hide);  // opening "/proc/self/task/<id>/comm" fails with EMFILE

}  // namespace hiddenthreads
