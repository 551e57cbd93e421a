// Zip bundles as ORX reads them: which files are zip archives, which open
// with the consistency check and what their central directory lists, a
// file that cannot be read told apart from a damaged one, and what a
// result lacks against what it must hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../e2e/stored_zip.h"
#include "fault_env.h"
#include "outbound_pass/zip_reader.h"
#include "test_util.h"

namespace {

// Builds the entry expected for a file: its size and CRC are computed from the same bytes the test
// puts into the archive or compares, so no checksum is written out by hand.
ZipMember member(const std::string& name, const std::string& bytes) {
  return {name, bytes.size(), ziptest::crc32(bytes)};
}

TEST(ZipCheck, ReadsWhatTheCentralDirectoryListsAndTellsDamageFromOtherFormats) {
  // The 3000 bytes of the second packet put the cut at 2000 inside that packet's data, so the
  // central directory behind it is missing altogether; the cut of 3 bytes only spoils the record
  // at the very end.
  const std::string a = "packet one", b(3000, 'b');
  const std::string two = ziptest::stored({{"1a0b0c0d.pkt", a}, {"1a0b0c0e.pkt", b}});
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"p" + std::to_string(i) + ".pkt", std::to_string(i)});
  std::string local_renamed = two;
  local_renamed[30] = 'X';  // the first local header's name: the central directory still says 1a0b0c0d.pkt
  // Only a Sound archive yields members. An empty archive lists 0 as well, so the result code, not
  // the count, tells it from a damaged one.
  struct Case {
    const char* what;
    std::string bytes;
    ZipRead expect;
    size_t members;
  } cases[] = {
      {"two members", two, ZipRead::Sound, 2},
      // (Its central directory alone is larger than a block of the reader.)
      {"2000 members", ziptest::stored(many), ZipRead::Sound, 2000},
      {"an empty archive", ziptest::stored({}), ZipRead::Sound, 0},
      {"cut short", two.substr(0, two.size() - 3), ZipRead::Damaged, 0},
      {"cut in the middle", two.substr(0, 2000), ZipRead::Damaged, 0},
      {"a local header that differs from the central directory", local_renamed, ZipRead::Damaged, 0},
      {"a signature and garbage", "PK\x03\x04" + std::string(200, '\x11'), ZipRead::Damaged, 0},
      {"an empty archive's signature and garbage", "PK\x05\x06" + std::string(30, '\x11'), ZipRead::Damaged, 0},
      {"another format", "\x60\xEA" + std::string(200, 'a'), ZipRead::NotZip, 0},
      {"two bytes of a signature", "PK", ZipRead::NotZip, 0},
      {"empty", "", ZipRead::NotZip, 0},
  };
  testutil::TempDir dir;
  const std::string path = dir.path() + "/0000ffff.we0";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::write_file(path, c.bytes);
    // Both outputs start out wrong on purpose: read_zip must drop the stale entry and set the
    // error to 0, also when it finds damage or another format.
    std::vector<ZipMember> got = {member("stale", "x")};
    int err = -1;
    EXPECT_EQ(read_zip(path, &got, &err), c.expect);
    EXPECT_EQ(got.size(), c.members);
    EXPECT_EQ(err, 0);
  }
  testutil::write_file(path, two);
  std::vector<ZipMember> got;
  int err = 0;
  ASSERT_EQ(read_zip(path, &got, &err), ZipRead::Sound);
  ASSERT_EQ(got.size(), 2u);
  // Members are compared by position, so they must come in the order of the archive, with the
  // sizes and CRCs of their contents.
  for (size_t i = 0; i < 2; ++i) {
    const ZipMember want = i == 0 ? member("1a0b0c0d.pkt", a) : member("1a0b0c0e.pkt", b);
    EXPECT_EQ(got[i].name, want.name);
    EXPECT_EQ(got[i].size, want.size);
    EXPECT_EQ(got[i].crc, want.crc);
  }
  ZipMember p;
  // The name is the one passed in, while size and CRC are those of the whole file at the path. The
  // archive itself serves as the packet here, its bytes taken as they are.
  ASSERT_EQ(packet_member(path, "1a0b0c0f.pkt", &p), 0);
  EXPECT_EQ(p.name, "1a0b0c0f.pkt");
  EXPECT_EQ(p.size, two.size());
  EXPECT_EQ(p.crc, ziptest::crc32(two));
}

