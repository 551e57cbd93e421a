// Via lines read for the address they name: the FTS-4009 form and the
// older forms, lines that name nobody or are no Via lines, the comparison
// with the node's addresses, and the count over a message text.
#include "message/via_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each line runs through read_via_line, and the result is compared as a whole: whether an address
// was found, its four numbers, and its domain. A point that is missing or written as .0 reads as
// 0, and the domain stays empty unless the address carries one. The 65535 and 65536 rows mark the
// two sides of the upper limit of a number.
TEST(ViaLines, TheAddressOfEachForm) {
  struct Case {
    const char* line;
    bool names_one;
    Address address;
    const char* domain;
  };
  // The \x01 escape ends by itself here because V and P are not hex digits. A word starting with A
  // to F right behind it would be swallowed into the escape, so such a line needs its literal
  // split in two.
  const Case cases[] = {
      // The FTS-4009 form.
      {"\x01Via 2:250/1 @20270102.153000.UTC ToolA 1.0\r", true, {2, 250, 1, 0}, ""},
      {"\x01Via 2:250/1@fidonet @20270102.153000.UTC ToolA 1.0", true, {2, 250, 1, 0}, "fidonet"},
      {"Via 2:250/1.0 @20270102.153000.UTC ToolA 1.0 S1234", true, {2, 250, 1, 0}, ""},
      {"\x01Via 2:250/1 @20270102.153000.25.UTC ToolA 1.0", true, {2, 250, 1, 0}, ""},
      {"\x01Via 2:250/1 @20270102.163000 ToolA 1.0", true, {2, 250, 1, 0}, ""},
      {"\x01Via 2:250/100 @20261216.120000.UTC ORX 1.00\r", true, {2, 250, 100, 0}, ""},
      {"\x01Via 2:250/1.7 @20270102.153000.UTC ToolA 1.0", true, {2, 250, 1, 7}, ""},
      {"\x01Via 2:250/1 @20270102.194532 CrashMail II/Linux 1.7", true, {2, 250, 1, 0}, ""},
      {"\x01VIA 65535:65535/65535.65535 @20270102.153000.UTC ToolA 1.0", true, {65535, 65535, 65535, 65535}, ""},
      // Older forms: the address elsewhere on the line, with or without a comma.
      {"\x01Via ToolB 2.7 2:250/1  01/02 16:30", true, {2, 250, 1, 0}, ""},
      {"\x01Via ToolC/386 4.0 2:250/1, Sat Jan 02 2027 at 15:30 UTC", true, {2, 250, 1, 0}, ""},
      {"\x01Via 2:250/1 ToolD 4.2/LNX 02 Jan 2027 15:30:00 UTC+0100", true, {2, 250, 1, 0}, ""},
      {"\x01Via toole 2:250/1@fidonet, Sat Jan 02 2027 at 15:30 (3.01)", true, {2, 250, 1, 0}, "fidonet"},
      {"\x01Via ToolF+ 2:250/1@fidonet, Jan 02 2027 at 15:30", true, {2, 250, 1, 0}, "fidonet"},
      {"\x01Via ToolG/NT v1.02 Tag-9 2:250/1.0, @270102153000 EST+5", true, {2, 250, 1, 0}, ""},
      {"\x01Via ToolH 2:250/1 on 02 Jan 2027  15:30:00", true, {2, 250, 1, 0}, ""},
      {"\x01Via ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  12:00 UTC\r\n", true, {2, 250, 100, 0}, "fidonet.org"},
      {"\x01Via 2:250/1 @2027010.153000.UTC ToolA 1.0", true, {2, 250, 1, 0}, ""},  // a broken stamp
      // Naming nobody, or no Via line at all.
      {"\x01Via ToolZ 1.0 no address here", false, {}, ""},
      {"\x01Via", false, {}, ""},
      {"\x01Via 0:250/1 @20270102.153000.UTC ToolA 1.0", false, {}, ""},
      {"\x01Via 2:250/65536 @20270102.153000.UTC ToolA 1.0", false, {}, ""},
      {"\x01Via 2:250/1@ @20270102.153000.UTC ToolA 1.0", false, {}, ""},
      {"\x01Viaduct 2:250/1 @20270102.153000.UTC ToolA 1.0", false, {}, ""},
      {"\x01PATH: 250/1", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ViaAddress v;
    ASSERT_EQ(read_via_line(c.line, &v), c.names_one);
    // For a rejected line nothing is asked about v, so its address and domain columns are mere
    // fillers.
    if (!c.names_one) continue;
    EXPECT_EQ(v.address, c.address);
    EXPECT_EQ(v.domain, c.domain);
  }
}

// The numbers have to match in full, and a domain can only rule a match out when both sides have
// one. The FidoNet.org row shows that case does not matter and that a suffix behind a dot is
// ignored.
TEST(ViaLines, NamesOneOfOurs) {
  const Address ours{2, 250, 1, 0};
  struct Case {
    const char* word;
    const char* our_domain;
    bool names;
  };
  // The last four rows are near misses: 2:250/10 and 12:250/1 both contain the text 2:250/1, so
  // comparing strings instead of numbers would wrongly accept them.
  const Case cases[] = {
      {"2:250/1", "", true},           {"2:250/1.0", "fidonet", true},     {"2:250/1@fidonet", "", true},
      {"2:250/1@FidoNet.org", "fidonet", true}, {"2:250/1@othernet", "fidonet", false},
      {"2:250/10", "", false},         {"2:250/1.5", "", false},           {"12:250/1", "", false},
      {"2:2501/1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ViaAddress v;
    // A word that fails to read stops the test here, so a false from via_names can only come from
    // the comparison.
    ASSERT_TRUE(read_via_address(c.word, &v));
    EXPECT_EQ(via_names(v, ours, c.our_domain), c.names);
  }
}

TEST(ViaLines, CountOverAText) {
  const std::vector<Address> ours = {{2, 250, 1, 0}, {1, 153, 7, 0}};
  const std::string text =
      "Hello\rVia 2:250/1 in a text line is no kludge\r"
      "\x01Via 2:250/1 @20270102.153000.UTC ToolA 1.0\r"
      "\x01Via 2:250/2 @20270102.153100.UTC ToolA 1.0\r\n"
      "\x01Via ToolC/386 4.0 1:153/7, Sat Jan 02 2027 at 15:30 UTC\n"
      "\x01Via 2:250/1.0@fidonet @20270102.153200.UTC ToolA 1.0 2:250/1";
  // The three are the first kludge line, the 1:153/7 line and the last one, which counts once
  // though it names us twice and has no line end. 2:250/2 is not ours, and the first Via lacks the
  // \x01.
  EXPECT_EQ(count_via_naming(text, ours, "fidonet"), 3u);
  // The last line says @fidonet and drops out; the two lines without a domain still count.
  EXPECT_EQ(count_via_naming(text, ours, "othernet"), 2u);
  EXPECT_EQ(count_via_naming("", ours, ""), 0u);
}

}  // namespace
