// The proof that nothing is lost: a node described once (what it holds and
// what must become of each message), runs of the program on it (plain, or
// under the sweep Env of sweep_env.h), and a checker that walks the node's
// stores and its outbound afterwards.
//
//   proof::Plan plan = proof::small_node(dir);   // the description
//   proof::lay_out(plan);                        // the files
//   proof::Run r = proof::run(plan);             // build/orx in it
//   proof::Report rep = proof::check(plan);      // the promise
//   EXPECT_TRUE(rep.ok()) << rep.text();
//
// The promise, after any interruption and one complete run: every outbound
// message (each carries a unique token in its text) is still unsent in its
// store (a *.MSG folder, a Squish or a JAM base), or whole in at least one
// packet that reads strictly (tests/unit/pkt_reader.h) and lies where the
// route table sends it (Where): a packet file of its routed destination and
// flavour, or a bundle listed in the flow file of that destination and
// flavour, the packet header naming that destination.  The checker does not
// care where in the outbound a file lies: it reads every packet of every
// zone and point folder, unpacks every bundle (with unzip) and tells each
// file's place from its name and from the flow files that list it.  A
// message found whole more than once (a packet inside a bundle and loose
// too, say) is a duplicate (counted, acceptable).  A message lost (marked
// or deleted but in no packet), cut or changed (a copy that is not whole or
// not where it belongs, a store changed other than as the rules say), or
// stranded (its bytes in an outbound file no mailer reads: a packet that
// does not read, bytes behind a terminator, a loose *.PacketHeader, a bundle no flow
// file lists, a folder an archiver was left working in, any other file but
// the ".BAD" files a damaged packet's unreadable bytes are moved to, which
// must hold exactly such bytes) is a failure.  So is a busy flag left after
// a complete run (the mailer's own flags aside), a flow or request line
// that names what no message asked for (or a file that is not there), a
// message with attaches marked while its lines are missing from the flow
// file of its routed target, a poll missing, and a message left unsent that
// the run should have packed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sweep_env.h"

namespace proof {

struct Addr {
  int zone = 2, net = 250, node = 0, point = 0;
  bool operator==(const Addr&) const = default;
  std::string text() const;  // "2:250/101.0"
};

// Where a packed message must end: in a packet whose header names `to`,
// among the outbound files of `to` with `flavour`: loose, in its packet
// file nnnnNNNN.?UT (0000pppp.?UT of a point), or in a bundle that `to`'s
// flow file of that flavour lists.
struct Where {
  Addr to;
  char flavour = 0;  // 'c' crash, 'h' hold, 'o' normal, 'd' direct, 'i' immediate; 0: nowhere
  bool bundled = false;
  bool operator==(const Where&) const = default;
  std::string text() const;  // "2:250/1.0 hold, bundled"
};

// Where a message is kept.
enum class StoreKind {
  MsgFolder,  // an FTSC folder: one *.MSG file per message
  Squish,     // a Squish base: .SQD, .SQI, .SQL
  Jam,        // a JAM base: .JHR, .JDT, .JDX, .JLR
};

// One message of the node and what must become of it.
struct Mail {
  std::string token;  // unique, in its text
  StoreKind kind = StoreKind::MsgFolder;
  std::string store;  // the folder, or the base without its extension (relative)
  std::string name;   // a *.MSG file's name; in a base, "#n" (its place there, from 1)
  std::string bytes;  // a *.MSG file as laid out
  // In a base, its attribute bits as stored there (Squish: the FTSC bits
  // and above; JAM: the JAM bits).
  uint32_t stored_attr = 0;

  // The packed message expected: header fields and text (up to its NUL,
  // without the Via line the packet writer adds).
  std::string from, to, subj, text;
  uint16_t orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0, attribute = 0, cost = 0;
  // Its addresses with zone and point (what a base stores).
  Addr orig, dest;

