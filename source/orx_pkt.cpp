// Message to packet: the packet writer.  The message loaded by a scan is
// appended as a packed message to the packet file of its destination, its
// attaches or requests are queued, it is logged, and it is marked Sent or
// deleted once the batch holding it is on the disk (orx_batch).
#include "orx_pkt.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "coding.h"
#include "orx.h"
#include "orx_batch.h"
#include "orx_pkt2.h"
#include "orx_str.h"
#include "platform/env.h"

std::string bsyfile;
std::string _outdir;
std::string _outfile;
std::string _full_att;
uint32_t SQCURRENT = 0;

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

// The longest names and subject a packed message holds (the field less
// its NUL).
constexpr size_t kNameChars = 35;
constexpr size_t kSubjChars = 71;

// Which fields build_packed had to cut.
struct Cuts {
  bool to = false, from = false, subj = false;
};

// The packed message for `msg` and the current text, appended to `out`.
Cuts build_packed(FTSCMSG* msg, std::string* out) {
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
  _msgtext(&mem);
  printvia(&mem);
  out->push_back('\0');
  return c;
}

// The buffer of the packet write, kept across messages.
std::string& packet_buffer() {
  static std::string b;
  return b;
}

// Four upper-case hexadecimal digits of `v` ("%04X" of a 16-bit value).
void put_hex4(std::string* out, uint16_t v) {
  static const char kHex[] = "0123456789ABCDEF";
  const char d[4] = {kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out->append(d, 4);
}

// "%04X%04X" of the net and node.
std::string net_node(const ADDR& a) {
  std::string s;
  s.reserve(12);
  put_hex4(&s, static_cast<uint16_t>(a.net));
  put_hex4(&s, static_cast<uint16_t>(a.node));
  return s;
}

// The number at the start of an FTSC file name, read whole.
long long msg_number(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) neg = name[i++] == '-';
  long long v = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    if (v < 100000000000000000LL) v = v * 10 + (name[i] - '0');
  }
  return neg ? -v : v;
}

// The packet, flow or request file cannot be written: the run ends.  The
// messages packed before keep their marks (the pending batch is committed
// first, which also removes the batch's busy flags); the current one is
// left unmarked.
[[noreturn]] void fatal_create(const std::string& path) {
  log3(2, 5, _FATALWRT, path.c_str());
  log3(3, 5, "\r\n");
  batch_commit();
  bsyfile.clear();
  orx_exit(50);
}

// Appends the packed message to the packet file _outdir; true when a new
// header with a password was written.  *cuts tells which fields were cut.
bool write_packet(const ADDR& to, Cuts* cuts) {
  PacketFile pf;
  int err = batch_packet(_outdir, &pf);
  if (err != 0 && batch_pending()) {
    // Perhaps out of descriptors: commit (which closes them) and try again.
    batch_commit();
    err = batch_packet(_outdir, &pf);
  }
  if (err != 0) fatal_create(_outdir);

  std::string& buf = packet_buffer();
  buf.clear();
  bool password = false;
  const bool created = pf.size == 0;
  int64_t pos = 0, disk = 0;
  if (created) {
    password = _set_pkt_info(&pakt, to) == 1;
    buf.append(reinterpret_cast<const char*>(pakt.bytes.data()), pakt.bytes.size());
  } else {
    int64_t end = pf.size;
    if (!pf.clean) {
      unsigned char tail[3] = {1, 1, 1};
      const int64_t at = end >= 3 ? end - 3 : 0;
      long got = pf.file->pread(tail, 3, at);
      if (got != 3 || tail[0] != 0 || tail[1] != 0 || tail[2] != 0) {
        log3(1, 5, _WARNEND, _outdir.c_str());
        static const unsigned char zero[3] = {0, 0, 0};
        if (pf.file->pwrite(zero, 3, at) != 3) {
          batch_packet_failed(&pf);
          fatal_create(_outdir);
        }
        if (at + 3 > end) end = at + 3;
      }
    }
    pos = end - 2;  // the new message replaces the old terminator
    disk = end;
  }
  *cuts = build_packed(&mess, &buf);
  buf.append(2, '\0');
  if (created) batch_note_dir(batch_dir_of(_outdir));
  // Held back and written with the next messages to this packet.
  batch_packet_append(&pf, buf, pos, disk);
  return password;
}

