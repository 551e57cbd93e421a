// The proof that nothing is lost: the node descriptions, their lay-out and
// the runs (proof.h); the outbound names the checker reads back.
#include "proof.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e_util.h"
#include "jam_builder.h"
#include "msg_builder.h"
#include "proof_parts.h"
#include "stored_zip.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace proof {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Addr::text() const {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) + "." + std::to_string(point);
}

std::string Where::text() const {
  if (!flavour) return "nowhere";
  const char* f = flavour == 'c' ? "crash" : flavour == 'h' ? "hold" : flavour == 'd' ? "direct"
                  : flavour == 'i' ? "immediate" : "normal";
  return to.text() + " " + f + (bundled ? ", bundled" : ", loose");
}

// ---- Outbound names -------------------------------------------------------------

namespace {

std::string hex4(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", v & 0xFFFF);
  return b;
}

int hex_value(const std::string& s) {
  int v = 0;
  for (char c : s) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (c >= 'a' && c <= 'f')                   ? c - 'a' + 10
                                                             : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

std::string zone_folder(const Plan& p, int zone) {
  const std::string& ob = p.outbound;
  if (zone == 2) return ob;
  char ext[8];
  std::snprintf(ext, sizeof ext, ".%03x", zone);
  return ob + ext;
}

std::string stem_of(const Plan& p, const Addr& a) {
  const std::string nn = hex4(a.net) + hex4(a.node);
  if (a.point) return zone_folder(p, a.zone) + "/" + nn + ".pnt/0000" + hex4(a.point);
  return zone_folder(p, a.zone) + "/" + nn;
}

std::string packet_of(const Plan& p, const Addr& a, char flavour) {
  return stem_of(p, a) + "." + std::string(1, flavour) + "ut";
}

std::string flow_of(const Plan& p, const Addr& a, char flavour) {
  return stem_of(p, a) + "." + std::string(1, flavour == 'o' ? 'f' : flavour) + "lo";
}

std::string request_of(const Plan& p, const Addr& a) { return stem_of(p, a) + ".req"; }

char writer_flavour(const Mail& m) {
  if (m.attribute & 0x0002) return 'c';
  if (m.attribute & 0x0200) return 'h';
  if (m.text.find("\x01" "FLAGS DIR") != std::string::npos) return 'd';
  return 'o';
}

bool read_place(const Plan& p, const std::string& rel, Addr* a, std::string* ext) {
  std::vector<std::string> parts;
  std::stringstream in(lower(rel));
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  if (parts.size() < 2 || parts.size() > 3) return false;
  const std::string ob = lower(p.outbound);
  Addr at;
  if (parts[0] == ob) {
    at.zone = 2;
  } else if (parts[0].size() == ob.size() + 4 && parts[0].rfind(ob + ".", 0) == 0) {
    at.zone = hex_value(parts[0].substr(ob.size() + 1));
    if (at.zone <= 0) return false;
  } else {
    return false;
  }
  const std::string& name = parts.back();
  if (name.size() != 12 || name[8] != '.') return false;
  *ext = name.substr(9);
  if (parts.size() == 3) {
    const std::string& dir = parts[1];
    if (dir.size() != 12 || dir.substr(8) != ".pnt" || name.substr(0, 4) != "0000") return false;
    at.net = hex_value(dir.substr(0, 4));
    at.node = hex_value(dir.substr(4, 4));
    at.point = hex_value(name.substr(4, 4));
    if (at.net < 0 || at.node < 0 || at.point < 0) return false;
  } else {
    at.net = hex_value(name.substr(0, 4));
    at.node = hex_value(name.substr(4, 4));
    if (at.net < 0 || at.node < 0) return false;
  }
  *a = at;
  return true;
}

Addr header_destination(const std::string& h) {
  auto u16 = [&](size_t at) {
    return static_cast<int>(static_cast<unsigned char>(h[at]) | (static_cast<unsigned char>(h[at + 1]) << 8));
  };
  Addr a;
  a.net = u16(22);
  a.node = u16(2);
  const int cw = u16(44), cw2 = u16(40);
  const bool two_plus = (cw & 1) && cw == (((cw2 >> 8) | (cw2 << 8)) & 0xFFFF);
  if (u16(16) == 2) {
    a.zone = u16(36);
    a.point = u16(6);
  } else if (two_plus) {
    a.zone = u16(48) ? u16(48) : u16(36);
    a.point = u16(52);
  } else {
    a.zone = u16(36);
    a.point = 0;
  }
  return a;
}

namespace {

std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// ---- Building the node ---------------------------------------------------------

const Addr kMe{2, 250, 100, 0};
const Addr kHub{2, 250, 1, 0};

Addr node_addr(int node, int point = 0) { return Addr{2, 250, node, point}; }

// A type 2+ header from 2:250/100 to `to`.
std::string packet_header(const Addr& to, const std::string& password = "") {
  std::string h = le16(kMe.node) + le16(to.node) + le16(2024) + le16(0) + le16(1) + le16(12) + le16(0) +
                  le16(0) + le16(0) + le16(2) + le16(kMe.net) + le16(to.net);
  h += static_cast<char>(0xFE);
  h += static_cast<char>(1);
  std::string p = password;
  p.resize(8, '\0');
  h += p;
  h += le16(kMe.zone) + le16(to.zone) + le16(0) + le16(0x0100);
  h += '\0';
  h += '\0';
  h += le16(1) + le16(kMe.zone) + le16(to.zone) + le16(kMe.point) + le16(to.point) + le16(0) + le16(0);
  return h;
}

std::string packed(const Addr& to, const OldMsg& m) {
  std::string s = le16(2) + le16(kMe.node) + le16(to.node) + le16(kMe.net) + le16(to.net) + le16(0) + le16(0);
  std::string d = "01 Jan 24  12:00:00";
  d.resize(20, '\0');
  s += d + m.to + '\0' + m.from + '\0' + m.subj + '\0' + m.text + '\0';
  return s;
}

// The route file of the proof's nodes, and where it sends a packet of a
// destination and flavour that the packet writer made: only normal packets
// are routed; the hub takes 102, 110 and 111 on hold, bundled; 120 gets its
// mail unbundled, crash (merged into its crash packet); the point 101.7 gets
// bundles of its own; every other destination's normal packets are bundled
// for it (a point's for its node, as a destination no route names loses its
// point in the route search).
const char* const kRoute =
    "; the hub 2:250/1 takes the mail of 2:250/102, /110 and /111, on hold and bundled\r\n"
    "ROUTEHOLD 2:250/1 2:250/102 2:250/110 2:250/111\r\n"
    "; the point 2:250/101.7 gets bundles of its own\r\n"
    "SENDNORM 2:250/101.7\r\n"
    "; 2:250/120 gets its mail unbundled, crash\r\n"
    "SENDCM 2:250/120\r\n"
    "NOBUNDLE 2:250/120\r\n"
    "; the hub is polled at every run\r\n"
    "POLLCM 2:250/1\r\n";

bool via_hub(const Addr& a) {
  return a.zone == 2 && a.net == 250 && a.point == 0 && (a.node == 102 || a.node == 110 || a.node == 111);
}

Where routed(const Addr& dest, char flavour) {
  if (flavour != 'o') return Where{dest, flavour, false};
  if (via_hub(dest)) return Where{kHub, 'h', true};
  if (dest == node_addr(120)) return Where{dest, 'c', false};
  if (dest == node_addr(101, 7)) return Where{dest, 'o', true};
  Addr to = dest;
  to.point = 0;
  return Where{to, 'o', true};
}

// The flow file the attaches of a message of `flavour` for `dest` end in:
// its own, or, for a normal flow file, that of its route's target with the
// route's flavour.
std::string routed_flow(const Plan& p, const Addr& dest, char flavour) {
  if (flavour == 'o' && via_hub(dest)) return flow_of(p, kHub, 'h');
  if (flavour == 'o' && dest == node_addr(120)) return flow_of(p, dest, 'c');
  return flow_of(p, dest, flavour);
}

const char* const kConfig =
    "; the node of the proof\r\n"
    "ADDRESS 2:250/100@fidonet\r\n"
    "ADDRESS 2:250/200@fidonet\r\n"
    "NETMAIL NETMAIL\r\n"
    "NETMAIL NET2\r\n"
    "NETMAIL SQUISH SQUISH\\NET\r\n"
    "NETMAIL JAM JAM\\NET\r\n"
    "OUTBOUND OUTBOUND\r\n"
    "SEMAPHORE SEM\r\n"
    "BSY_FLAG\r\n"
    "ROUTEFILE ROUTE.ORX\r\n"
    "LOGFILE ORX.LOG\r\n"
    "VLOGFILE ORX2.LOG\r\n"
    "KILL INTRANSIT\r\n"
    "KILLNULL\r\n"
    "PKT_PASS 2:250/105 SECRET\r\n"
    "PKT_PASS 2:250/1 HUBPASS\r\n"
    "PACKER_DEF Z ZIP -J -Q\r\n"
    "PACKER_TEST Z UNZIP -TQQ\r\n"
    "PACKUP Z 2:*\r\n";

// FTSC attribute bits to JAM's.
uint32_t jam_bits(uint16_t a) {
  static const std::pair<uint16_t, uint32_t> map[] = {
      {0x0001, jamtest::kPrivate},    {0x0002, jamtest::kCrash},       {0x0004, jamtest::kRead},
      {0x0008, jamtest::kSent},       {0x0010, jamtest::kFileAttach},  {0x0020, jamtest::kInTransit},
      {0x0080, jamtest::kKillSent},   {0x0100, jamtest::kLocal},       {0x0200, jamtest::kHold},
      {0x0800, jamtest::kFileRequest}};
  uint32_t j = jamtest::kTypeNet;
  for (const auto& [f, b] : map)
    if (a & f) j |= b;
  return j;
}

// Builds the Mail records of a plan.
class Builder {
 public:
  explicit Builder(Plan* plan) : plan_(plan) {}

  // A message of the store `store` of `kind`, from 2:250/`orig_node` to
  // `dest`, with the attribute bits `attr` (FTSC bits, as packed) and
  // further kludge lines; packed where the route table sends it.
  Mail& add(StoreKind kind, const std::string& store, const Addr& dest, uint16_t attr,
            const std::string& kludges = "", int orig_node = kMe.node) {
    Mail m;
    m.kind = kind;
    m.token = "PROOF-" + std::to_string(++n_);
    m.store = store;
    const int number = ++numbers_[store];
    m.name = kind == StoreKind::MsgFolder ? std::to_string(number) + ".MSG" : "#" + std::to_string(number);
    m.from = "Sysop";
    m.to = "Point " + std::to_string(n_);
    m.subj = "Test " + std::to_string(n_);
    m.orig = node_addr(orig_node);
    m.dest = dest;
    m.orig_net = static_cast<uint16_t>(m.orig.net);
    m.orig_node = static_cast<uint16_t>(m.orig.node);
    m.dest_net = static_cast<uint16_t>(dest.net);
    m.dest_node = static_cast<uint16_t>(dest.node);
    m.attribute = attr;
    const std::string msgid = "\x01MSGID: 2:250/" + std::to_string(orig_node) + " " + std::to_string(1000 + n_) + "\r";
    const std::string body = "Hello, this is " + m.token + ".\rA second line.\r";
    std::string addressing;
    char b[96];
    if (kind == StoreKind::Jam) {
      // Rebuilt from the address subfields.
      std::snprintf(b, sizeof b, "\x01INTL %d:%d/%d %d:%d/%d\r", dest.zone, dest.net, dest.node, m.orig.zone,
                    m.orig.net, m.orig.node);
      addressing = b;
      if (dest.point) addressing += "\x01TOPT " + std::to_string(dest.point) + "\r";
      m.stored_attr = jam_bits(attr);
    } else {
      if (dest.zone != kMe.zone) {
        std::snprintf(b, sizeof b, "\x01INTL %d:%d/%d %d:%d/%d\r", dest.zone, dest.net, dest.node, m.orig.zone,
                      m.orig.net, m.orig.node);
        addressing = b;
      }
      if (dest.point) addressing += "\x01TOPT " + std::to_string(dest.point) + "\r";
      m.stored_attr = attr;
    }
    m.text = addressing + kludges + msgid + body;
    m.where = routed(dest, writer_flavour(m));
    plan_->mail.push_back(m);
    return plan_->mail.back();
  }

  // A message that is never packed: it stays as it is.
  Mail& stays(StoreKind kind, const std::string& store, const Addr& dest, uint16_t attr = 0) {
    Mail& m = add(kind, store, dest, attr);
    m.where = Where{};
    m.stays = true;
    return m;
  }

  // An attach of `files` (DOS paths, blank-separated, as the subject
  // holds them): its lines go to the flow file of its flavour, routed.
  static void attach(const Plan& p, Mail& m, const std::string& files, bool queued = true) {
    m.subj = files;
    if (queued) m.list = routed_flow(p, m.dest, writer_flavour(m));
  }

  // A request of `files`: its lines go to the destination's request file.
  static void request(const Plan& p, Mail& m, const std::string& files, std::vector<std::string> lines,
                      bool queued = true) {
    m.subj = files;
    if (!queued) return;
    m.list = request_of(p, m.dest);
    m.lines = std::move(lines);
  }

  // Fills in what the files need once the fields are final.
  static void finish(Mail& m) {
    if (m.kind != StoreKind::MsgFolder) return;
    testutil::MsgFields f;
    f.from = m.from;
    f.to = m.to;
    f.subj = m.subj;
    f.attribute = m.attribute;
    f.orig_net = m.orig_net;
    f.orig_node = m.orig_node;
    f.dest_net = m.dest_net;
    f.dest_node = m.dest_node;
    f.cost = m.cost;
    f.written_date = testutil::dos_date(2024, 1, 1);
    f.written_time = testutil::dos_time(12, 0, 0);
    f.text = m.text;
    m.bytes = testutil::build_msg(f);
  }

 private:
  Plan* plan_;
  int n_ = 0;
  std::map<std::string, int> numbers_;
};

// What every node of the proof has besides its mail: the folders, the
// configuration and route file, the attached files, an unrelated file and
// the mailer's busy flag in the outbound, the poll, and what an earlier
// run left there: a whole packet for 102 (routed via the hub), a crash
// packet for 103 whose last message is cut off, a hold packet for 104 with
// junk behind its terminator, a packet for 107 without its terminator and
// one for 109 cut inside its header (no mail comes for either), a loose
// packet for 111, one for 108 with junk behind its terminator, and the
// hub's bundle, listed in its flow file.
void base_node(Plan* p, const std::string& dir) {
  p->dir = dir;
  p->config = kConfig;
  p->route = kRoute;
  p->folders = {"NETMAIL", "NET2", "SQUISH", "JAM", "OUTBOUND", "SEM", "FILES"};
  p->files.emplace_back("FILES/ATT1.TXT", "the first attached file\r\n");
  p->files.emplace_back("FILES/ATT2.TXT", "the second attached file\r\n");
  p->files.emplace_back("OUTBOUND/NOTES.TXT", "not mail\r\n");
  p->files.emplace_back("OUTBOUND/00FA006A.BSY", "binkd\n");  // 2:250/106 is in a session
  p->polls.push_back(flow_of(*p, kHub, 'c'));

  auto msg = [](const std::string& token) {
    return OldMsg{"Joe", "Sysop", "Old", "Left by an earlier run: " + token + ".\r"};
  };
  {
    OldPacket o;  // whole
    o.path = packet_of(*p, node_addr(102), 'o');
    o.keep = {msg("OLD-1"), msg("OLD-2")};
    o.bytes = packet_header(node_addr(102)) + packed(node_addr(102), o.keep[0]) + packed(node_addr(102), o.keep[1]) +
              std::string(2, '\0');
    o.tail = std::string(2, '\0');
    o.where = routed(node_addr(102), 'o');
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // the last message cut off inside its text: moved beside the packet
    o.path = packet_of(*p, node_addr(103), 'c');
    o.keep = {msg("OLD-3")};
    const std::string cut = packed(node_addr(103), msg("OLD-4"));
    o.tail = cut.substr(0, cut.size() - 10);
    o.aside = o.tail;
    o.bytes = packet_header(node_addr(103)) + packed(node_addr(103), o.keep[0]) + o.tail;
    o.where = routed(node_addr(103), 'c');
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // junk behind the terminator
    o.path = packet_of(*p, node_addr(104), 'h');
    o.keep = {msg("OLD-5")};
    o.aside = "junk an earlier writer left behind the terminator";
    o.tail = std::string(2, '\0') + o.aside;
    o.bytes = packet_header(node_addr(104)) + packed(node_addr(104), o.keep[0]) + o.tail;
    o.where = routed(node_addr(104), 'h');
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // a loose packet another program left
    o.path = p->outbound + "/5e3a9c01.pkt";
    o.keep = {msg("OLD-6")};
    o.bytes = packet_header(node_addr(111)) + packed(node_addr(111), o.keep[0]) + std::string(2, '\0');
    o.tail = std::string(2, '\0');
    o.where = routed(node_addr(111), 'o');
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // no terminator behind its last message, which is whole; bundled
    o.path = packet_of(*p, node_addr(107), 'o');
    o.keep = {msg("OLD-9"), msg("OLD-10")};
    o.bytes = packet_header(node_addr(107)) + packed(node_addr(107), o.keep[0]) + packed(node_addr(107), o.keep[1]);
    o.where = routed(node_addr(107), 'o');
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // cut inside its header; to be bundled: set aside whole
    o.path = packet_of(*p, node_addr(109), 'o');
    o.bytes = packet_header(node_addr(109)).substr(0, 20);
    o.aside = o.tail = o.bytes;
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // a loose packet with junk behind its terminator: kept aside whole
    o.path = p->outbound + "/5e3a9c02.pkt";
    o.keep = {msg("OLD-11")};
    o.bytes = packet_header(node_addr(108)) + packed(node_addr(108), o.keep[0]) + std::string(2, '\0') +
              "junk behind a loose packet";
    o.aside = o.tail = o.bytes;
    o.where = routed(node_addr(108), 'o');
    p->old_packets.push_back(o);
  }
  {
    OldBundle b;  // the hub's bundle of an earlier run, listed in its hold flow file
    b.path = zone_folder(*p, 2) + "/00000063.mo0";
    b.keep = {msg("OLD-7"), msg("OLD-8")};
    const std::string pkt = packet_header(kHub, "HUBPASS") + packed(kHub, b.keep[0]) + packed(kHub, b.keep[1]) +
                            std::string(2, '\0');
    b.bytes = ziptest::stored({{"1a0b0c0d.pkt", pkt}});
    b.where = Where{kHub, 'h', true};
    p->old_bundles.push_back(b);
    p->lists.emplace_back(flow_of(*p, kHub, 'h'), "#" + p->dir + "/" + b.path + "\r\n");
  }
}

using testutil::kMsgCrash, testutil::kMsgFileAttached, testutil::kMsgFileRequest, testutil::kMsgHold,
    testutil::kMsgKillSent, testutil::kMsgSent, testutil::kMsgInTransit;
constexpr uint16_t kLocal = 0x0100, kPrivate = 0x0001;

}  // namespace

std::string host(const std::string& dir, const std::string& rel) {
  fs::path at = dir;
  std::stringstream parts(rel);
  std::string want;
  while (std::getline(parts, want, '/')) {
    if (want.empty()) continue;
    fs::path exact = at / want;
    std::error_code ec;
    if (!fs::exists(exact, ec)) {
      for (const auto& e : fs::directory_iterator(at, ec)) {
        if (lower(e.path().filename().string()) == lower(want)) {
          exact = e.path();
          break;
        }
      }
    }
    at = exact;
  }
  return at.string();
}

Plan small_node(const std::string& dir) {
  Plan p;
  base_node(&p, dir);
  Builder b(&p);
  const StoreKind kMsg = StoreKind::MsgFolder, kSq = StoreKind::Squish, kJam = StoreKind::Jam;
  const Addr a101 = node_addr(101);

  // *.MSG: the first folder.
  b.add(kMsg, "NETMAIL", a101, kMsgCrash);
  b.add(kMsg, "NETMAIL", a101, kMsgCrash | kMsgKillSent).may_delete = true;
  Builder::attach(p, b.add(kMsg, "NETMAIL", a101, kMsgFileAttached | kLocal), "FILES\\ATT1.TXT ^FILES\\ATT2.TXT");
  Builder::request(p, b.add(kMsg, "NETMAIL", a101, kMsgHold | kMsgFileRequest | kLocal), "NODELIST.ZIP FILES",
                   {"NODELIST.ZIP", "FILES"});
  b.add(kMsg, "NETMAIL", a101, 0, "", 300).may_delete = true;  // in transit: KILL INTRANSIT deletes it
  b.add(kMsg, "NETMAIL", node_addr(102), 0);                   // via the hub, beside an old packet
  b.add(kMsg, "NETMAIL", node_addr(103), kMsgCrash);           // appended to a cut-off packet
  b.add(kMsg, "NETMAIL", node_addr(104), kMsgHold);            // appended to a packet with junk
  b.stays(kMsg, "NETMAIL", node_addr(106));                    // busy
  b.stays(kMsg, "NETMAIL", node_addr(200));                    // for the node's extra address
  {
    Mail& m = b.add(kMsg, "NETMAIL", a101, 0);
    m.text = "";  // empty: KILLNULL deletes it unpacked
    m.where = Where{};
    m.dropped = true;
  }
  // *.MSG: the second folder.
  b.add(kMsg, "NET2", node_addr(101, 7), 0);             // a point with bundles of its own
  b.add(kMsg, "NET2", Addr{1, 2, 3, 0}, kMsgCrash);      // another zone
  b.add(kMsg, "NET2", node_addr(105), 0, "\x01" "FLAGS DIR\r");  // direct, with a packet password
  {
    Mail& m = b.add(kMsg, "NET2", a101, kMsgFileAttached, "", 300);  // an attach in transit: not queued
    Builder::attach(p, m, "FILES\\ATT1.TXT", /*queued=*/false);
    m.may_delete = true;
  }
  // Tossed from another node's packet with the node's own address as its
  // origin, without the local bit: packed, nothing queued.
  Builder::attach(p, b.add(kMsg, "NET2", a101, kMsgFileAttached), "^FILES\\ATT2.TXT", /*queued=*/false);
  b.add(kMsg, "NET2", a101, 0);
  Builder::attach(p, b.add(kMsg, "NET2", node_addr(110), kMsgFileAttached | kLocal),
                  "FILES\\ATT2.TXT");  // flow-file routing
  b.add(kMsg, "NET2", node_addr(120), kMsgCrash);
  b.add(kMsg, "NET2", node_addr(120), 0);  // filed unbundled: merged into the crash packet

  // A Squish base.
  b.add(kSq, "SQUISH/NET", a101, kMsgCrash);
  b.add(kSq, "SQUISH/NET", node_addr(110), kMsgKillSent).may_delete = true;
  b.add(kSq, "SQUISH/NET", node_addr(103), kMsgCrash, "", 300).may_delete = true;  // in transit
  {
    Mail& m = b.add(kSq, "SQUISH/NET", a101, kMsgHold);
    m.text = "\x01MSGID: 2:250/100 4242\r\x01PROOF: " + m.token + ".\r";  // empty: packed, then removed
    m.may_delete = true;
  }
  b.stays(kSq, "SQUISH/NET", a101, kMsgCrash | kMsgSent);
  b.stays(kSq, "SQUISH/NET", node_addr(200));

  // A JAM base.
  b.add(kJam, "JAM/NET", a101, kMsgCrash | kLocal | kPrivate);
  b.add(kJam, "JAM/NET", node_addr(111), kMsgKillSent | kLocal).may_delete = true;
  b.add(kJam, "JAM/NET", node_addr(102), kMsgInTransit, "", 300).may_delete = true;
  {
    Mail& m = b.add(kJam, "JAM/NET", a101, kLocal);
    m.text = "\x01MSGID: 2:250/100 4343\r";  // empty: KILLNULL deletes it unpacked
    m.where = Where{};
    m.dropped = true;
  }
  Builder::request(p, b.add(kJam, "JAM/NET", a101, kMsgHold | kMsgFileRequest | kLocal), "FILES.LST", {"FILES.LST"});
  b.stays(kJam, "JAM/NET", a101, kMsgSent | kLocal);

  for (Mail& m : p.mail) Builder::finish(m);
  return p;
}

Plan large_node(const std::string& dir, int messages) {
  Plan p;
  base_node(&p, dir);
  Builder b(&p);
  const char* const folders[4] = {"NETMAIL", "NET2", "SQUISH/NET", "JAM/NET"};
  const StoreKind kinds[4] = {StoreKind::MsgFolder, StoreKind::MsgFolder, StoreKind::Squish, StoreKind::Jam};
  for (int i = 0; i < messages; ++i) {
    const int s = i % 4;
    int node = 101 + i % 20;
    if (node == 106) node = 126;  // (106 is busy)
    const bool transit = i % 9 == 4;
    uint16_t attr = kinds[s] == StoreKind::Jam ? (transit ? kMsgInTransit : kLocal) : 0;
    switch (i % 5) {
      case 1: attr |= kMsgCrash; break;
      case 3: attr |= kMsgHold; break;
      default: break;
    }
    if (i % 7 == 0) attr |= kMsgKillSent;
    const bool on_folder = kinds[s] == StoreKind::MsgFolder;
    const bool attach = on_folder && i % 11 == 5, request = on_folder && !attach && i % 13 == 6;
    if (attach) attr |= kMsgFileAttached;
    if (request) attr |= kMsgFileRequest;
    if ((attach || request) && !transit) attr |= kLocal;  // written by the node's editor
    Mail& m = b.add(kinds[s], folders[s], node_addr(node), attr, "", transit ? 300 : kMe.node);
    m.may_delete = transit || (attr & kMsgKillSent);
    if (attach) Builder::attach(p, m, i % 2 ? "FILES\\ATT1.TXT" : "FILES\\ATT2.TXT", !transit);
    if (request) {
      const std::string f = "FILE" + std::to_string(i) + ".ZIP";
      Builder::request(p, m, f, {f}, !transit);
    }
  }
  // Mail to each packet left in the outbound.
  b.add(StoreKind::MsgFolder, "NETMAIL", node_addr(102), 0);
  b.add(StoreKind::MsgFolder, "NETMAIL", node_addr(103), kMsgCrash);
  b.add(StoreKind::MsgFolder, "NETMAIL", node_addr(104), kMsgHold);
  b.stays(StoreKind::MsgFolder, "NETMAIL", node_addr(106));
  b.stays(StoreKind::MsgFolder, "NET2", node_addr(200));
  for (Mail& m : p.mail) Builder::finish(m);
  return p;
}

void encode(Mail& m) { Builder::finish(m); }

void lay_out(const Plan& p) {
  for (const std::string& f : p.folders) fs::create_directories(p.dir + "/" + f);
  testutil::write_file(p.dir + "/CONFIG.ORX", p.config);
  testutil::write_file(p.dir + "/ROUTE.ORX", p.route);
  for (const auto& [rel, bytes] : p.files) testutil::write_file(host(p.dir, rel), bytes);
  for (const auto& [rel, bytes] : p.lists) testutil::write_file(host(p.dir, rel), bytes);
  for (const OldPacket& o : p.old_packets) testutil::write_file(host(p.dir, o.path), o.bytes);
  for (const OldBundle& o : p.old_bundles) testutil::write_file(host(p.dir, o.path), o.bytes);
  for (const auto& [key, mails] : by_store(p)) ops(key.first).lay_out(p, key.second, mails);
}

Run run(const Plan& p, const sweep::Plan* fault, int timeout_s) {
  e2e::Options opt;
  opt.timeout_s = timeout_s;
  std::vector<std::string> argv = {fault ? ORX_SWEEP_BINARY : ORX_BINARY, "/Q"};
  if (fault) {
    const char* mode = fault->mode == sweep::Mode::Stop    ? "stop"
                       : fault->mode == sweep::Mode::Fail  ? "fail"
                       : fault->mode == sweep::Mode::Short ? "short"
                       : fault->mode == sweep::Mode::Order ? "order"
                                                           : "count";
    opt.env.push_back(std::string("ORX_SWEEP_MODE=") + mode);
    opt.env.push_back("ORX_SWEEP_AT=" + std::to_string(fault->at));
    opt.env.push_back(std::string("ORX_SWEEP_ERROR=") +
                      (fault->error == EIO ? "EIO" : fault->error == EACCES ? "EACCES" : "ENOSPC"));
    opt.env.push_back(std::string("ORX_SWEEP_THREADS=") + (fault->threads ? "1" : "0"));
    opt.env.push_back("ORX_SWEEP_FILES=" + std::to_string(fault->files));
    opt.env.push_back("ORX_SWEEP_REPORT=" + fault->report);
  }
  const e2e::Result r = e2e::run_program(p.dir, argv, opt);
  return Run{r.exit_code, r.out, r.err};
}

std::vector<std::string> flags_left(const Plan& p) {
  std::map<std::string, bool> laid;
  for (const auto& [rel, bytes] : p.files) laid[lower(rel)] = true;
  std::vector<std::string> out;
  std::error_code ec;
  const std::string ob = lower(p.outbound), sem = lower(p.semaphore);
  for (const auto& top : fs::directory_iterator(p.dir, ec)) {
    const std::string name = lower(top.path().filename().string());
    if (!top.is_directory(ec) || !(name == sem || name == ob || name.rfind(ob + ".", 0) == 0)) continue;
    for (const auto& e : fs::recursive_directory_iterator(top.path(), ec)) {
      const std::string file = lower(e.path().filename().string());
      if (!(ends_with(file, ".bsy") || file.rfind("orxflag.", 0) == 0) || e.is_directory(ec)) continue;
      const std::string rel = lower(e.path().lexically_relative(p.dir).generic_string());
      if (!laid.count(rel)) out.push_back(e.path().lexically_relative(p.dir).generic_string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool sweep_takes(long k, unsigned salt) {
#if defined(__SANITIZE_THREAD__)
  long stride = 6;  // (ThreadSanitizer slows a run far more)
#elif defined(__SANITIZE_ADDRESS__)
  long stride = 3;
#else
  long stride = 1;
#endif
  if (const char* s = std::getenv("ORX_SWEEP_STRIDE")) stride = std::max(1L, std::atol(s));
  return (k + static_cast<long>(salt)) % stride == 0;
}

std::string Report::text() const {
  std::string s;
  for (const std::string& f : failures) s += f + "\n";
  s += "packed " + std::to_string(packed) + ", unsent " + std::to_string(unsent) + ", duplicates " +
       std::to_string(duplicates) + ", bundles " + std::to_string(bundles) + "\n";
  return s;
}

}  // namespace proof
