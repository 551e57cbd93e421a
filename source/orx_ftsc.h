// The FTSC *.MSG folder scan.
#pragma once
#include <string>

// Scans netmail entry run.cbase and packs its outbound netmail.
int scan_ftsc();
// 1 when the message `name` of the folder is to be packed (loaded into the
// store), 0 when it is skipped.
int scan_msg(const std::string& name);
