// The default route from the nodelists.
#include "nodelist/route.h"

#include "common/address_text.h"
#include "common/text.h"
#include "core/settings.h"

namespace nodelist {
namespace {

bool is_ours(const Address& a) {
  if (a == cfg.primary_address) return true;
  // The count includes the primary address: with a count of 3, the extra addresses 0 and 1 are
  // compared. The size of the vector is a second limit.
  for (size_t i = 0; i + 1 < cfg.address_count && i < cfg.extra_addresses.size(); ++i)
    if (a == cfg.extra_addresses[i]) return true;
  return false;
}

// The listing of a node when it is listed and not Down.
Found usable(uint16_t zone, uint16_t net, uint16_t node) {
  const Found f = find_listing(zone, net, node);
  // Pvt and Hold nodes pass as a next hop; only Down is refused.
  return f && f.listing->kind != Kind::Down ? f : Found{};
}

}  // namespace

const char* via_text(Via v) {
  switch (v) {
    case Via::Itself: return "itself";
    case Via::Hub: return "its hub";
    case Via::Host: return "its host";
    case Via::Region: return "its region's coordinator";
    case Via::Zone: return "its zone's coordinator";
  }
  return "?";
}

Route default_route(const Address& destination) {
  Route r;
  if (nodelists().empty()) return r;
  const Address& d = destination;
  r.destination = find_listing(d.zone, d.net, d.node);
  if (!r.destination) {
    r.outcome = Outcome::Unlisted;
    return r;
  }
  const Listing& l = *r.destination.listing;
  if (l.kind == Kind::Down) {
    r.outcome = Outcome::Down;
    return r;
  }
  struct Step {
    Via via;
    uint16_t net, node;
    bool given;
  };
  // These go direct. A Hub is recorded as its own hub and a Host is node 0 of its net, so the
  // later steps would only lead back to them.
  const bool coordinator = l.kind == Kind::Zone || l.kind == Kind::Region || l.kind == Kind::Host || l.kind == Kind::Hub;
  // Tried from nearest to farthest. For 2:2432/201 under hub 200 and region 24 the hops are
  // 2:2432/200, 2:2432/0, 2:24/0 and 2:2/0; the first one listed and not Down is taken.
  const Step chain[] = {
      {Via::Itself, l.net, l.node, coordinator},
      {Via::Hub, l.net, l.hub, l.hub != 0},
      {Via::Host, l.net, 0, true},
      {Via::Region, l.region, 0, l.region != 0},
      {Via::Zone, l.zone, 0, true},
  };
  for (const Step& s : chain) {
    if (!s.given) continue;
    const Found f = s.via == Via::Itself ? r.destination : usable(l.zone, s.net, s.node);
    if (!f) continue;
    r.outcome = Outcome::Routed;
    r.via = s.via;
    r.decided = f;
    r.to = Address{l.zone, s.net, s.node, 0, 0};
    // A hop that is one of our own addresses would send the mail back to us, so the full
    // destination address is used instead. `via` and `decided` keep the hop, which
    // nodelist_decision needs for its explanation.
    if (is_ours(r.to)) {
      r.ours = true;
      r.to = d;
    }
    return r;
  }
  // Only a destination that is no coordinator gets here, since a coordinator's first step always
  // succeeds.
  r.outcome = Outcome::NoHop;
  return r;
}

std::string nodelist_decision(const Route& r) {
  switch (r.outcome) {
    case Outcome::NoNodelist: return "no nodelist in use";
    case Outcome::Unlisted: return "not in the nodelist";
    case Outcome::Down: return "listed Down by " + listing_text(r.destination);
    case Outcome::NoHop:
      return "none of its hub, host and coordinators is listed and up (" + listing_text(r.destination) + ")";
    case Outcome::Routed: break;
  }
  // The pointers from c_str() stay valid because the temporary strings live until the end of this
  // whole statement; splitting it up would need named strings.
  std::string s = strf("%s by %s", r.via == Via::Itself ? "to itself" : strf("via %s", via_text(r.via)).c_str(),
                       listing_text(r.decided).c_str());
  if (r.via != Via::Itself) s += "; the destination's " + listing_text(r.destination);
  if (r.ours) s += "; that is this node: sent to the destination itself";
  return s;
}

}  // namespace nodelist
