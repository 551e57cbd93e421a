// The settings record and the run's working state.
#include "orx_data.h"

Settings cfg;
RunState run;
