// The checked table allocation.  farsalloc itself is a template in orx.h;
// the two tables of a run are made here once, so their code is shared.
#include "orx.h"

template bool farsalloc<PKT_PASS>(std::vector<PKT_PASS>&, unsigned);
template bool farsalloc<VERB_S>(std::vector<VERB_S>&, unsigned);
