// The explain switch: the outbound pass's decision for a packet to each
// address asked about, told line by line.
#include "run/explain.h"

#include "common/address_text.h"
#include "common/text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/control.h"
#include "nodelist/route.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "outbound_pass/archiving.h"
#include "outbound_pass/pass.h"
#include "packets/origin.h"
#include "packets/passwords.h"
#include "platform/env.h"
#include "run/texts.h"
#include "settings/route_file.h"

namespace {

void say(const std::string& text) { plat::env()->console(text); }

// The archiver's words as it would be called (lower case, no final blank).
std::string archiver_words(int16_t arc) {
  std::string w = cfg.archivers[static_cast<size_t>(arc)];
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  while (!w.empty() && w.back() == ' ') w.pop_back();
  return w;
}

// What a message of each flavour other than normal does: it is packed
// into its destination's packet of that flavour, which the outbound pass
// leaves alone (immediate is crash outside Portal of Power mode).
void explain_flavours(const Address& asked) {
  static constexpr struct {
    const char* name;
    Flavour flavour;
  } kOthers[] = {{"crash", Flavour::Crash},
                 {"hold", Flavour::Hold},
                 {"direct", Flavour::Direct},
                 {"immediate", Flavour::Immediate}};
  for (const auto& o : kOthers) {
    const Flavour f = in_mode(o.flavour);
    say(strf(kExplainFlavourMail, o.name, addr_text(asked).c_str(), flavour_word(f), packet_name(asked, f).c_str()));
  }
}

void explain(const Address& asked) {
  Address t = asked;
  const PacketRoute pr = route_packet(&t);
  const Flavour f = pr.way == PacketWay::Unbundled ? unbundled_log_flavour(pr.flags) : route_log_flavour(pr.flags);
  say(strf(kExplainTarget, addr_text(asked).c_str(), addr_text(pr.to).c_str(), flavour_word(f),
           pr.way == PacketWay::Bundled ? kExplainBundled : kExplainNotBundled));
  // Which of the node's addresses the link gets, and which packet type.
  if (networks_told()) say("    " + link_text(pr.to) + "\r\n");
  // What the mailer's control files say of the link.
  if (const std::string control = mailer_control_text(pr.to, plat::env()->now()); !control.empty())
    say("    " + control.substr(2) + "\r\n");
  if (pr.entry < 0 && pr.by_list.outcome == nodelist::Outcome::Routed) {
    say(strf(kExplainByNodelist, nodelist::nodelist_decision(pr.by_list).c_str()));
  } else if (pr.entry < 0 && pr.by_list.outcome != nodelist::Outcome::NoNodelist) {
    say(strf(kExplainNotByNodelist, nodelist::nodelist_decision(pr.by_list).c_str()));
  } else if (pr.entry < 0) {
    say(kExplainNoRoute);
  } else if (t == asked) {
    say(strf(kExplainDecidedBy, route_line_text(pr.entry).c_str()));
  } else {
    say(strf(kExplainDecidedByNode, route_line_text(pr.entry).c_str(), addr_text(t).c_str()));
  }
  switch (pr.way) {
    case PacketWay::Bundled: {
      const int16_t found = find_archiver(pr.to);
      const int16_t arc = found < 0 ? cfg.default_archiver : found;
      if (arc < 0 || static_cast<unsigned>(arc) >= kMaxArchivers || cfg.archivers[static_cast<size_t>(arc)].empty()) {
        say(kExplainNoArchiver);
      } else if (found < 0) {
        say(strf(kExplainDefaultArchiver, archiver_words(arc).c_str(), addr_text(pr.to).c_str()));
      } else {
        say(strf(kExplainArchiver, archiver_words(arc).c_str()));
      }
      break;
    }
    case PacketWay::Unbundled:
      say(strf(kExplainFiledAs, packet_name(pr.to, unbundled_name_flavour(pr.flags)).c_str()));
      break;
    case PacketWay::Stays:
      say(kExplainStays);
      explain_flavours(asked);
      return;  // not re-addressed: no password is written
  }
  // The password the header rewrite would write for the target.  Only
  // which line gives it is told: the password itself is a secret.
  const int pass = find_pass_entry(pr.to);
  if (pass < 0) {
    say(kExplainNoPassword);
  } else {
    say(strf(kExplainPassword, addr_text(cfg.packet_passwords[static_cast<size_t>(pass)].address).c_str()));
  }
  explain_flavours(asked);
}

}  // namespace

void explain_routes() {
  const struct tm& ti = run.clock;
  say(strf(kExplainHead, ti.tm_hour, ti.tm_min, day_name(ti.tm_wday)));
  for (const Address& a : cfg.explain) explain(a);
}
