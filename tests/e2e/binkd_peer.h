// binkd (Debian package binkd, /usr/sbin/binkd) as a peer for the
// end-to-end tests: a binkd node in a folder of the test, its configuration
// written by the test, and sessions between two such nodes on 127.0.0.1.
//
//   binkd::Node hub(dir / "hub", {{2, 250, 100}});
//   binkd::Node link(dir / "link", {{2, 250, 101}});
//   testutil::write_file(hub.file({2, 250, 101}, "cut"), packet);
//   binkd::Session s = binkd::call(hub, link, {.password = "secret"});
//   ASSERT_TRUE(s.ok()) << s.diagnosis();
//   // link.inbound() now holds the packet as <8 hex digits>.pkt
//
// A session: the answering node runs as a server (binkd -s) listening on
// 127.0.0.1 at a free high port chosen when the call is made; the calling
// node polls it in client mode (binkd -p -P <answerer's main address>) and
// ends by itself when its queue is empty.  Both configurations are written
// anew for every call (maxclients 1, the peer's addresses on node lines, an
// optional password on both sides), the caller's with the answerer's port.
// Every process runs in a process group of its own, and every group started
// is stopped by its id when the call returns, however it returns: SIGTERM,
// then SIGKILL after a few seconds.  Each wait is bounded (answerer
// listening, the call, the answerer's session ending), so a peer that hangs
// fails the test instead of hanging the run.
//
// Node folder: binkd.cfg, binkd.log, binkd.pid, binkd.out (its screen
// output), inbound/ (for protected and unprotected sessions alike) and, unless
// the test names another one, outbound/.  The outbound is named on the
// domain line of the "fidonet" domain with the zone of the first address;
// the folder path must not contain blanks.
//
// Points.  A point is a Node with a point address, e.g. {2, 250, 101, 1};
// it can answer or call like any node.  On the side of the point's boss (or
// of any node with mail for it) its files are outbound/00fa0065.pnt/00000001.*
// (Node::file forms these names).  The point's own mail for a node is in the
// point's zone folder as usual (00fa0064.* for 2:250/100).
//
// What binkd 1.1a (Debian 1.1a-115) was seen to do, which the tests rely on:
// - Polling with -P writes an empty poll file (<node>.dlo) into the caller's
//   outbound; it is removed after a successful session, and stays when the
//   node was not called or the call failed.  The caller exits 0 also when the
//   call failed, so only the log tells success: "done (to ..., OK, ...".
// - The server forks a process for each session and does not stop it on
//   SIGTERM (hence the process groups).  A port it cannot bind makes it log
//   "servmgr bind(): Address already in use" and exit 0; the call then picks
//   another port.
// - Sent packets (*.cut, *.out, ...) arrive in the inbound under a new name of
//   eight hexadecimal digits and ".pkt", byte for byte; other files keep
//   their names.  A packet of 60 bytes (a header and no message) is not sent
//   ("skip empty pkt") and is deleted from the outbound; one of 61 bytes is
//   sent.
// - Flow files: a "#" file is truncated to 0 bytes after it was sent, a "^"
//   file deleted, a plain line's file left alone; the flow file is deleted
//   when all its lines are done.
// - Node files in the zone folder and file names in a point folder are found
//   in any case (00FA0065.CUT, 00000001.CUT).  A point folder is used only
//   when its name is lower case: from 00FA0065.PNT nothing is sent, and binkd
//   makes its own 00fa0065.pnt beside it for its flags.  The folder of
//   another zone is the domain's outbound path plus ".%03x" exactly as
//   spelled (OUTBOUND.003 for OUTBOUND): outbound.003 beside OUTBOUND is not
//   looked at.
// - Busy flags: binkd creates them lower case in the zone folder of the
//   address, for a point in its point folder: <node>.csy while it calls
//   (00fa0065.csy, 00fa0065.pnt/00000001.csy) and, once the remote's
//   addresses are known, <node>.bsy for each on both sides (the caller
//   00fa0065.bsy, the answerer 00fa0064.bsy); all are removed at the end.
// - A foreign flag makes binkd leave the node alone.  Calling: with
//   00fa0065.bsy, 00FA0065.BSY, 00fa0065.csy or 00FA0065.CSY in the zone
//   folder the node is not called at all ("the queue is empty, quitting...").
//   Answering: with 00fa0065.bsy it refuses the link's address ("addr:
//   2:250/101@fidonet (n/a or busy)"), ends the session with M_BSY and sends
//   nothing; 00FA0065.BSY, 00fa0065.csy and 00FA0065.CSY are ignored and
//   the mail is sent.  The flag of a point (00fa0065.pnt/00000001.bsy) does
//   not stop the node, nor the node's flag the point.
#pragma once

