// log_line: kinds, levels, the order of the writes, continuations, stamps.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/log.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/env.h"

namespace {

// Files in memory; every write to a log or the screen is noted in `order`
// ("S" screen, "M" main log, "V" second log).
class LogEnv : public plat::Env {
 public:
  // Contents are kept by path in the Env and not in the file object, so a test can still read a
  // log after close_logs has dropped its handle.
  std::map<std::string, std::string> files;
  std::string screen;
  std::string errors;  // the standard error stream
  std::string order;
  // now() returns this value until a test changes it, so stamps are predictable and time moves
  // only when a test moves it.
  time_t clock = 0;

  // Holds a plain pointer back to its LogEnv, so an open log must be closed before the Env goes
  // away. Reads and seeks fail, since a log is only appended to.
  class MemFile : public plat::File {
   public:
    MemFile(LogEnv* env, std::string name) : env_(env), name_(std::move(name)) {}
    long read(void*, size_t) override { return -1; }
    bool read_line(std::string*, size_t) override { return false; }
    long write(const void* buf, size_t n) override {
      env_->files[name_].append(static_cast<const char*>(buf), n);
      // Every name other than MAIN.LOG counts as the second log. One letter is added per write
      // call, whatever its size, which lets tests count the writes.
      env_->order += name_ == "MAIN.LOG" ? "M" : "V";
      return static_cast<long>(n);
    }
    bool seek(int64_t, int) override { return false; }
    int64_t tell() override { return 0; }
    int64_t size() override { return static_cast<int64_t>(env_->files[name_].size()); }
    bool sync() override { return true; }

   private:
    LogEnv* env_;
    std::string name_;
  };

  std::string host_path(const std::string& p) override { return p; }
  int find(const std::string&, plat::FindAttr, std::vector<plat::DirEntry>*) override { return 3; }
  // Checks that each log is opened for appending, in binary mode and with other writers denied.
  // Text mode could change the "\r\n" that the tests compare byte for byte.
  std::unique_ptr<plat::File> open(const std::string& path, const plat::OpenMode& m) override {
    EXPECT_TRUE(m.append);
    EXPECT_FALSE(m.text);
    EXPECT_EQ(m.share, plat::Share::DenyWrite);
    // Creates an empty entry at once, so a file exists from its opening on. Tests that expect
    // files to be empty thereby prove that no open took place.
    files[path];
    return std::make_unique<MemFile>(this, path);
  }
  int rename(const std::string&, const std::string&) override { return 5; }
  int remove(const std::string&) override { return 5; }
  int mkdir(const std::string&) override { return 5; }
  int rmdir(const std::string&) override { return 5; }
  int stat(const std::string&, plat::DirEntry*) override { return 2; }
  int sync_dir(const std::string&) override { return 0; }
  int spawn(const std::vector<std::string>&, bool, int*, std::string*) override { return 2; }
  void console(const std::string& text) override {
    screen += text;
    order += "S";
  }
  // Not noted in order, so a warning or error copied to this stream does not disturb the expected
  // sequence of screen and log writes.
  void console_error(const std::string& text) override { errors += text; }
  void clear_eol() override {}
  void wait_key() override {}
  time_t now() override { return clock; }
  int last_error() override { return 0; }
};

// Gives each test fresh settings, a fixed UTC time and the in-memory Env. Both logs start closed
// and disabled; a test that needs them calls open_both.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    cfg = Settings{};
    start_run();
    env_.clock = 1797416430;  // 16 Dec 2026 10:20:30 UTC
    plat::set_env(&env_);
  }
  void TearDown() override {
    // The order matters: ending the error line and closing the logs can still write, and those
    // writes must reach env_ before it is uninstalled and destroyed.
    end_error_output();
    close_logs();
    plat::set_env(nullptr);
  }
  // Opens both logs (or only the main one) and enables them.
  void open_both(bool second = true) {
    // The flag and the open file are separate conditions: a stamped line enters the main log only
    // when both hold. DisabledLogs and NothingOpenStillShowsTheScreen each take one away.
    cfg.main_log_on = 1;
    ASSERT_EQ(open_log(0, "MAIN.LOG"), 0);
    if (second) {
      cfg.second_log_on = 1;
      ASSERT_EQ(open_log(1, "SECOND.LOG"), 0);
    }
    // Forgets anything noted while opening, so order holds just the writes of the test itself.
    env_.order.clear();
  }
  // The log files as they are once the held-back bytes are written out.
  std::string main_log() {
    flush_logs();
    return env_.files["MAIN.LOG"];
  }
  std::string second_log() {
    flush_logs();
    return env_.files["SECOND.LOG"];
  }

  LogEnv env_;
};

