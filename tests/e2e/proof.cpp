// The proof that nothing is lost: the node descriptions, the runs and the
// checker (proof.h).
#include "proof.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "e2e_util.h"
#include "msg_builder.h"
#include "pkt_reader.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace proof {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// ---- Building the node ---------------------------------------------------------

constexpr uint16_t kOurNet = 250, kOurNode = 100;

// A type 2+ header from 2:250/100 to 2:`net`/`node`.
std::string packet_header(int net, int node, const std::string& password = "") {
  std::string h = le16(kOurNode) + le16(node) + le16(2024) + le16(0) + le16(1) + le16(12) + le16(0) +
                  le16(0) + le16(0) + le16(2) + le16(kOurNet) + le16(net);
  h += static_cast<char>(0xFE);
  h += static_cast<char>(1);
  std::string p = password;
  p.resize(8, '\0');
  h += p;
  h += le16(2) + le16(2) + le16(0) + le16(0x0100);
  h += '\0';
  h += '\0';
  h += le16(1) + le16(2) + le16(2) + le16(0) + le16(0) + le16(0) + le16(0);
  return h;
}

std::string packed(int dest_node, const OldPacket::Msg& m) {
  std::string s = le16(2) + le16(kOurNode) + le16(dest_node) + le16(kOurNet) + le16(kOurNet) + le16(0) + le16(0);
  std::string d = "01 Jan 24  12:00:00";
  d.resize(20, '\0');
  s += d + m.to + '\0' + m.from + '\0' + m.subj + '\0' + m.text + '\0';
  return s;
}

// Builds the Mail records of a plan.
class Builder {
 public:
  explicit Builder(Plan* plan) : plan_(plan) {}

  // A message from 2:250/100 (or `orig_node` of net 250) to 2:250/`node`.
  Mail& add(const std::string& folder, int node, uint16_t attr, const std::string& kludges = "",
            int orig_node = kOurNode) {
    Mail m;
    m.token = "PROOF-" + std::to_string(++n_);
    m.store = folder;
    m.name = std::to_string(++numbers_[folder]) + ".MSG";
    m.from = "Sysop";
    m.to = "Point " + std::to_string(n_);
    m.subj = "Test " + std::to_string(n_);
    m.orig_net = kOurNet;
    m.orig_node = static_cast<uint16_t>(orig_node);
    m.dest_net = kOurNet;
    m.dest_node = static_cast<uint16_t>(node);
    m.attribute = attr;
    m.text = kludges + "\x01MSGID: 2:250/" + std::to_string(orig_node) + " " + std::to_string(1000 + n_) +
             "\rHello, this is " + m.token + ".\rA second line.\r";
    plan_->mail.push_back(m);
    return plan_->mail.back();
  }

