// The Squish message base scan.
#pragma once

#include "orx_exit.h"

// Scans the Squish base of netmail entry run.cbase.
Fatal scan_squish();