// Matches the clock set in SetUp, without the kind's prefix. A test that moves the clock has to
// spell out its own stamp.
const std::string kStamp = "16 Dec 10:20:30 ORX1 ";

// Runs every kind against every level. A row's letters are only a set of destinations; the
// expected sequence is built below. Levels 7 and -1 lie outside the range and must write nothing.
TEST_F(LogTest, EachLevelReachesItsDestinationsInOrder) {
  struct Row {
    int level;
    const char* order;  // S screen, M main log, V second log
  } rows[] = {{0, "S"},  {1, "M"},   {2, "V"},  {3, "VM"},
              {4, "SVM"}, {5, "MS"}, {6, "VS"}, {7, ""}, {-1, ""}};
  for (int kind : {0, 1, 2, 3}) {
    for (const Row& r : rows) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " level " + std::to_string(r.level));
      env_.files.clear();
      env_.screen.clear();
      open_both();
      log_line(kind, r.level, "Found packet to %d:%d/%d.%d\r\n", 2, 250, 101, 0);
      const std::string text = "Found packet to 2:250/101.0\r\n";
      const std::string prefix[] = {"> ", "# ", "! ", ""};
      // Kind 3 is the raw continuation and gets neither prefix nor stamp; the other kinds get both
      // in the logs, while the screen shows the bare text for all of them.
      const std::string line = kind == 3 ? text : prefix[kind] + kStamp + text;
      // The screen is written at once, the logs when their held-back bytes
      // are written out (the second log first).
      flush_logs();
      const std::string order = r.order;
      std::string want;
      // Sorts the row's letters into the real write order: level 5 is listed as "MS" but gives
      // "SM", and level 4 gives "SVM".
      for (char d : {'S', 'V', 'M'})
        if (order.find(d) != std::string::npos) want += d;
      EXPECT_EQ(env_.order, want);
      EXPECT_EQ(env_.screen, order.find('S') != std::string::npos ? text : "");
      EXPECT_EQ(main_log(), order.find('M') != std::string::npos ? line : "");
      EXPECT_EQ(second_log(), order.find('V') != std::string::npos ? line : "");
      // Closes both logs so that the next round opens them again and starts with nothing held
      // back.
      close_logs();
    }
  }
}

TEST_F(LogTest, UnknownKindWritesNothing) {
  open_both();
  // Level 4 reaches the screen for every known kind, so an empty order shows that the kind alone
  // stopped the line.
  log_line(4, 4, "x\r\n");
  log_line(-1, 4, "x\r\n");
  EXPECT_EQ(env_.order, "");
}

// Only the head carries a stamp. The continuations are appended as they are, and the line end
// comes in a call of its own, as when a line is built up piece by piece.
TEST_F(LogTest, HeadAndContinuationsMakeOneLine) {
  open_both();
  log_line(kInfo, kScreenAndLogs, "Message #%d => %d:%d/%d.%d", 17, 2, 250, 101, 0);
  log_line(kContinued, kScreenAndLogs, " (HOLD)");
  log_line(kContinued, kScreenAndLogs, "\r\n");
  EXPECT_EQ(env_.screen, "Message #17 => 2:250/101.0 (HOLD)\r\n");
  const std::string line = "> " + kStamp + "Message #17 => 2:250/101.0 (HOLD)\r\n";
  EXPECT_EQ(main_log(), line);
  EXPECT_EQ(second_log(), line);
}

