// PKT_ADDRESS, PKT_TYPE and DOMAIN: what each line sets and the
// error number of each bad line.
#include <gtest/gtest.h>

#include <string>

#include "common/exit.h"
#include "common/tables.h"
#include "console_env.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "settings/config_file.h"
#include "test_util.h"

namespace {

const std::string B = "ADDRESS 2:250/1\nADDRESS 21:1/101@fsxnet\nOUTBOUND C:\\OUT\nNETMAIL C:\\NET\nROUTEFILE C:\\ROUTE.ORX\n";

class NetLines : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    start_run();
    ASSERT_TRUE(reserve_table(cfg.packet_passwords, kMaxPacketPasswords));
    ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
  }
  // Resets cfg itself because a test calls it many times while SetUp() runs once; otherwise the
  // entries of one text would still be there for the next. Returns 0 for an accepted file.
  int16_t read(const std::string& text) {
    cfg = Settings{};
    // Must follow the reset, which replaces the table too. EXPECT, since ASSERT returns without a
    // value and would not compile here.
    EXPECT_TRUE(reserve_table(cfg.packet_passwords, kMaxPacketPasswords));
    EXPECT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
    testutil::write_file(dir / "config.orx", text);
    cfg.config_file = dir / "config.orx";
    Fatal f;
    return parse_config(&f);
  }
  testutil::TempDir dir;
};

TEST_F(NetLines, WhatEachLineSets) {
  testutil::ConsoleEnv console;
  ASSERT_EQ(read(B + "pkt_address 21:* 21:1/101\nPKT_TYPE 21:1/100 TYPE2.2 DOMAIN\nPKT_TYPE 2:* TYPE2\n"
                     "DOMAIN FsxNet /srv/ftn/fsx 21 22\nDOMAIN other /srv/ftn/other 22\n"),
            26);  // zone 22 in two DOMAIN lines
  ASSERT_EQ(read(B + "pkt_address 21:* 21:1/101\nPKT_TYPE 21:1/100 TYPE2.2 DOMAIN\nPKT_TYPE 2:* TYPE2\n"
                     "DOMAIN FsxNet /srv/ftn/fsx 21 22\n; a first zone above 4095 needs no extension\nDOMAIN big /srv/ftn/big 5000\n"),
            0);
  const Networks& n = cfg.networks;
  ASSERT_EQ(n.packet_addresses.size(), 1u);
  EXPECT_EQ(n.packet_addresses[0].origin, (Address{21, 1, 101, 0}));
  EXPECT_EQ(n.packet_addresses[0].file_line, 6u);
  ASSERT_EQ(n.packet_types.size(), 2u);
  EXPECT_EQ(n.packet_types[0].type, PacketType::Type22);
  EXPECT_TRUE(n.packet_types[0].domains);
  EXPECT_EQ(n.packet_types[1].type, PacketType::Type2);
  ASSERT_EQ(n.domains.size(), 2u);
  // Case is folded both ways: FsxNet is kept in lower case, its folder in upper case.
  EXPECT_EQ(n.domains[0].name, "fsxnet");
  EXPECT_EQ(n.domains[0].folder, "/SRV/FTN/FSX");
  EXPECT_EQ(n.domains[0].zones, (std::vector<uint16_t>{21, 22}));
  EXPECT_EQ(n.domains[1].zones, (std::vector<uint16_t>{5000}));
  EXPECT_EQ(n.extra_domains[0], "fsxnet");
  EXPECT_TRUE(n.any_domain);
  EXPECT_EQ(cfg.packet_type, PacketType::Type2Plus);  // PKTTYPE stays the default
}

TEST_F(NetLines, ErrorNumbers) {
  testutil::ConsoleEnv console;
  struct Case {
    const char* line;
    int16_t err;
  };
  const Case cases[] = {
      {"PKT_ADDRESS 21:*", 24},
      {"PKT_ADDRESS 21:* 21:1/101 extra", 24},
      {"PKT_ADDRESS 21:* NOWHERE", 24},
      {"PKT_ADDRESS 21:* 21:1/999", 24},  // not one of the node's addresses
      {"PKT_TYPE 21:*", 25},
      {"PKT_TYPE 21:* TYPE3", 25},
      {"PKT_TYPE 21:* TYPE2+ DOMAIN", 25},  // domains only in 2.2
      {"PKT_TYPE 21:* TYPE2.2 DOMAINS", 25},
      {"DOMAIN fsxnet /srv/ftn/fsx", 26},
      {"DOMAIN fsxnet /srv/ftn/fsx 0", 26},
      {"DOMAIN fsxnet /srv/ftn/fsx 21x", 26},
      {"DOMAIN fsxnet /srv/ftn/fsx 70000", 26},
      {"DOMAIN fsxnet /srv/ftn/fsx 21 21", 26},
      {"DOMAIN fsxnet /srv/ftn/fsx 2", 26},  // the main zone is the main outbound's
      {"DOMAIN averyveryverylongname /srv/ftn/fsx 21", 26},
      {"DOMAIN fsxnet /srv/ftn/fsx 21 4096", 27},
      {"FILEBOX 21:1/100 /srv/ftn/box", 8},  // not a keyword (yet)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read(B + c.line + "\n"), c.err);
  }
  // Drops what the earlier reads printed, so the comparison sees the next message alone.
  console.text.clear();
  // 4095 is FFF in hex and 4096 is 1000, hence the fourth digit the message speaks of.
  read(B + "DOMAIN fsxnet /srv/ftn/fsx 21 22 4096\n");
  EXPECT_EQ(console.text,
            "DOMAIN line 6: zone 4096 is above 4095, and only a domain's first zone may be: its folder would need "
            "a four-digit extension.\r\n");
}

}  // namespace