  // Fills in what the files need once the fields are final.
  static void finish(Mail& m) {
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

std::string node_stem(int node) {
  char b[16];
  std::snprintf(b, sizeof b, "%04x%04x", kOurNet, node);
  return b;
}

const char* const kConfig =
    "; the node of the proof\r\n"
    "ADDRESS 2:250/100@fidonet\r\n"
    "ADDRESS 2:250/200@fidonet\r\n"
    "NETMAIL NETMAIL\r\n"
    "NETMAIL NET2\r\n"
    "OUTBOUND OUTBOUND\r\n"
    "SEMAPHORE SEM\r\n"
    "BSY_FLAG\r\n"
    "ROUTEFILE ROUTE.ORX\r\n"
    "LOGFILE ORX.LOG\r\n"
    "VLOGFILE ORX2.LOG\r\n"
    "KILL INTRANSIT\r\n"
    "KILLNULL\r\n"
    "PKT_PASS 2:250/105 SECRET\r\n";

// What every node of the proof has besides its mail: the folders, the
// attached files, an unrelated file and the mailer's busy flag in the
// outbound, and the packets an earlier run left.
void base_node(Plan* p, const std::string& dir) {
  p->dir = dir;
  p->config = kConfig;
  p->route = "; no routes\r\n";
  p->folders = {"NETMAIL", "NET2", "OUTBOUND", "SEM", "FILES"};
  p->files.emplace_back("FILES/ATT1.TXT", "the first attached file\r\n");
  p->files.emplace_back("FILES/ATT2.TXT", "the second attached file\r\n");
  p->files.emplace_back("OUTBOUND/NOTES.TXT", "not mail\r\n");
  p->files.emplace_back("OUTBOUND/00FA006A.BSY", "binkd\n");  // 2:250/106 is in a session

  auto msg = [](const std::string& token) {
    return OldPacket::Msg{"Joe", "Sysop", "Old", "Left by an earlier run: " + token + "\r"};
  };
  {
    OldPacket o;  // whole
    o.path = "OUTBOUND/" + node_stem(102) + ".out";
    o.keep = {msg("OLD-1"), msg("OLD-2")};
    o.bytes = packet_header(250, 102) + packed(102, o.keep[0]) + packed(102, o.keep[1]) + std::string(2, '\0');
    o.tail = std::string(2, '\0');
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // the last message cut off inside its text: the tail repair
    o.path = "OUTBOUND/" + node_stem(103) + ".out";
    o.keep = {msg("OLD-3")};
    const std::string cut = packed(103, msg("OLD-4"));
    o.tail = cut.substr(0, cut.size() - 10);
    o.bytes = packet_header(250, 103) + packed(103, o.keep[0]) + o.tail;
    p->old_packets.push_back(o);
  }
  {
    OldPacket o;  // junk behind the terminator
    o.path = "OUTBOUND/" + node_stem(104) + ".out";
    o.keep = {msg("OLD-5")};
    o.aside = "junk an earlier writer left behind the terminator";
    o.tail = std::string(2, '\0') + o.aside;
    o.bytes = packet_header(250, 104) + packed(104, o.keep[0]) + o.tail;
    p->old_packets.push_back(o);
  }
}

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
  using testutil::kMsgCrash, testutil::kMsgFileAttached, testutil::kMsgFileRequest, testutil::kMsgHold,
      testutil::kMsgKillSent;
  const std::string s = node_stem(101);
  b.add("NETMAIL", 101, kMsgCrash).packet = "OUTBOUND/" + s + ".cut";
  {
    Mail& m = b.add("NETMAIL", 101, kMsgCrash | kMsgKillSent);
    m.packet = "OUTBOUND/" + s + ".cut";
    m.may_delete = true;
  }
  {
    Mail& m = b.add("NETMAIL", 101, kMsgFileAttached);
    m.subj = "FILES\\ATT1.TXT ^FILES\\ATT2.TXT";
    m.packet = "OUTBOUND/" + s + ".out";
    m.list = "OUTBOUND/" + s + ".flo";
  }
  {
    Mail& m = b.add("NETMAIL", 101, kMsgHold | kMsgFileRequest);
    m.subj = "NODELIST.ZIP FILES";
    m.packet = "OUTBOUND/" + s + ".hut";
    m.list = "OUTBOUND/" + s + ".req";
    m.lines = {"NODELIST.ZIP", "FILES"};
  }
  {
    Mail& m = b.add("NETMAIL", 101, 0, "", 300);  // in transit: KILL INTRANSIT deletes it
    m.packet = "OUTBOUND/" + s + ".out";
    m.may_delete = true;
  }
  b.add("NETMAIL", 102, 0).packet = p.old_packets[0].path;
  b.add("NETMAIL", 103, 0).packet = p.old_packets[1].path;
  b.add("NETMAIL", 104, 0).packet = p.old_packets[2].path;
  b.add("NETMAIL", 106, 0).stays = true;  // busy
  b.add("NETMAIL", 200, 0).stays = true;  // for the node's extra address
  {
    Mail& m = b.add("NETMAIL", 101, 0);
    m.text = "";  // empty: KILLNULL deletes it unpacked
    m.dropped = true;
  }
  b.add("NET2", 101, 0, "\x01TOPT 7\r").packet = "OUTBOUND/" + s + ".pnt/00000007.out";
  {
    Mail& m = b.add("NET2", 101, 0, "\x01INTL 1:2/3 2:250/100\r");
    m.dest_net = 2;
    m.dest_node = 3;
    m.packet = "OUTBOUND.001/00020003.out";
  }
  b.add("NET2", 105, 0, "\x01" "FLAGS DIR\r").packet = "OUTBOUND/" + node_stem(105) + ".dut";
  {
    Mail& m = b.add("NET2", 101, kMsgFileAttached, "", 300);  // an attach in transit: not queued
    m.subj = "FILES\\ATT1.TXT";
    m.packet = "OUTBOUND/" + s + ".out";
    m.may_delete = true;
  }
  b.add("NET2", 101, 0).packet = "OUTBOUND/" + s + ".out";
  for (Mail& m : p.mail) Builder::finish(m);
  return p;
}

Plan large_node(const std::string& dir, int messages) {
  Plan p;
  base_node(&p, dir);
  Builder b(&p);
  using testutil::kMsgCrash, testutil::kMsgFileAttached, testutil::kMsgFileRequest, testutil::kMsgHold,
      testutil::kMsgKillSent;
  for (int i = 0; i < messages; ++i) {
    const std::string folder = i % 3 == 2 ? "NET2" : "NETMAIL";
    int node = 101 + i % 20;
    if (node == 106) node = 126;  // (106 is busy)
    const bool transit = i % 9 == 4;
    uint16_t attr = 0;
    std::string ext = ".out";
    switch (i % 5) {
      case 1: attr = kMsgCrash, ext = ".cut"; break;
      case 3: attr = kMsgHold, ext = ".hut"; break;
      default: break;
    }
    if (i % 7 == 0) attr |= kMsgKillSent;
    const bool attach = i % 11 == 5, request = !attach && i % 13 == 6;
    if (attach) attr |= kMsgFileAttached;
    if (request) attr |= kMsgFileRequest;
    Mail& m = b.add(folder, node, attr, "", transit ? 300 : kOurNode);
    m.packet = "OUTBOUND/" + node_stem(node) + ext;
    m.may_delete = transit || (attr & kMsgKillSent);
    const std::string flow = ext == ".cut" ? ".clo" : ext == ".hut" ? ".hlo" : ".flo";
    if (attach) {
      m.subj = i % 2 ? "FILES\\ATT1.TXT" : "FILES\\ATT2.TXT";
      if (!transit) m.list = "OUTBOUND/" + node_stem(node) + flow;
    }
    if (request) {
      m.subj = "FILE" + std::to_string(i) + ".ZIP";
      if (!transit) {
        m.list = "OUTBOUND/" + node_stem(node) + ".req";
        m.lines = {m.subj};
      }
    }
  }
  // Normal mail to each packet left in the outbound.
  for (const OldPacket& o : p.old_packets) {
    const int node = std::stoi(o.path.substr(o.path.size() - 8, 4), nullptr, 16);
    b.add("NETMAIL", node, 0).packet = o.path;
  }
  b.add("NETMAIL", 106, 0).stays = true;
  b.add("NET2", 200, 0).stays = true;
  for (Mail& m : p.mail) Builder::finish(m);
  return p;
}

// ---- Kinds of store -------------------------------------------------------------------

namespace {

// What became of a message in its store.
enum class State { Unsent, Sent, Deleted, Changed };

using Mails = std::vector<const Mail*>;

// A kind of store: how its messages are laid out, and what became of each
// (with the reason for a Changed one); its checks of the store as a whole
// (nothing in it that nobody put there) go to *failures.  Squish and JAM
// bases come in here: a builder of the base from its Mail records, a reader
// of their marks and deletions, and the independent check of the base.
struct StoreKindOps {
  void (*lay_out)(const Plan& p, const std::string& store, const Mails& mails);
  void (*check)(const Plan& p, const std::string& store, const Mails& mails, std::vector<State>* states,
                std::vector<std::string>* why, std::vector<std::string>* failures);
};

// An FTSC folder: one file per message.
void msg_folder_lay_out(const Plan& p, const std::string& store, const Mails& mails) {
  for (const Mail* m : mails) testutil::write_file(p.dir + "/" + store + "/" + m->name, m->bytes);
}

// Each file as laid out, or with only its Sent bit set, or gone; and no
// file in the folder that neither a message nor the plan put there.
void msg_folder_check(const Plan& p, const std::string& store, const Mails& mails, std::vector<State>* states,
                      std::vector<std::string>* why, std::vector<std::string>* failures) {
  std::set<std::string> names;
  for (const Mail* m : mails) {
    names.insert(lower(m->name));
    const std::string path = host(p.dir, store + "/" + m->name);
    std::error_code ec;
    std::string reason;
    State st = State::Changed;
    if (!fs::exists(path, ec)) {
      st = State::Deleted;
    } else {
      const std::string now = testutil::read_file(path);
      std::string a = m->bytes, b = now;
      if (now == m->bytes) {
        st = State::Unsent;
      } else if (a.size() == b.size() && a.size() >= 190) {
        const auto word = [](const std::string& x) {
          return static_cast<uint16_t>(static_cast<unsigned char>(x[186]) | (static_cast<unsigned char>(x[187]) << 8));
        };
        const uint16_t was = word(a), is = word(b);
        a[186] = a[187] = b[186] = b[187] = 0;
        if (a == b && is == (was | testutil::kMsgSent)) st = State::Sent;
      }
      if (st == State::Changed) reason = "the file changed other than by its Sent bit";
    }
    states->push_back(st);
    why->push_back(reason);
  }
  const std::string prefix = lower(store) + "/";
  for (const auto& [rel, bytes] : p.files)
    if (lower(rel).rfind(prefix, 0) == 0) names.insert(lower(rel.substr(prefix.size())));
  for (const std::string& rel : p.others)
    if (lower(rel).rfind(prefix, 0) == 0) names.insert(lower(rel.substr(prefix.size())));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host(p.dir, store), ec)) {
    if (!names.count(lower(e.path().filename().string())))
      failures->push_back(store + ": a file nobody put there: " + e.path().filename().string());
  }
}

