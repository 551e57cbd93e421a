// The index of a nodelist: every listing found in one probe sequence, an
// address listed twice counted once (the first listing), the file's bytes
// read back as written, and a damaged index never trusted.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "nodelist/index_file.h"
#include "nodelist/reader.h"
#include "nodelist_gen.h"
#include "nodelist_oracle.h"

namespace {

using nodelist::Index;
using nodelist::IndexFault;

// Reads and indexes a list text in memory. The name, size and time are set by hand because
// build_index is handed only the read result, and the round trip test needs known values in them.
Index index_of(const std::string& text) {
  nodelist::ReadList r;
  nodelist::read_list(text, &r);
  Index ix;
  nodelist::build_index(std::move(r), &ix);
  ix.list_name = "NODELIST.002";
  ix.list_size = text.size();
  ix.list_mtime = -5;  // (the sign survives the file)
  return ix;
}

// The oracle reads the same generated text on its own, and the two have to agree on hits, on
// misses and on the details of each hit. The fixed seed keeps a failure repeatable.
TEST(NodelistIndex, FindsWhatTheIndependentReaderFinds) {
  nlgen::Shape s;
  s.entries = 5000;
  s.seed = 3;
  const std::string text = nlgen::generate(s);
  const Index ix = index_of(text);
  nlo::Oracle o;
  ASSERT_EQ(o.read(text), 0);
  ASSERT_EQ(ix.listings.size(), o.listings().size());
  unsigned unlisted = 0;
  for (const nlo::Listing& l : o.listings()) {
    // The generator leaves gaps between node numbers, so the address one further on is often
    // unlisted. That makes the loop probe for absent addresses as well as present ones.
    for (int step : {0, 1}) {  // the listing and the address after it
      const nlo::Address a{l.address.zone, l.address.net, l.address.node + step, 0};
      const nlo::Listing* want = o.find(a);
      const nodelist::Listing* got = ix.find(static_cast<uint16_t>(a.zone), static_cast<uint16_t>(a.net),
                                             static_cast<uint16_t>(a.node));
      ASSERT_EQ(got != nullptr, want != nullptr) << nlo::to_string(a);
      if (!want) {
        ++unlisted;
        continue;
      }
      EXPECT_EQ(got->line, want->line) << nlo::to_string(a);
      EXPECT_EQ(got->hub, want->hub) << nlo::to_string(a);
      EXPECT_EQ(got->region, want->region) << nlo::to_string(a);
      // The oracle's kinds are numbered one lower than the index's, so a kind added to one enum
      // has to be added to the other at the same place.
      EXPECT_EQ(static_cast<int>(got->kind), static_cast<int>(want->kind) + 1) << nlo::to_string(a);
    }
  }
  // Guards the test itself: with too few absent addresses the misses would hardly be tested.
  EXPECT_GT(unlisted, 100u);
  // A list of 5000 entries gets zones 1 to 4, so zone 5 does not exist.
  EXPECT_EQ(ix.find(5, 1, 1), nullptr);
}

// 2:250/5 is listed first as a plain node and then as Down. The lookup has to give the plain one,
// and the second has to show up in the duplicates count.
TEST(NodelistIndex, TheFirstListingOfAnAddressCounts) {
  const std::string text =
      ";A Twice -- Day number 002\r\n"
      "Zone,2,Z,X,Y,-Unpublished-,300\r\n"
      "Host,250,N,X,Y,-Unpublished-,300\r\n"
      ",5,First,X,Y,-Unpublished-,300\r\n"
      "Down,5,Second,X,Y,-Unpublished-,300\r\n";
  const Index ix = index_of(text);
  EXPECT_EQ(ix.duplicates, 1u);
  ASSERT_NE(ix.find(2, 250, 5), nullptr);
  EXPECT_EQ(ix.find(2, 250, 5)->kind, nodelist::Kind::Node);
}

// An encoded index has to decode to the same content, and altered bytes have to be refused with
// the fitting fault. The small fixture keeps the many decodes at the end cheap.
TEST(NodelistIndex, FileRoundTripAndDamageNeverTrusted) {
  const Index ix = index_of(nltest::fixture());
  const std::string bytes = nodelist::encode_index(ix);
  Index back;
  ASSERT_EQ(nodelist::decode_index(bytes, &back), IndexFault::None);
  EXPECT_EQ(back.list_name, "NODELIST.002");
  EXPECT_EQ(back.list_size, ix.list_size);
  EXPECT_EQ(back.list_mtime, -5);
  EXPECT_EQ(back.head.crc, 62411);
  EXPECT_EQ(back.head.year, 2027);
  EXPECT_EQ(back.crc, 62411);
  ASSERT_EQ(back.listings.size(), ix.listings.size());
  for (size_t i = 0; i < ix.listings.size(); ++i) {
    const nodelist::Listing &a = ix.listings[i], &b = back.listings[i];
    EXPECT_TRUE(a.zone == b.zone && a.net == b.net && a.node == b.node && a.kind == b.kind && a.reach == b.reach &&
                a.hub == b.hub && a.region == b.region && a.window_from == b.window_from &&
                a.window_to == b.window_to && a.hours == b.hours && a.line == b.line && a.offset == b.offset)
        << i;
  }
  // The probe slots are stored too, so a decoded index has to answer lookups as it is, which the
  // next line tries.
  EXPECT_EQ(back.slots, ix.slots);
  ASSERT_NE(back.find(7, 700, 103), nullptr);
  // Little-endian on the disk: the version word, the first listing's zone.
  EXPECT_EQ(bytes.compare(0, 12, std::string("ORXNLIDX\x01\0\0\0", 12)), 0);
  // The zone is 7, so its low byte 7 comes first and the high byte 0 after it.
  EXPECT_EQ(bytes[65 + 12], 7);
  EXPECT_EQ(bytes[65 + 13], 0);

  struct Row {
    const char* what;
    std::string bytes;
    IndexFault fault;
  };
  // No damaged copy gets a new checksum. The magic and version rows still expect their own fault,
  // so a decoder that answered Checksum for them would fail.
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x10;
  std::string magic = bytes;
  magic[0] = 'X';
  std::string version = bytes;
  // Byte 8 is the low byte of the version word, right behind the eight letters of the magic.
  version[8] = 2;
  std::string last = bytes;
  last.back() ^= 1;
  const Row rows[] = {
      {"empty", std::string(), IndexFault::Short},
      {"cut short", bytes.substr(0, bytes.size() - 7), IndexFault::Length},
      {"longer", bytes + "x", IndexFault::Length},
      {"one bit flipped", flipped, IndexFault::Checksum},
      {"checksum flipped", last, IndexFault::Checksum},
      {"magic", magic, IndexFault::Magic},
      {"version", version, IndexFault::Version},
  };
  for (const Row& r : rows) EXPECT_EQ(nodelist::decode_index(r.bytes, &back), r.fault) << r.what;
  // Every single-byte change anywhere is caught.
  for (size_t i = 0; i < bytes.size(); i += 7) {
    // The fresh copy keeps this the only changed byte, and the xor with a nonzero value changes it
    // whatever it held. The loop samples every seventh byte.
    std::string b = bytes;
    b[i] = static_cast<char>(b[i] ^ 0x5A);
    EXPECT_NE(nodelist::decode_index(b, &back), IndexFault::None) << i;
  }
}

}  // namespace
