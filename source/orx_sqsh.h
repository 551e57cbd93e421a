// The Squish message base scan.
#pragma once

// Scans the Squish base of netmail entry run.cbase.
int scan_squish();
