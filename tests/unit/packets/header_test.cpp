// The 58-byte packet headers, byte for byte.
#include <gtest/gtest.h>

#include "address_pattern.h"

#include <string>
#include <vector>

#include "console_env.h"
#include "core/address.h"
#include "core/product.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "packets/header.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

unsigned char lo(int v) { return static_cast<unsigned char>(v & 0xFF); }

class PktHdrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    start_run();
    cfg.primary_address = {1, 2, 3, 0};
    // 1 January 2024, 09:08:07: month 0, full year.
    run.clock.tm_year = 124;
    run.clock.tm_mon = 0;
    run.clock.tm_mday = 1;
    run.clock.tm_hour = 9;
    run.clock.tm_min = 8;
    run.clock.tm_sec = 7;
  }

  Bytes header(int expect_result) {
    PacketHeader p;
    p.bytes.fill(0xAA);  // every byte must be written
    EXPECT_EQ(fill_packet_header(&p, dest_), expect_result);
    return Bytes(p.bytes.begin(), p.bytes.end());
  }

  void password(const Address& a, const std::string& pw) {
    cfg.packet_passwords.push_back({a, pw});
    cfg.packet_password_count = static_cast<uint16_t>(cfg.packet_passwords.size());
  }

  Address dest_{2, 5, 6, 7};
};

