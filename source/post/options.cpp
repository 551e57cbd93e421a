// The command line of orx-post.
#include "post/options.h"

#include <cstring>

#include "common/text.h"

namespace {

// One value for each row of kOptions and each case of the switch in read_post_options. A new
// option needs all three, and its line in post_usage.
enum class Opt {
  Config, Msg, Squish, Jam, To, ToAddr, From, FromAddr, Subject, Text,
  Crash, Hold, Direct, KillSent, Private, Attach, Request, Help, Version,
};

// With takes_value set, the value comes from behind "=" or from the next word. Without it, an "="
// in the word is refused.
struct OptionName {
  const char* name;  // without the leading "--"
  Opt opt;
  bool takes_value;
};

// Names match whole and case-sensitive, so "--sub" is not taken for "--subject". The short form
// "-h" is not in the table; the parser tests for it before any lookup.
constexpr OptionName kOptions[] = {
    {"config", Opt::Config, true},     {"msg", Opt::Msg, true},
    {"squish", Opt::Squish, true},     {"jam", Opt::Jam, true},
    {"to", Opt::To, true},             {"to-addr", Opt::ToAddr, true},
    {"from", Opt::From, true},         {"from-addr", Opt::FromAddr, true},
    {"subject", Opt::Subject, true},   {"text", Opt::Text, true},
    {"crash", Opt::Crash, false},      {"hold", Opt::Hold, false},
    {"direct", Opt::Direct, false},    {"kill-sent", Opt::KillSent, false},
    {"private", Opt::Private, false},  {"attach", Opt::Attach, true},
    {"request", Opt::Request, true},   {"help", Opt::Help, false},
    {"version", Opt::Version, false},
};

// The pointer leads into the static table, so it stays valid; null means that no name matches.
const OptionName* find_option(const std::string& name) {
  for (const OptionName& o : kOptions)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

// Works in two passes: the loop reads the words and refuses faults of a single option or of two
// that exclude each other, then the checks behind it look at the command line as a whole. On
// false, *out may be partly filled and must not be used.
bool read_post_options(const std::vector<std::string>& args, PostOptions* out, std::string* error) {
  *out = PostOptions{};
  error->clear();
  // Each single option once: a second one is a typo more often than not.
  std::vector<Opt> seen;
  // Kept local because a true return without help or version already promises both values. The
  // has_ flags in *out exist for options the caller has to tell apart from absent ones.
  bool has_to = false, has_to_addr = false;
  bool has_place = false, has_flavour = false;
  std::string place_word, flavour_word;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Goes round the check for doubles: "-h -h" passes, while "--help --help" is refused as given
    // twice.
    if (word == "-h") {
      out->help = true;
      continue;
    }
    // At least one character must follow the dashes, so a bare "--" is an unknown option and not
    // an end-of-options mark.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      *error = word.empty() || word[0] != '-' ? strf("unexpected word \"%s\" (every value follows its option)", word.c_str())
                                              : strf("unknown option %s", word.c_str());
      return false;
    }
    // Only the first "=" splits the word: "--subject=a=b" has its "=" at 9, which gives the name
    // "subject" and the value "a=b".
    const size_t eq = word.find('=');
    const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const OptionName* o = find_option(name);
    if (!o) {
      *error = strf("unknown option --%s", name.c_str());
      return false;
    }
    std::string value;
    if (o->takes_value) {
      if (eq != std::string::npos) {
        value = word.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like: "--to --crash" makes "--crash" the
        // addressee's name and sets no flavour. The step of i keeps the loop from reading the
        // value as an option.
        value = args[++i];
      } else {
        *error = strf("--%s needs a value", o->name);
        return false;
      }
    } else if (eq != std::string::npos) {
      *error = strf("--%s takes no value", o->name);
      return false;
    }
    // These two collect their values in lists, in the order typed; that order is also the order of
    // the words in the subject.
    const bool repeatable = o->opt == Opt::Attach || o->opt == Opt::Request;
    if (!repeatable) {
      for (Opt s : seen) {
        if (s == o->opt) {
          *error = strf("--%s is given twice", o->name);
          return false;
        }
      }
      seen.push_back(o->opt);
    }
    // The same option twice was refused above, so a clash here is between two different ones:
    // "--msg A --jam B" stops at --jam and names --msg from place_word.
    auto place = [&](PostPlace p) {
      if (has_place) {
        *error = strf("--%s and %s name two places: give one of --msg, --squish and --jam", o->name, place_word.c_str());
        return false;
      }
      has_place = true;
      place_word = "--" + std::string(o->name);
      out->place = p;
      out->place_path = value;
      return true;
    };
    // Works as place does, for the flavour. With none of the three given, the Normal set by the
    // reset of *out stays.
    auto flavour = [&](PostFlavour f) {
      if (has_flavour) {
        *error = strf("--%s and %s: give one of --crash, --hold and --direct", o->name, flavour_word.c_str());
        return false;
      }
      has_flavour = true;
      flavour_word = "--" + std::string(o->name);
      out->flavour = f;
      return true;
    };
    switch (o->opt) {
      case Opt::Config: out->config = value; break;
      case Opt::Msg: if (!place(PostPlace::Msg)) return false; break;
      case Opt::Squish: if (!place(PostPlace::Squish)) return false; break;
      case Opt::Jam: if (!place(PostPlace::Jam)) return false; break;
      case Opt::To: out->to = value; has_to = true; break;
      case Opt::ToAddr: out->to_addr = value; has_to_addr = true; break;
      case Opt::From: out->from = value; out->has_from = true; break;
      case Opt::FromAddr: out->from_addr = value; out->has_from_addr = true; break;
      case Opt::Subject: out->subject = value; out->has_subject = true; break;
      // "-" turns into the same empty string as a missing --text, which the caller reads as
      // standard input. The check for empty values below looks at value, not at text_file, so "-"
      // passes it.
      case Opt::Text: out->text_file = value == "-" ? std::string() : value; break;
      case Opt::Crash: if (!flavour(PostFlavour::Crash)) return false; break;
      case Opt::Hold: if (!flavour(PostFlavour::Hold)) return false; break;
      case Opt::Direct: if (!flavour(PostFlavour::Direct)) return false; break;
      case Opt::KillSent: out->kill_sent = true; break;
      case Opt::Private: out->is_private = true; break;
      case Opt::Attach: out->attach.push_back(value); break;
      case Opt::Request: out->request.push_back(value); break;
      case Opt::Help: out->help = true; break;
      case Opt::Version: out->version = true; break;
    }
    // An empty value is a value the shell lost (an unset variable).
    if (o->takes_value && value.empty()) {
      *error = strf("--%s needs a value that is not empty", o->name);
      return false;
    }
  }
  // Comes before the checks for missing options, so "--help" alone succeeds. The loop has already
  // read every word, though: "--help --bogus" still fails.
  if (out->help || out->version) return true;
  if (!has_to) {
    *error = "--to NAME is missing (the addressee's name)";
    return false;
  }
  if (!has_to_addr) {
    *error = "--to-addr ADDRESS is missing (the addressee's address)";
    return false;
  }
  const bool files = !out->attach.empty() || !out->request.empty();
  // Must come before the next check, which relies on at most one of the two lists being filled
  // when it picks the option's name for its text.
  if (!out->attach.empty() && !out->request.empty()) {
    *error = "--attach and --request in one message: the subject holds either the files sent or the files asked for";
    return false;
  }
  if (files && out->has_subject) {
    *error = strf("--subject and --%s: the subject of a file %s holds the files' names", out->attach.empty() ? "request" : "attach",
                  out->attach.empty() ? "request" : "attach");
    return false;
  }
  // Together with the check above, this leaves exactly one source for the subject: the option or
  // the files' words.
  if (!files && !out->has_subject) {
    *error = "--subject TEXT is missing";
    return false;
  }
  return true;
}

