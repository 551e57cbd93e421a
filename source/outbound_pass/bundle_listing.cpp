// Listing a bundle in the flow file of the node it is for: the
// already-listed test over whole lines, the new line, the flush.
#include "outbound_pass/bundle_listing.h"

#include <memory>

#include "common/files.h"
#include "common/log.h"
#include "core/run_state.h"
#include "outbound_pass/texts.h"
#include "packets/texts.h"
#include "platform/env.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool begins_ci(const std::string& s, size_t at, const std::string& prefix) {
  if (s.size() < at + prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[at + i]) != lower(prefix[i])) return false;
  return true;
}

// The whole file (flow files are small); false on a read error.
bool read_all(plat::File& f, std::string* out) {
  out->clear();
  char buf[8192];
  for (int64_t at = 0;;) {
    const long n = f.pread(buf, sizeof buf, at);
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// True when a line of `text` lists `host`.
bool listed_in(const std::string& text, const std::string& host) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lists_path(line, host)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool lists_path(const std::string& line, const std::string& host) {
  if (host.empty()) return false;
  return begins_ci(line, 0, host) || begins_ci(line, 1, host);
}

Listing list_bundle(const std::string& flow, const std::string& bundle, int packets) {
  plat::Env* env = plat::env();
  const std::string host = env->host_path(bundle);
  plat::DirEntry st;
  const bool existing = env->stat(flow, &st) == 0 && !st.is_dir && st.size > 0;
  std::unique_ptr<plat::File> f;
  std::string text;
  if (existing) {
    f = env->open(flow, plat::OpenMode::updater(plat::Share::DenyAll));
    if (f && !read_all(*f, &text)) f.reset();
  } else {
    plat::OpenMode m = plat::OpenMode::updater(plat::Share::DenyAll, /*create=*/true);
    m.truncate = true;
    f = env->open(flow, m);
    if (f) log_line(kInfo, kScreenAndMainLog, kNewFlowFile, shown_path(flow).c_str());
  }
  if (!f) {
    log_line(kError, kScreenAndMainLog, kCannotOpenFlowFile, shown_path(flow).c_str(), shown_path(bundle).c_str());
    return Listing::NotOpened;
  }

  Listing result = Listing::Done;
  if (listed_in(text, host)) {
    log_line(kInfo, kScreenAndMainLog, kAlreadyQueued);
  } else {
    log_line(kInfo, kScreenAndMainLog, kAddedToFlowFile, shown_path(bundle).c_str());
    // Lines end in CR LF, as text files do; a last line without its end
    // gets one first, so that the new line stands on its own.
    std::string line = !text.empty() && text.back() != '\n' ? "\r\n#" : "#";
    line += host;
    line += "\r\n";
    const int64_t at = static_cast<int64_t>(text.size());
    if (f->pwrite(line.data(), line.size(), at) != static_cast<long>(line.size()) || !f->sync()) {
      log_line(kError, kScreenAndMainLog, kCouldNotFlush, shown_path(flow).c_str());
      result = Listing::NotFlushed;
    } else if (!existing && env->sync_dir(dir_of(flow)) != 0) {
      log_line(kError, kScreenAndMainLog, kCouldNotFlush, shown_path(dir_of(flow)).c_str());
      result = Listing::NotFlushed;
    }
  }
  for (int i = 1; i < packets; ++i) log_line(kInfo, kScreenAndMainLog, kAlreadyQueued);
  if (packets > 0) run.stats.bundled += static_cast<uint64_t>(packets);
  return result;
}