TEST_F(LogTest, DisabledLogs) {
  // LOGOK clear while the main log is open: stamped lines stay out, raw
  // continuations still go in.  The second log honours LOGOK1 for both.
  open_both();
  cfg.main_log_on = 0;
  cfg.second_log_on = 0;
  log_line(kInfo, kScreenAndLogs, "stamped\r\n");
  log_line(kContinued, kScreenAndLogs, "raw\r\n");
  EXPECT_EQ(main_log(), "raw\r\n");
  EXPECT_EQ(second_log(), "");
  EXPECT_EQ(env_.screen, "stamped\r\nraw\r\n");
}

TEST_F(LogTest, SecondLogNotConfigured) {
  open_both(/*second=*/false);
  log_line(kInfo, kScreenAndSecondLog, "only the screen\r\n");
  log_line(kContinued, kSecondLog, "nothing\r\n");
  EXPECT_EQ(env_.order, "S");
  EXPECT_EQ(env_.screen, "only the screen\r\n");
  EXPECT_EQ(main_log(), "");
}

TEST_F(LogTest, NothingOpenStillShowsTheScreen) {
  cfg.main_log_on = 1;  // named, but never opened
  log_line(kInfo, kScreenAndLogs, "a\r\n");
  log_line(kContinued, kScreenAndMainLog, "b\r\n");
  EXPECT_EQ(env_.screen, "a\r\nb\r\n");
  // Opening would have added an entry, so the empty map shows that log_line does not open a
  // configured log by itself.
  EXPECT_TRUE(env_.files.empty());
}

TEST_F(LogTest, FormattedValuesAreWrittenLiterally) {
  open_both();
  // The argument contains %d and %s itself. It must pass through formatting once only; a second
  // pass would read arguments that do not exist.
  log_line(kInfo, kScreenAndLogs, "ATTACH: %s\r\n", "C:\\FILES\\100%d%s.ZIP");
  const std::string text = "ATTACH: C:\\FILES\\100%d%s.ZIP\r\n";
  EXPECT_EQ(env_.screen, text);
  EXPECT_EQ(main_log(), "> " + kStamp + text);
  EXPECT_EQ(second_log(), "> " + kStamp + text);
}

TEST_F(LogTest, LongTextsAreWrittenWhole) {
  open_both();
  // 300 characters are longer than a typical fixed line buffer; neither the stamped head nor the
  // raw continuation may be cut.
  const std::string name(300, 'N');
  log_line(kWarning, kScreenAndLogs, "WARNING: Bundle %s is too big.\r\n", name.c_str());
  log_line(kContinued, kScreenAndLogs, "%s", name.c_str());
  const std::string text = "WARNING: Bundle " + name + " is too big.\r\n";
  EXPECT_EQ(env_.screen, text + name);
  EXPECT_EQ(main_log(), "# " + kStamp + text + name);
  EXPECT_EQ(second_log(), main_log());
}

TEST_F(LogTest, HelpersWriteOneStampedLine) {
  open_both();
  main_log_line(kError, "Cannot poll %d:%d/%d.%d\r\n", 2, 250, 7, 0);
  second_log_line(kWarning, "GMS: Detected that %s was grunged.\r\n", "5.MSG");
  EXPECT_EQ(main_log(), "! " + kStamp + "Cannot poll 2:250/7.0\r\n");
  EXPECT_EQ(second_log(), "# " + kStamp + "GMS: Detected that 5.MSG was grunged.\r\n");
  EXPECT_EQ(env_.screen, "");
}

