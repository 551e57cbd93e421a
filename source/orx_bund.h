// The outbound pass and the poll pass.
#pragma once

int bundle_all();
int process_polls();
