// The origin and packet type of each link, read from a configuration file
// as a node in two networks writes it: the choice, the header bytes of
// every layout, the Via line, and the rewrite of a rerouted packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_env.h"
#include "common/address_text.h"
#include "common/exit.h"
#include "common/tables.h"
#include "console_env.h"
#include "coding.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "packets/header.h"
#include "packets/origin.h"
#include "packets/packed_message.h"
#include "settings/config_file.h"
#include "test_util.h"

namespace {

Address A(int z, int n, int f, int p) {
  return Address{static_cast<uint16_t>(z), static_cast<uint16_t>(n), static_cast<uint16_t>(f), static_cast<uint16_t>(p)};
}

// FidoNet 2:250/1 (main) and 2:251/5, fsxNet 21:1/101 and its point 21:1/101.3.
const std::string kTwoNetworks =
    "ADDRESS 2:250/1@fidonet\n"          // 1
    "ADDRESS 2:251/5\n"                  // 2
    "ADDRESS 21:1/101.3@fsxnet\n"        // 3
    "ADDRESS 21:1/101@fsxnet\n"          // 4
    "OUTBOUND C:\\OUT\nNETMAIL C:\\NET\nROUTEFILE C:\\ROUTE.ORX\n"  // 5-7
    "DOMAIN fsxnet C:\\FSX 21 22\n"      // 8
    "PKT_ADDRESS 21:3/* 21:1/101.3\n"    // 9
    "PKT_TYPE 21:* TYPE2.2 DOMAIN\n"     // 10
    "PKT_TYPE 22:1/1 TYPE2\n";           // 11

class OriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    start_run();
    ASSERT_TRUE(reserve_table(cfg.packet_passwords, kMaxPacketPasswords));
    ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
    ASSERT_EQ(read(kTwoNetworks), 0);
    run.clock.tm_year = 124;
    run.clock.tm_mday = 1;
  }
  int16_t read(const std::string& text) {
    cfg = Settings{};
    EXPECT_TRUE(reserve_table(cfg.packet_passwords, kMaxPacketPasswords));
    EXPECT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
    testutil::write_file(dir / "config.orx", text);
    cfg.config_file = dir / "config.orx";
    Fatal f;
    return parse_config(&f);
  }
  testutil::TempDir dir;
};

TEST_F(OriginTest, EachLinkGetsTheAddressThatFitsIt) {
  struct Case {
    Address dest;
    Address origin;
    OriginReason why;
    std::string domain;
  };
  const Case cases[] = {
      {A(2, 250, 100, 0), A(2, 250, 1, 0), OriginReason::ZoneAndNet, "fidonet"},
      {A(2, 251, 9, 0), A(2, 251, 5, 0), OriginReason::ZoneAndNet, "fidonet"},  // an ADDRESS without @domain: its zone's
      {A(2, 999, 1, 0), A(2, 250, 1, 0), OriginReason::Zone, "fidonet"},
      // The point address is never chosen by zone or net ...
      {A(21, 1, 100, 0), A(21, 1, 101, 0), OriginReason::ZoneAndNet, "fsxnet"},
      {A(21, 2, 7, 0), A(21, 1, 101, 0), OriginReason::Zone, "fsxnet"},
      // ... only where a PKT_ADDRESS line sets it for the link.
      {A(21, 3, 5, 0), A(21, 1, 101, 3), OriginReason::PacketAddress, "fsxnet"},
      // A zone without an address of the node: the main address.
      {A(3, 1, 1, 0), A(2, 250, 1, 0), OriginReason::Main, "fidonet"},
      {A(22, 1, 1, 0), A(2, 250, 1, 0), OriginReason::Main, "fidonet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(addr_text(c.dest));
    const LinkOrigin o = link_origin(c.dest);
    EXPECT_EQ(o.address, c.origin);
    EXPECT_EQ(o.reason, c.why);
    EXPECT_EQ(o.domain, c.domain);
  }
  EXPECT_EQ(link_text(A(21, 3, 5, 0)),
            "origin: 21:1/101.3@fsxnet (PKT_ADDRESS, " + cfg.config_file +
                ":9), packet type 2.2 with domains (PKT_TYPE, " + cfg.config_file + ":10)");
  EXPECT_EQ(link_text(A(2, 250, 100, 0)),
            "origin: 2:250/1@fidonet (ADDRESS in its zone and net, " + cfg.config_file + ":1), packet type 2+");
  EXPECT_EQ(link_text(A(22, 1, 1, 0)),
            "origin: 2:250/1@fidonet (the main address, " + cfg.config_file + ":1), packet type 2 (PKT_TYPE, " +
                cfg.config_file + ":11)");
}

// The origin in every layout, the 2.2 domain fields naming the origin's
// network and the destination's.
TEST_F(OriginTest, HeaderCarriesTheOriginOfTheLink) {
  PacketHeader p;
  fill_packet_header(&p, A(2, 250, 100, 0));  // 2+ (PKTTYPE's default)
  const unsigned char* b = p.bytes.data();
  EXPECT_EQ(get_u16(b + 0), 1);
  EXPECT_EQ(get_u16(b + 20), 250);
  EXPECT_EQ(get_u16(b + 34), 2);
  EXPECT_EQ(get_u16(b + 46), 2);
  EXPECT_EQ(get_u16(b + 44), 1);  // capability word: 2+

  fill_packet_header(&p, A(21, 3, 5, 0));  // 2.2 with domains, the point origin
  EXPECT_EQ(get_u16(b + 0), 101);
  EXPECT_EQ(get_u16(b + 4), 3);  // origin point
  EXPECT_EQ(get_u16(b + 16), 2);  // sub-version
  EXPECT_EQ(get_u16(b + 20), 1);
  EXPECT_EQ(get_u16(b + 34), 21);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 38), 8), std::string("fsxnet\0\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 46), 8), std::string("fsxnet\0\0", 8));

  fill_packet_header(&p, A(22, 1, 1, 0));  // type 2, the main address
  EXPECT_EQ(get_u16(b + 0), 1);
  EXPECT_EQ(get_u16(b + 20), 250);
  EXPECT_EQ(get_u16(b + 34), 2);
  EXPECT_EQ(get_u16(b + 4), 2024);  // a date: type 2
  EXPECT_EQ(get_u16(b + 44), 0);
}