TEST_F(LogTest, StampedLinesMoveTheRunClock) {
  open_both();
  run.clock = plat::local_time(env_.clock);
  // 20 days after 16 Dec is 5 Jan, and 61 seconds after 10:20:30 is 10:21:31, so month, year,
  // minute and second all roll over.
  env_.clock += 3600 * 24 * 20 + 61;  // 5 Jan 2027 10:21:31
  log_line(kInfo, kScreen, "screen only\r\n");
  log_line(kContinued, kScreenAndLogs, "raw\r\n");
  EXPECT_EQ(run.clock.tm_mday, 16) << "no stamped line, no move";
  log_line(kInfo, kMainLog, "stamped\r\n");
  // tm_year counts from 1900 and tm_mon from 0, so 127 and 0 mean January 2027; tm_wday 2 is a
  // Tuesday.
  EXPECT_EQ(run.clock.tm_year, 127);
  EXPECT_EQ(run.clock.tm_mon, 0);
  EXPECT_EQ(run.clock.tm_mday, 5);
  EXPECT_EQ(run.clock.tm_hour, 10);
  EXPECT_EQ(run.clock.tm_min, 21);
  EXPECT_EQ(run.clock.tm_sec, 31);
  EXPECT_EQ(run.clock.tm_wday, 2);
  EXPECT_EQ(main_log(), "raw\r\n> 05 Jan 10:21:31 ORX1 stamped\r\n");
}

// Failures reach the standard error stream as well, also before the logs
// are open: warnings and errors for the screen or the main log, screen texts
// that start with FATAL, ERROR or WARNING, and the rest of their lines;
// without "\r" and blank lines.
TEST_F(LogTest, FailuresAlsoGoToTheStandardErrorStream) {
  struct Row {
    const char* what;
    std::function<void()> calls;
    const char* errors;
  } rows[] = {
      {"info line", [] { log_line(kInfo, kScreenAndLogs, "Found packet to 2:250/1.0\r\n"); }, ""},
      {"warning line", [] { log_line(kWarning, kScreenAndMainLog, "GMS: Detected that 1.MSG was grunged.\r\n"); }, "GMS: Detected that 1.MSG was grunged.\n"},
      {"error in the main log only", [] { log_line(kError, kMainLog, "Cannot poll 2:250/7.0\r\n"); }, "Cannot poll 2:250/7.0\n"},
      {"warning in the second log only", [] { log_line(kWarning, kSecondLog, "Message #1: To cut\r\n"); }, ""},
      {"FATAL text of an info line", [] { log_line(kInfo, kScreen, "\r\nFATAL: x\r\n"); }, "FATAL: x\n"},
      {"head and continuations",
       [] {
         log_line(kError, kScreenAndMainLog, "FATAL: Could not create %s", "/srv/o");
         log_line(kContinued, kScreenAndMainLog, "\r\n");
         // The line before this one has already ended, so this continuation belongs to no failure
         // and stays off the error stream.
         log_line(kContinued, kScreenAndMainLog, "not this\r\n");
       },
       "FATAL: Could not create /srv/o\n"},
      {"an open line ended by the next line",
       [] {
         log_line(kWarning, kMainLog, "FATAL: Could not create %s", "X");
         // A new head ends the open failure line with "\n", yet its own text is not copied, being
         // plain information.
         log_line(kInfo, kScreen, "Polls: 0\r\n");
       },
       "FATAL: Could not create X\n"},
      {"show: plain screen text", [] { show("Reading configuration file %s.\r\n", "CONFIG.ORX"); }, ""},
      {"show: failure words and the rest of the line",
       [] {
         show("FATAL: Could not create %s", "ORX.LOG");
         show(": Sharing Violation\r\n");
         show("\r\n");
       },
       "FATAL: Could not create ORX.LOG: Sharing Violation\n"},
      {"show: ERROR and WARNING", [] { show("ERROR: a\r\n"); show("WARNING: b\r\n"); }, "ERROR: a\nWARNING: b\n"},
      {"show_error", [] { show_error("\r\nConfiguration file read error.\r\n"); }, "Configuration file read error.\n"},
      {"a line the run ends on", [] { show("FATAL: Not enough core."); end_error_output(); }, "FATAL: Not enough core.\n"},
  };
  // Runs each row twice, which is why the calls are stored as functions. The expected errors are
  // the same with and without open logs.
  for (bool logs_open : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (logs_open ? ", logs open" : ", no log open"));
      if (logs_open) open_both();
      env_.errors.clear();
      env_.screen.clear();
      r.calls();
      // Ends a line that a row left open, so that its text cannot run into the next row's.
      end_error_output();
      EXPECT_EQ(env_.errors, r.errors);
      close_logs();
    }
  }
  // The screen keeps its bytes.
  env_.screen.clear();
  show("\r\nFATAL: x\r\n");
  EXPECT_EQ(env_.screen, "\r\nFATAL: x\r\n");
}

