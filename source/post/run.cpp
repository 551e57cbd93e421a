// orx-post: the command line, ORX's configuration where it is needed, the
// text, the message, and the one store it goes into.
#include "post/run.h"

#include <cstdio>
#include <memory>

#include "common/files.h"
#include "common/text.h"
#include "core/product.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/user.h"
#include "post/full_address.h"
#include "post/message.h"
#include "post/options.h"
#include "post/place.h"
#include "settings/config_file.h"
#include "settings/line_reader.h"

namespace {

// Hands the code back so that a caller can report and leave in one return statement. The hint
// about --help is printed for bad input only, as no option cures a busy or unwritable store.
int complain(int code, const std::string& text) {
  std::fprintf(stderr, "orx-post: %s\n", text.c_str());
  if (code == kPostBadInput) std::fprintf(stderr, "Try 'orx-post --help' for the options.\n");
  std::fflush(stderr);
  return code;
}

void say(const std::string& text) {
  plat::env()->console(text);
  plat::env()->flush_console();
}

// ORX's configuration, read by ORX's own reader into the settings.
bool read_config(const std::string& path, std::string* error) {
  // Set before the file is opened, since later messages in post_main name the configuration from
  // this field.
  cfg.config_file = path;
  if (!open_settings_file(path)) {
    *error = strf("the configuration %s cannot be opened (name the place with --msg, --squish or --jam and the sender "
                  "with --from-addr, or the configuration with --config)",
                  path.c_str());
    return false;
  }
  Fatal fatal;
  const int16_t err = parse_config(&fatal);
  // The reader can fail in two ways, by the Fatal object or by its return value, and either one
  // refuses the configuration.
  if (fatal || err != 0) {
    *error = strf("the configuration %s is not accepted: error %d, as orx reports it", path.c_str(), static_cast<int>(err));
    return false;
  }
  return true;
}

// A word for the subject of an attach or request: one word, no control bytes.
bool plain_word(const std::string& w) {
  if (w.empty()) return false;
  // The bytes are taken as unsigned so that those of UTF-8 characters (0x80 and up) pass; as
  // signed char they could be negative and fall under the limit of 0x20.
  for (unsigned char c : w)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// The files' words of an attach (each file's host path, the file there)
// or a request (names as given, no folder).
bool file_words(const PostOptions& o, std::string* subject, std::string* error) {
  plat::Env* env = plat::env();
  subject->clear();
  for (const std::string& f : o.attach) {
    const std::string path = env->host_path(f);
    plat::DirEntry st;
    if (env->stat(f, &st) != 0 || st.is_dir) {
      *error = strf("--attach %s: there is no such file", f.c_str());
      return false;
    }
    // Tests the host path and not the word as typed, because the host path is what goes into the
    // subject. A blank in it would read as the border between two files.
    if (!plain_word(path)) {
      *error = strf("--attach %s: a path with a blank or a control character cannot stand in a subject", visible_text(path).c_str());
      return false;
    }
    // A blank goes before each word but the first: "a.zip" and "b.zip" give "a.zip b.zip". The
    // length is not checked here; build_post refuses a subject too long for its field.
    if (!subject->empty()) subject->push_back(' ');
    *subject += path;
  }
  for (const std::string& f : o.request) {
    // Both kinds of separator are refused, whichever one the host uses.
    if (!plain_word(f) || f.find('/') != std::string::npos || f.find('\\') != std::string::npos) {
      *error = strf("--request %s: a requested file is one name, without a folder, blanks or control characters", visible_text(f).c_str());
      return false;
    }
    if (!subject->empty()) subject->push_back(' ');
    *subject += f;
  }
  return true;
}

bool read_text(const PostOptions& o, std::string* text, std::string* error) {
  if (o.text_file.empty()) {
    if (!plat::read_stdin(text)) {
      *error = "the text cannot be read from the standard input";
      return false;
    }
    return true;
  }
  std::string why;
  if (!plat::read_user_file(o.text_file, text, &why)) {
    *error = strf("--text %s: the file cannot be read (%s)", o.text_file.c_str(), why.c_str());
    return false;
  }
  return true;
}

// True when `a` is one of the node's addresses (the ADDRESS lines read).
bool node_address(const Address& a) {
  // Without an ADDRESS line, primary_address holds no address that was read, so it must not be
  // compared.
  if (cfg.address_count == 0) return false;
  if (a == cfg.primary_address) return true;
  // The count includes the primary address, so a count of 3 means entries 0 and 1 here. The second
  // bound stops the index at kMaxAddresses whatever the count says.
  for (unsigned i = 0; i + 1 < cfg.address_count && i < kMaxAddresses; ++i)
    if (a == cfg.extra_addresses[i]) return true;
  return false;
}

// True when the folder or the base's main file is there.
bool place_exists(PostPlace kind, const std::string& path) {
  plat::DirEntry st;
  std::string p = path;
  // A folder is looked up without its trailing separator, and a path left empty by that means the
  // current folder, as in write_msg_folder.
  if (kind == PostPlace::Msg) {
    drop_backslash(p);
    return plat::env()->stat(p.empty() ? std::string(".") : p, &st) == 0 && st.is_dir;
  }
  // Looks for the main file only. Whether the base is whole or in use shows when the append opens
  // it.
  return plat::env()->stat(p + (kind == PostPlace::Squish ? ".SQD" : ".JHR"), &st) == 0 && !st.is_dir;
}

}  // namespace

// Nothing is written to a store until the single call in the last switch, so each return before it
// leaves the folder or base untouched.
int post_main(const std::vector<std::string>& args) {
  PostOptions o;
  std::string error;
  if (!read_post_options(args, &o, &error)) return complain(kPostBadInput, error);
  if (o.help) {
    say(post_usage());
    return kPostOk;
  }
  if (o.version) {
    say(strf("orx-post v%d.%02d\n", static_cast<int>(ORX_MAJ), static_cast<int>(ORX_MIN)));
    return kPostOk;
  }

  // The configuration, when a default comes from it or it is named.
  const bool config_needed = !o.config.empty() || o.place == PostPlace::FromConfig || !o.has_from_addr;
  if (config_needed && !read_config(o.config.empty() ? std::string("CONFIG.ORX") : o.config, &error))
    return complain(kPostBadInput, error);

  PostPlace kind = o.place;
  std::string path = o.place_path;
  if (kind == PostPlace::FromConfig) {
    if (cfg.netmail_count <= 0) return complain(kPostBadInput, strf("the configuration %s has no NETMAIL line", cfg.config_file.c_str()));
    // Only the first NETMAIL line counts; further ones are not tried, even if this place turns out
    // to be missing.
    const NetmailEntry& e = cfg.netmail[0];
    path = e.path;
    switch (e.kind) {
      case NetmailKind::Ftsc: kind = PostPlace::Msg; break;
      case NetmailKind::Squish: kind = PostPlace::Squish; break;
      case NetmailKind::Jam: kind = PostPlace::Jam; break;
      case NetmailKind::Hudson: return complain(kPostBadInput, strf("the NETMAIL line of %s names a Hudson base, which orx-post does not write", cfg.config_file.c_str()));
    }
  } else if (kind != PostPlace::Msg) {
    // A base path gets its extension appended directly, so a trailing separator would end up
    // inside the file name. A *.MSG path may keep its own, as place_exists and write_msg_folder
    // each deal with it.
    drop_backslash(path);
  }

  PostInput in;
  if (o.has_from_addr) {
    if (!read_post_address(o.from_addr, &in.orig, &error)) return complain(kPostBadInput, "--from-addr: " + error);
  } else {
    if (cfg.address_count == 0) return complain(kPostBadInput, strf("the configuration %s has no ADDRESS line: give --from-addr", cfg.config_file.c_str()));
    in.orig = cfg.primary_address;
  }
  if (!read_post_address(o.to_addr, &in.dest, &error)) return complain(kPostBadInput, "--to-addr: " + error);
  in.to = o.to;
  // The system's user name is asked for only when --from is absent; it may come back empty, which
  // the next line refuses.
  in.from = o.has_from ? o.from : plat::user_name();
  if (in.from.empty()) return complain(kPostBadInput, "the sender's name is not known: give --from");
  in.attach = !o.attach.empty();
  in.request = !o.request.empty();
  // At most one of the two is set, as read_post_options refuses both together.
  if (in.attach || in.request) {
    // orx queues files only for mail the node wrote: from one of its own
    // addresses (as far as the configuration tells).
    if (config_needed && !node_address(in.orig))
      return complain(kPostBadInput, strf("--%s: orx queues files only for mail from one of the node's addresses, and %s is "
                                          "none of the ADDRESS lines of %s",
                                          in.attach ? "attach" : "request", post_address_text(in.orig).c_str(),
                                          cfg.config_file.c_str()));
    if (!file_words(o, &in.subject, &error)) return complain(kPostBadInput, error);
  } else {
    in.subject = o.subject;
  }
  in.flavour = o.flavour;
  in.kill_sent = o.kill_sent;
  in.is_private = o.is_private;
  // Taken from cfg whether or not a configuration was read, so build_post uses the preset limit
  // when none was.
  in.max_text = cfg.max_text_size;

  // The place before the text, so that nobody types a text for nothing.
  if (!place_exists(kind, path)) {
    const char* what = kind == PostPlace::Msg ? "*.MSG folder" : kind == PostPlace::Squish ? "Squish base" : "JAM base";
    return complain(kPostCannotWrite, strf("the %s %s does not exist", what, path.c_str()));
  }
  if (!read_text(o, &in.text, &error)) return complain(kPostBadInput, error);
  // Read after the text, so a message typed at the standard input carries the time it was
  // finished, not the time it was begun.
  in.now = plat::env()->now();
  in.process_id = plat::env()->process_id();

  PostMessage m;
  if (!build_post(in, &m, &error)) return complain(kPostBadInput, error);
  PostOutcome out;
  // FromConfig was replaced by a real kind above, so the default branch stands for the *.MSG
  // folder. Only that store needs the process id, for the name of its temporary file.
  switch (kind) {
    case PostPlace::Squish: out = append_squish(path, m); break;
    case PostPlace::Jam: out = append_jam(path, m); break;
    default: out = write_msg_folder(path, m, in.process_id); break;
  }
  if (out.code != kPostOk) return complain(out.code, out.error);
  // A warning comes with a message that is already in place, such as a Squish append whose index
  // record failed. The exit code therefore stays 0 and the name is still printed; a caller that
  // retried would post the message twice.
  if (!out.warning.empty()) {
    std::fprintf(stderr, "orx-post: warning: %s\n", out.warning.c_str());
    std::fflush(stderr);
  }
  say(out.written + "\n");
  return kPostOk;
}
