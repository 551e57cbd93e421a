// The Squish message base scan.  Squish bases are announced by the folder
// loop; reading them is not built yet, so a base is left as it is.
#include "orx_sqsh.h"

int scan_squish() { return 0; }
