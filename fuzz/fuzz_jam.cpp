// The JAM reader on generated bases: a base of up to six messages is built
// from the input (sender, receiver, subject, destination, MSGID and text of
// each), then bytes of its .JHR, .JDX and .JDT are overwritten as the input
// says; the base is opened, walked, every text loaded into a buffer of the
// size the input gives, messages marked and deleted as it says, and the
// base committed and closed.  The program must not crash on any damage,
// the walk must end, and a base that was not damaged must pass the
// independent check afterwards with exactly the messages not deleted live.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "jam_builder.h"
#include "jam_check.h"
#include "stores/jam/base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  fuzzutil::Input in(data, size);
  const uint8_t shape = in.byte();
  const uint8_t marks = in.byte();
  const uint8_t drops = in.byte();
  const uint8_t patches = in.byte() % 9;
  const size_t buf_size = 16 + in.byte() * 16;
  struct Patch {
    uint8_t file;
    uint16_t at;
    uint8_t v;
  };
  std::vector<Patch> patch;
  for (uint8_t i = 0; i < patches; ++i) {
    const uint8_t file = in.byte() % 3;
    const uint16_t at = in.u16();
    patch.push_back({file, at, in.byte()});
  }
  jamtest::Builder b;
  const unsigned msgs = 1 + shape % 6;
  for (unsigned i = 0; i < msgs; ++i) {
    jamtest::Msg m;
    m.from = in.part("\xFE");
    m.to = in.part("\xFE");
    m.subj = in.part("\xFE");
    m.dest = in.part("\xFE");
    m.msgid = in.part("\xFE");
    m.text = in.part("\xFF");
    if ((shape >> 3) & 1 && i == 0) m.deletion = jamtest::Msg::kIndexKept;
    b.add(m);
  }
  bool damaged = false;
  for (const Patch& p : patch) {
    std::string& f = p.file == 0 ? b.jhr : p.file == 1 ? b.jdx : b.jdt;
    if (p.at < f.size() && static_cast<uint8_t>(f[p.at]) != p.v) {
      f[p.at] = static_cast<char>(p.v);
      damaged = true;
    }
  }
  const std::string stem = fuzzutil::scratch() + "/netmail";
  b.write(stem);

  std::unique_ptr<JamBase> base;
  std::string why;
  if (JamBase::open(stem, &base, &why) != JAM_OK) {
    FUZZ_ASSERT(damaged, "a sound base could not be opened: " + why);
    return 0;
  }
  std::vector<JAMMSG> walked;
  std::vector<char> buf(buf_size);
  for (unsigned guard = 0;; ++guard) {
    FUZZ_ASSERT(guard <= base->records() + 1, "the walk goes on past every index record");
    JAMMSG m;
    const int rc = base->next(&m);
    if (rc == JAM_END) break;
    if (rc != JAM_OK) {
      FUZZ_ASSERT(damaged, "a message of a sound base could not be read: " + base->why());
      continue;
    }
    size_t loaded = 0, needed = 0;
    const int lr = base->load(m, buf.data(), buf.size(), &loaded, &needed);
    if (lr == JAM_OK) FUZZ_ASSERT(loaded < buf.size() && buf[loaded] == '\0', "a text without its NUL");
    if (lr == JAM_TOOBIG) FUZZ_ASSERT(needed > buf.size(), "too big, yet it would fit");
    walked.push_back(m);
  }
  unsigned live = 0;
  for (size_t i = 0; i < walked.size(); ++i) {
    if (marks & (1u << i)) base->mark_sent(walked[i].ref);
    if (drops & (1u << i)) {
      const int r = base->delete_msg(walked[i].ref, (marks >> i) & 1);
      if (!damaged) FUZZ_ASSERT(r == JAM_OK, "a deletion from a sound base failed: " + base->why());
      if (r == JAM_OK) continue;
    }
    ++live;
  }
  const int cr = base->close();
  if (damaged) return 0;
  FUZZ_ASSERT(cr == JAM_OK, "closing a sound base failed");
  const jamtest::Report r = jamtest::check(stem);
  FUZZ_ASSERT(r.ok(), "the base is unsound after the scan: " + r.text());
  FUZZ_ASSERT(r.live == live, "the live messages are not those kept");
  return 0;
}
