// An existing packet of any bytes: the walk that judges it (packets/check.h),
// the header rewrite (modify_packet) and the packet writer appending a
// message to it, each judged against an independent reader of the packet
// format (tests/unit/pkt_reader.h).  Then:
//   - the walk's verdict is the reader's: whole, its terminator missing,
//     something behind its readable messages, or no packet; the same
//     readable messages, ending at the same place;
//   - the rewrite changes nothing behind the header, and nothing at all in
//     a file shorter than a header;
//   - after a message is packed into it, the packet reads (at the widths a
//     stored message allows) and is its header, every message that could
//     be read before byte for byte, then the new message and the
//     terminator; what could not be read is in the file beside it, exactly.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/tables.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "message/current_message.h"
#include "msg_builder.h"
#include "packets/batch.h"
#include "packets/check.h"
#include "packets/header.h"
#include "pkt_reader.h"
#include "stores/ftsc/scan.h"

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
  start_run();
  cfg.primary_address = Address{2, 250, 100, 0};
  cfg.primary_domain = "fidonet";
  cfg.address_count = 1;
  cfg.netmail[0].path = root + "/NETMAIL\\";
  cfg.netmail_count = 1;
  cfg.outbound = root + "/OUT\\";
  cfg.semaphore = root + "/SEM\\";
  cfg.busy_flags = true;
  cfg.portal_outbound = 0;
  cfg.packet_type = PacketType::Type2Plus;
  reserve_table(cfg.packet_passwords, kMaxPacketPasswords);
  cfg.packet_passwords[0] = PacketPassword{with_any(Address{2, 250, 0, 0}, kAnyNode | kAnyPoint), "SECRET"};
  cfg.packet_password_count = 1;
  refresh_clock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  const std::string root = fuzzutil::scratch();
  const std::string old(reinterpret_cast<const char*>(data), size);
  settings(root);

  // The walk, against the reader.
  const testutil::PacketRepair want = testutil::packet_repair(old);
  const testutil::ReadPacket before = testutil::read_packet(old, 36, 72);
  MemFile mf(old);
  PktCheck pc;
  FUZZ_ASSERT(pkt_check(&mf, static_cast<int64_t>(size), &pc) == 0, "a readable file could not be walked");
  const int64_t n = static_cast<int64_t>(size);
  const PktShape shape = !want.packet ? PktShape::kNotPacket
                         : want.whole ? PktShape::kWhole
                         : want.no_end ? PktShape::kNoEnd
                                       : PktShape::kTrailing;
  FUZZ_ASSERT(pc.shape == shape, "the walk's verdict is not the reader's");
  if (want.packet) {
    FUZZ_ASSERT(pc.keep == static_cast<int64_t>(before.end) && pc.last_whole == pc.keep &&
                    pc.messages == before.messages.size(),
                "the walk reads other messages than the reader");
    if (shape == PktShape::kTrailing)
      FUZZ_ASSERT(pc.aside_from == n - static_cast<int64_t>(want.aside.size()), "the walk keeps other bytes aside");
  }

  // The header rewrite, on a copy.
  testutil::write_file(root + "/COPY.PKT", old);
  const int mr = modify_packet(root + "/COPY.PKT", Address{2, 250, 0, 0});
  const std::string rewritten = testutil::read_file(root + "/COPY.PKT");
  FUZZ_ASSERT(rewritten.size() == old.size(), "the header rewrite changed the size");
  if (mr != 0 || size < kPacketHeaderSize) {
    FUZZ_ASSERT(rewritten == old, "a failed header rewrite changed the file");
  } else {
    FUZZ_ASSERT(rewritten.compare(kPacketHeaderSize, std::string::npos, old, kPacketHeaderSize, std::string::npos) == 0,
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
  const Fatal f = scan_ftsc(cfg.netmail[0].path);
  batch_commit();
  free_text_buffer();
  FUZZ_ASSERT(!f, "the packet could not be written");

  const std::string now = testutil::read_file(root + "/OUT/00fa0065.out");
  const testutil::ReadPacket p = testutil::read_packet(now, 36, 72);
  FUZZ_ASSERT(p.ok, "the packet does not read after the append: " + p.error);
  FUZZ_ASSERT(!p.messages.empty() && p.messages.back().text.rfind("The new message\r\x01Via ORX ", 0) == 0,
              "the new message is not the last one");
  FUZZ_ASSERT(p.messages.size() == before.messages.size() + 1, "messages lost");
  if (want.packet) {
    FUZZ_ASSERT(now.compare(0, kPacketHeaderSize, want.header) == 0, "the header changed");
    FUZZ_ASSERT(now.compare(kPacketHeaderSize, want.messages.size(), want.messages) == 0,
                "a message that could be read before changed");
  }
  const std::string bad = root + "/OUT/00fa0065.bad";
  FUZZ_ASSERT(testutil::file_exists(bad) == !want.aside.empty(), "a file beside the packet where nothing was cut off");
  if (!want.aside.empty())
    FUZZ_ASSERT(testutil::read_file(bad) == want.aside, "what could not be read is not beside the packet");
  return 0;
}
