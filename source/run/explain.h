// The explain switch: the route table's decision for the addresses asked
// about, at the time of the run, without reading any mail or opening the
// logs.
#pragma once

// Shows, for each address of cfg.explain, where its packets would go and how:
// target, flavour, bundled or not, the archiver, whether a packet password
// would be used (which PacketPassword line gives it, never the password), and
// the route-file line and schedule letter that decided.
void explain_routes();
