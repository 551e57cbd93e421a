// The message texts are constants of orx_str.h; this unit makes sure the
// header stands on its own.
#include "orx_str.h"
