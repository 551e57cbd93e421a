// A new *.MSG file: written whole under a name no scan reads, flushed, and
// renamed to the next free number (a rename that never replaces a file, so
// that two writers never take the same number).
#include <memory>

#include "common/files.h"
#include "common/text.h"
#include "platform/env.h"
#include "post/place.h"

namespace {

// The number of a message file's name, or -1 for a name that is not
// digits and ".MSG".
long long file_number(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 18) return -1;
  std::string ext = name.substr(dot);
  str_upper(ext);
  if (ext != ".MSG") return -1;
  long long v = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    v = v * 10 + (name[i] - '0');
  }
  return v;
}

PostOutcome fail(int code, std::string text) {
  PostOutcome o;
  o.code = code;
  o.error = std::move(text);
  return o;
}

}  // namespace

PostOutcome write_msg_folder(const std::string& folder_path, const PostMessage& m, long process_id) {
  plat::Env* env = plat::env();
  std::string folder = folder_path;
  add_backslash(folder);
  std::string shown_folder = folder_path;
  drop_backslash(shown_folder);
  plat::DirEntry st;
  if (env->stat(shown_folder.empty() ? std::string(".") : shown_folder, &st) != 0 || !st.is_dir)
    return fail(kPostCannotWrite, strf("the *.MSG folder %s does not exist", shown_folder.c_str()));

  long long highest = 0;
  if (env->find_each(folder + "*.MSG", plat::FindAttr::Normal, false, [&highest](const plat::DirEntry& e) {
        const long long n = file_number(e.name);
        if (n > highest) highest = n;
        return true;
      }) != 0)
    return fail(kPostCannotWrite, strf("the *.MSG folder %s cannot be read (error %d)", shown_folder.c_str(), env->last_error()));

  // The whole message under a name that no scan of *.MSG files reads.
  const std::string temp = folder + strf(".orx-post-%ld.tmp", process_id);
  const std::string bytes = post_msg_file(m);
  std::unique_ptr<plat::File> f = env->open(temp, plat::OpenMode::creator());
  if (!f && env->last_error() == plat::kFileExists) {
    // Left by a run of this process id that was stopped: it never got a name.
    env->remove(temp);
    f = env->open(temp, plat::OpenMode::creator());
  }
  if (!f) return fail(kPostCannotWrite, strf("%s cannot be created (error %d)", env->host_path(temp).c_str(), env->last_error()));
  if (f->write(bytes) != static_cast<long>(bytes.size()) || !f->sync()) {
    const int e = env->last_error();
    f.reset();
    env->remove(temp);
    return fail(kPostCannotWrite, strf("%s cannot be written (error %d)", env->host_path(temp).c_str(), e));
  }
  f.reset();

  // The next free number: a name another writer took meanwhile is passed.
  for (long long n = highest + 1, tries = 0; tries < 100000; ++n, ++tries) {
    const std::string name = folder + strf("%lld.MSG", n);
    const int rc = env->rename(temp, name);
    if (rc == plat::kFileExists) continue;
    if (rc != 0) {
      env->remove(temp);
      return fail(kPostCannotWrite, strf("%s cannot be renamed to %s (error %d)", env->host_path(temp).c_str(),
                                         env->host_path(name).c_str(), rc));
    }
    PostOutcome o;
    o.written = env->host_path(name);
    if (env->sync_dir(shown_folder.empty() ? std::string(".") : shown_folder) != 0)
      o.warning = strf("the folder %s could not be flushed: the new name is not yet safe on the disk", shown_folder.c_str());
    return o;
  }
  env->remove(temp);
  return fail(kPostCannotWrite, strf("no free message number in %s", shown_folder.c_str()));
}
