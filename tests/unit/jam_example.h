// The worked example of a JAM netmail base, byte for byte: one local
// netmail from Node Sysop at 2:250/100 to John Doe at 2:250/101 with a
// MSGID and two lines of text, before and after it is marked sent and
// killed.
#pragma once

#include <string>

namespace jamtest {

inline std::string from_hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// .jhr: the first 24 bytes of the fixed header (1000 zero bytes follow),
// then the message header at 0x400 with its subfields.
inline std::string example_jhr() {
  std::string b = from_hex("4a414d004810e7650200000001000000ffffffff01000000");
  b.append(1000, '\0');
  b += from_hex(
      "4a414d00010000007200000000000000435a6de1ffffffff0000000000000000"
      "000000007011e7650000000000000000010000002500000200000000000000001c000000"
      "ffffffff00000000020000000a0000004e6f6465205379736f7003000000080000004a6f"
      "686e20446f65060000000c00000054657374206d6573736167650000000009000000323a"
      "3235302f3130300100000009000000323a3235302f3130310400000012000000323a3235"
      "302f313030203132333435363738");
  return b;
}
inline std::string example_jdt() { return "Hello John,\rThis is a test.\r"; }
inline std::string example_jdx() { return from_hex("8fcafc5400040000"); }

// The text buffer of the message in the stored-message form.
inline std::string example_text() {
  return "\x01INTL 2:250/101 2:250/100\r\x01MSGID: 2:250/100 12345678\rHello John,\rThis is a test.\r";
}

}  // namespace jamtest
