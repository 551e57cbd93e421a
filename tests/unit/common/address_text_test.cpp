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

// The strict readers of the settings: a word is an address as a whole or
// is none; what a form would leave over makes it none, and the remembered
// address stays where it was.
struct StrictCase {
  const char* text;
  int wild;
  bool ok;
  Address want;
};

TEST(StrictAddress, WholeWordsOnly) {
  const StrictCase cases[] = {
      // The forms and abbreviations of the settings.
      {"2:5020/999", 0, true, {2, 5020, 999, 0}},
      {"2:5020/999.1", 0, true, {2, 5020, 999, 1}},
      {"250/101", 0, true, {2, 250, 101, 0}},
      {"101.7", 0, true, {2, 250, 101, 7}},
      {"3:4", 0, true, {3, 4, 0, 0}},
      {"2:*", 1, true, addr_pattern(2, -1, -1, -1)},
      {"2:250/*", 1, true, addr_pattern(2, 250, -1, -1)},
      {"2:250/100.*", 1, true, addr_pattern(2, 250, 100, -1)},
      {"300/*", 1, true, addr_pattern(2, 300, -1, -1)},
      {"9.*", 1, true, addr_pattern(2, 250, 9, -1)},
      {"200", 1, true, addr_pattern(2, 250, 200, -1)},
      {"*", 1, true, addr_pattern(-1, -1, -1, -1)},
      {"ALL", 1, true, addr_pattern(-1, -1, -1, -1)},
      // Wildcard fields after a wildcard change nothing.
      {"*:*", 1, true, addr_pattern(-1, -1, -1, -1)},
      {"*:*/*.*", 1, true, addr_pattern(-1, -1, -1, -1)},
      {"2:*/*.*", 1, true, addr_pattern(2, -1, -1, -1)},
      {"2:250/*.*", 1, true, addr_pattern(2, 250, -1, -1)},
      {"1:65535/65535.65535", 0, true, {1, 65535, 65535, 65535}},
      // Typos: each would have been read as some other address.
      {"2:5020-999", 0, false, {}},
      {"2:5020-1", 1, false, {}},
      {"2:5020/999,", 0, false, {}},
      {"2:5020/99x", 0, false, {}},
      {"2:5020//999", 0, false, {}},
      {"2:5020/999.", 0, false, {}},
      {"2:5020/999.1.2", 0, false, {}},
      {"2:/999", 0, false, {}},
      {":5020/999", 0, false, {}},
      {"+2:5020/999", 0, false, {}},
      {"2:-5020/999", 0, false, {}},
      {"2:70000/1", 0, false, {}},  // would wrap to 4464
      {"0:1/2", 0, false, {}},
      {"2:*/5", 1, false, {}},
      {"2:5**", 1, false, {}},
      {"2:250/x", 1, false, {}},  // any character was a wildcard
      {"ALLE", 1, false, {}},
      {"2:*", 0, false, {}},
      {"*", 0, false, {}},
      {"ALL", 0, false, {}},
      {"200", 0, false, {}},
      {"", 1, false, {}},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.wild ? " (patterns)" : ""));
    remember_address(K);
    Address got{9, 9, 9, 9};
    EXPECT_EQ(read_address_word(c.text, &got, c.wild), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
    } else {
      EXPECT_FALSE(was_read(got));
      EXPECT_EQ(remembered_address(), K);
    }
  }
  // The remembered address moves as with parse_addr.
  remember_address(ZERO);
  Address a;
  ASSERT_TRUE(read_address_word("2:250/100", &a, 0));
  ASSERT_TRUE(read_address_word("101", &a, 1));
  EXPECT_EQ(a, addr_pattern(2, 250, 101, -1));
  ASSERT_TRUE(read_address_word("5.1", &a, 0));
  EXPECT_EQ(a, (Address{2, 250, 5, 1}));
  remember_address(ZERO);
  EXPECT_FALSE(read_address_word("250/101", &a, 0));  // no zone to take
}

TEST(StrictAddress, OwnAddresses) {
  const struct {
    const char* text;
    bool with_domain;
    bool ok;
    Address want;
    const char* domain;
  } cases[] = {
      {"2:250/100@fidonet", true, true, {2, 250, 100, 0}, "fidonet"},
      {"2:250/100.1@FidoNet.Org", true, true, {2, 250, 100, 1}, "fidonet"},
      {"2:250/100@ABCDEFGHIJKLMNOPQ", true, true, {2, 250, 100, 0}, "abcdefghijklmn"},
      {"2:250/100", true, true, {2, 250, 100, 0}, ""},
      {"250/100", false, true, {1, 250, 100, 0}, ""},
      {"2:5020-999", true, false, {}, ""},
      {"2:5020/999,", true, false, {}, ""},
      {"2:250/100@", true, false, {}, ""},
      {"2:250/100@fidonet", false, false, {}, ""},  // no domain here (a route target)
      {"2:250/*", true, false, {}, ""},
      {"!2:250/1", false, false, {}, ""},
      {"x", true, false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Address got{9, 9, 9, 9};
    std::string dom;
    EXPECT_EQ(read_own_address_word(c.text, &got, c.with_domain ? &dom : nullptr), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(dom, c.domain);
    }
  }
}

}  // namespace
