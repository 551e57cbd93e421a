// The address readers on any text, with and without wildcards: they must
// end, never read out of bounds, and a node address read without wildcards
// has no wildcard field.
#include <cstdint>
#include <string>

#include "common/address_text.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int wild = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  cfg = Settings{};
  start_run();
  remember_address(Address{2, 250, 100, 0});
  Address a;
  parse_addr(text, &a, wild);
  Address own;
  std::string domain;
  real_addr(text, &own, &domain);
  FUZZ_ASSERT(domain.size() <= DOMAIN_LEN, "a domain longer than the node keeps");
  FUZZ_ASSERT(domain.find('.') == std::string::npos, "a domain not cut at its dot");
  // The strict readers: what they take is what the lax reader makes of the
  // same word, and without wildcards it has no wildcard field.
  remember_address(Address{2, 250, 100, 0});
  Address strict;
  if (read_address_word(text, &strict, wild)) {
    FUZZ_ASSERT(was_read(strict), "a word taken that names no address");
    FUZZ_ASSERT(wild || strict.any == 0, "a wildcard without wildcards");
    if (text != "ALL" && text.find('*') == std::string::npos) {
      remember_address(Address{2, 250, 100, 0});
      Address lax;
      parse_addr(text, &lax, wild);
      FUZZ_ASSERT(lax == strict, "the strict reader differs from the lax one");
    }
  }
  if (read_own_address_word(text, &own, &domain)) FUZZ_ASSERT(own.any == 0 && own.zone != 0, "an own address with a wildcard");
  return 0;
}