TEST_F(OriginTest, ViaLineNamesTheAddressOfTheDestinationsNetwork) {
  testutil::ScopedTz tz("UTC0");
  testutil::ClockEnv env(1704067200);
  testutil::MemFile f;
  const Address to = A(21, 1, 100, 0);
  EXPECT_TRUE(write_via_line(&f, &to));
  EXPECT_EQ(f.data, "\x01Via ORX 21:1/101.0@fsxnet.org, Mon 01 Jan 2024  00:00 UTC\r\n");
  f.data.clear();
  EXPECT_TRUE(write_via_line(&f));  // no destination: the main address
  EXPECT_EQ(f.data, "\x01Via ORX 2:250/1.0@fidonet.org, Mon 01 Jan 2024  00:00 UTC\r\n");
}

// A packet rerouted to another link: one of this node's own gets the
// link's origin (and its layout); another's keeps its origin and date.
TEST_F(OriginTest, ReroutedPacketsOfThisNodeGetTheOriginOfTheirLink) {
  testutil::ConsoleEnv console;
  PacketHeader made;
  fill_packet_header(&made, A(2, 250, 100, 0));  // ours, type 2+, from 2:250/1
  const std::string body = std::string("\x02\x00", 2) + "message" + std::string(2, '\0');
  const std::string path = dir / "p.pkt";

  // To 21:1/100: 2.2 with domains from 21:1/101 (the layout changes).
  testutil::write_file(path, std::string(made.bytes.begin(), made.bytes.end()) + body);
  ASSERT_EQ(modify_packet(path, A(21, 1, 100, 0)), 0);
  std::string got = testutil::read_file(path);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(got.data());
  EXPECT_EQ(get_u16(b + 0), 101);
  EXPECT_EQ(get_u16(b + 2), 100);
  EXPECT_EQ(get_u16(b + 16), 2);
  EXPECT_EQ(get_u16(b + 34), 21);
  EXPECT_EQ(got.substr(kPacketHeaderSize), body);

  // Same layout (2+), another address of the same network: in place.
  testutil::write_file(path, std::string(made.bytes.begin(), made.bytes.end()) + body);
  ASSERT_EQ(modify_packet(path, A(2, 251, 1, 0)), 0);
  got = testutil::read_file(path);
  b = reinterpret_cast<const unsigned char*>(got.data());
  EXPECT_EQ(get_u16(b + 0), 5);
  EXPECT_EQ(get_u16(b + 20), 251);
  EXPECT_EQ(get_u16(b + 46), 2);
  EXPECT_EQ(got.substr(0, 20).substr(4, 12), std::string(made.bytes.begin() + 4, made.bytes.begin() + 16));  // date kept

  // Another's packet keeps its origin.
  PacketHeader theirs = made;
  put_u16(theirs.bytes.data() + 0, 9);
  put_u16(theirs.bytes.data() + 20, 999);
  put_u16(theirs.bytes.data() + 34, 5);
  testutil::write_file(path, std::string(theirs.bytes.begin(), theirs.bytes.end()) + body);
  ASSERT_EQ(modify_packet(path, A(2, 251, 1, 0)), 0);
  got = testutil::read_file(path);
  b = reinterpret_cast<const unsigned char*>(got.data());
  EXPECT_EQ(get_u16(b + 0), 9);
  EXPECT_EQ(get_u16(b + 20), 999);
  EXPECT_EQ(get_u16(b + 34), 5);
  EXPECT_EQ(get_u16(b + 2), 1);
}

// A node that sets none of it: the main address, in every packet.
TEST_F(OriginTest, OneNetworkNodeWritesItsMainAddress) {
  ASSERT_EQ(read("ADDRESS 2:250/1\nOUTBOUND C:\\OUT\nNETMAIL C:\\NET\nROUTEFILE C:\\ROUTE.ORX\n"), 0);
  EXPECT_FALSE(networks_told());
  for (const Address& d : {A(2, 250, 100, 0), A(1, 1, 1, 0), A(21, 1, 100, 0)})
    EXPECT_EQ(link_origin(d).address, A(2, 250, 1, 0));
}

}  // namespace
