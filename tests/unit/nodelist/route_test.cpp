// The default route from the nodelist: for every listing of a generated
// list, the address after each and points, the same hop and status as the
// independent reader; the hop that is this node itself; no nodelist, no
// route.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "fixture.h"
#include "nodelist/nodelists.h"
#include "nodelist/route.h"
#include "nodelist_gen.h"
#include "nodelist_oracle.h"

namespace {

using nodelist::Outcome;
using nodelist::Via;

// Loads one nodelist from text and checks the hops default_route picks from it. use_list reads the
// text, indexes it and puts it in place of the lists loaded before, so it has to run before a
// route is asked for. The loaded lists and cfg are shared by the whole program, which is why the
// fixture resets cfg before a test and drops the lists after it. A large generated list is
// compared with a second, independent reader; a small fixed one is checked row by row and with
// this node itself as the hop.
void use_list(const std::string& text) {
  nodelist::ReadList r;
  nodelist::read_list(text, &r);
  nodelist::LoadedList l;
  l.path = "NODELIST.002";
  nodelist::build_index(std::move(r), &l.index);
  nodelist::clear_nodelists();
  nodelist::add_nodelist(std::move(l));
}

class NodelistRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = Settings{};
    // A hop equal to one of our own addresses makes default_route answer with the destination
    // instead, which the independent reader knows nothing of, so the address here must stay clear
    // of the lists.
    cfg.primary_address = {9, 9999, 9999, 0};  // nobody's hop
    cfg.address_count = 1;
  }
  void TearDown() override { nodelist::clear_nodelists(); }
};

TEST_F(NodelistRoute, AgreesWithTheIndependentReader) {
  nlgen::Shape s;
  s.entries = 5000;
  s.seed = 11;
  const std::string text = nlgen::generate(s);
  use_list(text);
  nlo::Oracle o;
  ASSERT_EQ(o.read(text), 0);
  unsigned counts[5] = {};
  unsigned i = 0;
  for (const nlo::Listing& l : o.listings()) {
    // The next node number may be unlisted or may be another listing; the independent reader
    // decides which, so both cases are tested without knowing the list. Node 5 also probes node 6.
    std::vector<nlo::Address> probes = {l.address, {l.address.zone, l.address.net, l.address.node + 1, 0}};
    if (++i % 10 == 0) probes.push_back({l.address.zone, l.address.net, l.address.node, 7});
    for (const nlo::Address& a : probes) {
      const nlo::Hop want = o.next_hop(a, false, nlo::Flavour::Normal, 0);
      const Address d{static_cast<uint16_t>(a.zone), static_cast<uint16_t>(a.net), static_cast<uint16_t>(a.node),
                      static_cast<uint16_t>(a.point), 0};
      const nodelist::Route got = nodelist::default_route(d);
      // The outcome's number is the index, so counts needs a slot for each value of Outcome.
      ++counts[static_cast<int>(got.outcome)];
      switch (want.outcome) {
        case nlo::Hop::Outcome::Unlisted: EXPECT_EQ(got.outcome, Outcome::Unlisted) << nlo::to_string(a); break;
        case nlo::Hop::Outcome::Down: EXPECT_EQ(got.outcome, Outcome::Down) << nlo::to_string(a); break;
        case nlo::Hop::Outcome::NoCoordinator: EXPECT_EQ(got.outcome, Outcome::NoHop) << nlo::to_string(a); break;
        case nlo::Hop::Outcome::Routed:
          // This one is an ASSERT because the hop compared below means nothing unless there is a
          // route.
          ASSERT_EQ(got.outcome, Outcome::Routed) << nlo::to_string(a);
          EXPECT_EQ(got.to.zone, want.via.zone) << nlo::to_string(a);
          EXPECT_EQ(got.to.net, want.via.net) << nlo::to_string(a);
          EXPECT_EQ(got.to.node, want.via.node) << nlo::to_string(a);
          EXPECT_EQ(got.to.point, 0) << nlo::to_string(a);
          break;
      }
    }
  }
  // Without these floors the comparison could pass on a list that hardly exercises one of the
  // outcomes.
  EXPECT_GT(counts[static_cast<int>(Outcome::Routed)], 4000u);
  EXPECT_GT(counts[static_cast<int>(Outcome::Unlisted)], 100u);
  EXPECT_GT(counts[static_cast<int>(Outcome::Down)], 50u);
}

