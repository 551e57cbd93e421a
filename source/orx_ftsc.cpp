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
// header, at most _MAX_MSG_SIZE bytes of text and one byte more, which
// tells a text that is too big.
std::vector<unsigned char>& file_buffer() {
  static std::vector<unsigned char> b;
  return b;
}

// Opens the message for reading and writing with others denied, so that it
// can be marked later through the same descriptor; when that lock cannot
// be had (or the file is read-only to us), for reading alone.
std::unique_ptr<plat::File> open_message(const std::string& path, bool* locked) {
  plat::OpenMode mode;
  mode.access = plat::Access::ReadWrite;
  mode.share = plat::Share::DenyAll;
  std::unique_ptr<plat::File> f = plat::env()->open(path, mode);
  if (!f && plat::env()->last_error() == plat::kTooManyOpenFiles && batch_pending()) {
    batch_commit();  // closes the batch's descriptors
    f = plat::env()->open(path, mode);
  }
  *locked = f != nullptr;
  if (f) return f;
  mode.access = plat::Access::Read;
  mode.share = plat::Share::None;
  return plat::env()->open(path, mode);
}

}  // namespace

int scan_ftsc() {
  const int cb = run.cbase >= 0 && run.cbase < static_cast<int16_t>(MAX_NETMAIL) ? run.cbase : 0;
  // The folder is read as it is walked: memory does not grow with it.
  plat::env()->find_each(cfg.netmail[cb] + "*.MSG", plat::FindAttr::Normal, /*with_stat=*/false,
                         [](const plat::DirEntry& e) {
                           if (scan_msg(e.name) == 1) make_pkt(e.name);
                           batch_release_message();
                           return true;
                         });
  batch_commit();
  return 0;
}

int scan_msg(const std::string& name) {
  // An unloaded buffer reads as empty, as a cleared one does.
  store.loaded = 0;
  _count2 = 0;
  batch_release_message();
  const int cb = run.cbase >= 0 && run.cbase < static_cast<int16_t>(MAX_NETMAIL) ? run.cbase : 0;
  const std::string path = cfg.netmail[cb] + name;

  bool locked = false;
  std::unique_ptr<plat::File> f = open_message(path, &locked);
  if (!f) return 0;
  ++run.tmess;

  // One read: a read that fills the buffer means the text is too big.
  const size_t cap = FTSCMSG_SIZE + cfg._MAX_MSG_SIZE + 1;
  std::vector<unsigned char>& buf = file_buffer();
  if (buf.size() < cap) buf.resize(cap);
  // (Positional: the File keeps no read buffer of its own, which would be
  // held with the descriptor until the commit.)
  const long got = f->pread(buf.data(), cap, 0);
  const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
  if (n < FTSCMSG_SIZE) return 0;
  decode_msg(buf.data(), &mess);
  if (mess.attribute & MSG_SENT) return 0;

  // The garble test over what was read: the whole file, or for a file too
  // big to be packed anyway its first bytes, as many as the largest message
  // that could be packed (a huge file is not read through at every run).
  const bool whole = n < cap;
  if (grunged_bytes(buf.data(), n)) {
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

  if (!whole) {
    const int64_t fsize = f->size();
    const long text_len = fsize >= 0 ? static_cast<long>(fsize) - static_cast<long>(FTSCMSG_SIZE)
                                     : static_cast<long>(cfg._MAX_MSG_SIZE) + 1;
    plat::env()->console(strf(_ERRTOBIG, name.c_str(), text_len,
                              static_cast<long>(cfg._MAX_MSG_SIZE)));
    return 0;
  }
  load_text(buf.data() + FTSCMSG_SIZE, n - FTSCMSG_SIZE);
  // Kept open for the mark after the batch is on the disk.
  batch_hold_message(path, std::move(f), locked, mess.attribute);
  return 1;
}