// Bytes 0-23 shared by type 2 and 2+ for 1:2/3 -> 2:5/6 on 1 Jan 2024.
const Bytes kStoneAgeFront = {
    0x03, 0x00,  // orignode
    0x06, 0x00,  // destnode
    0xE8, 0x07,  // year 2024
    0x00, 0x00,  // month 0 = January
    0x01, 0x00,  // day
    0x09, 0x00,  // hour
    0x08, 0x00,  // minute
    0x07, 0x00,  // second
    0x00, 0x00,  // baud
    0x02, 0x00,  // packet version
    0x02, 0x00,  // orignet
    0x05, 0x00,  // destnet
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(PktHdrTest, Type2) {
  cfg.packet_type = PacketType::Type2;
  const Bytes expect = cat({kStoneAgeFront,
                            {FTSC_CODE, 0x00},  // product code, serial number
                            Bytes(8, 0),        // no password
                            {0x01, 0x00,        // origzone
                             0x02, 0x00},       // destzone
                            Bytes(20, 0)});
  ASSERT_EQ(expect.size(), kPacketHeaderSize);
  EXPECT_EQ(header(0), expect);  // the points appear nowhere
}

TEST_F(PktHdrTest, Type2WithPasswords) {
  cfg.packet_type = PacketType::Type2;
  password(addr_pattern(2, 5, 6, -1), "SECRET");
  Bytes h = header(1);
  EXPECT_EQ(Bytes(h.begin() + 26, h.begin() + 34),
            (Bytes{'S', 'E', 'C', 'R', 'E', 'T', 0, 0}));

  cfg.packet_passwords.clear();
  password({2, 5, 6, 7}, "ABCDEFGH");  // eight characters: no NUL
  h = header(1);
  EXPECT_EQ(Bytes(h.begin() + 26, h.begin() + 34),
            (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
  EXPECT_EQ(h[34], 0x01);  // the field does not run over the zones
}

TEST_F(PktHdrTest, Type2Plus) {
  cfg.packet_type = PacketType::Type2Plus;
  cfg.primary_address = {1, 2, 3, 9};
  password({2, 5, 6, 7}, "PW");
  const Bytes expect = cat({kStoneAgeFront,
                            {FTSC_CODE, lo(ORX_MAJ)},
                            {'P', 'W', 0, 0, 0, 0, 0, 0},
                            {0x01, 0x00,  // qorigzone
                             0x02, 0x00,  // qdestzone
                             0x00, 0x00,  // spare
                             0x00, 0x01,  // capability word, byte-swapped copy
                             0x00, lo(ORX_MIN),
                             0x01, 0x00,  // capability word: 2+
                             0x01, 0x00,  // origzone
                             0x02, 0x00,  // destzone
                             0x09, 0x00,  // origpoint
                             0x07, 0x00,  // destpoint
                             0x00, 0x00,  // product data
                             0x00, 0x00}});
  ASSERT_EQ(expect.size(), kPacketHeaderSize);
  EXPECT_EQ(header(1), expect);
}

TEST_F(PktHdrTest, Type22Domains) {
  cfg.packet_type = PacketType::Type22;
  cfg.primary_address = {1, 2, 3, 9};
  cfg.primary_domain = "fidonetwork";  // longer than the field
  const Bytes front = {
      0x03, 0x00,  // orignode
      0x06, 0x00,  // destnode
      0x09, 0x00,  // origpoint
      0x07, 0x00,  // destpoint
      0, 0, 0, 0, 0, 0, 0, 0,  // reserved
      0x02, 0x00,  // sub-version
      0x02, 0x00,  // packet version
      0x02, 0x00,  // orignet
      0x05, 0x00,  // destnet
      FTSC_CODE, lo(ORX_MAJ),
      0, 0, 0, 0, 0, 0, 0, 0,  // no password
      0x01, 0x00,  // origzone
      0x02, 0x00,  // destzone
  };
  const Bytes fidonetw = {'f', 'i', 'd', 'o', 'n', 'e', 't', 'w'};

  // Without domain support both domain fields stay zero.
  Bytes expect = cat({front, Bytes(16, 0), Bytes(4, 0)});
  ASSERT_EQ(expect.size(), kPacketHeaderSize);
  EXPECT_EQ(header(0), expect);

  // With it, both name the primary domain, cut to 8 with no NUL.
  cfg.domain_support = 1;
  expect = cat({front, fidonetw, fidonetw, Bytes(4, 0)});
  EXPECT_EQ(header(0), expect);

  // A short domain is NUL-padded.
  cfg.primary_domain = "fido";
  expect = cat({front, {'f', 'i', 'd', 'o', 0, 0, 0, 0}, {'f', 'i', 'd', 'o', 0, 0, 0, 0},
                Bytes(4, 0)});
  EXPECT_EQ(header(0), expect);
}

TEST_F(PktHdrTest, NumbersAreWrittenLittleEndian) {
  cfg.packet_type = PacketType::Type2Plus;
  cfg.primary_address = {0x0102, 0x0304, 0x0506, 0x0708};
  dest_ = {0x1112, 0x1314, 0x1516, 0x1718};
  Bytes h = header(0);
  auto at = [&](size_t off) { return Bytes{h[off], h[off + 1]}; };
  EXPECT_EQ(at(0), (Bytes{0x06, 0x05}));
  EXPECT_EQ(at(2), (Bytes{0x16, 0x15}));
  EXPECT_EQ(at(20), (Bytes{0x04, 0x03}));
  EXPECT_EQ(at(22), (Bytes{0x14, 0x13}));
  EXPECT_EQ(at(34), (Bytes{0x02, 0x01}));
  EXPECT_EQ(at(36), (Bytes{0x12, 0x11}));
  EXPECT_EQ(at(50), (Bytes{0x08, 0x07}));
  EXPECT_EQ(at(52), (Bytes{0x18, 0x17}));
}

TEST_F(PktHdrTest, PaktIsThePacketBuffer) {
  cfg.packet_type = PacketType::Type2;
  EXPECT_EQ(fill_packet_header(&packet_header, dest_), 0);
  EXPECT_EQ(packet_header.bytes[36], 0x02);
}

// The header rewrite of a finished packet: the destination and product
// fields of the configured type, the password only when one is configured;
// every other byte (origin, date, whatever lies in the fill) stays.
TEST_F(PktHdrTest, ModifyPacketRewritesOnlyItsFields) {
  testutil::TempDir dir;
  testutil::ConsoleEnv console;
  const Address to{3, 250, 101, 7};
  struct Case {
    const char* name;
    PacketType type;
    bool domains;
    std::string password;
    std::vector<std::pair<size_t, Bytes>> changed;  // offset -> bytes written
  };
  const Bytes pw = {'S', 'E', 'C', 'R', 'E', 'T', 0, 0};
  const std::vector<Case> cases = {
      {"type 2", PacketType::Type2, false, "", {{2, {101, 0}}, {22, {250, 0}}, {36, {3, 0}}, {24, {FTSC_CODE}}, {25, {0}}}},
      {"type 2 with a password", PacketType::Type2, false, "SECRET",
       {{2, {101, 0}}, {22, {250, 0}}, {36, {3, 0}}, {24, {FTSC_CODE}}, {25, {0}}, {26, pw}}},
      {"type 2+", PacketType::Type2Plus, false, "",
       {{2, {101, 0}}, {22, {250, 0}}, {36, {3, 0}}, {48, {3, 0}}, {52, {7, 0}}, {24, {FTSC_CODE}},
        {42, {0}}, {25, {lo(ORX_MAJ)}}, {43, {lo(ORX_MIN)}}, {44, {1, 0}}, {40, {0, 1}}}},
      {"type 2.2", PacketType::Type22, false, "",
       {{2, {101, 0}}, {22, {250, 0}}, {36, {3, 0}}, {6, {7, 0}}, {24, {FTSC_CODE}}, {25, {lo(ORX_MAJ)}},
        {38, Bytes(8, 0)}, {46, Bytes(8, 0)}}},
      {"type 2.2 with domains", PacketType::Type22, true, "",
       {{2, {101, 0}}, {22, {250, 0}}, {36, {3, 0}}, {6, {7, 0}}, {24, {FTSC_CODE}}, {25, {lo(ORX_MAJ)}}}},
  };
  Bytes old(kPacketHeaderSize);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<unsigned char>(0x80 + i);
  const std::string body = "messages";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.packet_type = c.type;
    cfg.domain_support = c.domains;
    cfg.packet_passwords.clear();
    cfg.packet_password_count = 0;
    if (!c.password.empty()) password(addr_pattern(3, 250, -1, -1), c.password);
    const std::string path = dir / "p.pkt";
    testutil::write_file(path, std::string(old.begin(), old.end()) + body);
    const size_t shown = console.text.size();
    EXPECT_EQ(modify_packet(path, to), 0);
    Bytes want = old;
    for (const auto& [at, bytes] : c.changed) std::copy(bytes.begin(), bytes.end(), want.begin() + static_cast<long>(at));
    const std::string got = testutil::read_file(path);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + kPacketHeaderSize), want);
    EXPECT_EQ(got.substr(kPacketHeaderSize), body);
    EXPECT_EQ(console.text.substr(shown), c.password.empty() ? "" : "Password-protecting packet to 3:250/101.7\r\n");
  }
  // A file that cannot be opened (or holds no whole header) gives 1 and stays.
  EXPECT_EQ(modify_packet(dir / "missing.pkt", to), 1);
  testutil::write_file(dir / "short.pkt", "short");
  EXPECT_EQ(modify_packet(dir / "short.pkt", to), 1);
  EXPECT_EQ(testutil::read_file(dir / "short.pkt"), "short");
}

}  // namespace