TEST_F(NodelistRoute, TheFixtureWayByWay) {
  use_list(nltest::fixture());
  struct Row {
    Address dest;
    Outcome outcome;
    Address to;
    Via via;
    uint32_t line;  // of the deciding listing
  } rows[] = {
      {{7, 7, 0, 0, 0}, Outcome::Routed, {7, 7, 0, 0, 0}, Via::Itself, 3},
      {{7, 7, 2, 0, 0}, Outcome::Routed, {7, 7, 0, 0, 0}, Via::Host, 3},
      {{7, 70, 0, 0, 0}, Outcome::Routed, {7, 70, 0, 0, 0}, Via::Itself, 5},
      {{7, 700, 5, 0, 0}, Outcome::Routed, {7, 700, 0, 0, 0}, Via::Host, 6},
      {{7, 700, 100, 3, 0}, Outcome::Routed, {7, 700, 100, 0, 0}, Via::Itself, 8},
      {{7, 700, 101, 0, 0}, Outcome::Routed, {7, 700, 100, 0, 0}, Via::Hub, 8},
      {{7, 700, 102, 0, 0}, Outcome::Routed, {7, 700, 100, 0, 0}, Via::Hub, 8},
      {{7, 700, 103, 0, 0}, Outcome::Routed, {7, 700, 100, 0, 0}, Via::Hub, 8},
      {{7, 700, 101, 3, 0}, Outcome::Routed, {7, 700, 100, 0, 0}, Via::Hub, 8},
      {{7, 700, 104, 0, 0}, Outcome::Down, {}, Via::Itself, 0},
      {{7, 700, 104, 1, 0}, Outcome::Down, {}, Via::Itself, 0},
      {{7, 700, 999, 0, 0}, Outcome::Unlisted, {}, Via::Itself, 0},
      {{8, 700, 101, 0, 0}, Outcome::Unlisted, {}, Via::Itself, 0},
  };
  for (const Row& r : rows) {
    const nodelist::Route got = nodelist::default_route(r.dest);
    SCOPED_TRACE(testing::Message() << r.dest.zone << ":" << r.dest.net << "/" << r.dest.node << "." << r.dest.point);
    ASSERT_EQ(got.outcome, r.outcome);
    // The remaining columns of an unrouted row are only fillers.
    if (r.outcome != Outcome::Routed) continue;
    EXPECT_EQ(got.to, r.to);
    EXPECT_EQ(got.via, r.via);
    EXPECT_EQ(got.decided.listing->line, r.line);
    EXPECT_FALSE(got.ours);
  }
  // The texts -WHY and -TRY show (the list cannot be read here: its name
  // is no file, so only its line number is named).
  EXPECT_EQ(nodelist::nodelist_decision(nodelist::default_route({7, 700, 101, 0, 0})),
            "via its hub by NODELIST.002 line 8; the destination's NODELIST.002 line 9");
  EXPECT_EQ(nodelist::nodelist_decision(nodelist::default_route({7, 700, 999, 0, 0})),
            "not in the nodelist");
}

TEST_F(NodelistRoute, AHopThatIsThisNodeSendsToTheDestinationItself) {
  use_list(nltest::fixture());
  cfg.primary_address = {7, 700, 100, 0};  // the hub
  // The hub 7:700/100 would be the hop for node 101, but that is this node now, so the mail goes
  // straight to node 101.
  nodelist::Route r = nodelist::default_route({7, 700, 101, 0, 0});
  EXPECT_EQ(r.outcome, Outcome::Routed);
  EXPECT_TRUE(r.ours);
  EXPECT_EQ(r.to, (Address{7, 700, 101, 0, 0}));
  // Our own point.
  r = nodelist::default_route({7, 700, 100, 4, 0});
  // The point number is kept here, while a route to another system's point names the node with
  // point 0.
  EXPECT_TRUE(r.ours);
  EXPECT_EQ(r.to, (Address{7, 700, 100, 4, 0}));
  // An AKA counts as ours too.
  cfg.primary_address = {1, 1, 1, 0};
  cfg.extra_addresses[0] = {7, 700, 0, 0};
  // The count includes the primary address, so one extra address makes 2.
  cfg.address_count = 2;
  // Node 5 has no hub and goes by its host 7:700/0, which is the extra address.
  r = nodelist::default_route({7, 700, 5, 0, 0});
  EXPECT_TRUE(r.ours);
  EXPECT_EQ(r.to, (Address{7, 700, 5, 0, 0}));
}

TEST_F(NodelistRoute, NoNodelistNoRoute) {
  nodelist::clear_nodelists();
  // This address is routed by its hub when the fixture list is loaded, so only the absent list
  // explains the outcome.
  EXPECT_EQ(nodelist::default_route({7, 700, 101, 0, 0}).outcome, Outcome::NoNodelist);
}

}  // namespace
