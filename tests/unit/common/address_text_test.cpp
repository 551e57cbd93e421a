// The address readers: every form of parse_addr with and without
// wildcards, the movements of the remembered address, and real_addr with
// and without a domain.
#include <gtest/gtest.h>

#include "address_pattern.h"

#include <string>

#include "common/address_text.h"
#include "core/address.h"
#include "core/run_state.h"

namespace {

struct ParseCase {
  const char* text;
  int wild;
  Address k_before;
  Address want;
  Address k_after;
};

std::ostream& operator<<(std::ostream& os, const Address& a) {
  return os << addr_text(a);
}

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "\"" << c.text << "\" wild=" << c.wild << " k=" << c.k_before;
}

constexpr Address K{2, 250, 100, 7};
constexpr Address ZERO{0, 0, 0, 0};

class ParseAddr : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAddr, FormAndRememberedAddress) {
  const ParseCase& c = GetParam();
  remember_address(c.k_before);
  Address got{9, 9, 9, 9};
  parse_addr(c.text, &got, c.wild);
  EXPECT_EQ(got, c.want);
  EXPECT_EQ(remembered_address(), c.k_after);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseAddr,
    ::testing::Values(
        // 1: full form, k untouched, text after it ignored.
        ParseCase{"1:2/3.4", 1, K, {1, 2, 3, 4}, K},
        ParseCase{"1:2/3.4, and more", 0, K, {1, 2, 3, 4}, K},
        ParseCase{" 1: 2/ 3. 4", 0, K, {1, 2, 3, 4}, K},  // blanks before numbers
        ParseCase{"+1:-2/3.4", 0, K, {1, 65534, 3, 4}, K},  // signs, modulo 65536
        // 2: point wildcard.
        ParseCase{"1:2/3.*", 1, K, addr_pattern(1, 2, 3, -1), addr_pattern(1, 2, 3, -1)},
        ParseCase{"1:2/3. ", 1, K, addr_pattern(1, 2, 3, -1), addr_pattern(1, 2, 3, -1)},  // %c takes a blank
        // 3: zone:net/node.
        ParseCase{"1:2/3", 0, K, {1, 2, 3, 0}, {1, 2, 3, 0}},
        ParseCase{"1:2/3.*", 0, K, {1, 2, 3, 0}, {1, 2, 3, 0}},  // no wildcards: form 3
        ParseCase{"1:2/3 x", 1, K, {1, 2, 3, 0}, {1, 2, 3, 0}},
        // 4: net/node.point, zone from k.
        ParseCase{"5/6.7", 0, K, {2, 5, 6, 7}, {2, 5, 6, 7}},
        // 5: node wildcard.
        ParseCase{"1:2/*", 1, K, addr_pattern(1, 2, -1, -1), {1, 2, 100, 7}},
        ParseCase{"1:2/*", 0, K, {1, 2, 0, 0}, {1, 2, 100, 7}},  // form 7
        // 6: net/node.
        ParseCase{"251/5", 1, K, {2, 251, 5, 0}, {2, 251, 5, 7}},
        ParseCase{"2/3", 0, ZERO, {0, 2, 3, 0}, {0, 2, 3, 0}},  // k all zero: rejected
        // 7: zone:net.
        ParseCase{"3:4", 0, K, {3, 4, 0, 0}, {3, 4, 100, 7}},
        // 8: node.point.
        ParseCase{"7.1", 1, K, {2, 250, 7, 1}, {2, 250, 7, 1}},
        // 9: net wildcard.
        ParseCase{"1:*", 1, K, addr_pattern(1, -1, -1, -1), {1, 250, 100, 7}},
        // 10: net/*.
        ParseCase{"300/*", 1, K, addr_pattern(2, 300, -1, -1), {2, 300, 100, 7}},
        // 11: node.*.
        ParseCase{"9.*", 1, K, addr_pattern(2, 250, 9, -1), {2, 250, 9, 7}},
        // 12: bare node number, k untouched.
        ParseCase{"200", 1, K, addr_pattern(2, 250, 200, -1), K},
        ParseCase{"123", 0, K, {0, 0, 0, 0}, K},
        // 13: anything else with wildcards.
        ParseCase{"*", 1, K, addr_pattern(-1, -1, -1, -1), K},
        ParseCase{"ALL", 1, K, addr_pattern(-1, -1, -1, -1), K},
        ParseCase{" ", 1, K, addr_pattern(-1, -1, -1, -1), K},
        ParseCase{"*", 0, K, {0, 0, 0, 0}, K},
        ParseCase{"", 1, K, {0, 0, 0, 0}, K},
        ParseCase{"", 0, K, {0, 0, 0, 0}, K},
        // Literals do not skip blanks; a lone sign is no number.
        ParseCase{"1 :2/3", 0, K, {0, 0, 0, 0}, K},
        ParseCase{"-:2/3", 0, K, {0, 0, 0, 0}, K},
        // Every 16-bit value is a value, 65535 too (never the wildcard);
        // numbers beyond 16 bits wrap.
        ParseCase{"65537:2/3.4", 0, K, {1, 2, 3, 4}, K},
        ParseCase{"1:40000/3.4", 0, K, {1, 40000, 3, 4}, K},
        ParseCase{"1:65535/65535.65535", 1, K, {1, 65535, 65535, 65535}, K},
        ParseCase{"1:99999999999999999999999/3.4", 0, K, {1, 65535, 3, 4}, K}));

