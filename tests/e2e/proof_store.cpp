// The kinds of store of the proof (proof_parts.h): an FTSC folder of
// *.MSG files, a Squish base and a JAM base, each laid out from the plan's
// Mail records with the tests' own builders and read back with the tests'
// own checkers (tests/unit/squish_*.h, jam_*.h), written from the formats
// and not from the program's code.
#include <algorithm>
#include <filesystem>
#include <set>

#include "jam_builder.h"
#include "jam_check.h"
#include "msg_builder.h"
#include "proof_parts.h"
#include "squish_builder.h"
#include "squish_check.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace proof {

namespace {

// ---- An FTSC folder: one file per message -----------------------------------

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

// The kludge lines at the start of a message's text, and the rest.
void split_kludges(const std::string& text, std::vector<std::string>* kludges, std::string* body) {
  size_t at = 0;
  while (at < text.size() && text[at] == '\x01') {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    kludges->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  *body = at < text.size() ? text.substr(at) : "";
}

// ---- A Squish base ----------------------------------------------------------

// The base as the tests' builder lays it out: one frame per message in
// plan order, the kludges as control information.
sqtest::Builder squish_base(const Mails& mails) {
  sqtest::Builder b;
  for (const Mail* m : mails) {
    sqtest::Msg s;
    s.from = m->from;
    s.to = m->to;
    s.subj = m->subj;
    const Addr* as[2] = {&m->orig, &m->dest};
    uint16_t* fields[2] = {s.orig, s.dest};
    for (int i = 0; i < 2; ++i) {
      fields[i][0] = static_cast<uint16_t>(as[i]->zone);
      fields[i][1] = static_cast<uint16_t>(as[i]->net);
      fields[i][2] = static_cast<uint16_t>(as[i]->node);
      fields[i][3] = static_cast<uint16_t>(as[i]->point);
    }
    s.attr = m->stored_attr;
    std::vector<std::string> kludges;
    split_kludges(m->text, &kludges, &s.text);
    s.ctrl.clear();
    for (const std::string& k : kludges) s.ctrl += k;
    b.add(s);
  }
  return b;
}

void squish_lay_out(const Plan& p, const std::string& store, const Mails& mails) {
  fs::create_directories(fs::path(p.dir + "/" + store).parent_path());
  squish_base(mails).write(p.dir + "/" + store);
}

// The base consistent (chains, header, index: tests/unit/squish_check.h);
// each message's frame on the message chain as laid out, or with Sent (and
// the scanned bit 0x00010000) added to its attributes, or off the message
// chain (removed).  The links of a frame change with its neighbours'
// removal.
void squish_check(const Plan& p, const std::string& store, const Mails& mails, std::vector<State>* states,
                  std::vector<std::string>* why, std::vector<std::string>* failures) {
  const sqtest::Builder b = squish_base(mails);
  const std::string was = b.sqd();
  const std::string base = host(p.dir, store);
  const std::string now = sqtest::slurp(base + ".sqd");
  // (A run stopped half-way through a removal may leave the frame it took
  // off the message chain on neither chain: its space is lost, no message.)
  const sqtest::Check c = sqtest::check(base, /*frames_adjacent=*/false);
  if (!c.errors.empty()) failures->push_back(store + ": the base is not consistent:\n" + c.errors);
  const std::set<uint32_t> chain(c.chain.begin(), c.chain.end()), free(c.free.begin(), c.free.end());
  for (size_t i = 0; i < mails.size(); ++i) {
    const uint32_t f = b.frame(i);
    const size_t len = sqtest::kFrameHdr + sqtest::get32(was, f + sqtest::kFrameLength);
    State st = State::Changed;
    std::string reason;
    // (Off the chain of a damaged base is not removed: the chain may end at
    // the damage.  Such a frame is judged by its bytes.)
    if (free.count(f) || (!chain.count(f) && c.errors.empty())) {
      st = State::Deleted;
    } else if (now.size() < f + len) {
      reason = "its frame is cut short";
    } else {
      std::string a = was.substr(f, len), n = now.substr(f, len);
      const uint32_t attr_was = sqtest::get32(a, sqtest::kFrameHdr), attr_is = sqtest::get32(n, sqtest::kFrameHdr);
      for (std::string* s : {&a, &n}) {
        sqtest::put32(s, sqtest::kNext, 0);
        sqtest::put32(s, sqtest::kPrev, 0);
        sqtest::put32(s, sqtest::kFrameHdr, 0);
      }
      if (a != n) {
        reason = "its frame changed other than by its attributes and links";
      } else if (attr_is == attr_was) {
        st = State::Unsent;
      } else if (attr_is == (attr_was | testutil::kMsgSent | 0x00010000u)) {
        st = State::Sent;
      } else {
        reason = "its attributes changed otherwise";
      }
    }
    states->push_back(st);
    why->push_back(reason);
  }
}

// ---- A JAM base -------------------------------------------------------------

std::string jam_address(const Addr& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point) s += "." + std::to_string(a.point);
  return s;
}

// The base as the tests' builder lays it out: one message per plan Mail in
// plan order; the MSGID kludge as its subfield, the text behind the
// kludges as the .JDT text (the program rebuilds INTL, FMPT and TOPT from
// the address subfields).
jamtest::Builder jam_base(const Mails& mails) {
  jamtest::Builder b;
  for (const Mail* m : mails) {
    jamtest::Msg j;
    j.from = m->from;
    j.to = m->to;
    j.subj = m->subj;
    j.orig = jam_address(m->orig);
    j.dest = jam_address(m->dest);
    j.attribute = m->stored_attr;
    j.cost = m->cost;
    std::vector<std::string> kludges;
    split_kludges(m->text, &kludges, &j.text);
    for (const std::string& k : kludges)
      if (k.rfind("\x01MSGID: ", 0) == 0) j.msgid = k.substr(8);
    b.add(j);
  }
  return b;
}

void jam_lay_out(const Plan& p, const std::string& store, const Mails& mails) {
  fs::create_directories(fs::path(p.dir + "/" + store).parent_path());
  jam_base(mails).write(p.dir + "/" + store);
}

// The base consistent (tests/unit/jam_check.h: a crash may leave ActiveMsgs
// one too high, which readers cope with); the text file as laid out; each
// message's header as laid out, or with MSG_SENT added (and DateProcessed
// set), or deleted as JAM tools delete (MSG_DELETED, kept MSG_SENT).
void jam_check(const Plan& p, const std::string& store, const Mails& mails, std::vector<State>* states,
               std::vector<std::string>* why, std::vector<std::string>* failures) {
  const jamtest::Builder b = jam_base(mails);
  const std::string stem = host(p.dir, store);
  jamtest::CheckOptions opt;
  opt.active_may_be_high = true;
  const jamtest::Report r = jamtest::check(stem, opt);
  if (!r.ok()) failures->push_back(store + ": the base is not consistent:\n" + r.text());
  const std::string jhr = testutil::read_file(host(p.dir, store + ".jhr"));
  if (testutil::read_file(host(p.dir, store + ".jdt")) != b.jdt) failures->push_back(store + ": its .JDT changed");
  for (size_t i = 0; i < mails.size(); ++i) {
    const uint32_t at = b.hdr_offset(i);
    const size_t len = 76 + b.placed[i].subfield_len;
    State st = State::Changed;
    std::string reason;
    if (jhr.size() < at + len) {
      reason = "its header is gone";
    } else {
      std::string a = b.jhr.substr(at, len), n = jhr.substr(at, len);
      const uint32_t attr_was = jamtest::get32(a, 52), attr_is = jamtest::get32(n, 52);
      for (std::string* s : {&a, &n}) {
        jamtest::put32(*s, 44, 0);  // DateProcessed
        jamtest::put32(*s, 52, 0);
      }
      if (a != n) {
        reason = "its header changed other than by its attributes";
      } else if (attr_is == attr_was) {
        st = State::Unsent;
      } else if (attr_is == (attr_was | jamtest::kSent)) {
        st = State::Sent;
      } else if ((attr_is & ~jamtest::kSent) == (attr_was | jamtest::kDeleted)) {
        st = State::Deleted;
      } else {
        reason = "its attributes changed otherwise";
      }
    }
    states->push_back(st);
    why->push_back(reason);
  }
}

}  // namespace

const StoreKindOps& ops(StoreKind k) {
  static const StoreKindOps msg_folder{msg_folder_lay_out, msg_folder_check};
  static const StoreKindOps squish{squish_lay_out, squish_check};
  static const StoreKindOps jam{jam_lay_out, jam_check};
  switch (k) {
    case StoreKind::MsgFolder: return msg_folder;
    case StoreKind::Squish: return squish;
    case StoreKind::Jam: return jam;
  }
  return msg_folder;
}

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

}  // namespace proof
