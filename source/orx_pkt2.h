// Kludge scans, packet passwords, the Via line and the message date.
#pragma once

#include <string>

#include "orx_data.h"
#include "platform/env.h"

void find_intl(ADDR* from, ADDR* to);
int find_fmpt();
int find_topt();
int find_direct();
void find_msgid(ADDR* from);

// 1 when a ppass entry matches `dest`; its password (<= 8 characters) is
// then in *password.
int find_pass(const ADDR& dest, std::string* password);

void printvia(plat::File* file);
// The current local date and time in the 20-byte FTS-0001 form.
void msg_datetime(char* date);