// True when `pattern` names at least one existing file; the matches are
// left in *found.
bool names_file(const std::string& pattern, std::vector<plat::DirEntry>* found) {
  found->clear();
  if (pattern.empty()) return false;
  return plat::env()->find(pattern, plat::FindAttr::Normal, found) == 0 && !found->empty();
}

// The directory part of a path as written, up to its last separator.
std::string dir_part(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The words of the subject, split at blanks (space, TAB, CR, LF).
std::vector<std::string> subject_words() {
  std::vector<std::string> words;
  const std::string subj = field_text(mess.subj);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = 0;
  while (i < subj.size()) {
    while (i < subj.size() && blank(subj[i])) ++i;
    size_t b = i;
    while (i < subj.size() && !blank(subj[i])) ++i;
    if (i > b) words.push_back(subj.substr(b, i - b));
  }
  return words;
}

// True when a word of the subject holds a control byte: it names no file
// this program would hand to the mailer.
bool has_control(const std::string& word) {
  for (unsigned char c : word)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The attached files of the message, logged and added to _full_att.
void attach_files() {
  std::vector<plat::DirEntry> found;
  for (const std::string& word : subject_words()) {
    const std::string shown = visible_text(word);
    if (run.intransit) {
      // A file named by a message passing through is not this node's to
      // send: nothing is queued.
      log3(1, 4, _ATTRANSIT, shown.c_str());
      continue;
    }
    if (has_control(word)) {
      log3(1, 4, _ATCTRL, shown.c_str());
      continue;
    }
    std::string base;
    if (names_file(word, &found)) {
      base = word;
    } else if (word.size() > 1 && names_file(word.substr(1), &found)) {
      base = word.substr(1);
    }
    if (base.empty()) {
      log3(1, 4, _ATMISSING, shown.c_str());
    } else {
      log3(0, 4, _ATTACHED, shown.c_str());
    }
    const bool kill = run.flags == 1 || word[0] == '^';
    const bool trunc = !kill && (run.flags == 2 || word[0] == '#');
    log3(3, 4, "%s\r\n", kill ? _KILLED : trunc ? _TRUNCD : "");
    const char* mark = kill ? "^" : trunc ? "#" : "";
    if (base.empty()) {
      // Queued as written.
      if ((kill && word[0] != '^') || (trunc && word[0] != '#')) _full_att += mark;
      _full_att += word;
      _full_att += '\n';
      continue;
    }
    // The mailer opens each line exactly as written: the host path of every
    // file the word names.
    const std::string dir = dir_part(base);
    for (const plat::DirEntry& e : found) {
      _full_att += mark;
      _full_att += plat::env()->host_path(dir + e.name);
      _full_att += '\n';
    }
  }
}

// The requested files of the message, logged and added to _full_att; true
// when any was queued.
bool request_files() {
  bool any = false;
  for (const std::string& word : subject_words()) {
    const std::string shown = visible_text(word);
    if (run.intransit) {
      // A request passing through would have this node fetch files into
      // its own inbound for a stranger: nothing is queued.
      log3(1, 4, _RQTRANSIT, shown.c_str());
      continue;
    }
    if (has_control(word)) {
      log3(1, 4, _RQCTRL, shown.c_str());
      continue;
    }
    log3(0, 4, _REQUESTED, shown.c_str());
    _full_att += word;
    _full_att += '\n';
    any = true;
  }
  return any;
}

// Appends _full_att to the flow or request file _outfile.
void append_list() {
  plat::OpenMode m;
  m.access = plat::Access::Write;
  m.create = true;
  m.append = true;
  m.text = true;
  m.share = plat::Share::DenyAll;
  std::unique_ptr<plat::File> f = plat::env()->open(_outfile, m);
  if (!f) {
    // The message stays unsent, in no packet.
    batch_packet_takeback();
    fatal_create(_outfile);
  }
  const bool created = f->size() == 0;
  if (!_full_att.empty() && f->write(_full_att) < 0) {
    // (The failed write left the file as it was.)
    batch_note_file(_outfile, f.get());
    f.reset();
    batch_packet_takeback();
    fatal_create(_outfile);
  }
  batch_note_file(_outfile, f.get());
  if (created) batch_note_dir(batch_dir_of(_outfile));
}

// True when the folder `dir` is the semaphore folder (compared as host
// paths, once per pair of folders).
bool semaphore_is(const std::string& dir) {
  static std::unordered_map<std::string, bool> known;
  const std::string key = dir + '\n' + cfg.semaphore;
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  const bool same = plat::env()->host_path(dir + ".") == plat::env()->host_path(cfg.semaphore + ".");
  known.emplace(key, same);
  return same;
}

}  // namespace

void msgtopkt(FTSCMSG* msg, plat::File* file) {
  std::string& buf = packet_buffer();
  buf.clear();
  build_packed(msg, &buf);
  file->write(buf.data(), buf.size());
}

int make_pkt(const std::string& name) {
  bsyfile.clear();
  _outfile.clear();
  _outdir.clear();
  _full_att.clear();
  const int cb = run.cbase >= 0 && run.cbase < static_cast<int16_t>(MAX_NETMAIL) ? run.cbase : 0;
  const bool ftsc = cfg.MBASE[cb] == MB_FTSC;
  const std::string msgpath = ftsc ? cfg.netmail[cb] + name : std::string();

  mess = store.msg;
  ADDR from, to;
  const int hint = kludge_addrs(&from, &to);

  // Mail for this node stays where it is.
  run.intransit = 0;
  const ADDR& me = cfg.main_addr;
  if (to == me) return 0;
  bool own = from == me;
  const int extra = cfg.AKAS > 1 ? (cfg.AKAS - 1 < static_cast<int>(MAX_AKAS) ? cfg.AKAS - 1
                                                                               : static_cast<int>(MAX_AKAS))
                                 : 0;
  for (int i = 0; i < extra; ++i) {
    if (to == cfg.akas[i]) return 0;
    if (from == cfg.akas[i]) own = true;
  }
  if (!own) run.intransit = 1;

  // The outbound folder of the destination's zone.
  std::string outb = cfg.outbound;
  if (to.zone != me.zone) {
    if (static_cast<uint16_t>(to.zone) > 4095) {
      log3(2, 5, _ZONEHIGH, to.zone, to.net, to.node, to.point);
      return 0;
    }
    std::string base = outb.empty() ? outb : outb.substr(0, outb.size() - 1);
    std::string zdir = base + strf(".%03x", static_cast<unsigned>(to.zone));
    if (plat::env()->mkdir(zdir) == 0) batch_note_dir(batch_dir_of(zdir));
    outb = zdir + "\\";
  }
  ++run.omess;

  if (cfg._BASH) {
    glob_del(outb + "*.BSY");
    glob_del(cfg.semaphore + "*.BSY");
    batch_forget_flags();  // ours went with the others
  }
  if (cfg.multi_fig & MF_BSY) {
    const std::string flag = net_node(to) + ".BSY";
    // The mailer's flag is looked for before every message, also while the
    // batch holds ours for this destination (orx_batch.h).
    const std::string sem = cfg.semaphore + flag;
    const bool held = batch_holds_flag(sem);
    // Where the semaphore folder is this outbound folder, the flag found
    // there may be the one this batch holds: that is no mailer's.
    plat::DirEntry st;
    if (!(held && semaphore_is(outb)) && plat::env()->stat(outb + flag, &st) == 0) return 0;
    if (held) {
      bsyfile = sem;
      batch_hold_flag(sem);  // kept until the batch of this message is done
    } else {
      // Created atomically: a flag that exists, or appears meanwhile, means
      // the destination is busy.
      plat::OpenMode m;
      m.access = plat::Access::Write;
      m.create = true;
      m.exclusive = true;
      std::unique_ptr<plat::File> f = plat::env()->open(sem, m);
      if (!f) {
        if (plat::env()->last_error() == plat::kFileExists) return 0;
        // No flag could be made (no semaphore folder): go on without one.
      } else {
        bsyfile = sem;
        batch_hold_flag(sem);  // removed once the batch of this message is done
      }
    }
  }

  // Flavour: the file names and the log word follow different orders.
  const uint16_t attr = mess.attribute;
  const bool imm = hint == 2 && cfg._pOp;
  const bool crash = (attr & MSG_CRASH) || hint == 3;
  char pkt_letter = 'O', flo_letter = 'F';
  if (attr & MSG_HOLD) {
    pkt_letter = flo_letter = 'H';
  } else if (imm) {
    pkt_letter = flo_letter = 'I';
  } else if (crash) {
    pkt_letter = flo_letter = 'C';
  } else if (hint == 1) {
    pkt_letter = flo_letter = 'D';
  }
  const char* word = crash              ? _CRASH
                     : (attr & MSG_HOLD) ? _HOLD
                     : imm               ? _IMM
                     : hint == 1         ? _DIRECT
                                         : _NORM;

  std::string stem = outb + net_node(to);
  if (to.point != 0) {
    const std::string pnt = stem + ".PNT";
    plat::DirEntry st;
    bool in_point = true;
    if (plat::env()->stat(pnt, &st) != 0) {
      if (plat::env()->mkdir(pnt) == 0) batch_note_dir(batch_dir_of(pnt));
    } else if (!st.is_dir) {
      in_point = false;  // a plain file of that name: the node's names
    }
    if (in_point) stem = pnt + strf("\\0000%04X", static_cast<unsigned>(static_cast<uint16_t>(to.point)));
  }
  _outdir = stem;
  _outdir += '.';
  _outdir += pkt_letter;
  _outdir += "UT";
  if (attr & MSG_FILEREQ) _outfile = stem + ".REQ";
  if (attr & MSG_FILEATT) _outfile = stem + strf(".%cLO", flo_letter);

  const bool empty = ftsc && cfg.KILLNULL && null_msg() == 1;
  bool password = false;
  Cuts cuts;
  if (!empty) password = write_packet(to, &cuts);

  // The message line.
  const long long number = ftsc ? msg_number(name) : static_cast<long long>(SQCURRENT);
  // The line and its continuations go out in one piece (the same bytes as
  // a line followed by its continuations, in fewer writes).
  char head[128];
  const int hn = std::snprintf(head, sizeof head, _MSGP, number, to.zone, to.net, to.node, to.point);
  std::string msg_line = hn >= 0 && static_cast<size_t>(hn) < sizeof head
                             ? std::string(head, static_cast<size_t>(hn))
                             : strf(_MSGP, number, to.zone, to.net, to.node, to.point);
  msg_line += word;
  if (password) msg_line += _PASS;
  if (empty) msg_line += _NKMSG;
  if (attr & MSG_KILLSENT) msg_line += _KSMSG;
  msg_line += "\r\n";
  log3(0, 4, "%s", msg_line.c_str());
  const DOSTIME& w = mess.written;
  log3(0, 2, _MSGTIME, (w.time >> 11) & 0x1F, (w.time >> 5) & 0x3F, (w.time & 0x1F) * 2,
       (w.date >> 5) & 0x0F, w.date & 0x1F, ((w.date >> 9) + 1980) % 100);
  // A packed message holds shorter names and subject than a stored one.
  if (cuts.to) log3(1, 2, _NOTECUT, number, "To", static_cast<int>(kNameChars));
  if (cuts.from) log3(1, 2, _NOTECUT, number, "From", static_cast<int>(kNameChars));
  if (cuts.subj) log3(1, 2, _NOTECUT, number, "Subject", static_cast<int>(kSubjChars));

  // Attached and requested files.
  bool list = false;
  if ((attr & MSG_FILEATT) && (attr & MSG_FILEREQ)) {
    log3(1, 5, _ERRATTREQ);
  } else if (attr & MSG_FILEATT) {
    attach_files();
    list = !run.intransit;  // nothing of a message in transit is queued
  } else if (attr & MSG_FILEREQ) {
    // (A request file is made also when the subject holds no word.)
    list = request_files() || !run.intransit;
  }
  if (list) append_list();

  // Marks and deletions wait for the flush of the batch.
  if (ftsc) {
    if (empty) {
      batch_delete(msgpath);
    } else {
      batch_mark_sent(msgpath);
      bool kill = !(cfg.multi_fig & MF_KILL_NONE) &&
                  ((attr & MSG_KILLSENT) || (cfg.multi_fig & MF_KILL_ALL));
      if ((cfg.multi_fig & MF_KILL_INTRANSIT) && run.intransit) kill = true;
      if (kill) batch_delete(msgpath);
    }
  }

  if (!ftsc) {
    // The Squish scan marks the message as soon as this returns: flush now.
    return batch_commit() == 0 ? 1 : 0;
  }
  batch_message_done();
  return 1;
}