// A bundle that cannot be read is no damaged bundle: the caller waits.
TEST(ZipCheck, FileThatCannotBeReadIsNotDamaged) {
  testutil::TempDir dir;
  const std::string path = dir.path() + "/0000ffff.we0";
  // (Members far apart: the reader reads the tail and each local header.)
  const std::string big(100000, 'x');
  testutil::write_file(path, ziptest::stored({{"1a0b0c0d.pkt", big}, {"1a0b0c0e.pkt", big}, {"1a0b0c0f.pkt", big}}));
  testutil::FaultEnv fault;
  // The nth call of the operation fails with the given error, which must come back unchanged
  // through err.
  struct Case {
    const char* what;
    testutil::Fault op;
    int nth;
    int error;
  } cases[] = {
      {"the open", testutil::Fault::Open, 1, plat::kAccessDenied},
      {"the first read", testutil::Fault::Read, 1, plat::kReadFault},
      {"a later read", testutil::Fault::Read, 3, plat::kReadFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the fault of the previous case, so that only the one set next can fire.
    fault.clear();
    fault.fail_nth(c.op, c.nth, c.error);
    std::vector<ZipMember> got;
    int err = 0;
    EXPECT_EQ(read_zip(path, &got, &err), ZipRead::Unreadable);
    EXPECT_EQ(err, c.error);
    // Also when the third read fails, no partial list may be handed back.
    EXPECT_TRUE(got.empty());
  }
  fault.clear();
  fault.fail_next(testutil::Fault::Read);
  ZipMember p;
  // Here the error is the return value itself, where read_zip reports it through a pointer.
  EXPECT_EQ(packet_member(path, "x.pkt", &p), plat::kReadFault);
}

TEST(ZipCheck, ResultMustHoldTheOldMembersAndEveryPacket) {
  const ZipMember a = member("1a0b0c0d.pkt", "old a"), b = member("readme.txt", "old b");
  const ZipMember p = member("1315a660.pkt", "new packet"), q = member("1315a661.pkt", "another");
  // Each helper alters a copy in one field only, so a case fails on that field alone: here the CRC
  // differs while name and size still match.
  auto changed = [](ZipMember m) {
    m.crc ^= 1;
    return m;
  };
  auto longer = [](ZipMember m) {
    ++m.size;
    return m;
  };
  auto named = [](ZipMember m, const std::string& n) {
    m.name = n;
    return m;
  };
  // With exact set, a member of after that is neither old nor a packet is Extra; otherwise it is
  // accepted. An old member's name must match in case too (README.TXT does not stand for
  // readme.txt), while a packet matches without its folder and in either case:
  // work/orxt1234567/p0/1315A660.PKT counts as 1315a660.pkt.
  struct Case {
    const char* what;
    std::vector<ZipMember> before, packets;
    bool exact;
    std::vector<ZipMember> after;
    ZipLack lack;
    std::string name;
  } cases[] = {
      {"all there, in another order", {a, b}, {p, q}, false, {q, b, p, a}, ZipLack::None, ""},
      {"only the new packet (the open of the bundle failed)", {a, b}, {p}, false, {p}, ZipLack::Lost, a.name},
      {"an old member changed", {a, b}, {p}, false, {a, changed(b), p}, ZipLack::Lost, b.name},
      {"an old member renamed", {a, b}, {p}, false, {a, named(b, "README.TXT"), p}, ZipLack::Lost, b.name},
      {"a packet missing", {a}, {p, q}, false, {a, p}, ZipLack::NotAdded, q.name},
      {"a packet of another size", {a}, {p}, false, {a, longer(p)}, ZipLack::NotAdded, p.name},
      {"a packet of other bytes", {a}, {p}, false, {a, changed(p)}, ZipLack::NotAdded, p.name},
      {"a packet stored with its folder, in upper case", {a}, {p}, false,
       {a, named(p, "work/orxt1234567/p0/1315A660.PKT")}, ZipLack::None, ""},
      {"a new bundle of exactly the packets", {}, {p, q}, true, {p, q}, ZipLack::None, ""},
      {"a new bundle with something else", {}, {p}, true, {p, b}, ZipLack::Extra, b.name},
      {"an old bundle may hold more", {a}, {p}, false, {a, p, b}, ZipLack::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The verdict names one member even if several are missing: with a and b both lost, it is a,
    // the first in before. With nothing lacking the name is empty.
    const ZipVerdict v = zip_lacks(c.before, c.packets, c.exact, c.after);
    EXPECT_EQ(v.lack, c.lack);
    EXPECT_EQ(v.name, c.name);
  }
}

}  // namespace
