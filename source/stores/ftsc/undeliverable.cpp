/*
 * Stores undeliverable mail as a numbered file and builds the reply that tells its sender.
 * write_badmail picks a number above the highest one in cfg.badmail, creates that file and hands
 * it to the batch, so the caller can hold back the original until the batch is on the disk.
 * build_bounce writes nothing itself: it fills a header and a text for the caller, with the origin
 * address chosen by own_address_in. Both read the global cfg, which must be filled before.
 */
#include "stores/ftsc/undeliverable.h"

#include <cstring>
#include <memory>

#include "coding.h"
#include "common/address_text.h"
#include "common/text.h"
#include "core/settings.h"
#include "packets/batch.h"
#include "platform/env.h"

namespace {

// The highest message number in `folder` (0 when none).
long long highest_number(const std::string& folder) {
  // The leading digits of a name are its number: 12.MSG gives 12, and a name that starts with no
  // digit gives 0. The limit on v stops the growth after ten digits, so a long name cannot
  // overflow.
  long long top = 0;
  plat::env()->find_each(folder + "*.MSG", plat::FindAttr::Normal, /*with_stat=*/false,
                         [&top](const plat::DirEntry& e) {
                           long long v = 0;
                           for (char c : e.name) {
                             if (c < '0' || c > '9') break;
                             if (v < 1000000000LL) v = v * 10 + (c - '0');
                           }
                           if (v > top) top = v;
                           return true;
                         });
  return top;
}

template <size_t N>
void put_text(std::array<char, N>* f, const std::string& s) {
  // A longer string is cut to N - 1 bytes, which leaves the last byte NUL.
  f->fill(0);
  std::memcpy(f->data(), s.data(), s.size() < N - 1 ? s.size() : N - 1);
}

// The 3-D form of INTL: zone:net/node.
std::string three_d(const Address& a) { return strf("%u:%u/%u", a.zone, a.net, a.node); }

// The node's address in `zone`, else the primary one.
Address own_address_in(uint16_t zone) {
  if (cfg.primary_address.zone == zone) return cfg.primary_address;
  // address_count includes the primary address, so a count of 3 means two entries in
  // extra_addresses.
  const int extra = cfg.address_count > 1 ? cfg.address_count - 1 : 0;
  for (int i = 0; i < extra && i < static_cast<int>(kMaxAddresses); ++i) {
    if (cfg.extra_addresses[i].zone == zone) return cfg.extra_addresses[i];
  }
  return cfg.primary_address;
}

}  // namespace

bool write_badmail(const unsigned char* data, size_t n, std::string* where) {
  const std::string& folder = cfg.badmail;
  long long number = highest_number(folder);
  for (int tries = 0; tries < 100; ++tries) {
    ++number;
    const std::string path = folder + std::to_string(number) + ".MSG";
    std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::creator(plat::Share::DenyAll));
    if (!f) {
      // The number was taken after the folder was listed or was not seen in the listing; the next
      // one is tried, up to 100 in all.
      if (plat::env()->last_error() == plat::kFileExists) continue;
      return false;
    }
    if (f->write(data, n) != static_cast<long>(n)) {
      // The file is closed before it is removed, so that no partial message stays behind.
      f.reset();
      plat::env()->remove(path);
      return false;
    }
    batch_note_file(path, f.get());
    batch_note_dir(folder);
    *where = path;
    return true;
  }
  return false;
}

void build_bounce(const StoredHeader& original, const std::string& text, const Address& sender,
                  const Address& destination, const char* reason, StoredHeader* bounce, std::string* out) {
  const Address me = own_address_in(sender.zone);
  StoredHeader& b = *bounce;
  b = StoredHeader{};
  put_text(&b.from, "ORX");
  put_text(&b.to, field_text(original.from));
  put_text(&b.subj, "Undeliverable: " + field_text(original.subj));
  b.orignode = me.node;
  b.orignet = me.net;
  b.destnode = sender.node;
  b.destnet = sender.net;
  b.attribute = static_cast<uint16_t>(0x0001 | MSG_LOCAL);  // Private, written here

  std::string& t = *out;
  // The output is cleared before `text` is read, so the two must be different strings.
  t.clear();
  t += "\x01INTL " + three_d(sender) + " " + three_d(me) + "\r";
  // The literal is split because F is a hex digit and would be taken into the \x01 escape.
  if (me.point != 0) t += strf("\x01" "FMPT %u\r", me.point);
  if (sender.point != 0) t += strf("\x01TOPT %u\r", sender.point);
  // The original's lines, split at CR (a LF after it is dropped).
  std::vector<std::string> lines;
  std::string msgid;
  // A CR at the very end gives no extra empty line, since `at` then equals the size.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    // Taken before the kludge lines are dropped below; with several MSGID lines the last one
    // counts.
    if (starts_with(line, "\x01MSGID: ", 8)) msgid = line.substr(8);
    if (!line.empty() && line[0] == '\x01') continue;
    if (starts_with(line, "SEEN-BY:", 8)) continue;
    lines.push_back(line);
  }
  if (!msgid.empty()) t += "\x01REPLY: " + msgid + "\r";
  t += strf("Your message could not be delivered: %s is %s.\r\r", addr_text(destination).c_str(), reason);
  t += "From: " + field_text(original.from) + " (" + addr_text(sender) + ")\r";
  t += "  To: " + field_text(original.to) + " (" + addr_text(destination) + ")\r";
  t += "Subj: " + field_text(original.subj) + "\r";
  t += "Date: " + field_text(original.da_ti) + "\r\r";
  // Only kept lines count towards the limit; empty ones among them are quoted too.
  for (size_t i = 0; i < lines.size() && i < cfg.bounce_lines; ++i) t += " > " + lines[i] + "\r";
}
