// Header-only fake; compiled here so that a broken header shows up in the
// support library first.
#include "latest_price_fakes.h"
