// Starting an archiver or a bundle test.
#include "outbound_pass/archiver_call.h"

#include "common/log.h"
#include "common/text.h"
#include "core/settings.h"
#include "outbound_pass/texts.h"
#include "platform/env.h"

std::vector<std::string> command_args(const std::string& tmpl, const std::vector<std::string>& paths) {
  std::vector<std::string> argv = split_words(tmpl, " ");
  for (std::string& w : argv)
    for (char& c : w)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Appended after the split and the lower-casing, so a path keeps its spelling and stays one
  // argument even with blanks in it.
  argv.insert(argv.end(), paths.begin(), paths.end());
  return argv;
}

bool run_command(const std::vector<std::string>& argv, int* exit_code, std::string* error_text) {
  plat::Env* env = plat::env();
  flush_logs();
  env->flush_console();
  std::string error;
  // A nonzero return means the program was not started. A program that ran and failed shows only
  // in *exit_code, so callers must test that even after true.
  if (env->spawn(argv, cfg.suppress_archiver_output != 0, exit_code, &error) != 0) {
    log_line(kInfo, kScreen, kFatalCannotStart, error.c_str(), argv.empty() ? "" : argv[0].c_str());
    if (error_text) *error_text = error;
    return false;
  }
  return true;
}
