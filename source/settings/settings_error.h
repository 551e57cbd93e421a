// What was wrong with the settings: the line a reader refused (file, line
// number, the line as written, the reason) or the command-line word, kept
// for the run sequence to show beside the error number.
#pragma once

#include <cstdint>
#include <string>

// Forgets what an earlier reading kept.
void clear_settings_error();
// Keeps the refused line: `file` as named, `line` its number in the file
// (as an editor counts, 0 for the end of the file), `text` the line as
// read and `reason` what is wrong with it.
void keep_settings_error(const std::string& file, uint32_t line, const std::string& text, const std::string& reason);

// The detail line of the refused line, "FILE:LINE: \"TEXT\": REASON\r\n"
// ("FILE: REASON\r\n" at the end of the file), with the control characters
// of the text written as \t or \xNN; "" when nothing was refused.
std::string settings_error_text();
