// A *.MSG file of any bytes through the folder scan's reading of it: the
// header, the garble test, the text load and every kludge scan over it.
// The garble test of the file on the disk and of the bytes in memory must
// agree, and the scans must stay inside the text.
#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"
#include "message/current_message.h"
#include "message/garble.h"
#include "message/kludges.h"
#include "message/stored_message.h"
#include "packets/passwords.h"
#include "stores/ftsc/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Session session;
  fuzzutil::clear();
  const std::string folder = fuzzutil::scratch() + "/NETMAIL";
  fuzzutil::put_file(folder + "/1.MSG", data, size);
  cfg = Settings{};
  start_run();
  cfg.primary_address = Address{2, 250, 100, 0};
  cfg.extra_addresses[0] = Address{1, 2, 3, 0};
  cfg.address_count = 2;
  cfg.netmail[0].path = folder + "\\";
  cfg.netmail_count = 1;
  // An odd size: a small buffer, so that the too-big path is met too.
  cfg.max_text_size = size % 2 ? 256 : 16384;
  if (!alloc_text_buffer()) return 0;

  const int on_disk = grunged(folder + "/1.MSG");
  if (size >= kStoredHeaderSize) {
    FUZZ_ASSERT(on_disk == grunged_bytes(data, size), "the garble test of the file and of its bytes differ");
  }
  if (scan_msg(cfg.netmail[0].path, "1.MSG") == 1) {
    mess = store.msg;
    FUZZ_ASSERT(store.loaded <= store.size, "more text loaded than the buffer holds");
    const MessageKludges k = read_kludges();
    const int hint = static_cast<int>(k.flavour);
    FUZZ_ASSERT(hint >= 0 && hint <= 3, "a flavour hint out of range");
    null_msg();
    char line[300];
    text_rewind();
    for (int guard = 0; read_text_line(line, 255) != nullptr; ++guard)
      FUZZ_ASSERT(guard < 70000, "the line reader does not reach the end of the text");
    std::string pw;
    find_packet_password(k.to, &pw);
  }
  free_text_buffer();
  return 0;
}
