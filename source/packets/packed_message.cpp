// A packed message: the stored message and the current text in the form
// of a packet, the Via line behind the text, the date text of a message
// that has none.
#include "packets/packed_message.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "coding.h"
#include "common/text.h"
#include "core/address.h"
#include "core/product.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "message/stored_message.h"
#include "packets/origin.h"

namespace {

// A File that collects what is written to it, so that a packed message is
// built in memory and reaches the packet in one write.
class MemFile final : public plat::File {
 public:
  explicit MemFile(std::string* out) : out_(out) {}
  using plat::File::write;
  long read(void*, size_t) override { return -1; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void* buf, size_t n) override {
    out_->append(static_cast<const char*>(buf), n);
    return static_cast<long>(n);
  }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return static_cast<int64_t>(out_->size()); }
  int64_t size() override { return static_cast<int64_t>(out_->size()); }
  bool sync() override { return true; }

 private:
  std::string* out_;
};

// A name or subject field up to its NUL (or its width), at most `max`
// characters of it, then one NUL.  True when it was cut.
template <size_t N>
bool put_field(std::string* out, const std::array<char, N>& f, size_t max) {
  size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  const bool cut = n > max;
  out->append(f.data(), cut ? max : n);
  out->push_back('\0');
  return cut;
}

}  // namespace

Cuts build_packed(StoredHeader* msg, std::string* out, const Address* dest) {
  if (msg->da_ti[0] == '\0') msg_datetime(msg->da_ti.data());
  append_u16(out, 2);
  append_u16(out, msg->orignode);
  append_u16(out, msg->destnode);
  append_u16(out, msg->orignet);
  append_u16(out, msg->destnet);
  append_u16(out, msg->attribute);
  append_u16(out, msg->cost);
  out->append(msg->da_ti.data(), msg->da_ti.size());
  Cuts c;
  c.to = put_field(out, msg->to, kNameChars);
  c.from = put_field(out, msg->from, kNameChars);
  c.subj = put_field(out, msg->subj, kSubjChars);
  MemFile mem(out);
  load_message_text(&mem);
  write_via_line(&mem, dest);
  out->push_back('\0');
  return c;
}

void write_packed_message(StoredHeader* msg, plat::File* file) {
  std::string buf;
  build_packed(msg, &buf);
  file->write(buf.data(), buf.size());
}

bool write_via_line(plat::File* file, const Address* dest) {
  // The line changes with the clock's second and the origin at most: it is
  // formatted again only when one of them moved on since the last one.
  struct Via {
    time_t when = 0;
    Address address{};
    std::string domain;
    bool fts4009 = false;
    std::string line;
  };
  static thread_local Via last;
  LinkOrigin o;
  o.address = cfg.primary_address;
  o.domain = cfg.primary_domain;
  if (dest) o = link_origin(*dest);
  const Address& m = o.address;
  const time_t now = plat::env()->now();
  if (last.line.empty() || now != last.when || !(m == last.address) || o.domain != last.domain ||
      cfg.via_fts4009 != last.fts4009) {
    struct tm u = plat::utc_time(now);
    char line[160];
    // FTS-4009: address (no point when 0), stamp in UTC, program, version;
    // the line ends in CR.
    int n = cfg.via_fts4009
                ? std::snprintf(line, sizeof line, "\x01" "Via %d:%d/%d%s @%04d%02d%02d.%02d%02d%02d.UTC ORX %d.%02d\r",
                                m.zone, m.net, m.node, m.point ? strf(".%d", m.point).c_str() : "", u.tm_year + 1900,
                                u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, static_cast<int>(ORX_MAJ),
                                static_cast<int>(ORX_MIN))
                : std::snprintf(line, sizeof line, "\x01" "Via ORX %d:%d/%d.%d@%s.org, %s %02d %s %d  %02d:%02d UTC\r\n",
                                m.zone, m.net, m.node, m.point, o.domain.c_str(), day_name(u.tm_wday), u.tm_mday,
                                month_name(u.tm_mon), u.tm_year + 1900, u.tm_hour, u.tm_min);
    if (n < 0) return false;
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    last.line.assign(line, len);
    last.when = now;
    last.address = m;
    last.domain = o.domain;
    last.fts4009 = cfg.via_fts4009;
  }
  return file->write(last.line.data(), last.line.size()) == static_cast<long>(last.line.size());
}

void msg_datetime(char* date) {
  struct tm t = plat::local_time(plat::env()->now());
  char text[64];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday,
                month_name(t.tm_mon), ((t.tm_year + 1900) % 100 + 100) % 100, t.tm_hour,
                t.tm_min, t.tm_sec);
  std::memset(date, 0, 20);
  size_t n = std::strlen(text);
  std::memcpy(date, text, n < 19 ? n : 19);
}
