// Outbound names: zone and point directories, stems and full names,
// busy-flag names, bundle stems, day extensions and digits, the names of
// packets handed to an archiver, and the readers that recognise names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "outbound/flavours.h"
#include "outbound/names.h"
#include "test_util.h"

namespace {

// Checks the translation between addresses and outbound names in both directions: building
// directories, stems, packet, flow, flag and bundle names, and reading zone, point and file names
// back. The functions take their surroundings from the shared cfg and run, so SetUp fixes a
// primary address of 2:250/100, an outbound folder and a weekday, and a test that changes one of
// them affects only what it does afterwards. Names are compared as strings and no files are made.
// The last test joins both halves by splitting built names and reading the pieces back to the
// address they came from.
class Outb : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    start_run();
    cfg.primary_address = {2, 250, 100, 0};
    cfg.outbound = "C:\\OUT\\";
    cfg.portal_outbound = 0;
    // Set after start_run, so that whatever the run's clock holds by then does not decide the day
    // extensions.
    run.clock.tm_wday = 3;  // a Wednesday
  }
};

TEST_F(Outb, DirectoriesStemsAndNames) {
  struct Case {
    Address a;
    const char* zone_dir;
    const char* point_dir;
    const char* stem;
    const char* normal_packet;
  } cases[] = {
      {{2, 250, 101, 0}, "C:\\OUT\\", "C:\\OUT\\00FA0065.PNT", "C:\\OUT\\00FA0065", "C:\\OUT\\00FA0065.OUT"},
      {{3, 250, 101, 0}, "C:\\OUT.003\\", "C:\\OUT.003\\00FA0065.PNT", "C:\\OUT.003\\00FA0065",
       "C:\\OUT.003\\00FA0065.OUT"},
      {{10, 250, 101, 0}, "C:\\OUT.00a\\", "C:\\OUT.00a\\00FA0065.PNT", "C:\\OUT.00a\\00FA0065",
       "C:\\OUT.00a\\00FA0065.OUT"},
      {{4095, 1, 1, 0}, "C:\\OUT.fff\\", "C:\\OUT.fff\\00010001.PNT", "C:\\OUT.fff\\00010001",
       "C:\\OUT.fff\\00010001.OUT"},
      {{2, 250, 101, 7}, "C:\\OUT\\", "C:\\OUT\\00FA0065.PNT", "C:\\OUT\\00FA0065.PNT\\00000007",
       "C:\\OUT\\00FA0065.PNT\\00000007.OUT"},
      {{3, 250, 100, 7}, "C:\\OUT.003\\", "C:\\OUT.003\\00FA0064.PNT", "C:\\OUT.003\\00FA0064.PNT\\00000007",
       "C:\\OUT.003\\00FA0064.PNT\\00000007.OUT"},
      // 16-bit values above 32767 (negative in the record) never get a sign.
      {{2, 0xFFFF, 40000, 0}, "C:\\OUT\\", "C:\\OUT\\FFFF9C40.PNT", "C:\\OUT\\FFFF9C40",
       "C:\\OUT\\FFFF9C40.OUT"},
      {{2, 0, 0, 0xFFFF}, "C:\\OUT\\", "C:\\OUT\\00000000.PNT", "C:\\OUT\\00000000.PNT\\0000FFFF",
       "C:\\OUT\\00000000.PNT\\0000FFFF.OUT"},
  };
  // The main zone 2 uses the plain folder; others add the zone as three lower-case hex digits, so
  // zone 10 gives ".00a". Net 250 and node 101 become 00FA and 0065, joined to 00FA0065. A point
  // lies in its node's ".PNT" directory under its own number in eight digits, so point 7 gives
  // 00000007.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normal_packet);
    EXPECT_EQ(zone_dir(c.a.zone), c.zone_dir);
    EXPECT_EQ(point_dir(c.a), c.point_dir);
    EXPECT_EQ(stem(c.a), c.stem);
    EXPECT_EQ(packet_name(c.a, Flavour::Normal), c.normal_packet);
  }
  // The pieces of the point case, for a caller that finds a plain file of
  // the point directory's name and files the point under its node.
  const Address p{2, 250, 101, 7};
  EXPECT_EQ(node_stem(p), "C:\\OUT\\00FA0065");
  EXPECT_EQ(point_stem(p), "C:\\OUT\\00FA0065.PNT\\00000007");

  EXPECT_EQ(packet_name({2, 250, 101, 0}, Flavour::Crash), "C:\\OUT\\00FA0065.CUT");
  EXPECT_EQ(flow_name({2, 250, 101, 0}, Flavour::Normal), "C:\\OUT\\00FA0065.FLO");
  EXPECT_EQ(flow_name({3, 250, 100, 7}, Flavour::Hold), "C:\\OUT.003\\00FA0064.PNT\\00000007.HLO");
  EXPECT_EQ(request_name({2, 250, 101, 7}), "C:\\OUT\\00FA0065.PNT\\00000007.REQ");

  // Net and node 0 stand for the zone directory itself; with 250 and 100 the path is that node's
  // point directory.
  EXPECT_EQ(area_path(OutboundArea{2, 0, 0}), "C:\\OUT\\");
  EXPECT_EQ(area_path(OutboundArea{3, 0, 0}), "C:\\OUT.003\\");
  EXPECT_EQ(area_path(OutboundArea{3, 250, 100}), "C:\\OUT.003\\00FA0064.PNT\\");
}

