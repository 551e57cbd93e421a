// A node in a temporary folder for the in-process tests of the folder scan
// and the packet writer: node 2:250/100@fidonet, FTSC folder NETMAIL,
// outbound OUT, semaphore folder SEM, both logs open, a fixed clock
// (Wed 16 Dec 2026 10:20:30 UTC) and the console captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clock_env.h"
#include "common/clock.h"
#include "common/exit.h"
#include "common/log.h"
#include "console_env.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "message/current_message.h"
#include "msg_builder.h"
#include "platform/env.h"
#include "packets/batch.h"
#include "packets/writer.h"
#include "stores/ftsc/scan.h"
#include "test_util.h"

// A text as the program shows it: the paths under the DOS folder `dos_dir`
// (the outbound when none is given) as host paths, as they are now.
inline std::string shown(const std::string& text, const std::string& dos_dir = cfg.outbound) {
  return testutil::hosted(text, dos_dir, [](const std::string& p) { return plat::env()->host_path(p); });
}

namespace packtest {

inline constexpr time_t kNow = 1797416430;  // 2026-12-16 10:20:30 UTC, a Wednesday
inline const std::string kVia = "\x01Via ORX 2:250/100.0@fidonet.org, Wed 16 Dec 2026  10:20 UTC\r\n";

inline std::string le16(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// The packed message expected for `m` (its date text taken as written).
inline std::string packed(const testutil::MsgFields& m) {
  std::string s = le16(2) + le16(m.orig_node) + le16(m.dest_node) + le16(m.orig_net) +
                  le16(m.dest_net) + le16(m.attribute) + le16(m.cost);
  std::string d = m.date.substr(0, 20);
  d.resize(20, '\0');
  s += d;
  // A packed message holds at most 35 characters of a name and 71 of the
  // subject.
  s += m.to.substr(0, 35) + '\0';
  s += m.from.substr(0, 35) + '\0';
  s += m.subj.substr(0, 71) + '\0';
  s += m.text + kVia + '\0';
  return s;
}

// The type 2+ header from 2:250/100 to `dest` at kNow.
inline std::string header2p(int zone, int net, int node, int point, const std::string& pw = "") {
  std::string h = le16(100) + le16(node) + le16(2026) + le16(11) + le16(16) + le16(10) +
                  le16(20) + le16(30) + le16(0) + le16(2) + le16(250) + le16(net);
  h += static_cast<char>(0xFE);  // product code
  h += static_cast<char>(1);     // major version
  std::string p = pw;
  p.resize(8, '\0');
  h += p;
  h += le16(2) + le16(zone) + le16(0) + le16(0x0100);
  h += '\0';  // product code, high byte
  h += '\0';  // minor version
  h += le16(1) + le16(2) + le16(zone) + le16(0) + le16(point) + le16(0) + le16(0);
  return h;
}

// A plain message 2:250/100 -> 2:250/`node`.
inline testutil::MsgFields msg_to(int node, const std::string& text = "Hello\r") {
  testutil::MsgFields m;
  m.from = "Sysop";
  m.to = "Joe";
  m.subj = "Hi";
  m.orig_net = 250;
  m.orig_node = 100;
  m.dest_net = 250;
  m.dest_node = static_cast<uint16_t>(node);
  m.text = text;
  return m;
}

class PackFixture : public ::testing::Test {
 protected:
  PackFixture() : clock_(kNow), console_() {}

  void SetUp() override {
    cfg = Settings{};
    start_run();
    cfg.primary_address = {2, 250, 100, 0};
    cfg.extra_addresses[0] = {2, 250, 200, 0};
    cfg.address_count = 2;
    cfg.primary_domain = "fidonet";
    cfg.netmail[0].path = dir_.path() + "/NETMAIL\\";
    cfg.netmail[0].kind = NetmailKind::Ftsc;
    cfg.netmail_count = 1;
    cfg.outbound = dir_.path() + "/OUT\\";
    cfg.semaphore = dir_.path() + "/SEM\\";
    cfg.busy_flags = true;
    cfg.portal_outbound = 0;
    cfg.packet_type = PacketType::Type2Plus;
    std::filesystem::create_directories(dir_ / "NETMAIL");
    std::filesystem::create_directories(dir_ / "OUT");
    std::filesystem::create_directories(dir_ / "SEM");
    ASSERT_TRUE(alloc_text_buffer());
    cfg.main_log_on = true;
    cfg.second_log_on = true;
    ASSERT_EQ(open_log(0, dir_ / "main.log"), 0);
    ASSERT_EQ(open_log(1, dir_ / "second.log"), 0);
    refresh_clock();
  }

  void TearDown() override {
    batch_commit();
    close_logs();
    free_text_buffer();
  }

  std::string path(const std::string& rel) const { return dir_ / rel; }
  std::string read(const std::string& rel) const { return testutil::read_file(dir_ / rel); }
  bool exists(const std::string& rel) const { return testutil::file_exists(dir_ / rel); }
  void put(const std::string& name, const testutil::MsgFields& m) const {
    testutil::write_file(dir_ / ("NETMAIL/" + name), testutil::build_msg(m));
  }
  // The attribute word of a message file now.
  int attr(const std::string& name) const {
    std::string b = read("NETMAIL/" + name);
    if (b.size() < 190) return -1;
    return static_cast<unsigned char>(b[186]) | (static_cast<unsigned char>(b[187]) << 8);
  }
  // Scans and packs one message (the batch is left pending); a fatal
  // outcome is kept in fatal_.
  int pack(const std::string& name) {
    if (scan_msg(cfg.netmail[0].path, name) != 1) return -1;
    Fatal f;
    const int r = pack_msg(name, &f);
    if (f) fatal_ = f;
    return r;
  }
  // Commits the batch as the end of a folder does: the exit code the run
  // would end with (0, or 50 when a held-back write failed).
  int commit_code() {
    std::string bad;
    batch_commit(&bad);
    return bad.empty() ? 0 : pkt_create_failed(bad).code;
  }
  // Scans and packs one message and commits the batch.
  int pack_commit(const std::string& name) {
    int r = pack(name);
    batch_commit();
    return r;
  }
  // The logs with what log_line holds back written out (read("main.log") shows
  // the file as it is).
  std::string main_log() const {
    flush_logs();
    return read("main.log");
  }
  std::string second_log() const {
    flush_logs();
    return read("second.log");
  }
  std::string screen() const { return console_.text; }

  // The stamped main-log line of `kind` ('>', '#', '!') at kNow.
  static std::string line(char kind, const std::string& text) {
    return std::string(1, kind) + " 16 Dec 10:20:30 ORX1 " + text;
  }

  Fatal fatal_;  // the last fatal outcome of pack()
  testutil::ScopedTz tz_{"UTC"};
  testutil::TempDir dir_;
  testutil::ClockEnv clock_;
  testutil::ConsoleEnv console_;
};

}  // namespace packtest