const StoreKindOps& ops(StoreKind k) {
  static const StoreKindOps msg_folder{msg_folder_lay_out, msg_folder_check};
  switch (k) {
    case StoreKind::MsgFolder: return msg_folder;
  }
  return msg_folder;
}

// The plan's messages by store, in plan order.
std::vector<std::pair<std::pair<StoreKind, std::string>, Mails>> by_store(const Plan& p) {
  std::vector<std::pair<std::pair<StoreKind, std::string>, Mails>> out;
  for (const Mail& m : p.mail) {
    auto key = std::make_pair(m.kind, m.store);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& x) { return x.first == key; });
    if (it == out.end()) {
      out.push_back({key, {}});
      it = out.end() - 1;
    }
    it->second.push_back(&m);
  }
  return out;
}

}  // namespace

void encode(Mail& m) { Builder::finish(m); }

void lay_out(const Plan& p) {
  for (const std::string& f : p.folders) fs::create_directories(p.dir + "/" + f);
  testutil::write_file(p.dir + "/CONFIG.ORX", p.config);
  testutil::write_file(p.dir + "/ROUTE.ORX", p.route);
  for (const auto& [rel, bytes] : p.files) testutil::write_file(p.dir + "/" + rel, bytes);
  for (const OldPacket& o : p.old_packets) testutil::write_file(p.dir + "/" + o.path, o.bytes);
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
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host(p.dir, p.semaphore), ec)) {
    if (ends_with(lower(e.path().filename().string()), ".bsy")) out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void clear_flags(const Plan& p) {
  std::error_code ec;
  for (const std::string& f : flags_left(p)) fs::remove(host(p.dir, p.semaphore) + "/" + f, ec);
}

std::string Report::text() const {
  std::string s;
  for (const std::string& f : failures) s += f + "\n";
  s += "packed " + std::to_string(packed) + ", unsent " + std::to_string(unsent) + ", duplicates " +
       std::to_string(duplicates) + "\n";
  return s;
}

// ---- The checker -------------------------------------------------------------------

namespace {

// What was found of one token in the outbound.
struct Found {
  unsigned whole = 0;     // whole copies in readable packets of its destination
  unsigned damaged = 0;   // copies in readable packets that are not whole (or in the wrong packet)
  unsigned stranded = 0;  // its bytes where no mailer reads them
  std::vector<std::string> where;
};

bool is_packet_name(const std::string& name) {
  const std::string n = lower(name);
  if (n.size() < 4 || n[n.size() - 4] != '.') return false;
  const std::string ext = n.substr(n.size() - 3);
  return ext == "out" || ext == "cut" || ext == "hut" || ext == "dut" || ext == "iut";
}
bool is_list_name(const std::string& name) {
  const std::string n = lower(name);
  if (n.size() < 4 || n[n.size() - 4] != '.') return false;
  const std::string ext = n.substr(n.size() - 3);
  return ext == "flo" || ext == "clo" || ext == "hlo" || ext == "dlo" || ext == "ilo" || ext == "req";
}
// ".bad", ".b00" .. ".b99": where a damaged packet's unreadable bytes go.
bool is_aside_name(const std::string& name) {
  const std::string n = lower(name);
  if (n.size() < 4 || n[n.size() - 4] != '.') return false;
  const std::string ext = n.substr(n.size() - 3);
  return ext == "bad" || (ext[0] == 'b' && std::isdigit(static_cast<unsigned char>(ext[1])) &&
                          std::isdigit(static_cast<unsigned char>(ext[2])));
}

bool is_whole(const Mail& m, const testutil::PackedMsg& pm) {
  if (pm.to != m.to || pm.from != m.from || pm.subj != m.subj || pm.attribute != m.attribute ||
      pm.orig_net != m.orig_net || pm.orig_node != m.orig_node || pm.dest_net != m.dest_net ||
      pm.dest_node != m.dest_node || pm.cost != m.cost)
    return false;
  if (pm.text.compare(0, m.text.size(), m.text) != 0) return false;
  const std::string via = pm.text.substr(m.text.size());
  return via.rfind("\x01Via ORX 2:250/100.0@fidonet.org, ", 0) == 0 && ends_with(via, " UTC\r\n") &&
         via.size() < 90 && via.find('\x01', 1) == std::string::npos;
}

// The outbound's files, each read once: packets (with their messages when
// they read strictly), flow and request files, files put aside, and what
// else is there.  (Bundles will be read here too, their packets handed on
// as packets.)
struct Outbound {
  struct Packet {
    std::string rel;  // lower case, "/" separators
    std::string bytes;
    testutil::ReadPacket read;
  };
  std::vector<Packet> packets;
  std::vector<std::pair<std::string, std::string>> lists;  // rel, bytes
  std::vector<std::pair<std::string, std::string>> aside;  // rel, bytes
  std::vector<std::pair<std::string, std::string>> other;  // rel, bytes
};

Outbound collect(const Plan& p) {
  Outbound ob;
  std::error_code ec;
  const std::string ob_name = lower(p.outbound);
  for (const auto& top : fs::directory_iterator(p.dir, ec)) {
    const std::string name = lower(top.path().filename().string());
    // The outbound and its zone folders beside it.
    if (!(name == ob_name || name.rfind(ob_name + ".", 0) == 0) || !top.is_directory(ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(top.path(), ec)) {
      // (A FIFO is never read: only regular files, also through a link.)
      if (!e.is_regular_file(ec)) continue;
      const std::string rel = lower(e.path().lexically_relative(p.dir).generic_string());
      const std::string file = e.path().filename().string();
      const std::string bytes = testutil::read_file(e.path().string());
      if (is_packet_name(file)) {
        ob.packets.push_back({rel, bytes, testutil::read_packet(bytes)});
      } else if (is_list_name(file)) {
        ob.lists.emplace_back(rel, bytes);
      } else if (is_aside_name(file)) {
        ob.aside.emplace_back(rel, bytes);
      } else {
        ob.other.emplace_back(rel, bytes);
      }
    }
  }
  return ob;
}

// The lines of a text file (CR LF or LF), without their line ends.
std::vector<std::string> lines_of(const std::string& bytes, bool* cut) {
  std::vector<std::string> out;
  size_t at = 0;
  *cut = false;
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    if (nl == std::string::npos) {
      *cut = true;  // a last line without its line end
      nl = bytes.size();
    }
    std::string l = bytes.substr(at, nl - at);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    at = nl + 1;
  }
  return out;
}

}  // namespace

Report check(const Plan& p, bool all_sent) {
  Report rep;
  auto fail = [&rep](const std::string& s) { rep.failures.push_back(s); };
  const Outbound ob = collect(p);

  // Every token in the outbound.
  std::map<std::string, Found> found;
  std::map<std::string, std::string> old_bytes;
  for (const OldPacket& o : p.old_packets) old_bytes[lower(o.path)] = o.bytes;
  for (const auto& [rel, bytes] : p.files) old_bytes[lower(rel)] = bytes;
  for (const Outbound::Packet& pk : ob.packets) {
    if (!pk.read.ok) {
      // (A damaged packet of the earlier run that nothing was appended to
      // stays as it is, and so does a file of a packet's name that the
      // node holds for other reasons.)
      if (old_bytes.count(pk.rel) && old_bytes[pk.rel] == pk.bytes) continue;
      fail("packet " + pk.rel + " does not read: " + pk.read.error);
      for (const Mail& m : p.mail) {
        if (pk.bytes.find(m.token) != std::string::npos) {
          ++found[m.token].stranded;
          found[m.token].where.push_back(pk.rel + " (unreadable)");
        }
      }
      continue;
    }
    for (const testutil::PackedMsg& pm : pk.read.messages) {
      for (const Mail& m : p.mail) {
        if (pm.text.find(m.token + ".") == std::string::npos) continue;
        Found& f = found[m.token];
        f.where.push_back(pk.rel);
        if (is_whole(m, pm) && lower(m.packet) == pk.rel) {
          ++f.whole;
        } else {
          ++f.damaged;
        }
      }
    }
  }
  for (const auto* group : {&ob.lists, &ob.other}) {
    for (const auto& [rel, bytes] : *group) {
      for (const Mail& m : p.mail) {
        if (bytes.find(m.token + ".") != std::string::npos) {
          ++found[m.token].stranded;
          found[m.token].where.push_back(rel);
        }
      }
    }
  }

  // What became of each message in its store.
  std::map<const Mail*, State> state;
  std::map<const Mail*, std::string> reason;
  for (const auto& [key, mails] : by_store(p)) {
    std::vector<State> states;
    std::vector<std::string> why;
    ops(key.first).check(p, key.second, mails, &states, &why, &rep.failures);
    for (size_t i = 0; i < mails.size(); ++i) {
      state[mails[i]] = states[i];
      reason[mails[i]] = why[i];
    }
  }

  // Each message: its store, then the outbound.
  std::map<std::string, std::multiset<std::string>> wanted_lines;  // list file -> lines
  std::set<std::string> allowed_lines;
  for (const Mail& m : p.mail) {
    if (!m.list.empty())
      for (const std::string& l : m.lines) allowed_lines.insert(lower(m.list) + "\n" + l);
  }
  for (const Mail& m : p.mail) {
    const std::string who = m.token + " (" + m.store + "/" + m.name + ")";
    const State st = state[&m];
    const std::string why = reason[&m];
    const Found f = found.count(m.token) ? found[m.token] : Found{};
    std::string where;
    for (const std::string& w : f.where) where += " " + w;
    if (st == State::Changed) fail(who + ": " + why);
    if (f.damaged) fail(who + ": a copy that is not whole or not where it belongs:" + where);
    if (f.stranded) fail(who + ": stranded where no mailer reads it:" + where);
    if (m.stays || m.dropped) {
      if (f.whole || f.damaged) fail(who + ": packed, but it must not be");
      if (m.stays && st != State::Unsent) fail(who + ": changed, but it must stay as it is");
      if (m.dropped && st == State::Sent) fail(who + ": marked, but it is never packed");
      if (m.dropped && st == State::Unsent && all_sent) fail(who + ": left although it is to be deleted");
      continue;
    }
    if (f.whole) {
      ++rep.packed;
      rep.duplicates += f.whole - 1;
    }
    if (st == State::Unsent) {
      ++rep.unsent;
      if (all_sent) fail(who + ": left unsent");
      continue;
    }
    if (st == State::Deleted && !m.may_delete) fail(who + ": deleted, but no rule deletes it");
    if ((st == State::Sent || st == State::Deleted) && !f.whole) fail(who + ": LOST: marked or deleted, in no packet");
    // Its attaches or requests are listed before it is marked.
    if ((st == State::Sent || st == State::Deleted) && !m.list.empty()) {
      for (const std::string& l : m.lines) wanted_lines[lower(m.list)].insert(l);
    }
  }
  // Attached files named by host path (known only once the node is laid out).
  for (const Mail& m : p.mail) {
    if (m.list.empty() || !m.lines.empty() || !(m.attribute & testutil::kMsgFileAttached)) continue;
    const State st = state[&m];
    std::stringstream words(m.subj);
    std::string w;
    while (words >> w) {
      std::string mark;
      if (w[0] == '^' || w[0] == '#') {
        mark = w.substr(0, 1);
        w = w.substr(1);
      }
      std::replace(w.begin(), w.end(), '\\', '/');
      const std::string line = mark + host(p.dir, w);
      allowed_lines.insert(lower(m.list) + "\n" + line);
      if (st == State::Sent || st == State::Deleted) wanted_lines[lower(m.list)].insert(line);
    }
  }

  // The flow and request files: every line one a message asked for, naming
  // a file that is there; every line of a marked message present.
  std::map<std::string, std::multiset<std::string>> have_lines;
  for (const auto& [rel, bytes] : ob.lists) {
    bool cut = false;
    for (std::string l : lines_of(bytes, &cut)) {
      have_lines[rel].insert(l);
      if (!allowed_lines.count(rel + "\n" + l)) fail("list " + rel + ": a line no message asked for: \"" + l + "\"");
      if (ends_with(rel, ".req")) continue;
      std::string file = l;
      if (!file.empty() && (file[0] == '^' || file[0] == '#' || file[0] == '~')) file = file.substr(1);
      std::error_code ec;
      if (file.empty() || file[0] != '/' || !fs::is_regular_file(file, ec))
        fail("list " + rel + ": a line naming no file: \"" + l + "\"");
    }
    if (cut) fail("list " + rel + ": its last line has no line end");
  }
  for (const auto& [rel, lines] : wanted_lines) {
    for (const std::string& l : lines)
      if (!have_lines[rel].count(l)) fail("list " + rel + ": the line \"" + l + "\" of a marked message is missing");
  }

  // The packets left by the earlier run: what could be read stays whole,
  // what could not is beside it.
  std::set<std::string> asides_expected;
  for (const OldPacket& o : p.old_packets) {
    const std::string rel = lower(o.path);
    const Outbound::Packet* pk = nullptr;
    for (const Outbound::Packet& x : ob.packets)
      if (x.rel == rel) pk = &x;
    if (!pk) {
      fail("old packet " + rel + ": gone");
      continue;
    }
    if (!pk->read.ok) continue;  // (said above)
    for (const OldPacket::Msg& k : o.keep) {
      unsigned copies = 0;
      for (const testutil::PackedMsg& pm : pk->read.messages)
        if (pm.to == k.to && pm.from == k.from && pm.subj == k.subj && pm.text == k.text) ++copies;
      if (copies != 1) fail("old packet " + rel + ": \"" + k.text + "\" found " + std::to_string(copies) + " times");
    }
    if (!o.aside.empty()) asides_expected.insert(o.aside);
  }
  // The files put aside hold what was moved there: bytes of a damaged
  // packet that could not be read (after a stop in the middle of the copy,
  // the first part of them).
  std::set<std::string> asides_found;
  for (const auto& [rel, bytes] : ob.aside) {
    bool known = false;
    for (const OldPacket& o : p.old_packets) {
      if (!bytes.empty() && o.tail.find(bytes) != std::string::npos) known = true;
      if (bytes.empty() && !o.tail.empty()) known = true;
    }
    if (asides_expected.count(bytes)) asides_found.insert(bytes);
    if (!known) fail("put aside " + rel + ": holds what no damaged packet had (" + std::to_string(bytes.size()) + " bytes)");
  }
  for (const OldPacket& o : p.old_packets) {
    if (o.aside.empty()) continue;
    // Still behind the terminator, or beside the packet.
    bool in_place = false;
    for (const Outbound::Packet& x : ob.packets)
      if (x.rel == lower(o.path) && ends_with(x.bytes, o.aside)) in_place = true;
    if (!in_place && !asides_found.count(o.aside)) fail("old packet " + lower(o.path) + ": its junk is neither there nor beside it");
  }

  // Nothing else in the outbound but what the plan put there, as it was.
  std::map<std::string, std::string> laid;
  for (const auto& [rel, bytes] : p.files) laid[lower(rel)] = bytes;
  for (const auto& [rel, bytes] : ob.other) {
    auto it = laid.find(rel);
    if (it == laid.end()) {
      fail("outbound: a file no mailer sends: " + rel);
    } else if (it->second != bytes) {
      fail("outbound: " + rel + " changed");
    }
  }
  for (const auto& [rel, bytes] : p.files) {
    if (testutil::read_file(host(p.dir, rel)) != bytes) fail(rel + ": changed or gone");
  }
  for (const std::string& rel : p.others) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(host(p.dir, rel), ec))) fail(rel + ": gone");
  }
  // No busy flag of ours is left.
  for (const std::string& f : flags_left(p)) fail("busy flag left: " + p.semaphore + "/" + f);
  return rep;
}

}  // namespace proof