TEST_F(Outb, OutboundBaseParentAndName) {
  struct Case {
    const char* outbound;
    const char* base;
    const char* parent;
    const char* name;
  } cases[] = {
      {"C:\\BINK\\OUT\\", "C:\\BINK\\OUT", "C:\\BINK\\", "OUT"},
      {"C:\\OUT\\", "C:\\OUT", "C:\\", "OUT"},
      {"C:OUT\\", "C:OUT", "C:", "OUT"},
      {"OUT\\", "OUT", "", "OUT"},
      {"/srv/fido/out/", "/srv/fido/out", "/srv/fido/", "out"},
  };
  // The base loses only the closing separator, while the parent keeps its own, so parent and name
  // joined give the base again. A drive without a backslash, as in "C:OUT", still counts as the
  // parent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outbound);
    cfg.outbound = c.outbound;
    EXPECT_EQ(outbound_base(), c.base);
    EXPECT_EQ(outbound_parent(), c.parent);
    EXPECT_EQ(outbound_name(), c.name);
    EXPECT_EQ(zone_dir_pattern(), std::string(c.parent) + c.name + ".*");
  }
  cfg.outbound = "C:\\BINK\\OUT\\";
  EXPECT_EQ(zone_dir(2), "C:\\BINK\\OUT\\");
  // The zone extension goes on the base, which makes the folder a neighbour of the main outbound
  // and not a folder inside it.
  EXPECT_EQ(zone_dir(3), "C:\\BINK\\OUT.003\\");
}

// The flags the mailers take: the node's in its zone folder, the point's
// in its point folder; the semaphore folder's has no zone and no point.
TEST_F(Outb, BusyFlagNames) {
  cfg.semaphore = "C:\\SEM\\";
  EXPECT_EQ(flag_name({2, 250, 101, 0}), "C:\\OUT\\00FA0065.BSY");
  EXPECT_EQ(flag_name({3, 250, 101, 0}), "C:\\OUT.003\\00FA0065.BSY");
  EXPECT_EQ(flag_name({2, 250, 101, 7}), "C:\\OUT\\00FA0065.PNT\\00000007.BSY");
  EXPECT_EQ(flag_name({3, 0xFFFF, 171, 0x1234}), "C:\\OUT.003\\FFFF00AB.PNT\\00001234.BSY");
  // Zone 3 and point 7 both vanish from the name, so one flag here stands for node 250/101 in
  // whatever zone, and for its points.
  EXPECT_EQ(semaphore_flag_name({3, 250, 101, 7}), "C:\\SEM\\00FA0065.BSY");
  EXPECT_EQ(net_node({1, 0xAB, 0xCD, 0}), "00AB00CD");
}

