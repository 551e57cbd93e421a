// The Squish message base scan.  Squish bases are announced by the folder
// loop; reading them is still to come, so a base is left as it is.
#include "orx_sqsh.h"

Fatal scan_squish() { return Fatal{}; }
