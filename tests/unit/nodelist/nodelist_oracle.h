// An independent, deliberately simple reader of a distribution nodelist,
// for the tests: it keeps every listing in a std::map and answers, for any
// address, its status, its hub, host, region and zone coordinators and the
// next hop of the default route.  It shares no code with the router's own
// reader or index, so the two can be compared node by node.
//
// The rules it follows:
// - Lines end at LF (a CR before it is dropped); the text ends at the first
//   ^Z.  Lines starting with ';' and empty lines are passed over.
// - A data line has at least 7 comma-separated fields; fields 8 on are
//   flags (empty ones, from a trailing comma, are dropped; "U" starts the
//   user flags, and an old-style "Uxxx" is the user flag "xxx").
// - Keywords compare without case.  Zone Z: address Z:Z/0, starts net Z of
//   no region, no hub.  Region R: Z:R/0, starts net R of region R, no hub.
//   Host N: Z:N/0, net N of the last Region since the last Zone (none when
//   the zone had no Region before it), no hub.  Hub H: Z:N/H, its own hub
//   and the hub of the member lines after it, until the next Hub, Host,
//   Region or Zone.  Empty, Pvt, Hold, Down: Z:N/n in the current hub.
//   Other keywords (Point, Boss, ...) and lines with a bad number are passed
//   over and counted.
// - The first listing of an address counts; later ones are counted as
//   duplicates.
// - Default route: a point takes its boss node's route.  Unlisted or Down:
//   undeliverable.  Direct when the caller says the route file wants it
//   (never for Pvt and Hold); else the hub, the host (Z:N/0), the region
//   coordinator (Z:R/0), the zone coordinator (Z:Z/0), the first that is
//   listed and not Down.
// - Crash to a listing that cannot take a call now (not CM, not ICM with an
//   IP way in, outside its zone's mail hour, its #nn/!nn hours and its Tyz
//   window), direct to one with no way in at all (no IBN, no INA, phone
//   "-Unpublished-"), and crash or direct to a Hold listing: sent via the
//   hub or host chain as normal mail instead.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace nlo {

struct Address {
  int zone = 0, net = 0, node = 0, point = 0;
  auto operator<=>(const Address&) const = default;
};

std::string to_string(const Address& a);  // "z:n/f" or "z:n/f.p"

enum class Kind { Zone, Region, Host, Hub, Node, Pvt, Hold, Down };

struct Listing {
  Kind kind = Kind::Node;
  Address address;       // point 0
  int region = 0;        // 0: none (zone-independent, or a net before any Region)
  int hub = 0;           // node number of the hub, 0: none
  std::string system, phone;
  std::vector<std::string> flags, user_flags;
  unsigned line = 0;     // 1-based line number in the file
};

enum class Status { Unlisted, Listed, Pvt, Hold, Down };

struct Facts {
  Status status = Status::Unlisted;
  std::optional<Address> hub, host, region, zone;  // each only when listed
};

enum class Flavour { Normal, Crash, Direct, Hold, Immediate };

struct Hop {
  enum class Outcome { Routed, Unlisted, Down, NoCoordinator } outcome = Outcome::Unlisted;
  Address via;              // the next hop, point 0 unless the destination is one of our own points
  bool demoted = false;     // crash/direct turned into normal via hub or host
  Flavour flavour = Flavour::Normal;
};

struct Header {
  int day = 0;              // day number of the first line, 0: none found
  int year = 0, month = 0, mday = 0;  // its date, 0: none found
  long crc_stated = -1;     // -1: none found
  uint16_t crc_computed = 0;
};

class Oracle {
 public:
  // Reads the whole file.  `default_zone` is used for lines before the first
  // Zone line (0: such lines are passed over).  Returns 0, or 1 when the
  // text has no first line.
  int read(std::string_view text, int default_zone = 0);

  const Header& header() const { return header_; }
  const std::vector<Listing>& listings() const { return listings_; }
  unsigned passed_over() const { return passed_over_; }
  unsigned duplicates() const { return duplicates_; }

  // The listing of the address's node (its point ignored), nullptr if none.
  const Listing* find(const Address& a) const;
  Facts facts(const Address& a) const;

  // `utc_minute` is minutes since 00:00 UTC, used for crash only.
  Hop next_hop(const Address& dest, bool direct_in_route_file, Flavour flavour, int utc_minute) const;

  // Whether a listing has any way in (IBN, INA or a phone).
  static bool has_way_in(const Listing& l);
  // Whether it takes a crash call at `utc_minute`.
  static bool takes_crash(const Listing& l, int utc_minute);

 private:
  std::optional<Address> usable(const Address& a) const;  // listed and not Down
  std::map<std::tuple<int, int, int>, size_t> by_address_;
  std::vector<Listing> listings_;
  Header header_;
  unsigned passed_over_ = 0, duplicates_ = 0;
};

}  // namespace nlo