  // What the run does with it.
  Where where;              // where it is packed to; flavour 0: never packed
  bool may_delete = false;  // a kill rule deletes it once it is packed
  bool dropped = false;     // never packed, only deleted (empty under KILLNULL)
  bool stays = false;       // never packed nor changed (a busy destination, mail for the node)
  std::string list;         // the flow or request file its lines go to, after routing ("" none)
  std::vector<std::string> lines;  // those lines, as the mailer reads them (attaches: from the subject)
};

// Packed messages an earlier run (or another program) left in the outbound.
struct OldMsg {
  std::string to, from, subj, text;  // text holds a token
};

// A packet file (or a loose *.PacketHeader) left in the outbound.
struct OldPacket {
  std::string path;   // relative
  std::string bytes;  // as laid out
  // Its packed messages that must stay whole, and where they must end.
  std::vector<OldMsg> keep;
  Where where;
  // What a complete run moves beside it (its bytes that cannot be read as
  // messages, or the whole file: a loose packet that was not whole, a file
  // that is no packet); "" none.
  std::string aside;
  // Its bytes behind the messages that stay whole (or all of them, as for
  // `aside`): a file put aside may hold any run of them (a stop half-way
  // through the copy leaves the first part of them).
  std::string tail;
};

// A bundle left in the outbound (a zip archive of packets), listed in a
// flow file laid out with it.
struct OldBundle {
  std::string path;   // relative
  std::string bytes;  // as laid out
  std::vector<OldMsg> keep;
  Where where;
};

struct Plan {
  std::string dir;  // the node folder (host path)
  std::string config, route;
  std::string outbound = "OUTBOUND", semaphore = "SEM";
  std::vector<std::string> folders;  // made before the files
  std::vector<Mail> mail;
  std::vector<OldPacket> old_packets;
  std::vector<OldBundle> old_bundles;
  // Other files laid out, which must stay as they are: attached files,
  // unrelated files in the outbound, a busy flag of the mailer.
  std::vector<std::pair<std::string, std::string>> files;
  // Flow and request files laid out, which a run may only add lines to.
  std::vector<std::pair<std::string, std::string>> lists;
  // The flow files a complete run leaves for its polls (relative).
  std::vector<std::string> polls;
  // What a test put in place itself (FIFOs, links, directories in the
  // place of files): left alone by the checker, which reads only regular
  // files.
  std::vector<std::string> others;
};

// A small node with all a run has: two *.MSG folders, a Squish base and a
// JAM base; crash, hold, normal and direct mail, a point and another zone,
// a packet password, in-transit mail, attaches and requests, KillSent, KILL
// INTRANSIT and KILLNULL, mail for the node's extra address, a busy
// destination; a route file that sends some mail via a hub on hold and
// bundled (zip, PACKER_TEST on), files one destination's mail unbundled
// (a NOBUNDLE merge) and has a poll, with flow-file routing; in the
// outbound an unrelated file, the mailer's busy flag, and what an earlier
// run left: a whole packet, one whose last message is cut off, one with
// junk behind its terminator, one without its terminator, one cut inside
// its header, a loose *.PacketHeader, one with junk behind its terminator and a
// bundle listed in its flow file.
Plan small_node(const std::string& dir);
// The same kinds of mail, `messages` of them over the two folders and both
// bases, for twenty destinations, with the same route file and the same
// files left in the outbound.
Plan large_node(const std::string& dir, int messages);

// The host path of `rel` ("/" separators) in the node folder `dir`, each
// part matched ignoring case (the program spells new names in lower case);
// absent parts as written.
std::string host(const std::string& dir, const std::string& rel);

// Fills m.bytes (the *.MSG file) from the fields of `m`, for a message a
// test adds to a plan itself.
void encode(Mail& m);

// Makes the folders and writes every file of the plan.
void lay_out(const Plan& plan);

struct Run {
  int exit_code = -1;
  std::string out, err;
};
// build/orx in the node folder; with `fault`, the program under the sweep
// Env (ORX_SWEEP_BINARY) with that plan.
Run run(const Plan& plan, const sweep::Plan* fault = nullptr, int timeout_s = 120);

// Busy flags of ORX in the semaphore folder and in every zone and point
// folder of the outbound (*.BSY and the ORXFLAG.<pid> a flag is made as),
// relative to the node; the flags the plan laid out (the mailer's) are not
// among them.  A run that was stopped leaves the flags it held; the next
// run removes them.
std::vector<std::string> flags_left(const Plan& plan);

// Which k the sweeps try: every k in a plain build; every third under
// AddressSanitizer and every sixth under ThreadSanitizer (the runs are
// several times slower there), starting at a
// different k for each sweep (`salt`).  ORX_SWEEP_STRIDE=n sets the stride.
bool sweep_takes(long k, unsigned salt);

struct Report {
  std::vector<std::string> failures;
  unsigned duplicates = 0;  // whole copies beyond the first
  unsigned packed = 0;      // messages found whole where they belong
  unsigned unsent = 0;      // messages still unsent in their store
  unsigned bundles = 0;     // bundles unpacked
  bool ok() const { return failures.empty(); }
  std::string text() const;
};

// Walks the stores and the outbound of the node and checks the promise.
// With `all_sent`, a message the run should have packed but left unsent is
// a failure as well (after a complete run), and so is a poll missing.
Report check(const Plan& plan, bool all_sent = true);

}  // namespace proof
