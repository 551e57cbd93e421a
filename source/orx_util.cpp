// Small helpers: line trimming, the run clock, the extended error code,
// wildcard deletion, upper-casing and formatting into a string.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "orx.h"
#include "orx_line.h"
#include "platform/env.h"

// Helpers that edit strings in place, format text, refresh the clock held in run, and reach files
// through plat::env(). Settings files are handled in two steps: open_settings_file yields the
// handle, or null, and read_settings_line is then called on it until it returns false. The string
// helpers keep no state between calls.
void strip_crlf(std::string& _ptr) {
  size_t e = _ptr.find_first_of("\r\n");
  if (e != std::string::npos) _ptr.erase(e);
}

void no_lead(std::string& _lead_string) {
  size_t b = _lead_string.find_first_not_of(' ');
  if (b == std::string::npos) b = _lead_string.size();
  _lead_string.erase(0, b);
}

void tb_time() {
  run.ti = {};
  run.ti = plat::local_time(plat::env()->now());
}

int getextend() { return plat::env()->last_error(); }

void glob_del(const std::string& pathname) {
  // The drive and directory as written, up to the last separator.
  size_t cut = pathname.find_last_of("\\/:");
  // The matches are joined to this prefix for removal: "C:\OUT\*.PKT" gives "C:\OUT\", and a
  // pattern without a separator gives an empty prefix.
  std::string dir = cut == std::string::npos ? std::string() : pathname.substr(0, cut + 1);
  std::vector<plat::DirEntry> found;
  if (plat::env()->find(pathname, plat::FindAttr::Normal, &found) != 0) return;
  for (const plat::DirEntry& e : found) {
    if (e.is_dir) continue;
    plat::env()->remove(dir + e.name);
  }
}

void str_upper(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string visible_text(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so bytes from 0x80 up pass unchanged instead of comparing as negative; 0x1B becomes
  // "\x1B".
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string strf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring call uses up ap, so the writing call needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    // One extra byte for the terminating NUL that vsnprintf writes; the second resize drops it.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

std::unique_ptr<plat::File> open_settings_file(const std::string& path) {
  plat::DirEntry st;
  if (plat::env()->stat(path, &st) == 0 && st.is_dir) return nullptr;
  plat::OpenMode mode;
  mode.access = plat::Access::Read;
  mode.text = true;
  mode.share = plat::Share::DenyWrite;
  return plat::env()->open(path, mode);
}

bool read_settings_line(plat::File& f, std::string* line) {
  line->clear();
  std::string piece;
  bool any = false;
  // A line longer than one read arrives in pieces, joined until one ends in a newline or the input
  // ends.
  while (f.read_line(&piece, 254)) {
    if (piece.empty()) break;
    any = true;
    line->append(piece);
    if (line->back() == '\n') break;
  }
  if (!any) return false;
  // Text from the first NUL on is dropped, its newline included; the result may be empty yet still
  // counts as a line.
  size_t nul = line->find('\0');
  if (nul != std::string::npos) line->erase(nul);
  return true;
}