#include <string>
#include <vector>

namespace binkd {

// Path of the binkd program ("/usr/sbin/binkd", else along PATH), "" when
// it is not installed.
std::string find_program();
#define BINKD_REQUIRE()                                                              \
  if (binkd::find_program().empty())                                                 \
  GTEST_SKIP() << "binkd is not installed (Debian package binkd; scripts/test.sh " \
                  "installs it)"

struct Addr {
  int zone = 0, net = 0, node = 0, point = 0;
  bool operator==(const Addr&) const = default;
};

// "2:250/101@fidonet", "2:250/101.1@fidonet".
std::string str(const Addr& a);

class Node {
 public:
  // A node in the host folder `dir` (absolute, made when missing) with the
  // addresses `akas`, the first being its main address.  `outbound` names
  // its outbound (an absolute host path, e.g. an ORX node's OUTBOUND folder);
  // empty means dir/outbound.  Makes the inbound and the outbound.
  Node(const std::string& dir, std::vector<Addr> akas, const std::string& outbound = "");

  const std::string& dir() const { return dir_; }
  const std::vector<Addr>& akas() const { return akas_; }
  const Addr& main() const { return akas_.front(); }
  const std::string& outbound() const { return outbound_; }
  std::string inbound() const { return dir_ + "/inbound"; }

  // Host path of this node's outbound file for `to` with extension `ext`,
  // in binkd's spelling: outbound/00fa0065.cut, outbound/00fa0065.pnt/
  // 00000001.cut for a point, outbound.003/02790104.cut for zone 3.
  std::string file(const Addr& to, const std::string& ext) const;

  std::string config_path() const { return dir_ + "/binkd.cfg"; }
  std::string log_path() const { return dir_ + "/binkd.log"; }
  std::string log() const;  // everything logged so far, "" when nothing

  // The configuration for a session with `peer`: listening on 127.0.0.1 at
  // `listen_port` (0: not listening), the peer reached at 127.0.0.1 and
  // `peer_port` (0: not called), `password` on the peer's node lines ("":
  // none).
  std::string config(const Node& peer, int listen_port, int peer_port,
                     const std::string& password) const;

 private:
  std::string dir_;
  std::vector<Addr> akas_;
  std::string outbound_;
};

struct Options {
  std::string password;  // on both sides; "" for an unprotected session
  int call_seconds = 20;  // the longest the call may take
};

struct Session {
  std::string error;         // why no call was made (the answerer never listened)
  bool timed_out = false;    // the caller was stopped at the time-out
  int exit_code = -1;        // the caller's exit code when it ended by itself
  std::string caller_log;    // what each side logged during this session
  std::string answerer_log;
  std::string caller_out;    // what each side wrote to the screen
  std::string answerer_out;

  // The call ended by itself and both sides logged a session that went OK.
  bool ok() const;
  // Everything above, labelled, for a failure message.
  std::string diagnosis() const;
};

// `caller` calls `answerer`: starts the answerer as a server, lets the
// caller poll its main address, waits for both sessions to end and stops
// every process started.  `caller_config`: lines added to the caller's
// configuration (e.g. "limit-rate all 256k *" for a slow line).
Session call(const Node& caller, const Node& answerer, const Options& opt = {},
             const std::string& caller_config = "");

}  // namespace binkd
