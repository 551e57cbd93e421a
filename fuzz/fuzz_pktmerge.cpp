// The packet merge and the header rewrite behind it, as a packet filed
// unbundled meets them: a target packet (missing, empty, a folder, or any
// bytes) takes a loose packet of any bytes through merge_bundle or
// merge_read; then the target's header is rewritten for an address and
// packet type from the input (through the descriptor the packet files keep,
// as the filing does), and the batch is committed.  A call of the host may
// be made to fail.  What was readable before is told by an independent
// reader of the packet format (tests/unit/pkt_reader.h).  Then:
//   - a merge that failed left the loose packet where it was, byte for byte;
//   - with no failed call: the target holds the readable messages of both,
//     byte for byte and in order, and ends in exactly one terminator; a
//     loose packet is renamed only when it was whole, goes when all of it
//     was taken (whole, or only its terminator missing) and is kept aside
//     whole when not; what cannot be read of the target is kept beside it
//     and nothing of a message is written over; the rewrite sets the
//     destination and the password and leaves the rest of the file alone;
//   - with a failed call: no message of either packet is lost (it is in the
//     target or in a file beside it), and a loose packet whose batch could
//     not be flushed is not gone.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common/clock.h"
#include "common/tables.h"
#include "core/address.h"
#include "core/settings.h"
#include "fault_env.h"
#include "fuzz_util.h"
#include "packets/batch.h"
#include "packets/files.h"
#include "packets/header.h"
#include "packets/merge.h"
#include "packets/origin.h"
#include "pkt_reader.h"

namespace fs = std::filesystem;