TEST_F(Outb, BundleStems) {
  struct Case {
    Address dest;
    const char* stem;
  } cases[] = {
      {{2, 250, 101, 0}, "0000FFFF"}, {{2, 251, 100, 0}, "FFFF0000"}, {{2, 250, 100, 0}, "00000000"},
      {{2, 249, 100, 0}, "00010000"}, {{3, 250, 101, 0}, "0000FFFF"},  // the zone plays no part
      {{2, 250, 0, 0}, "00000064"},   {{2, 250, 100, 1}, "0000FFFE"}, {{2, 1, 1, 7}, "0000FFF8"},
      {{2, 250, 100, 0xFFFF}, "00000000"},  // point 65535
      {{2, 0xFFFF, 0xFFFF, 0}, "00FB0065"},     // 250 - 65535 and 100 - 65535, 16 bits
  };
  // For a node, the stem is our net minus its net, then our node minus its node, each as 16 bits
  // in hex: for 2:250/101 that is 0 and 100 - 101 = -1, giving 0000FFFF. For a point, net and node
  // play no part; the low half is minus the point minus 1, so point 7 gives -8, or FFF8, and point
  // 65535 wraps to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(bundle_stem(c.dest), c.stem);
  }
}

TEST_F(Outb, DayExtensionsAndDigits) {
  const char* days[] = {".SU", ".MO", ".TU", ".WE", ".TH", ".FR", ".SA"};
  for (int d = 0; d < 7; ++d) {
    EXPECT_STREQ(day_ext(d), days[d]);
    run.clock.tm_wday = d;
    EXPECT_STREQ(new_bundle_ext(), days[d]);
    // Reading the day back from a name has to undo day_ext for the same weekday number.
    EXPECT_EQ(bundle_day(std::string("0000FFFF") + days[d] + "0"), d);
  }
  EXPECT_STREQ(day_ext(7), "");
  EXPECT_STREQ(day_ext(-1), "");
  cfg.old_bundle_names = 1;
  // The loop above left the clock on Saturday; the rows below count on Wednesday too.
  run.clock.tm_wday = 3;
  EXPECT_STREQ(new_bundle_ext(), ".MO");

  struct Case {
    uint8_t old_arc;
    const char* name;
    int digit;  // before
    int want;
  } cases[] = {
      // New naming on a Wednesday.
      {0, "0000FFFF.WE0", 0, 1},
      {0, "C:\\OUT\\0000FFFF.WE0", 7, 1},  // the last bundle met decides
      {0, "0000ffff.we9", 0, 10},
      {0, "0000FFFF.WEE", 0, 15},
      {0, "0000FFFF.WEF", 0, 0},  // 16 wraps to 0
      {0, "0000FFFF.WEZ", 5, 6},  // no digit: the digit keeps its value, then 1 more
      {0, "0000FFFF.WEZ", 15, 0},
      {0, "0000FFFF.MO3", 0, 0},  // not today's day: back to 0
      {0, "0000FFFF.SU2", 9, 0},
      // Old naming: ".MO" is the new-bundle extension on every day.
      {1, "0000FFFF.MO3", 0, 4},
      {1, "0000FFFF.WE3", 0, 0},
      {1, "0000FFFF.MOF", 0, 0},
  };
  // When the name carries today's new-bundle extension, its last character is taken as a hex digit
  // and 1 is added, wrapping at 16: ".WE9" gives 10. With another extension the result is 0 and
  // nothing is added, so ".MO3" on a Wednesday gives 0, not 1 or 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.old_bundle_names = c.old_arc;
    EXPECT_EQ(next_bundle_digit(c.name, c.digit), c.want);
  }

  EXPECT_EQ(bundle_day("0000FFFF.XX0"), -1);
  EXPECT_EQ(bundle_day("0000FFFF"), -1);
  EXPECT_EQ(bundle_day("C:\\OUT.MO\\0000FFFF"), -1);  // a dot in a directory is no extension
  EXPECT_EQ(bundle_digit("0000FFFF.WEa"), 10);
  EXPECT_EQ(bundle_digit("0000FFFF.WE"), 14);  // its last character is still read
  EXPECT_EQ(bundle_digit("0000FFFF.WE-"), -1);
  EXPECT_EQ(bundle_digit(""), -1);
}

