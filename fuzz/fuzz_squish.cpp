// The Squish walk on generated bases: a base of up to six messages and
// free frames is built from the input (control information and text of
// each message), then bytes of its .SQD and .SQI are overwritten as the
// input says; the base is walked, every text loaded, messages marked and
// removed as the input says, and the base closed.  The walk must end and
// meet no frame twice; the program must not crash on any damage; and a base
// that was not damaged must pass the independent check afterwards, with
// exactly the messages not removed on its chain.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "squish_builder.h"
#include "squish_check.h"
#include "stores/squish/base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  fuzzutil::Input in(data, size);
  const uint8_t shape = in.byte();   // messages (low 3 bits), free frames (next 2)
  const uint8_t marks = in.byte();   // which to mark
  const uint8_t drops = in.byte();   // which to remove
  const uint8_t patches = in.byte() % 9;
  const size_t buf_size = 64 + in.byte() * 16;
  std::vector<std::pair<uint16_t, uint8_t>> sqd_patch, sqi_patch;
  for (uint8_t i = 0; i < patches; ++i) {
    const uint16_t at = in.u16();
    const uint8_t v = in.byte();
    (at & 0x8000 ? sqi_patch : sqd_patch).emplace_back(static_cast<uint16_t>(at & 0x7FFF), v);
  }
  sqtest::Builder b;
  const unsigned msgs = 1 + shape % 6, frees = (shape >> 3) & 3;
  for (unsigned i = 0; i < msgs; ++i) {
    if (i < frees) b.add_free(16 + 8 * i);
    sqtest::Msg m = sqtest::msg(in.part("\xFE"), in.part("\xFF"));
    m.to = "User " + std::to_string(i);
    b.add(m);
  }
  const std::string host = fuzzutil::scratch() + "/net";
  std::string sqd = b.sqd(), sqi = b.sqi();
  bool damaged = false;
  for (auto [at, v] : sqd_patch) {
    if (at < sqd.size() && static_cast<uint8_t>(sqd[at]) != v) {
      sqd[at] = static_cast<char>(v);
      damaged = true;
    }
  }
  for (auto [at, v] : sqi_patch) {
    if (at < sqi.size() && static_cast<uint8_t>(sqi[at]) != v) {
      sqi[at] = static_cast<char>(v);
      damaged = true;
    }
  }
  sqtest::spill(host + ".sqd", sqd);
  sqtest::spill(host + ".sqi", sqi);
  sqtest::spill(host + ".sql", "");

  SquishBase base;
  if (base.open(host) != SQ_OK) {
    FUZZ_ASSERT(damaged, "a sound base could not be opened");
    return 0;
  }
  std::vector<SqFrame> walked;
  std::set<uint32_t> seen;
  std::vector<char> text(buf_size);
  int rc = SQ_OK;
  for (unsigned guard = 0;; ++guard) {
    FUZZ_ASSERT(guard <= msgs + 1, "the walk goes on past every frame of the base");
    SqFrame f;
    rc = base.next(&f);
    if (rc != SQ_OK) break;
    FUZZ_ASSERT(seen.insert(f.offset).second, "the walk met a frame twice");
    size_t loaded = 0;
    const int lr = base.load_text(f, text.data(), text.size(), &loaded);
    if (lr == SQ_OK) FUZZ_ASSERT(loaded < text.size() && text[loaded] == '\0', "a text without its NUL");
    walked.push_back(f);
  }
  if (!damaged) FUZZ_ASSERT(rc == SQ_END && walked.size() == msgs, "a sound base was not walked whole");
  std::set<uint32_t> kept;
  for (size_t i = 0; i < walked.size(); ++i) {
    if (marks & (1u << i)) base.mark_sent(walked[i]);
    if (drops & (1u << i)) {
      const int r = base.remove(walked[i]);
      if (!damaged) FUZZ_ASSERT(r == SQ_OK, "a removal from a sound base failed");
      if (r == SQ_OK) continue;
    }
    kept.insert(walked[i].offset);
  }
  const int cr = base.close();
  if (damaged) return 0;
  FUZZ_ASSERT(cr == SQ_OK, "closing a sound base failed");
  const sqtest::Check c = sqtest::check(host, /*frames_adjacent=*/true);
  FUZZ_ASSERT(c.errors.empty(), "the base is unsound after the scan: " + c.errors);
  FUZZ_ASSERT(std::set<uint32_t>(c.chain.begin(), c.chain.end()) == kept, "the chain does not hold the messages kept");
  return 0;
}