namespace {

// The faults a merge may meet: the calls it makes on the host.
constexpr testutil::Fault kFaults[] = {testutil::Fault::Open,  testutil::Fault::Lock,   testutil::Fault::Read,
                                       testutil::Fault::Write, testutil::Fault::Sync,   testutil::Fault::Rename,
                                       testutil::Fault::Remove, testutil::Fault::Truncate, testutil::Fault::Stat,
                                       testutil::Fault::SyncDir};

void settings(const std::string& root, int16_t pkttype) {
  fuzzutil::outbound_node(root);
  cfg.packet_type = static_cast<PacketType>(pkttype);
  reserve_table(cfg.packet_passwords, kMaxPacketPasswords);
  refresh_clock();
}

int u16_at(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// Every file of the folder but the two named, by content.
std::multimap<std::string, std::string> others(const std::string& dir, const std::string& a, const std::string& b) {
  std::multimap<std::string, std::string> m;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name == a || name == b || !e.is_regular_file()) continue;
    m.emplace(testutil::read_file(e.path().string()), name);
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  const std::string root = fuzzutil::scratch();
  fuzzutil::Input in(data, size);
  const uint8_t how = in.byte();        // bit 0: merge_read; bits 1-2: the target; bits 3-5: repeats
  const uint8_t knobs = in.byte();
  const uint8_t type = knobs % 4;        // the packet type (3: none the rewrite knows)
  const bool domains = knobs & 4;        // domains in a type 2.2 header
  const uint8_t fault = in.byte();      // a failed call, when below the table's length
  const uint8_t nth = 1 + in.byte() % 8;
  Address dest;
  dest.zone = static_cast<int16_t>(in.u16());
  dest.net = static_cast<int16_t>(in.u16());
  dest.node = static_cast<int16_t>(in.u16());
  dest.point = static_cast<int16_t>(in.u16());
  const uint8_t pass = in.byte();       // bit 0: a password for dest; length in bits 1-4
  std::string password;
  for (int i = 0; i < ((pass >> 1) & 15); ++i) password += static_cast<char>(in.byte());
  const size_t tlen = in.u16();
  std::string tbytes;
  for (size_t i = 0; i < tlen && !in.empty(); ++i) tbytes += static_cast<char>(in.byte());
  std::string sbytes = in.rest();
  // The loose packet's messages repeated (to reach merges in several pieces).
  if (const unsigned reps = (how >> 3) & 7; reps > 1 && sbytes.size() > kPacketHeaderSize + 2) {
    const std::string body = sbytes.substr(kPacketHeaderSize, sbytes.size() - kPacketHeaderSize - 2);
    std::string s = sbytes.substr(0, kPacketHeaderSize);
    for (unsigned i = 0; i < reps * reps * 4; ++i) s += body;
    sbytes = s + sbytes.substr(sbytes.size() - 2);
  }

  settings(root, static_cast<int16_t>(type));
  cfg.domain_support = domains ? 1 : 0;
  if (pass & 1) {
    cfg.packet_passwords[0] = PacketPassword{dest, password};
    cfg.packet_password_count = 1;
  }
  const std::string dir = root + "/OUT";
  fs::create_directories(dir);
  fs::create_directories(root + "/SEM");
  const int tstate = (how >> 1) & 3;  // 0 missing, 1 the bytes, 2 empty, 3 a folder
  if (tstate == 1) testutil::write_file(dir + "/00fa0065.out", tbytes);
  if (tstate == 2) testutil::write_file(dir + "/00fa0065.out", "");
  if (tstate == 3) fs::create_directories(dir + "/00fa0065.out");
  testutil::write_file(dir + "/loose.pkt", sbytes);
  const testutil::PacketRepair tr = testutil::packet_repair(tbytes), sr = testutil::packet_repair(sbytes);

  int rc = 0, mr = -1, cr = 0;
  std::string failed_write;
  bool injected = false;
  {
    testutil::FaultEnv fe;
    if (fault < std::size(kFaults)) fe.fail_nth(kFaults[fault], nth);
    std::string target = root + "/OUT/00FA0065.OUT", loose = root + "/OUT/LOOSE.PKT";
    if ((how & 1) && tstate != 0) {
      rc = merge_read(target, loose, sbytes);
    } else {
      rc = merge_bundle(target, loose);
    }
    if (rc == 0 && tstate != 3) mr = modify_packet(target, dest, pkt_live_file(target));
    cr = batch_commit(&failed_write);
    injected = fe.injected() != 0;
  }

  const std::string tpath = dir + "/00fa0065.out", spath = dir + "/loose.pkt";
  const bool sthere = testutil::file_exists(spath);
  const std::string now = tstate == 3 || !testutil::file_exists(tpath) ? std::string() : testutil::read_file(tpath);
  const auto beside = others(dir, "00fa0065.out", "loose.pkt");
  if (rc != 0) {
    FUZZ_ASSERT(sthere && testutil::read_file(spath) == sbytes, "a failed merge changed the loose packet");
  }

  if (injected) {
    // Nothing lost: each packet's messages are in the target or beside it.
    std::string all = now + (sthere ? testutil::read_file(spath) : std::string());
    for (const auto& [content, name] : beside) all += content;
    // (Renamed to the target, its header may have been rewritten.)
    const bool renamed = tstate == 0 && now.size() == sbytes.size() &&
                         (now.size() < kPacketHeaderSize || now.compare(kPacketHeaderSize, std::string::npos, sbytes,
                                                                      kPacketHeaderSize, std::string::npos) == 0);
    const bool skept = (sthere && testutil::read_file(spath) == sbytes) || beside.count(sbytes) || renamed;
    if (sr.packet) {
      FUZZ_ASSERT(all.find(sr.messages) != std::string::npos, "messages of the loose packet are lost");
    } else {
      FUZZ_ASSERT(skept, "a loose file that is no packet is lost");
    }
    // (Left in place, its header may have been rewritten.)
    if (tstate == 1 && !tr.packet)
      FUZZ_ASSERT(all.find(tbytes.substr(std::min(tbytes.size(), kPacketHeaderSize))) != std::string::npos,
                  "a target that is no packet is lost");
    if (tstate == 1 && tr.packet)
      FUZZ_ASSERT(all.find(tr.messages) != std::string::npos, "messages of the target are lost");
    if (cr != 0 || !failed_write.empty()) {
      FUZZ_ASSERT(skept, "the loose packet went though its batch is not on the disk");
    }
    return 0;
  }

  // No call failed.
  FUZZ_ASSERT(cr == 0 && failed_write.empty(), "the batch failed with no failed call");
  if (tstate == 3) {
    if (!sr.packet) {
      FUZZ_ASSERT(rc == 0 && !sthere && beside.count(sbytes), "a loose file that is no packet is not kept aside");
    } else {
      FUZZ_ASSERT(rc != 0, "a merge into a folder reported success");
    }
    return 0;
  }
  FUZZ_ASSERT(rc == 0, "the merge failed with no failed call");

  std::string expect;  // the target after the merge, before the rewrite
  std::multimap<std::string, std::string> expect_beside;
  if (tstate == 0 && sr.whole) {
    expect = sbytes;  // a rename
  } else if (!sr.packet) {
    expect = tstate == 1 ? tbytes : std::string();
    expect_beside.emplace(sbytes, "");
  } else {
    const bool fresh = tstate != 1 || !tr.packet;
    if (tstate == 1 && !tr.aside.empty()) expect_beside.emplace(tr.aside, "");
    expect = (fresh ? sr.header : tr.header) + (fresh ? std::string() : tr.messages) + sr.messages +
             std::string(2, '\0');
    if (!sr.whole && !sr.no_end) expect_beside.emplace(sbytes, "");
    const testutil::ReadPacket p = testutil::read_packet(now, 36, 72);
    FUZZ_ASSERT(p.ok, "the merged packet does not read: " + p.error);
  }
  FUZZ_ASSERT(now.size() == expect.size(), "the target is not the messages of both behind its header");
  FUZZ_ASSERT(now.compare(kPacketHeaderSize < now.size() ? kPacketHeaderSize : now.size(), std::string::npos, expect,
                          kPacketHeaderSize < expect.size() ? kPacketHeaderSize : expect.size(), std::string::npos) == 0,
              "the target is not the messages of both behind its header");
  FUZZ_ASSERT(!sthere, "the loose packet is still there after a merge");
  std::multimap<std::string, std::string> got_beside;
  for (const auto& [content, name] : beside) got_beside.emplace(content, "");
  FUZZ_ASSERT(got_beside == expect_beside, "what is kept beside the packets is not what was cut off them");

  // The header rewrite.
  if (expect.size() < kPacketHeaderSize) {
    FUZZ_ASSERT(mr == 1 && now == expect, "a file shorter than a header was rewritten");
    return 0;
  }
  FUZZ_ASSERT(mr == 0, "the header rewrite failed with no failed call");
  if (type == 3) {
    FUZZ_ASSERT(now == expect, "a packet type the rewrite does not know changed the header");
    return 0;
  }
  const auto u16s = [](int16_t v) { return static_cast<int>(static_cast<uint16_t>(v)); };
  FUZZ_ASSERT(u16_at(now, 2) == u16s(dest.node) && u16_at(now, 22) == u16s(dest.net) &&
                  u16_at(now, 36) == u16s(dest.zone),
              "the header does not name the destination");
  if (type == static_cast<uint8_t>(PacketType::Type2Plus)) FUZZ_ASSERT(u16_at(now, 52) == u16s(dest.point), "the header does not name the point");
  // A packet from one of the node's own addresses gets the origin of its
  // new link (its header rebuilt where the layout differs); any other keeps
  // its origin.
  const Address from{static_cast<uint16_t>(u16_at(expect, 34)), static_cast<uint16_t>(u16_at(expect, 20)),
                     static_cast<uint16_t>(u16_at(expect, 0)), 0, 0};
  if (is_own_address(from)) {
    const Address o = link_origin(dest).address;
    FUZZ_ASSERT(u16_at(now, 0) == o.node && u16_at(now, 20) == o.net && u16_at(now, 34) == o.zone,
                "a packet of the node's own does not get the origin of its link");
  } else {
    if (type == static_cast<uint8_t>(PacketType::Type22)) {
      FUZZ_ASSERT(u16_at(now, 6) == u16s(dest.point), "the header does not name the point");
      FUZZ_ASSERT(domains ? now.compare(38, 16, expect, 38, 16) == 0 : now.compare(38, 16, std::string(16, '\0')) == 0,
                  "the domain fields are not as the domain setting says");
    }
    FUZZ_ASSERT(now.compare(0, 2, expect, 0, 2) == 0 && now.compare(20, 2, expect, 20, 2) == 0 &&
                    now.compare(34, 2, expect, 34, 2) == 0,
                "the rewrite changed the origin");
  }
  if ((pass & 1) && !password.empty()) {
    std::string field = password.substr(0, 8);
    if (const size_t nul = field.find('\0'); nul != std::string::npos) field.resize(nul);
    field.resize(8, '\0');
    FUZZ_ASSERT(now.compare(26, 8, field) == 0, "the password is not in the header");
  } else if (is_own_address(from)) {
    // (A header rebuilt for the link's layout holds no password of its own.)
    FUZZ_ASSERT(now.compare(26, 8, expect, 26, 8) == 0 || now.compare(26, 8, std::string(8, '\0')) == 0,
                "the password field changed with no password");
  } else {
    FUZZ_ASSERT(now.compare(26, 8, expect, 26, 8) == 0, "the password field changed with no password");
  }
  return 0;
}
