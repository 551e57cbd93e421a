// The mailer's control files of a destination.
#include "outbound/control.h"

#include <cstdio>
#include <memory>

#include "common/address_text.h"
#include "common/text.h"
#include "outbound/names.h"
#include "platform/env.h"

namespace {

// The whole of a small file; false when it cannot be read or is larger.
bool small_file(const std::string& path, std::string* out) {
  std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::reader());
  if (!f) return false;
  char buf[300];
  const long n = f->pread(buf, sizeof buf, 0);
  if (n < 0 || n >= static_cast<long>(sizeof buf)) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

// A count word of a .TRY: written low byte first by the mailer and high
// byte first by the outbound standard; for every count below 256 the
// smaller of the two readings is the count.
unsigned count_word(const std::string& b, size_t at) {
  const unsigned lo = static_cast<unsigned char>(b[at]);
  const unsigned hi = static_cast<unsigned char>(b[at + 1]);
  const unsigned le = lo | hi << 8, be = hi | lo << 8;
  return le < be ? le : be;
}

}  // namespace

MailerControl read_mailer_control(const Address& a, time_t now) {
  MailerControl c;
  std::string text;
  if (small_file(hold_file_name(a), &text)) {
    long long until = 0;
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && until < 100000000000LL) until = until * 10 + (text[i++] - '0');
    const bool rest_blank = text.find_first_not_of("\r\n \t", i) == std::string::npos;
    if (i > 0 && rest_blank && static_cast<time_t>(until) > now) {
      c.held = true;
      c.held_until = static_cast<time_t>(until);
    }
  }
  if (small_file(try_file_name(a), &text) && text.size() >= 5) {
    const size_t len = static_cast<unsigned char>(text[4]);
    if (5 + len <= text.size()) {
      c.tried = true;
      c.good = count_word(text, 0);
      c.failed = count_word(text, 2);
      c.last_try = visible_text(text.substr(5, len));
    }
  }
  return c;
}

std::string mailer_control_text(const Address& a, time_t now) {
  const MailerControl c = read_mailer_control(a, now);
  std::string s;
  if (c.held) {
    const struct tm t = plat::local_time(c.held_until);
    s += strf(", binkd holds %s until %04d-%02d-%02d %02d:%02d:%02d", addr_text(a).c_str(), t.tm_year + 1900,
              t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  }
  if (c.tried && (c.failed > 0 || c.held)) {
    s += strf(", %u failed %s", c.failed, c.failed == 1 ? "try" : "tries");
    if (!c.last_try.empty()) s += " (last: " + c.last_try + ")";
  }
  return s;
}
