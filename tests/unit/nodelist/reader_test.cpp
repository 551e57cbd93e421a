// The nodelist reader: the first line (day number, date, CRC), the CRC of
// the list, the hierarchy of every kind of entry, the flags the router
// reads, the lines passed over; and the order of a folder's editions
// across the turn of the year.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "nodelist/edition.h"
#include "nodelist/reader.h"
#include "nodelist_gen.h"

namespace {

using nodelist::Head;
using nodelist::Kind;
using nodelist::Listing;
using nodelist::ReadList;

TEST(NodelistHead, ReadsDayNumberDateAndCrc) {
  struct Row {
    const char* line;
    bool ok;
    int day, year, month, mday;
    long crc;
  } rows[] = {
      {";A Example Nodelist for Saturday, January 2, 2027 -- Day number 002 : 62411", true, 2, 2027, 1, 2, 62411},
      {";A FidoNet Nodelist for Friday, December 26, 2025 -- Day number 360 : 00017", true, 360, 2025, 12, 26, 17},
      {";A Othernet list of 26 December 2025, day 360 : 12345", true, 360, 2025, 12, 26, 12345},
      {";A Segment without date -- Day number 123 : 54321", true, 123, 0, 0, 0, 54321},
      {";A no colon 123", false, 0, 0, 0, 0, -1},
      {"Zone,1,not,a,comment,-Unpublished-,300 : 1", false, 0, 0, 0, 0, -1},
      {";A Nodelist for MARCH 1, 2028 -- Day number 061 :", true, 61, 2028, 3, 1, -1},
  };
  for (const Row& r : rows) {
    Head h;
    EXPECT_EQ(nodelist::read_head(r.line, &h), r.ok) << r.line;
    if (!r.ok) continue;
    EXPECT_EQ(h.day, r.day) << r.line;
    EXPECT_EQ(h.year, r.year) << r.line;
    EXPECT_EQ(h.month, r.month) << r.line;
    EXPECT_EQ(h.mday, r.mday) << r.line;
    EXPECT_EQ(h.crc, r.crc) << r.line;
  }
  // The CRC itself: the XMODEM check value.
  const std::string check = "123456789";
  EXPECT_EQ(nodelist::crc16(0, reinterpret_cast<const unsigned char*>(check.data()), check.size()), 0x31C3);
}

TEST(NodelistReader, EveryKindOfEntry) {
  ReadList r;
  nodelist::read_list(nltest::fixture(), &r);
  EXPECT_TRUE(r.has_head);
  EXPECT_EQ(r.head.crc, 62411);
  EXPECT_EQ(r.crc, 62411);
  EXPECT_TRUE(nodelist::crc_ok(r));
  EXPECT_EQ(r.passed_over, 0u);
  ASSERT_EQ(r.listings.size(), 10u);
  struct Row {
    uint16_t zone, net, node;
    Kind kind;
    uint16_t hub, region;
    uint8_t reach;
    uint32_t line;
  } rows[] = {
      {7, 7, 0, Kind::Zone, 0, 0, nodelist::kReachCM | nodelist::kReachIBN, 3},
      {7, 7, 2, Kind::Node, 0, 0, nodelist::kReachCM | nodelist::kReachINA | nodelist::kReachIBN, 4},
      {7, 70, 0, Kind::Region, 0, 70, nodelist::kReachICM | nodelist::kReachIBN, 5},
      {7, 700, 0, Kind::Host, 0, 70, nodelist::kReachCM | nodelist::kReachIBN, 6},
      {7, 700, 5, Kind::Node, 0, 70, 0, 7},
      {7, 700, 100, Kind::Hub, 100, 70, nodelist::kReachCM | nodelist::kReachINA | nodelist::kReachIBN, 8},
      {7, 700, 101, Kind::Node, 100, 70, nodelist::kReachPhone, 9},
      {7, 700, 102, Kind::Pvt, 100, 70, 0, 10},
      {7, 700, 103, Kind::Hold, 100, 70, nodelist::kReachIBN, 11},
      {7, 700, 104, Kind::Down, 100, 70, 0, 12},
  };
  for (size_t i = 0; i < r.listings.size(); ++i) {
    const Listing& l = r.listings[i];
    const Row& w = rows[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(l.zone, w.zone);
    EXPECT_EQ(l.net, w.net);
    EXPECT_EQ(l.node, w.node);
    EXPECT_EQ(l.kind, w.kind);
    EXPECT_EQ(l.hub, w.hub);
    EXPECT_EQ(l.region, w.region);
    EXPECT_EQ(l.reach, w.reach);
    EXPECT_EQ(l.line, w.line);
  }
  // Flags of time: #02#09 (two mail hours run together), TVc (21:00-02:30).
  EXPECT_EQ(r.listings[4].hours, (1u << 2) | (1u << 9));
  EXPECT_EQ(r.listings[6].window_from, 42);
  EXPECT_EQ(r.listings[6].window_to, 5);
  // The offset is where the line starts.
  const std::string text = nltest::fixture();
  EXPECT_EQ(text.compare(r.listings[5].offset, 8, "Hub,100,"), 0);
}

TEST(NodelistReader, DamageAndOddLinesAreCountedNotTrusted) {
  std::string text = nltest::fixture();
  // One byte changed: the CRC no longer matches.
  std::string bad = text;
  bad[bad.find("Town,Pat")] = 'X';
  ReadList r;
  nodelist::read_list(bad, &r);
  EXPECT_FALSE(nodelist::crc_ok(r));
  // A list cut short: the CRC tells.
  nodelist::read_list(text.substr(0, text.size() / 2), &r);
  EXPECT_FALSE(nodelist::crc_ok(r));
  // Bare LF line ends and no ^Z: the CRC counts each line as ending in CR LF.
  std::string lf;
  for (char c : text)
    if (c != '\r' && c != '\x1a') lf += c;
  nodelist::read_list(lf, &r);
  EXPECT_TRUE(nodelist::crc_ok(r));
  EXPECT_EQ(r.listings.size(), 10u);

  // Lines before any Zone, an unknown keyword, a bad number, a short line,
  // a lower-case keyword, a point list, a duplicate; no CRC stated.
  const std::string odd =
      ";A Odd list -- Day number 002\r\n"
      ",1,Before_Any_Zone,X,Y,-Unpublished-,300\r\n"
      "Zone,2,Z,X,Y,-Unpublished-,300\r\n"
      "Host,250,N,X,Y,-Unpublished-,300\r\n"
      "Point,1,P,X,Y,-Unpublished-,300\r\n"
      ",0,Zero,X,Y,-Unpublished-,300\r\n"
      ",abc,Letters,X,Y,-Unpublished-,300\r\n"
      ",3,Short,X\r\n"
      "pvt,4,Lower,X,Y,-Unpublished-,300\r\n"
      "Boss,2:250/4\r\n"
      ",1,Point_One,X,Y,-Unpublished-,300\r\n"
      ",2,Point_Two,X,Y,-Unpublished-,300\r\n"
      "Hub,10,H,X,Y,-Unpublished-,300,CM,IBN\r\n"
      ",11,Member,X,Y,-Unpublished-,300\r\n";
  nodelist::read_list(odd, &r);
  EXPECT_TRUE(nodelist::crc_ok(r));  // none stated
  EXPECT_EQ(r.head.crc, -1);
  EXPECT_EQ(r.passed_over, 5u);
  EXPECT_EQ(r.first_passed_over, 2u);
  EXPECT_EQ(r.point_lines, 3u);
  ASSERT_EQ(r.listings.size(), 5u);
  EXPECT_EQ(r.listings[2].kind, Kind::Pvt);
  EXPECT_EQ(r.listings[2].node, 4);
  EXPECT_EQ(r.listings[4].node, 11);
  EXPECT_EQ(r.listings[4].hub, 10);
}

TEST(NodelistReader, GeneratedListsReadWholeAndCrcChecks) {
  for (bool odd : {false, true}) {
    nlgen::Shape s;
    s.entries = 5000;
    s.oddities = odd;
    ReadList r;
    nodelist::read_list(nlgen::generate(s), &r);
    EXPECT_TRUE(nodelist::crc_ok(r));
    EXPECT_EQ(r.listings.size() + r.passed_over, 5000u);
    EXPECT_EQ(r.passed_over, odd ? 1u : 0u);  // the unknown Point keyword
  }
}

TEST(NodelistEditions, NamesAndNewestAcrossTheTurnOfTheYear) {
  EXPECT_TRUE(nodelist::is_edition("NODELIST.002", "NODELIST"));
  EXPECT_TRUE(nodelist::is_edition("nodelist.360", "NODELIST"));
  EXPECT_FALSE(nodelist::is_edition("NODELIST.ONX", "NODELIST"));
  EXPECT_FALSE(nodelist::is_edition("NODELIST.Z02", "NODELIST"));
  EXPECT_FALSE(nodelist::is_edition("NODELIST.0022", "NODELIST"));
  EXPECT_FALSE(nodelist::is_edition("N700LIST.002", "NODELIST"));

  auto ed = [](const char* name, int day, int year, int month, int mday) {
    nodelist::Edition e;
    e.name = name;
    e.head.day = day, e.head.year = year, e.head.month = month, e.head.mday = mday;
    return e;
  };
  struct Row {
    std::vector<nodelist::Edition> c;
    std::vector<size_t> order;
  } rows[] = {
      // dated: the date decides (002 of 2027 is after 360 of 2026)
      {{ed("NODELIST.360", 360, 2026, 12, 26), ed("NODELIST.002", 2, 2027, 1, 2), ed("NODELIST.353", 353, 2026, 12, 19)},
       {1, 0, 2}},
      // undated, spanning the turn of the year: low day numbers are the newer year's
      {{ed("NODELIST.360", 360, 0, 0, 0), ed("NODELIST.002", 2, 0, 0, 0), ed("NODELIST.353", 353, 0, 0, 0)}, {1, 0, 2}},
      // undated within one year
      {{ed("NODELIST.300", 300, 0, 0, 0), ed("NODELIST.307", 307, 0, 0, 0), ed("NODELIST.200", 200, 0, 0, 0)}, {1, 0, 2}},
      // one dated, one not: the day numbers decide
      {{ed("NODELIST.009", 9, 2027, 1, 9), ed("NODELIST.363", 363, 0, 0, 0)}, {0, 1}},
  };
  for (const Row& r : rows) EXPECT_EQ(nodelist::newest_first(r.c), r.order);
}

}  // namespace
