// What was wrong with the settings, kept for the run sequence.
#include "settings/settings_error.h"

#include "common/text.h"
#include "core/run_state.h"

namespace {

struct Refused {
  bool set = false;
  std::string file;
  uint32_t line = 0;
  std::string text;
  std::string reason;
};

PassState<Refused> g_refused;

// The line as it can be shown: control characters escaped, the line end cut.
std::string shown(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += strf("\\x%02X", static_cast<unsigned>(c));
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

void clear_settings_error() { *g_refused = Refused{}; }

void keep_settings_error(const std::string& file, uint32_t line, const std::string& text, const std::string& reason) {
  Refused& r = *g_refused;
  r.set = true;
  r.file = file;
  r.line = line;
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  r.text = t;
  r.reason = reason;
}

std::string settings_error_text() {
  const Refused& r = *g_refused;
  if (!r.set) return std::string();
  if (r.line == 0) return strf("%s: %s\r\n", r.file.c_str(), r.reason.c_str());
  return strf("%s:%u: \"%s\": %s\r\n", r.file.c_str(), r.line, shown(r.text).c_str(), r.reason.c_str());
}
