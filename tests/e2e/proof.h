// The proof that nothing is lost: a node described once (what it holds and
// what must become of each message), runs of the program on it (plain, or
// under the sweep Env of sweep_env.h), and a checker that walks the node's
// stores and its outbound afterwards.
//
//   proof::Plan plan = proof::small_node(dir);   // the description
//   proof::lay_out(plan, dir);                   // the files
//   proof::Run r = proof::run(dir);              // build/orx in it
//   proof::Report rep = proof::check(plan, dir); // the promise
//   EXPECT_TRUE(rep.ok()) << rep.text();
//
// The promise, after any interruption and one complete run: every outbound
// message (each carries a unique token in its text) is still unsent in its
// store, or whole in at least one packet that reads strictly
// (tests/unit/pkt_reader.h) and is the packet of its destination and
// flavour.  A message found whole more than once is a duplicate (counted,
// acceptable).  A message lost (marked or deleted but in no packet), cut or
// changed (a copy that is not whole, or a store file changed other than as
// the rules say), or stranded (its bytes in an outbound file no mailer
// reads: a packet that does not read, bytes behind a terminator, any other
// file but the ".BAD" files a damaged packet's unreadable bytes are moved
// to, which must hold exactly such bytes) is a failure.  So is a busy flag
// the run left, a flow or request line that names what no message asked
// for (or a file that is not there), a message with attaches marked while
// its lines are missing, and a message left unsent that the run should have
// packed.
//
// Stores of other kinds (Squish and JAM bases), bundles and polls plug in
// where the comments in proof.cpp say: a kind of store in StoreKind with
// its lay-out and its check function, a reader of bundles in the packet
// collection, and the expectations in Plan.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sweep_env.h"

namespace proof {

// Where a message is kept.
enum class StoreKind {
  MsgFolder,  // an FTSC folder: one *.MSG file per message
};

// One message of the node and what must become of it.
struct Mail {
  std::string token;  // unique, in its text
  StoreKind kind = StoreKind::MsgFolder;
  std::string store;  // the folder (relative to the node)
  std::string name;   // the message in it: its file name
  std::string bytes;  // as laid out

  // The packed message expected: header fields and text (up to its NUL,
  // without the Via line the packet writer adds).
  std::string from, to, subj, text;
  uint16_t orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0, attribute = 0, cost = 0;

  // What the run does with it.
  std::string packet;       // the packet it goes into (relative, any case); "" none
  bool may_delete = false;  // a kill rule deletes it once it is packed
  bool dropped = false;     // never packed, only deleted (empty under KILLNULL)
  bool stays = false;       // never packed nor changed (a busy destination, mail for the node)
  std::string list;         // the flow or request file it adds lines to ("" none)
  std::vector<std::string> lines;  // those lines, as the mailer reads them
};

// A packet an earlier run (or another program) left in the outbound.
struct OldPacket {
  std::string path;   // relative
  std::string bytes;  // as laid out
  // Its packed messages that must stay whole: to, from, subject and text
  // as they are in it.
  struct Msg {
    std::string to, from, subj, text;
  };
  std::vector<Msg> keep;
  // What the packet writer moves beside it when it appends (its bytes that
  // cannot be read as messages); "" none.
  std::string aside;
  // Its bytes behind the messages that stay whole: a file put aside may
  // hold any run of them (a failure half-way through the tail repair, say,
  // leaves part of a cut-off message unreadable).
  std::string tail;
};

struct Plan {
  std::string dir;  // the node folder (host path)
  std::string config, route;
  std::string outbound = "OUTBOUND", semaphore = "SEM";
  std::vector<std::string> folders;  // made before the files
  std::vector<Mail> mail;
  std::vector<OldPacket> old_packets;
  // Other files laid out, which must stay as they are: attached files,
  // unrelated files in the outbound, a busy flag of the mailer.
  std::vector<std::pair<std::string, std::string>> files;
  // What a test put in place itself (FIFOs, links, directories in the
  // place of files): left alone by the checker, which reads only regular
  // files.
  std::vector<std::string> others;
};

// A small node with all the *.MSG road has: two folders, crash, hold,
// normal and direct mail, a point and another zone, a packet password,
// in-transit mail, attaches and requests, KillSent and KILL INTRANSIT, an
// empty message under KILLNULL, mail for the node's extra address, a busy
// destination, an unrelated file in the outbound, and three packets left by
// an earlier run (a whole one, one whose last message is cut off, one with
// junk behind its terminator).
Plan small_node(const std::string& dir);
// The same kinds of mail, `messages` of them over two folders and twenty
// destinations, with the same packets left in the outbound.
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

// Busy flags in the semaphore folder.  A run that was stopped leaves the
// flags it held; the mailer's own flag (in the outbound) is not among them.
std::vector<std::string> flags_left(const Plan& plan);
// Removes them, as the sysop (or a mailer that knows stale flags) does
// before the next run.
void clear_flags(const Plan& plan);

struct Report {
  std::vector<std::string> failures;
  unsigned duplicates = 0;  // whole copies beyond the first
  unsigned packed = 0;      // messages found whole in a packet
  unsigned unsent = 0;      // messages still unsent in their store
  bool ok() const { return failures.empty(); }
  std::string text() const;
};

// Walks the stores and the outbound of the node and checks the promise.
// With `all_sent`, a message the run should have packed but left unsent is
// a failure as well (after a complete run).
Report check(const Plan& plan, bool all_sent = true);

}  // namespace proof
