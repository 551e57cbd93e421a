// The outbound pass and the poll pass.
#pragma once

#include "orx_exit.h"

Fatal bundle_all();
Fatal process_polls();
