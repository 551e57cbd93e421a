// The dry run's switch, its Env and its screen lines.
#include "common/dry_run.h"

#include <cstdarg>
#include <memory>

#include "common/files.h"
#include "common/text.h"
#include "platform/dry_env.h"

namespace {

// Owns the wrapping Env and doubles as the switch: non-null means a dry run is on.
std::unique_ptr<plat::DryEnv> g_env;
std::string g_parts;

}  // namespace

bool dry_run() { return g_env != nullptr; }

void dry_begin() {
  // A second call would wrap the DryEnv in use and then destroy it through the assignment below.
  if (g_env) return;
  g_env = std::make_unique<plat::DryEnv>(plat::env());
  plat::set_env(g_env.get());
}

void dry_quiet() {
  if (g_env) g_env->mute(true);
}

void dry_line(const char* fmt, ...) {
  if (!g_env) return;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vstrf(fmt, ap);
  va_end(ap);
  g_env->say(text);
}

void dry_part(const char* fmt, ...) {
  if (!g_env) return;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vstrf(fmt, ap);
  va_end(ap);
  // The separator goes in front of later parts only: "a" then "b" gives "a, b".
  if (!g_parts.empty()) g_parts += ", ";
  g_parts += text;
}

bool dry_gathered() { return !g_parts.empty(); }

void dry_show(const std::string& subject) {
  if (!g_env || g_parts.empty()) return;
  g_env->say(subject + ": " + g_parts + "\r\n");
  // Emptied so that the next subject does not repeat these parts.
  g_parts.clear();
}

void dry_drop() { g_parts.clear(); }

std::string dry_path(const std::string& path) { return g_env ? shown_path(path) : std::string(); }
