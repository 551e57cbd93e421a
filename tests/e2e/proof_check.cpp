// The checker of the proof (proof.h): every file of the outbound read once
// and placed (a packet file of a destination and flavour, a bundle listed
// in a flow file, or a place no mailer reads), every bundle unpacked with
// unzip, then each message of the plan looked for there and in its store.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "e2e_util.h"
#include "msg_builder.h"
#include "pkt_reader.h"
#include "proof_parts.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace proof {

namespace {

// A packet found: a packet file, or a member of a bundle.
struct Packet {
  Packet(std::string r, std::string b) : rel(std::move(r)), bytes(std::move(b)), read(testutil::read_packet(bytes)) {}
  std::string rel;  // lower case, "/" separators; a member: "<bundle>:<name>"
  std::string bytes;
  testutil::ReadPacket read;
  bool placed = false;  // a mailer sends it: `at` tells to whom
  Where at;
  std::string unplaced;  // else why no mailer sends it
};

struct Outbound {
  std::vector<Packet> packets;
  std::vector<std::pair<std::string, std::string>> lists;     // rel, bytes
  std::vector<std::pair<std::string, std::string>> aside;     // rel, bytes
  std::vector<std::pair<std::string, std::string>> other;     // rel, bytes
  std::vector<std::pair<std::string, std::string>> stranded;  // rel, bytes: read by no mailer
  std::set<std::string> temp_folders;
  std::vector<std::string> bundles;  // rel, not empty
  std::vector<std::string> failures;
};

std::string ext_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

bool is_packet_ext(const std::string& e) {
  return e.size() == 3 && e.substr(1) == "ut" && std::string("chodi").find(e[0]) != std::string::npos;
}
bool is_list_ext(const std::string& e) {
  return e == "req" || (e.size() == 3 && e.substr(1) == "lo" && std::string("chfdi").find(e[0]) != std::string::npos);
}
// ".bad", ".b00" .. ".b99": where a damaged packet's unreadable bytes go.
bool is_aside_ext(const std::string& e) {
  return e == "bad" || (e.size() == 3 && e[0] == 'b' && std::isdigit(static_cast<unsigned char>(e[1])) &&
                        std::isdigit(static_cast<unsigned char>(e[2])));
}
// nnnnnnnn.<day><digit>: a bundle.
bool is_bundle_name(const std::string& n) {
  static const char* const days[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
  if (n.size() != 12 || n[8] != '.') return false;
  for (int i = 0; i < 8; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
  if (!std::isxdigit(static_cast<unsigned char>(n[11]))) return false;
  const std::string day = n.substr(9, 2);
  return std::find(std::begin(days), std::end(days), day) != std::end(days);
}
bool is_flag_name(const std::string& n) { return ends_with(n, ".bsy") || n.rfind("orxflag.", 0) == 0; }

std::string dir_of(const std::string& rel) {
  const size_t cut = rel.rfind('/');
  return cut == std::string::npos ? "" : rel.substr(0, cut);
}

// The members of a bundle, unpacked by unzip into a folder of their own.
bool unpack(const std::string& bundle, std::vector<std::pair<std::string, std::string>>* members) {
  testutil::TempDir scratch;
  const e2e::Result r = e2e::run_program(scratch.path(), {"unzip", "-qq", "-o", bundle, "-d", scratch.path()});
  if (r.exit_code != 0) return false;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(scratch.path(), ec)) {
    if (e.is_regular_file(ec))
      members->emplace_back(lower(e.path().lexically_relative(scratch.path()).generic_string()),
                            testutil::read_file(e.path().string()));
  }
  std::sort(members->begin(), members->end());
  return true;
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

// The file a flow-file line names (its mark "#", "^" or "~" taken off).
std::string named_file(const std::string& line) {
  if (!line.empty() && (line[0] == '^' || line[0] == '#' || line[0] == '~')) return line.substr(1);
  return line;
}

// Every file of the outbound's zone and point folders, read once and sorted
// by kind; the bundles unpacked and placed by the flow files that list them.
Outbound collect(const Plan& p) {
  Outbound ob;
  std::error_code ec;
  const std::string ob_name = lower(p.outbound);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> members;  // bundle -> members
  for (const auto& top : fs::directory_iterator(p.dir, ec)) {
    const std::string name = lower(top.path().filename().string());
    if (!(name == ob_name || name.rfind(ob_name + ".", 0) == 0) || !top.is_directory(ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(top.path(), ec)) {
      const std::string rel = lower(e.path().lexically_relative(p.dir).generic_string());
      // A folder an archiver was left working in, with all it holds.
      std::stringstream parts(rel);
      std::string temp, part;
      for (std::string acc; std::getline(parts, part, '/');) {
        acc += (acc.empty() ? "" : "/") + part;
        if (part.size() == 11 && part.rfind("orxt", 0) == 0) temp = acc;
      }
      if (!temp.empty()) {
        ob.temp_folders.insert(temp);
        if (e.is_regular_file(ec)) ob.stranded.emplace_back(rel, testutil::read_file(e.path().string()));
        continue;
      }
      // (A FIFO is never read: only regular files, also through a link.)
      if (!e.is_regular_file(ec)) continue;
      const std::string file = lower(e.path().filename().string());
      const std::string ext = ext_of(file);
      const std::string bytes = testutil::read_file(e.path().string());
      if (is_flag_name(file) || (file == "orxarc.num" && dir_of(rel) == ob_name)) continue;
      if (is_packet_ext(ext)) {
        Packet pk(rel, bytes);
        Addr a;
        std::string x;
        if (read_place(p, rel, &a, &x)) {
          pk.placed = true;
          pk.at = Where{a, ext[0], false};
        } else {
          pk.unplaced = "a packet name no mailer reads";
        }
        ob.packets.push_back(pk);
      } else if (ext == "pkt") {
        Packet pk(rel, bytes);
        pk.unplaced = "a loose packet";
        ob.packets.push_back(pk);
      } else if (is_bundle_name(file)) {
        if (bytes.empty()) continue;  // sent and truncated by the mailer
        ob.bundles.push_back(rel);
        if (!unpack(e.path().string(), &members[rel])) {
          ob.failures.push_back("bundle " + rel + " does not unzip");
          members.erase(rel);
        }
      } else if (is_list_ext(ext)) {
        ob.lists.emplace_back(rel, bytes);
      } else if (is_aside_ext(ext)) {
        ob.aside.emplace_back(rel, bytes);
      } else {
        ob.other.emplace_back(rel, bytes);
      }
    }
  }
  // Each bundle is placed by the flow file that lists it, in its folder.
  std::map<std::string, std::vector<std::string>> listed;  // bundle -> flow files
  for (const auto& [rel, bytes] : ob.lists) {
    if (ends_with(rel, ".req")) continue;
    bool cut = false;
    for (const std::string& l : lines_of(bytes, &cut)) {
      const std::string f = named_file(l);
      if (f.rfind(p.dir + "/", 0) != 0) continue;
      const std::string b = lower(f.substr(p.dir.size() + 1));
      if (members.count(b) && std::find(listed[b].begin(), listed[b].end(), rel) == listed[b].end())
        listed[b].push_back(rel);
    }
  }
  for (const auto& [bundle, files] : members) {
    Where at;
    std::string why;
    const std::vector<std::string>& by = listed[bundle];
    Addr a;
    std::string ext;
    if (by.empty()) {
      why = "a bundle no flow file lists";
    } else if (by.size() > 1) {
      ob.failures.push_back("bundle " + bundle + " is listed by " + std::to_string(by.size()) + " flow files");
    }
    if (!by.empty()) {
      if (dir_of(by[0]) != dir_of(bundle) || !read_place(p, by[0], &a, &ext) || ext == "req") {
        why = "a bundle listed by " + by[0] + ", not in its folder";
      } else {
        at = Where{a, ext[0] == 'f' ? 'o' : ext[0], true};
      }
    }
    for (const auto& [name, bytes] : files) {
      Packet pk(bundle + ":" + name, bytes);
      pk.placed = why.empty();
      pk.at = at;
      pk.unplaced = why;
      if (ext_of(name) != "pkt") ob.failures.push_back("bundle " + bundle + " holds what is not a packet: " + name);
      ob.packets.push_back(pk);
    }
  }
  return ob;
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

// Why a copy of a message that must end at `want` is not where it belongs
// ("" when it is).
std::string misplaced(const Packet& pk, const Where& want) {
  if (!pk.placed) return pk.rel + ": " + pk.unplaced;
  if (!(pk.at == want)) return pk.rel + " is for " + pk.at.text() + ", not for " + want.text();
  const Addr h = header_destination(pk.read.header);
  if (!(h == want.to)) return pk.rel + ": its header names " + h.text() + ", not " + want.to.text();
  return "";
}

// The token an earlier run's message carries ("OLD-1.").
std::string old_token(const OldMsg& k) {
  const size_t sp = k.text.rfind(' ');
  return k.text.substr(sp + 1, k.text.size() - sp - 2);
}

// What was found of one token in the outbound.
struct Found {
  unsigned whole = 0;     // whole copies where they belong
  unsigned damaged = 0;   // copies that are not whole or not where they belong
  unsigned stranded = 0;  // its bytes where no mailer reads them
  std::vector<std::string> where;
};

}  // namespace

Report check(const Plan& p, bool all_sent) {
  Report rep;
  auto fail = [&rep](const std::string& s) { rep.failures.push_back(s); };
  const Outbound ob = collect(p);
  for (const std::string& f : ob.failures) fail(f);
  rep.bundles = static_cast<unsigned>(ob.bundles.size());
  for (const std::string& t : ob.temp_folders) fail("a folder an archiver was left working in: " + t);

  // The tokens of every message the plan knows.
  std::vector<std::string> tokens;
  for (const Mail& m : p.mail) tokens.push_back(m.token + ".");
  std::map<std::string, std::string> old_bytes;  // what the plan laid out, by rel
  for (const OldPacket& o : p.old_packets) {
    old_bytes[lower(o.path)] = o.bytes;
    for (const OldMsg& k : o.keep) tokens.push_back(old_token(k));
  }
  for (const OldBundle& o : p.old_bundles)
    for (const OldMsg& k : o.keep) tokens.push_back(old_token(k));
  for (const auto& [rel, bytes] : p.files) old_bytes[lower(rel)] = bytes;

  std::map<std::string, Found> found;  // token -> what was found of it
  auto strand = [&](const std::string& where, const std::string& bytes) {
    for (const std::string& t : tokens) {
      if (bytes.find(t) == std::string::npos) continue;
      ++found[t].stranded;
      found[t].where.push_back(where);
    }
  };
  for (const Packet& pk : ob.packets) {
    if (!pk.read.ok) {
      // (A damaged packet of the earlier run that nothing was appended to
      // stays as it is, and so does a file of a packet's name that the
      // node holds for other reasons.)
      if (old_bytes.count(pk.rel) && old_bytes[pk.rel] == pk.bytes) continue;
      fail("packet " + pk.rel + " does not read: " + pk.read.error);
      strand(pk.rel + " (unreadable)", pk.bytes);
      continue;
    }
    for (const testutil::PackedMsg& pm : pk.read.messages) {
      for (const Mail& m : p.mail) {
        if (pm.text.find(m.token + ".") == std::string::npos) continue;
        Found& f = found[m.token + "."];
        std::string off = misplaced(pk, m.where);
        // (Before a complete run, a packet the writer made may still wait
        // for the outbound pass.)
        if (!off.empty() && !all_sent && misplaced(pk, Where{m.dest, writer_flavour(m), false}).empty()) off.clear();
        if (!is_whole(m, pm)) {
          ++f.damaged;
          f.where.push_back(pk.rel + " (not whole)");
        } else if (!off.empty()) {
          ++f.damaged;
          f.where.push_back(off);
        } else {
          ++f.whole;
          f.where.push_back(pk.rel);
        }
      }
    }
  }
  for (const auto* group : {&ob.lists, &ob.other, &ob.stranded}) {
    for (const auto& [rel, bytes] : *group) strand(rel, bytes);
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
  std::map<std::string, std::string> wanted_elsewhere;  // list + "\n" + line -> another list that may hold it
  for (const auto& [rel, bytes] : p.lists) {
    bool cut = false;
    for (const std::string& l : lines_of(bytes, &cut)) allowed_lines.insert(lower(rel) + "\n" + l);
  }
  for (const Mail& m : p.mail) {
    if (!m.list.empty())
      for (const std::string& l : m.lines) allowed_lines.insert(lower(m.list) + "\n" + l);
  }
  for (const Mail& m : p.mail) {
    const std::string who = m.token + " (" + m.store + "/" + m.name + ")";
    const State st = state[&m];
    const std::string why = reason[&m];
    const Found f = found.count(m.token + ".") ? found[m.token + "."] : Found{};
    std::string where;
    for (const std::string& w : f.where) where += "\n    " + w;
    if (st == State::Changed) fail(who + ": " + why);
    if (f.damaged) fail(who + ": a copy that is not whole or not where it belongs (" + m.where.text() + "):" + where);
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
    if ((st == State::Sent || st == State::Deleted) && !f.whole)
      fail(who + ": LOST: marked or deleted, in no packet where it belongs (" + m.where.text() + ")" + where);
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
      // (Before a complete run, a routed flow file may still wait for the
      // flow routing: the line is then in the writer's own one.)
      const std::string own = lower(flow_of(p, m.dest, writer_flavour(m)));
      if (!all_sent && own != lower(m.list)) {
        allowed_lines.insert(own + "\n" + line);
        wanted_elsewhere[lower(m.list) + "\n" + line] = own;
      }
    }
  }

  // The packets and bundles an earlier run left: each message of theirs
  // whole where it belongs, at least once.
  auto look_for = [&](const std::vector<OldMsg>& keep, const Where& want, const std::string& from) {
    for (const OldMsg& k : keep) {
      unsigned copies = 0;
      for (const Packet& pk : ob.packets) {
        if (!pk.read.ok) continue;
        for (const testutil::PackedMsg& pm : pk.read.messages) {
          if (pm.text.find(k.text) == std::string::npos) continue;
          // (Before a complete run, it may still wait for the outbound pass.)
          const std::string off = all_sent ? misplaced(pk, want) : "";
          if (pm.to != k.to || pm.from != k.from || pm.subj != k.subj || pm.text != k.text) {
            fail(from + ": \"" + k.text + "\" changed in " + pk.rel);
          } else if (!off.empty()) {
            fail(from + ": \"" + k.text + "\" not where it belongs: " + off);
          } else {
            ++copies;
          }
        }
      }
      const std::string token = old_token(k);
      if (found.count(token) && found[token].stranded) {
        std::string where;
        for (const std::string& w : found[token].where) where += " " + w;
        fail(from + ": \"" + k.text + "\" stranded where no mailer reads it:" + where);
      }
      if (copies == 0) fail(from + ": LOST: \"" + k.text + "\" is in no packet where it belongs (" + want.text() + ")");
      if (copies > 1) rep.duplicates += copies - 1;
    }
  };
  std::set<std::string> asides_expected;
  for (const OldPacket& o : p.old_packets) {
    const std::string rel = lower(o.path);
    const Packet* still = nullptr;
    for (const Packet& x : ob.packets)
      if (x.rel == rel) still = &x;
    // (A damaged packet still as it was: nothing was appended to it.)
    if (still && !still->read.ok && still->bytes == o.bytes) continue;
    look_for(o.keep, o.where, "old packet " + rel);
    if (!o.aside.empty()) asides_expected.insert(o.aside);
  }
  for (const OldBundle& o : p.old_bundles) look_for(o.keep, o.where, "old bundle " + lower(o.path));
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
    for (const Packet& x : ob.packets)
      if (x.rel == lower(o.path) && ends_with(x.bytes, o.aside)) in_place = true;
    if (!in_place && !asides_found.count(o.aside)) fail("old packet " + lower(o.path) + ": its junk is neither there nor beside it");
  }

  // The flow and request files: every line one a message asked for, or a
  // bundle beside it, naming a file that is there; every line of a marked
  // message present; what the plan laid out still at their start.
  std::set<std::string> bundle_set(ob.bundles.begin(), ob.bundles.end());
  std::map<std::string, std::multiset<std::string>> have_lines;
  for (const auto& [rel, bytes] : ob.lists) {
    bool cut = false;
    for (const std::string& l : lines_of(bytes, &cut)) {
      have_lines[rel].insert(l);
      if (ends_with(rel, ".req")) {
        if (!allowed_lines.count(rel + "\n" + l)) fail("list " + rel + ": a line no message asked for: \"" + l + "\"");
        continue;
      }
      const std::string file = named_file(l);
      const bool bundle_line = !l.empty() && l[0] == '#' && file.rfind(p.dir + "/", 0) == 0 &&
                               bundle_set.count(lower(file.substr(p.dir.size() + 1)));
      if (!bundle_line && !allowed_lines.count(rel + "\n" + l))
        fail("list " + rel + ": a line no message asked for: \"" + l + "\"");
      std::error_code ec;
      if (file.empty() || file[0] != '/' || !fs::is_regular_file(file, ec))
        fail("list " + rel + ": a line naming no file: \"" + l + "\"");
    }
    if (cut) fail("list " + rel + ": its last line has no line end");
  }
  for (const auto& [rel, lines] : wanted_lines) {
    for (const std::string& l : lines) {
      auto alt = wanted_elsewhere.find(rel + "\n" + l);
      if (alt != wanted_elsewhere.end() && have_lines[alt->second].count(l)) continue;
      if (!have_lines[rel].count(l)) fail("list " + rel + ": the line \"" + l + "\" of a marked message is missing");
    }
  }
  for (const auto& [rel, bytes] : p.lists) {
    if (testutil::read_file(host(p.dir, rel)).compare(0, bytes.size(), bytes) != 0)
      fail("list " + lower(rel) + ": what it held is no longer at its start");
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
  for (const Packet& pk : ob.packets) {
    if (pk.rel.find(':') != std::string::npos || pk.placed || pk.unplaced != "a loose packet") continue;
    if (!pk.read.ok) continue;  // (said above)
    if (pk.read.messages.empty()) fail("outbound: a loose packet no mailer sends: " + pk.rel);
  }
  // No busy flag of ours is left, and every poll is there.
  for (const std::string& f : flags_left(p)) fail("busy flag left: " + f);
  if (all_sent) {
    for (const std::string& rel : p.polls) {
      std::error_code ec;
      if (!fs::is_regular_file(host(p.dir, rel), ec)) fail("poll " + rel + " is missing");
    }
  }
  return rep;
}

}  // namespace proof
