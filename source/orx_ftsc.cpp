// The FTSC *.MSG folder scan: every message file of the folder is read once
// (header, garble test and text from one read), and outbound netmail is
// handed to the packet writer.
#include "orx_ftsc.h"

#include <cstring>
#include <memory>
#include <vector>

#include "orx.h"
#include "orx_api.h"
#include "orx_batch.h"
#include "orx_data.h"
#include "orx_pkt.h"
#include "orx_str.h"
#include "platform/env.h"

namespace {

// The bytes of the message file being read, kept across messages: the
// header and at most _MAX_MSG_SIZE bytes of text.
std::vector<unsigned char>& file_buffer() {
  static std::vector<unsigned char> b;
  return b;
}

// Reads up to `n` bytes (fewer only at the end of the file or on error).
size_t read_full(plat::File* f, unsigned char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = f->read(p + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace

int scan_ftsc() {
  const int cb = run.cbase >= 0 && run.cbase < static_cast<int16_t>(MAX_NETMAIL) ? run.cbase : 0;
  std::vector<plat::DirEntry> found;
  plat::env()->find(cfg.netmail[cb] + "*.MSG", plat::FindAttr::Normal, &found);
  for (const plat::DirEntry& e : found) {
    if (scan_msg(e.name) == 1) make_pkt(e.name);
  }
  batch_commit();
  return 0;
}

int scan_msg(const std::string& name) {
  // An unloaded buffer reads as empty, as a cleared one does.
  store.loaded = 0;
  _count2 = 0;
  const int cb = run.cbase >= 0 && run.cbase < static_cast<int16_t>(MAX_NETMAIL) ? run.cbase : 0;
  const std::string path = cfg.netmail[cb] + name;

  plat::OpenMode mode;
  mode.access = plat::Access::Read;
  std::unique_ptr<plat::File> f = plat::env()->open(path, mode);
  if (!f) return 0;
  ++run.tmess;

  const size_t cap = FTSCMSG_SIZE + cfg._MAX_MSG_SIZE;
  std::vector<unsigned char>& buf = file_buffer();
  if (buf.size() < cap) buf.resize(cap);
  const int64_t fsize = f->size();
  const size_t want = fsize < 0 ? FTSCMSG_SIZE
                      : static_cast<uint64_t>(fsize) < cap ? static_cast<size_t>(fsize)
                                                           : cap;
  const size_t n = read_full(f.get(), buf.data(), want < FTSCMSG_SIZE ? FTSCMSG_SIZE : want);
  if (n < FTSCMSG_SIZE) return 0;
  decode_msg(buf.data(), &mess);
  if (mess.attribute & MSG_SENT) return 0;

  // The garble test over the whole file: from memory when it was read
  // whole, else (a file too big to load anyway) from the disk.
  const bool whole = fsize >= 0 && static_cast<uint64_t>(fsize) == n;
  if (whole ? grunged_bytes(buf.data(), n) : grunged(path)) {
    ++run.gms;
    log3(1, 5, _GMSGRUNGE, name.c_str());
    switch (cfg.grungy) {
      case 0:
        log3(1, 1, _GMSEXCLUD);
        return 0;
      case 1:
        log3(1, 1, _GMSDELETE);
        f.reset();
        plat::env()->remove(path);
        return 0;
      case 2:
        log3(1, 1, _GMSKEEP);
        break;
      default:
        break;
    }
  }
  if ((mess.attribute & MSG_INTRANSIT) && cfg.NOFORWARD) return 0;
  if (mess.attribute & MSG_RECEIVED) return 0;

  store.msg = mess;
  msgbase.type = 0;
  msgbase.ptr = static_cast<int32_t>(FTSCMSG_SIZE);
  msgbase.length = 0;
  msgbase.name = path;

  const long text_len = static_cast<long>(fsize) - static_cast<long>(FTSCMSG_SIZE);
  if (text_len > static_cast<long>(cfg._MAX_MSG_SIZE)) {
    plat::env()->console(strf(_ERRTOBIG, name.c_str(), text_len,
                              static_cast<long>(cfg._MAX_MSG_SIZE)));
    return 0;
  }
  load_text(buf.data() + FTSCMSG_SIZE, n - FTSCMSG_SIZE);
  return 1;
}