TEST_F(Outb, NamesOfPacketsHandedToTheArchiver) {
  // The name is a fixed 1 followed by the low 28 bits in seven lower-case hex digits, which always
  // fills eight characters: 0x15e3603 becomes 1 and 15e3603.
  EXPECT_EQ(bundled_packet_name("C:\\OUT\\", 0x15e3603), "C:\\OUT\\115e3603.PKT");
  EXPECT_EQ(bundled_packet_name("C:\\OUT\\", 0), "C:\\OUT\\10000000.PKT");
  EXPECT_EQ(bundled_packet_name("C:\\OUT\\", 0xFFFFFFFFu), "C:\\OUT\\1fffffff.PKT");  // 28 bits kept
  EXPECT_EQ(bundled_packet_name("", 0xABCDEF1), "1abcdef1.PKT");
}

TEST_F(Outb, ReadingZoneAndPointDirectories) {
  cfg.outbound = "C:\\BINK\\OUT\\";
  struct Case {
    const char* name;
    bool ok;
    uint16_t zone;
  } zones[] = {
      {"OUT", true, 2},     {"out", true, 2},     {"OUT.003", true, 3},  {"out.00a", true, 10},
      {"OUT.A", true, 10},  {"OUT.FFF", true, 4095}, {"OUT.XYZ", true, 2}, {"OUT.", true, 2},
      {"OUT.1G", true, 1},  {"OUT.0001", false, 0}, {"OUTX", false, 0},   {"OUT_003", false, 0},
      {"IN.003", false, 0}, {"OU", false, 0},       {"", false, 0},
  };
  // After the dot at most three characters are allowed and the leading hex digits count: "1G"
  // stops at the G and gives zone 1. With no digit at all, as in "XYZ" or an empty extension, the
  // name is read as the main zone.
  for (const Case& c : zones) {
    SCOPED_TRACE(c.name);
    // A value no row expects, so a reader that reports success without storing the zone is caught.
    uint16_t zone = 9999;
    EXPECT_EQ(read_zone_dir(c.name, &zone), c.ok);
    if (c.ok) {
      EXPECT_EQ(zone, c.zone);
    }
  }
  uint16_t zone = 0;
  EXPECT_FALSE(read_zone_dir("OUT." + std::string(200, '0'), &zone));

  struct Pnt {
    const char* name;
    bool ok;
    uint16_t net, node;
  } pnts[] = {
      {"00FA0064.PNT", true, 250, 100}, {"00fa0064.pnt", true, 250, 100}, {"FFFF0000.PNT", true, 0xFFFF, 0},
      {"00FA006.PNT", false, 0, 0},     {"00FA0064X.PNT", false, 0, 0},   {"00FG0064.PNT", false, 0, 0},
      {"00FA0064.PNX", false, 0, 0},    {"00FA0064", false, 0, 0},        {"00FA0064.PNTS", false, 0, 0},
      {" 0FA0064.PNT", false, 0, 0},    {"+0FA0064.PNT", false, 0, 0},    {"", false, 0, 0},
  };
  // Exactly eight hex digits must stand before the extension, net first and node second. The rows
  // with a leading space or plus matter because the C library's number parsers would accept them.
  for (const Pnt& c : pnts) {
    SCOPED_TRACE(c.name);
    uint16_t net = 9999, node = 9999;
    EXPECT_EQ(read_point_dir(c.name, &net, &node), c.ok);
    if (c.ok) {
      EXPECT_EQ(net, c.net);
      EXPECT_EQ(node, c.node);
    }
  }
  uint16_t net = 0, node = 0;
  // All 196 characters are valid hex digits and the extension is right, so only the length can
  // refuse this name.
  EXPECT_FALSE(read_point_dir(std::string(196, 'A') + ".PNT", &net, &node));
}

