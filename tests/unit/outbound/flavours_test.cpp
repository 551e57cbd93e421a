// Flavours: the table of letters, extensions, words and route flags, and
// the orders in which route flags pick one.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "outbound/flavours.h"
#include "outbound/names.h"

namespace {

class FlavourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    cfg.portal_outbound = 0;
  }
};

TEST_F(FlavourTest, FlavourTable) {
  struct Case {
    Flavour f;
    char packet, flow;
    const char* packet_ext;
    const char* flow_ext;
    const char* word;
    uint16_t bit;
  } cases[] = {
      {Flavour::Crash, 'C', 'C', ".CUT", ".CLO", " (CRASH)", kVerbCrash},
      {Flavour::Hold, 'H', 'H', ".HUT", ".HLO", " (HOLD)", kVerbHold},
      {Flavour::Normal, 'O', 'F', ".OUT", ".FLO", " (NORMAL)", kVerbNormal},
      {Flavour::Direct, 'D', 'D', ".DUT", ".DLO", " (DIRECT)", kVerbDirect},
      {Flavour::Immediate, 'I', 'I', ".IUT", ".ILO", " (IMMEDIATE)", kVerbImmediate},
      {Flavour::None, 0, 0, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(packet_letter(c.f), c.packet);
    EXPECT_EQ(flow_letter(c.f), c.flow);
    EXPECT_STREQ(packet_ext(c.f), c.packet_ext);
    EXPECT_STREQ(flow_ext(c.f), c.flow_ext);
    EXPECT_STREQ(flavour_word(c.f), c.word);
    EXPECT_EQ(flavour_bit(c.f), c.bit);
  }
  EXPECT_STREQ(REQUEST_EXT, ".REQ");
}

TEST_F(FlavourTest, RouteFlagsToFlavourInEachUsersOrder) {
  using F = Flavour;
  constexpr F C = F::Crash, H = F::Hold, N = F::Normal, D = F::Direct, I = F::Immediate, X = F::None;
  // Columns: unbundled name, unbundled log, routing log, bundle's flow file,
  // routed flow file, poll flow file, poll log.
  struct Case {
    uint16_t flags;
    int16_t pop;
    F want[7];
  } cases[] = {
      // One flavour bit: every user agrees, but for immediate in BinkleyTerm
      // mode, which only the poll pass keeps.
      {0x0005, 0, {C, C, C, C, C, C, C}},
      {0x0009, 0, {H, H, H, H, H, H, H}},
      {0x0012, 0, {N, N, N, N, N, N, N}},
      {0x0021, 0, {D, D, D, D, D, D, D}},
      {0x0041, 0, {C, C, C, C, C, I, I}},
      {0x0041, 1, {I, I, I, I, I, I, I}},
      // No flavour bit.
      {0x0001, 0, {N, X, N, X, X, X, N}},
      {0x1000, 1, {N, X, N, X, X, X, N}},
      // Several bits show each user's own order.
      {0x0030, 1, {N, N, D, D, D, D, D}},
      {0x0050, 1, {N, N, I, I, N, N, I}},
      {0x0060, 1, {I, D, D, D, D, D, D}},
      {0x0060, 0, {C, D, D, D, D, D, D}},
      {0x000C, 1, {C, C, C, C, C, C, C}},
      {0x0018, 1, {H, H, H, H, H, H, H}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << std::hex << c.flags << " pOp " << c.pop);
    cfg.portal_outbound = c.pop;
    EXPECT_EQ(unbundled_name_flavour(c.flags), c.want[0]);
    EXPECT_EQ(unbundled_log_flavour(c.flags), c.want[1]);
    EXPECT_EQ(route_log_flavour(c.flags), c.want[2]);
    EXPECT_EQ(bundle_flow_flavour(c.flags), c.want[3]);
    EXPECT_EQ(routed_flow_flavour(c.flags), c.want[4]);
    EXPECT_EQ(poll_flow_flavour(c.flags), c.want[5]);
    EXPECT_EQ(poll_log_flavour(c.flags), c.want[6]);
  }
  // Route flags 64: ".IUT" and " (IMMEDIATE)" in Portal of Power mode,
  // ".CUT" and " (CRASH)" in BinkleyTerm/Opus mode.
  cfg.portal_outbound = 1;
  EXPECT_STREQ(packet_ext(unbundled_name_flavour(64)), ".IUT");
  EXPECT_STREQ(flavour_word(unbundled_log_flavour(64)), " (IMMEDIATE)");
  cfg.portal_outbound = 0;
  EXPECT_STREQ(packet_ext(unbundled_name_flavour(64)), ".CUT");
  EXPECT_STREQ(flavour_word(unbundled_log_flavour(64)), " (CRASH)");
  EXPECT_STREQ(flow_ext(poll_flow_flavour(64)), ".ILO");
}

}  // namespace
