// orx-post's command line and its addresses.
#include "post/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "post/full_address.h"

namespace {

// What the reader made of a command line, in one line.
std::string described(const PostOptions& o) {
  // Both arrays are indexed by the enum's value, so their order must follow the enums. A new place
  // or flavour needs its word here, or the index runs past the end.
  static const char* const places[] = {"config", "msg", "squish", "jam"};
  static const char* const flavours[] = {"normal", "crash", "hold", "direct"};
  // Place and addressee are printed even when empty, so a line that names no place reads
  // "place=config:".
  std::string s = strf("place=%s:%s to=%s@%s", places[static_cast<int>(o.place)], o.place_path.c_str(), o.to.c_str(),
                       o.to_addr.c_str());
  if (!o.config.empty()) s += " config=" + o.config;
  // The has_ flags decide here, not the strings, so an option that was given shows even if its
  // value were empty. Parts that were not set leave no trace, which lets a row also prove that
  // nothing else was set.
  if (o.has_from) s += " from=" + o.from;
  if (o.has_from_addr) s += " from-addr=" + o.from_addr;
  if (o.has_subject) s += " subject=" + o.subject;
  if (!o.text_file.empty()) s += " text=" + o.text_file;
  s += strf(" %s", flavours[static_cast<int>(o.flavour)]);
  if (o.kill_sent) s += " kill-sent";
  if (o.is_private) s += " private";
  for (const std::string& f : o.attach) s += " attach=" + f;
  for (const std::string& f : o.request) s += " request=" + f;
  return s;
}

struct Case {
  std::vector<std::string> args;
  std::string want;  // described() on success, else the error
};

// The least a message without files needs. Taking away any one of the three options gives one of
// the "is missing" rows.
const std::vector<std::string> kMin = {"--to", "Bob", "--to-addr", "2:250/101", "--subject", "Hi"};

// The extra words go behind kMin. That makes a lone "--text" the last word, with no value after
// it, and {"--to", "Ann"} a second --to. Rows with files mostly spell out their own line, because
// the subject in kMin clashes with --attach.
std::vector<std::string> with(std::vector<std::string> more) {
  std::vector<std::string> a = kMin;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(PostOptions, ReadsTheInterfaceAndNamesEveryFault) {
  // Only the first "=" separates option and value, so "--subject=a=b" gives "a=b". "--text=-"
  // leaves text_file empty, just as if the option were not there. Where two places or two flavours
  // collide, the error names the later option first.
  const std::vector<Case> cases = {
      {kMin, "place=config: to=Bob@2:250/101 subject=Hi normal"},
      // Values as the next word or after "="; the places, the flavours.
      {{"--to=Bob Smith", "--to-addr=2:250/101.7", "--subject=a=b", "--msg=/srv/netmail", "--text=-", "--crash"},
       "place=msg:/srv/netmail to=Bob Smith@2:250/101.7 subject=a=b crash"},
      {with({"--config", "/etc/orx/CONFIG.ORX", "--squish", "SQ/NET", "--from", "Al", "--from-addr", "2:250/100.1",
             "--text", "t.txt", "--hold", "--kill-sent", "--private"}),
       "place=squish:SQ/NET to=Bob@2:250/101 config=/etc/orx/CONFIG.ORX from=Al from-addr=2:250/100.1 subject=Hi "
       "text=t.txt hold kill-sent private"},
      {with({"--jam", "JAM/NET", "--direct"}), "place=jam:JAM/NET to=Bob@2:250/101 subject=Hi direct"},
      // Files: repeatable, and the subject is theirs.
      {{"--to", "Bob", "--to-addr", "1:2/3", "--attach", "a", "--attach", "b"},
       "place=config: to=Bob@1:2/3 normal attach=a attach=b"},
      {{"--to", "Bob", "--to-addr", "1:2/3", "--request", "FILES"}, "place=config: to=Bob@1:2/3 normal request=FILES"},
      // Faults.
      {with({"--colour"}), "unknown option --colour"},
      {with({"-x"}), "unknown option -x"},
      {with({"extra"}), "unexpected word \"extra\" (every value follows its option)"},
      {with({"--text"}), "--text needs a value"},
      {with({"--crash=yes"}), "--crash takes no value"},
      {with({"--to", "Ann"}), "--to is given twice"},
      {with({"--from", ""}), "--from needs a value that is not empty"},
      {with({"--msg", "A", "--jam", "B"}), "--jam and --msg name two places: give one of --msg, --squish and --jam"},
      {with({"--hold", "--direct"}), "--direct and --hold: give one of --crash, --hold and --direct"},
      {{"--to-addr", "2:250/101", "--subject", "Hi"}, "--to NAME is missing (the addressee's name)"},
      {{"--to", "Bob", "--subject", "Hi"}, "--to-addr ADDRESS is missing (the addressee's address)"},
      {{"--to", "Bob", "--to-addr", "2:250/101"}, "--subject TEXT is missing"},
      {with({"--attach", "f"}), "--subject and --attach: the subject of a file attach holds the files' names"},
      {{"--to", "Bob", "--to-addr", "1:2/3", "--attach", "a", "--request", "b"},
       "--attach and --request in one message: the subject holds either the files sent or the files asked for"},
  };
  for (const Case& c : cases) {
    // The rows have no names, so a failure shows the command line itself.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    PostOptions o;
    std::string error;
    const bool ok = read_post_options(c.args, &o, &error);
    // One comparison serves both outcomes: a line wrongly accepted gives described(), which starts
    // with "place=" and so matches no expected error.
    EXPECT_EQ(ok ? described(o) : error, c.want);
  }
}

TEST(PostOptions, HelpAndVersionNeedNothingElse) {
  // The first element spells out its type because the list's element type is deduced from it; the
  // bare braces behind it are then converted. "--to x --help" lacks address and subject, yet must
  // be accepted.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--to", "x", "--help"}, {"--version"}}) {
    PostOptions o;
    std::string error;
    ASSERT_TRUE(read_post_options(args, &o, &error)) << error;
    EXPECT_TRUE(o.help || o.version);
  }
}

TEST(PostAddress, ReadsWholeAddressesOnly) {
  struct A {
    const char* text;
    const char* want;  // the address read, or the reason it is none
  };
  // A missing point reads as 0, and a domain is checked but is not in the compared text. Net 0 and
  // node 0 are allowed, zone 0 is not. Numbers end at 65534; 1000000 must be refused and not wrap
  // to 16960 in 16 bits. Blanks are not skipped at either end.
  const A cases[] = {
      {"2:250/101", "2:250/101.0"},
      {"2:250/101.7", "2:250/101.7"},
      {"2:250/101.7@fidonet", "2:250/101.7"},
      {"2:250/101@fido-net.org", "2:250/101.0"},
      {"65534:65534/65534.65534", "65534:65534/65534.65534"},
      {"1:0/0", "1:0/0.0"},
      {"2:5020-999", "no \"/\" behind the net"},
      {"2:5020/999x", "text behind the address"},
      {"250/101", "no \":\" behind the zone"},
      {"", "no zone number at its start"},
      {" 2:250/101", "no zone number at its start"},
      {"2:250/101 ", "text behind the address"},
      {"0:250/101", "zone 0"},
      {"2:250/65535", "a number above 65534"},
      {"2:250/1000000", "a number above 65534"},
      {"2:250/101.", "no point behind the dot"},
      {"2:250/", "no node number behind the \"/\""},
      {"2:*", "no net number behind the \":\""},
      {"2:250/101@", "an empty domain"},
      {"2:250/101@fido net", "a domain with a character no domain has"},
  };
  for (const A& c : cases) {
    SCOPED_TRACE(c.text);
    Address a;
    std::string error;
    // The outcome picks the comparison, so a row that ends on the wrong side fails there: an
    // address never equals a reason, nor a reason an address.
    if (read_post_address(c.text, &a, &error)) {
      EXPECT_EQ(strf("%u:%u/%u.%u", unsigned{field16(a.zone)}, unsigned{field16(a.net)}, unsigned{field16(a.node)},
                     unsigned{field16(a.point)}),
                c.want);
    } else {
      // The row holds only the reason; the sentence around it, with the text as typed, is the same
      // for every refusal.
      EXPECT_EQ(error, strf("\"%s\" is no address (%s; the form is zone:net/node[.point][@domain])", c.text, c.want));
    }
  }
}

}  // namespace