// One literal joined from many. The limits of 35 and 71 bytes are kPostNameField (36) and
// kPostSubjectField (72) less the NUL, and the exit codes are those of PostExit; all are typed by
// hand here and must be changed along with them.
const char* post_usage() {
  return "Usage: orx-post [--config FILE] [--msg DIR | --squish BASE | --jam BASE]\n"
         "                --to NAME --to-addr ADDRESS [--from NAME] [--from-addr ADDRESS]\n"
         "                --subject TEXT [--text FILE] [--crash | --hold | --direct]\n"
         "                [--kill-sent] [--private] [--attach FILE]... [--request FILE]...\n"
         "\n"
         "Writes one netmail into a *.MSG folder, a Squish base or a JAM base, for ORX\n"
         "to pack.  Without --msg, --squish or --jam it writes where the first NETMAIL\n"
         "line of the configuration points.\n"
         "\n"
         "  --config FILE       ORX's configuration (default CONFIG.ORX here)\n"
         "  --msg DIR           the *.MSG folder DIR\n"
         "  --squish BASE       the Squish base BASE (BASE.sqd, .sqi)\n"
         "  --jam BASE          the JAM base BASE (BASE.jhr, .jdt, .jdx)\n"
         "  --to NAME           the addressee (at most 35 bytes)\n"
         "  --to-addr ADDRESS   zone:net/node[.point][@domain]\n"
         "  --from NAME         the sender (default: your name from the passwd entry)\n"
         "  --from-addr ADDRESS the sender's address (default: the main ADDRESS)\n"
         "  --subject TEXT      the subject (at most 71 bytes)\n"
         "  --text FILE         the text (UTF-8; default, or -, the standard input)\n"
         "  --crash, --hold, --direct   the flavour (default normal)\n"
         "  --kill-sent         deleted once sent\n"
         "  --private           private\n"
         "  --attach FILE       send FILE along (repeatable; the subject holds the paths)\n"
         "  --request FILE      ask for FILE (repeatable; the subject holds the names)\n"
         "  --help, --version\n"
         "\n"
         "Prints the file or message written; exit code 0, 1 for bad input, 2 when the\n"
         "folder or base cannot be written, 3 when another program holds it.\n";
}
