// The packet writer on a temporary node: up to four *.MSG files of any
// bytes (parts of the input behind two bytes of settings) are scanned and
// packed as a run does, and the batch committed.  Then:
//   - every packet in the outbound reads strictly (tests/unit/pkt_reader.h);
//   - a message file is as it was, or differs only by its Sent bit, or is
//     gone; a message marked Sent or deleted by a kill rule is whole in a
//     packet (names and subject cut to the packed widths, its text up to its
//     NUL followed by the Via line);
//   - no busy flag is left, in the outbound or the semaphore folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "message/current_message.h"
#include "message/garble.h"
#include "packets/batch.h"
#include "pkt_reader.h"
#include "stores/ftsc/scan.h"

namespace fs = std::filesystem;

namespace {

uint16_t word_at(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// A header text field as packed: up to its NUL or its width, then cut.
std::string field(const std::string& b, size_t at, size_t width, size_t max) {
  std::string s;
  for (size_t i = 0; i < width && b[at + i] != '\0'; ++i) s.push_back(b[at + i]);
  return s.substr(0, max);
}

bool holds(const testutil::PackedMsg& p, const std::string& msg, size_t max_text) {
  if (p.orig_node != word_at(msg, 168) || p.dest_node != word_at(msg, 166) ||
      p.orig_net != word_at(msg, 172) || p.dest_net != word_at(msg, 174) ||
      p.attribute != word_at(msg, 186) || p.cost != word_at(msg, 170))
    return false;
  if (p.from != field(msg, 0, 36, 35) || p.to != field(msg, 36, 36, 35) || p.subj != field(msg, 72, 72, 71))
    return false;
  std::string text = msg.substr(190, max_text);
  text = text.substr(0, text.find('\0'));
  return p.text.compare(0, text.size(), text) == 0 && p.text.compare(text.size(), 9, "\x01Via ORX ") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  const std::string root = fuzzutil::scratch();
  fuzzutil::Input in(data, size);
  const uint8_t k1 = in.byte(), k2 = in.byte();
  std::vector<std::string> msgs;
  while (!in.empty() && msgs.size() < 4) msgs.push_back(in.part("\xFF\xFEMSG"));
  for (size_t i = 0; i < msgs.size(); ++i)
    testutil::write_file(root + "/NETMAIL/" + std::to_string(i + 1) + ".MSG", msgs[i]);
  fs::create_directories(root + "/OUT");
  fs::create_directories(root + "/SEM");

  cfg = Settings{};
  start_run();
  cfg.primary_address = Address{2, 250, 100, 0};
  cfg.extra_addresses[0] = Address{2, 250, 200, 0};
  cfg.address_count = 2;
  cfg.primary_domain = "fidonet";
  cfg.netmail[0].path = root + "/NETMAIL\\";
  cfg.netmail_count = 1;
  cfg.outbound = root + "/OUT\\";
  cfg.semaphore = root + "/SEM\\";
  cfg.packet_type = static_cast<PacketType>(k1 % 3);
  cfg.busy_flags = (k1 >> 2) & 1;
  cfg.kill_rules = static_cast<uint8_t>((k1 >> 3) & 0x07);
  cfg.portal_outbound = (k1 >> 6) & 1;
  cfg.kill_empty = (k1 >> 7) & 1;
  cfg.blank_is_empty = k2 & 1;
  cfg.garbled = static_cast<GarbledRule>((k2 >> 1) % 3);
  cfg.no_forward = (k2 >> 3) & 1;
  cfg.max_text_size = (k2 >> 4) & 1 ? 300 : 16384;
  refresh_clock();
  if (!alloc_text_buffer()) return 0;
  scan_ftsc(cfg.netmail[0].path);
  batch_commit();
  free_text_buffer();

  // The outbound: packets read strictly, and no busy flag anywhere.
  std::vector<testutil::PackedMsg> packed;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_ASSERT(ext != ".bsy", "a busy flag is left: " + e.path().string());
    if (e.path().parent_path().filename() == "NETMAIL") continue;
    if (ext.size() == 4 && ext.substr(2) == "ut") {
      const testutil::ReadPacket p = testutil::read_packet(testutil::read_file(e.path()));
      FUZZ_ASSERT(p.ok, "a packet that does not read: " + e.path().string() + ": " + p.error);
      packed.insert(packed.end(), p.messages.begin(), p.messages.end());
    }
  }
  // The message files.
  for (size_t i = 0; i < msgs.size(); ++i) {
    const std::string& was = msgs[i];
    const std::string path = root + "/NETMAIL/" + std::to_string(i + 1) + ".MSG";
    const bool exists = fs::exists(path, ec);
    const std::string now = exists ? testutil::read_file(path) : std::string();
    bool must_be_packed = false;
    if (exists) {
      if (now == was) continue;
      FUZZ_ASSERT(now.size() == was.size() && was.size() >= 190, "a message file changed in size");
      std::string a = was, b = now;
      a[186] = a[187] = b[186] = b[187] = 0;
      FUZZ_ASSERT(a == b, "a message file changed outside its attribute word");
      FUZZ_ASSERT(word_at(now, 186) == (word_at(was, 186) | 0x0008), "the attribute changed by more than Sent");
      must_be_packed = true;
    } else {
      // (The garble test judges what the scan reads: the whole file, or of
      // a file too big to be packed its first bytes.)
      const size_t judged = std::min(was.size(), static_cast<size_t>(190 + cfg.max_text_size + 1));
      const bool grunge_delete =
          cfg.garbled == GarbledRule::Delete && was.size() >= 190 &&
          grunged_bytes(reinterpret_cast<const unsigned char*>(was.data()), judged);
      // (Empty under KILLNULL: deleted without a packet.)
      must_be_packed = !grunge_delete && !cfg.kill_empty;
      FUZZ_ASSERT(was.size() >= 190, "a file shorter than a header was deleted");
    }
    if (!must_be_packed) continue;
    bool found = false;
    for (const testutil::PackedMsg& p : packed) found = found || holds(p, was, cfg.max_text_size);
    FUZZ_ASSERT(found, "message " + std::to_string(i + 1) + " was marked or deleted but is in no packet");
  }
  return 0;
}
