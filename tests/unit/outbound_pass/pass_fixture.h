// The node of the pack fixture for the in-process tests of the outbound
// pass, the polls and the merge: no busy flags, a route table read from a
// route file, packets built directly.
#pragma once

#include <initializer_list>
#include <string>

#include "common/exit.h"
#include "common/tables.h"
#include "core/settings.h"
#include "pack_fixture.h"
#include "settings/route_file.h"
#include "test_util.h"

namespace passtest {

using packtest::header2p;
using packtest::msg_to;
using packtest::packed;

class PassFixture : public packtest::PackFixture {
 protected:
  void SetUp() override {
    PackFixture::SetUp();
    cfg.busy_flags = false;
    ASSERT_TRUE(reserve_table(cfg.routes, kMaxRouteLines));
  }
  // Reads `text` as the route file.
  void routes(const std::string& text) {
    testutil::write_file(path("route.orx"), text);
    cfg.route_file = path("route.orx");
    cfg.routes.assign(kMaxRouteLines, RouteLine{});
    cfg.route_count = 0;
    Fatal f;
    ASSERT_EQ(parse_verbs(&f), 0);
  }
  // A packet from 2:250/100 to `zone:net/node.point` holding the texts.
  static std::string packet(int zone, int net, int node, int point, std::initializer_list<const char*> texts) {
    std::string p = header2p(zone, net, node, point);
    for (const char* t : texts) p += packed(msg_to(node, t));
    return p + std::string(2, '\0');
  }
  std::string log_since(size_t at) const { return main_log().substr(at); }
};

}  // namespace passtest
