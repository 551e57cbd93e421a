// The lines of a node in several networks: PKT_ADDRESS, PKT_TYPE and
// DOMAIN, read into cfg.networks, and the checks made once the whole
// configuration file is read.
#pragma once

#include <cstdint>
#include <string>

// Each returns 0 or the error number of its line; `value` is the line
// after its keyword (upper case), `line` its number in the file.
int16_t read_pkt_address(const std::string& value, uint32_t line);  // error 24
int16_t read_pkt_type(const std::string& value, uint32_t line);     // error 25
int16_t read_domain(const std::string& value, uint32_t line);       // errors 26, 27
// After the last line: every PKT_ADDRESS origin one of the node's
// addresses (24), no DOMAIN zone the primary zone or another DOMAIN's (26).
int16_t finish_networks();