TEST(ParseAddrList, AbbreviationsFollowTheLastAddress) {
  remember_address(ZERO);
  Address a;
  parse_addr("1:2/3", &a, 1);
  EXPECT_EQ(a, (Address{1, 2, 3, 0}));
  parse_addr("2/4", &a, 1);
  EXPECT_EQ(a, (Address{1, 2, 4, 0}));
  parse_addr("5.1", &a, 1);
  EXPECT_EQ(a, (Address{1, 2, 5, 1}));
  // A full address does not move k: 7/8 takes the zone from before it.
  remember_address(Address{2, 250, 100, 0});
  parse_addr("3:4/5.6", &a, 0);
  parse_addr("7/8", &a, 0);
  EXPECT_EQ(a, (Address{2, 7, 8, 0}));
}

struct RealCase {
  const char* text;
  bool with_domain;
  Address want;
  const char* domain;  // expected domain text (buffer starts as "old")
};

class RealAddr : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealAddr, Forms) {
  const RealCase& c = GetParam();
  remember_address(K);
  Address got{9, 9, 9, 9};
  std::string dom = "old";
  real_addr(c.text, &got, c.with_domain ? &dom : nullptr);
  EXPECT_EQ(got, c.want);
  if (c.with_domain) {
    EXPECT_EQ(dom, c.domain);
  }
  EXPECT_EQ(remembered_address(), K);  // real_addr never moves k
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RealAddr,
    ::testing::Values(
        RealCase{"2:280/1.5@FidoNet.Org", true, {2, 280, 1, 5}, "fidonet"},
        RealCase{"2:280/1@TESTNET", true, {2, 280, 1, 0}, "testnet"},
        RealCase{"2:280/1.5", true, {2, 280, 1, 5}, "old"},  // no D form: buffer kept
        RealCase{"280/1.2@NET", true, {1, 280, 1, 2}, "net"},
        RealCase{"280/1@NET", true, {1, 280, 1, 0}, "net"},
        RealCase{"2:280/1", false, {2, 280, 1, 0}, ""},
        RealCase{"280/1", false, {1, 280, 1, 0}, ""},
        RealCase{"280/1.3", false, {1, 280, 1, 3}, ""},
        RealCase{"2:280", false, {2, 280, 0, 0}, ""},
        RealCase{"5.7", false, {1, 1, 5, 7}, ""},
        RealCase{"x", false, {0, 0, 0, 0}, ""},
        RealCase{"", true, {0, 0, 0, 0}, "old"},
        RealCase{"2:280/1@", true, {2, 280, 1, 0}, "old"},  // "@" with no word: form 6
        RealCase{"2:280/1@fidonet", false, {2, 280, 1, 0}, ""},  // no domain wanted
        RealCase{"1:2/3.4,", true, {1, 2, 3, 4}, "old"},
        // %14s first, then the cut at the first dot.
        RealCase{"2:280/1@ABCDEFGHIJKLMNOPQ", true, {2, 280, 1, 0}, "abcdefghijklmn"},
        RealCase{"2:280/1@ABCDEFGHIJKLM.ORG", true, {2, 280, 1, 0}, "abcdefghijklm"},
        RealCase{"2:280/1@AB.CDEFGHIJKLMNOPQ", true, {2, 280, 1, 0}, "ab"}));

}  // namespace
