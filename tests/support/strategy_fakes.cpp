// The strategy fakes are header-only; this unit keeps the service's generated
// code compiled into the support library.
#include "strategy_fakes.h"
