// The fake history service is header-only; this unit keeps it compiled
// with the support library so a broken header shows up there first.
#include "history_fakes.h"
