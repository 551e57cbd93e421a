// An existing packet of any bytes: the walk that judges it (orx_pktcheck),
// the header rewrite (modify_packet) and the packet writer appending a
// message to it.  Then:
//   - the walk's verdict fits the bytes (a whole packet ends with its
//     terminator, what is kept lies inside the file);
//   - the rewrite changes nothing behind the header, and nothing at all in
//     a file shorter than a header;
//   - after a message is packed into it, the packet reads (at the widths a
//     stored message allows) and ends with the new message, every message
//     that could be read before is still there byte for byte, and what was
//     moved aside is in the file beside it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_util.h"
#include "msg_builder.h"
#include "orx_api.h"
#include "orx_batch.h"
#include "orx_data.h"
#include "orx_ftsc.h"
#include "orx_pkthdr.h"
#include "orx_pktcheck.h"
#include "orx_util.h"
#include "pkt_reader.h"

namespace fs = std::filesystem;

namespace {

// The input as a read-only file.
class MemFile final : public plat::File {
 public:
  explicit MemFile(const std::string& b) : b_(b) {}
  using plat::File::write;
  long read(void*, size_t) override { return -1; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void*, size_t) override { return -1; }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return 0; }
  int64_t size() override { return static_cast<int64_t>(b_.size()); }
  bool sync() override { return true; }
  long pread(void* buf, size_t n, int64_t at) override {
    if (at < 0 || static_cast<size_t>(at) > b_.size()) return -1;
    const size_t k = std::min(n, b_.size() - static_cast<size_t>(at));
    std::memcpy(buf, b_.data() + at, k);
    return static_cast<long>(k);
  }

 private:
  const std::string& b_;
};

void settings(const std::string& root) {
  cfg = Settings{};
  run = RunState{};
  cfg.main_addr = ADDR{2, 250, 100, 0};
  cfg._main_domain = "fidonet";
  cfg.AKAS = 1;
  cfg.netmail[0] = root + "/NETMAIL\\";
  cfg.nbase = 1;
  cfg.outbound = root + "/OUT\\";
  cfg.semaphore = root + "/SEM\\";
  cfg.multi_fig = MF_BSY;
  cfg._pOp = 0;
  cfg.pkttype = TYPE2P;
  farsalloc(cfg.ppass, MAX_PASSES);
  cfg.ppass[0] = PKT_PASS{ADDR{2, 250, -1, -1}, "SECRET"};
  cfg.num_passes = 1;
  tb_time();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  const std::string root = fuzzutil::scratch();
  const std::string old(reinterpret_cast<const char*>(data), size);
  settings(root);

  // The walk.
  MemFile mf(old);
  PktCheck pc;
  FUZZ_ASSERT(pkt_check(&mf, static_cast<int64_t>(size), &pc) == 0, "a readable file could not be walked");
  const int64_t n = static_cast<int64_t>(size);
  switch (pc.shape) {
    case PktShape::kWhole:
      FUZZ_ASSERT(n >= 60 && pc.keep == n - 2 && old[n - 1] == 0 && old[n - 2] == 0, "a whole packet without its terminator at the end");
      break;
    case PktShape::kTrailing:
      FUZZ_ASSERT(pc.keep >= 58 && pc.keep <= pc.aside_from && pc.aside_from <= n, "what is kept lies outside the file");
      break;
    case PktShape::kCutOff:
      FUZZ_ASSERT(n >= 60, "a file shorter than a header taken as a cut-off packet");
      break;
    case PktShape::kNotPacket:
      break;
  }

  // The header rewrite, on a copy.
  testutil::write_file(root + "/COPY.PKT", old);
  const int mr = modify_packet(root + "/COPY.PKT", ADDR{2, 250, 0, 0});
  const std::string rewritten = testutil::read_file(root + "/COPY.PKT");
  FUZZ_ASSERT(rewritten.size() == old.size(), "the header rewrite changed the size");
  if (mr != 0 || size < PKT_HEADER_SIZE) {
    FUZZ_ASSERT(rewritten == old, "a failed header rewrite changed the file");
  } else {
    FUZZ_ASSERT(rewritten.compare(PKT_HEADER_SIZE, std::string::npos, old, PKT_HEADER_SIZE, std::string::npos) == 0,
                "the header rewrite changed bytes behind the header");
  }

  // A message packed into it.
  testutil::write_file(root + "/OUT/00fa0065.out", old);
  testutil::MsgFields m;
  m.from = "Sysop";
  m.to = "Joe";
  m.subj = "Fuzz";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = 101;
  m.text = "The new message\r";
  testutil::write_file(root + "/NETMAIL/1.MSG", testutil::build_msg(m));
  fs::create_directories(root + "/SEM");
  if (!alloc_text_buffer()) return 0;
  run.cbase = 0;
  const Fatal f = scan_ftsc();
  batch_commit();
  free_text_buffer();
  FUZZ_ASSERT(!f, "the packet could not be written");

  const std::string now = testutil::read_file(root + "/OUT/00fa0065.out");
  const testutil::ReadPacket p = testutil::read_packet(now, 36, 72);
  FUZZ_ASSERT(p.ok, "the packet does not read after the append: " + p.error);
  FUZZ_ASSERT(!p.messages.empty() && p.messages.back().text.rfind("The new message\r\x01Via ORX ", 0) == 0,
              "the new message is not the last one");
  const std::string aside = testutil::read_file(root + "/OUT/00fa0065.bad");
  switch (pc.shape) {
    case PktShape::kWhole:
      FUZZ_ASSERT(now.compare(0, pc.keep, old, 0, pc.keep) == 0, "a message before the new one changed");
      FUZZ_ASSERT(p.messages.size() == pc.messages + 1, "messages lost");
      break;
    case PktShape::kTrailing:
      FUZZ_ASSERT(now.compare(0, pc.keep, old, 0, pc.keep) == 0, "a message before the new one changed");
      FUZZ_ASSERT(p.messages.size() == pc.messages + 1, "messages lost");
      FUZZ_ASSERT(aside == old.substr(pc.aside_from), "what was behind the packet is not beside it");
      break;
    case PktShape::kCutOff:
      // The tail repair: three zeros over the last three bytes.
      FUZZ_ASSERT(now.compare(0, n - 3, old, 0, n - 3) == 0, "a message before the new one changed");
      // (The repaired message is the one cut off, or the last whole one
      // when only the terminator was missing.)
      FUZZ_ASSERT(p.messages.size() == pc.messages + 2 || p.messages.size() == pc.messages + 1,
                  "the repaired message or one before it is lost");
      break;
    case PktShape::kNotPacket:
      FUZZ_ASSERT(size == 0 || aside == old, "what was no packet is not kept beside it whole");
      FUZZ_ASSERT(p.messages.size() == 1, "a fresh packet holds more than the new message");
      break;
  }
  return 0;
}