TEST_F(Outb, ReadingPacketAndFlowFiles) {
  const OutboundArea zone3{3, 0, 0};
  const OutboundArea points{2, 250, 100};
  struct Case {
    OutboundArea area;
    const char* name;
    const char* ext;
    bool ok;
    Address a;
  } cases[] = {
      {zone3, "00FA0065.OUT", ".OUT", true, {3, 250, 101, 0}},
      {zone3, "00fa0065.out", ".OUT", true, {3, 250, 101, 0}},
      {zone3, "00FA0065.FLO", ".FLO", true, {3, 250, 101, 0}},
      {zone3, "00FA0065.FLO", ".OUT", false, {}},
      {zone3, "00000007.OUT", ".OUT", true, {3, 0, 7, 0}},  // a zone directory has no points
      {points, "00000007.OUT", ".OUT", true, {2, 250, 100, 7}},
      {points, "0000FFFF.flo", ".FLO", true, {2, 250, 100, 0xFFFF}},
      {points, "00FA0065.OUT", ".OUT", true, {2, 250, 101, 0}},  // not 0000pppp: read as a node
      {zone3, "00FA065.OUT", ".OUT", false, {}},
      {zone3, "00FA00655.OUT", ".OUT", false, {}},
      {zone3, "00FA00G5.OUT", ".OUT", false, {}},
      {zone3, "00FA0065.OUTX", ".OUT", false, {}},
      {zone3, "00FA0065OUT", ".OUT", false, {}},
      {zone3, "-0FA0065.OUT", ".OUT", false, {}},
      {zone3, "x0FA0065.OUT", ".OUT", false, {}},
      {points, "", ".OUT", false, {}},
  };
  // The area supplies what the name lacks. In a zone directory the digits are net and node; in a
  // point directory a name starting 0000 is a point of the area's node, so 00000007 is 2:250/100.7
  // there but 3:0/7 in the zone 3 directory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with nines so that a field left unwritten shows up, above all the point, which must
    // be set to 0 for a node.
    Address a{9, 9, 9, 9};
    EXPECT_EQ(read_area_file(c.area, c.name, c.ext, &a), c.ok);
    if (c.ok) {
      EXPECT_EQ(a, c.a);
    }
  }
  Address a;
  EXPECT_FALSE(read_area_file(points, std::string(196, '0') + ".OUT", ".OUT", &a));

  uint16_t point = 0, net = 0, node = 0;
  EXPECT_TRUE(read_point_file("0000000A.OUT", ".OUT", &point));
  EXPECT_EQ(point, 10);
  // A point number has only the low four digits, so a nonzero high half is refused and not cut
  // off.
  EXPECT_FALSE(read_point_file("0001000A.OUT", ".OUT", &point));
  EXPECT_TRUE(read_node_file("00FA0065.CUT", ".CUT", &net, &node));
  EXPECT_EQ(net, 250);
  EXPECT_EQ(node, 101);
}

TEST_F(Outb, NamesReadBackToTheirAddresses) {
  const Address addrs[] = {{2, 250, 101, 0}, {3, 250, 101, 0},  {2, 250, 101, 7}, {10, 1, 2, 3},
                        {2, 0xFFFF, 0xFFFE, 0},   {4095, 1, 65, 0xFFFF}, {2, 32767, 1, 0}};
  for (const Address& want : addrs) {
    SCOPED_TRACE(packet_name(want, Flavour::Normal));
    // Split the full name into its directories, as a listing shows them.
    std::string full = packet_name(want, Flavour::Normal);
    ASSERT_EQ(full.rfind("C:\\", 0), 0u);
    // The readers take one directory or file name at a time, so the drive goes before the rest is
    // split.
    full.erase(0, 3);
    std::vector<std::string> parts;
    // The bound is <= so that the last piece, which no backslash follows, is still taken; e is
    // then the full length and b steps past it, ending the loop. A node's name gives two pieces, a
    // point's three.
    for (size_t b = 0, e; b <= full.size(); b = e + 1) {
      e = full.find('\\', b);
      if (e == std::string::npos) e = full.size();
      parts.push_back(full.substr(b, e - b));
    }
    ASSERT_GE(parts.size(), 2u);
    // For a node's packet net and node stay 0, which marks the area as the zone directory.
    OutboundArea area{0, 0, 0};
    ASSERT_TRUE(read_zone_dir(parts[0], &area.zone));
    if (parts.size() == 3) {
      ASSERT_TRUE(read_point_dir(parts[1], &area.net, &area.node));
    }
    EXPECT_EQ(area_path(area), "C:\\" + full.substr(0, full.size() - parts.back().size()));
    Address got;
    ASSERT_TRUE(read_area_file(area, parts.back(), ".OUT", &got));
    EXPECT_EQ(got, want);

    // The flow file reads back the same way.
    const std::string flo = flow_name(want, Flavour::Normal);
    // The last 12 characters are the bare file name: eight digits and a four-character extension.
    ASSERT_TRUE(read_area_file(area, flo.substr(flo.size() - 12), ".FLO", &got));
    EXPECT_EQ(got, want);
  }
}

}  // namespace