// Calls stamp_line directly with given times, without Env or settings. The rows cover both ends of
// the month table and the zero padding: tm_mon 1 with day 29 and 9:05:07 gives "29 Feb 09:05:07".
TEST(StampLine, FieldsAndMonthNames) {
  struct Row {
    int kind, mday, mon, hour, min, sec;
    const char* expected;
  } rows[] = {
      {0, 1, 0, 0, 0, 0, "> 01 Jan 00:00:00 ORX1 t"},
      {1, 29, 1, 9, 5, 7, "# 29 Feb 09:05:07 ORX1 t"},
      {2, 31, 11, 23, 59, 59, "! 31 Dec 23:59:59 ORX1 t"},
      {0, 15, 6, 12, 30, 0, "> 15 Jul 12:30:00 ORX1 t"},
  };
  for (const Row& r : rows) {
    struct tm t {};
    t.tm_mday = r.mday;
    t.tm_mon = r.mon;
    t.tm_hour = r.hour;
    t.tm_min = r.min;
    t.tm_sec = r.sec;
    EXPECT_EQ(stamp_line(r.kind, t, "t"), r.expected);
  }
}

TEST_F(LogTest, OpenLogRefusesAnEmptyName) {
  EXPECT_NE(open_log(0, ""), 0);
  EXPECT_FALSE(log_is_open(0));
  EXPECT_TRUE(env_.files.empty());
}

// The log files receive their bytes when they are written out (flush_logs,
// closing, or a buffer passing 32 KB), in as few writes, with the same bytes.
TEST_F(LogTest, LogWritesAreHeldBackUntilWrittenOut) {
  open_both();
  log_line(kInfo, kScreenAndLogs, "Message #%d => %d:%d/%d.%d", 2, 2, 250, 101, 0);
  log_line(kContinued, kScreenAndLogs, " (CRASH)");
  log_line(kContinued, kScreenAndLogs, "\r\n");
  // The screen has had its three writes by now, one per call, while the log still holds its bytes
  // back.
  EXPECT_EQ(env_.files["MAIN.LOG"], "");
  EXPECT_EQ(env_.order, "SSS");
  flush_logs();
  const std::string line = "> " + kStamp + "Message #2 => 2:250/101.0 (CRASH)\r\n";
  EXPECT_EQ(env_.files["MAIN.LOG"], line);
  EXPECT_EQ(env_.files["SECOND.LOG"], line);
  EXPECT_EQ(env_.order, "SSSVM");  // one write per log
  flush_logs();
  EXPECT_EQ(env_.order, "SSSVM");  // nothing left to write

  // A full buffer goes out by itself; the rest waits for the close.
  env_.files.clear();
  env_.order.clear();
  const std::string text(1000, 'x');
  size_t written = 0;
  // 40 texts of 1000 bytes make 40000. The 33rd brings the total to 33000, the first past 32768,
  // and that lies within the range accepted below.
  for (int i = 0; i < 40; ++i) {
    log_line(kContinued, kMainLog, "%s", text.c_str());
    if (env_.files["MAIN.LOG"].size() > written) {
      written = env_.files["MAIN.LOG"].size();
      EXPECT_GE(written, 32u * 1024);
      EXPECT_LT(written, 34u * 1024);
    }
  }
  // Just one write so far: what came after it is too little to fill the buffer again.
  EXPECT_EQ(env_.order, "M");
  close_logs();
  EXPECT_EQ(env_.files["MAIN.LOG"], std::string(40000, 'x'));
  // The close adds the second write with the remainder. The second log had nothing held back, so
  // no V appears.
  EXPECT_EQ(env_.order, "MM");
}

}  // namespace
