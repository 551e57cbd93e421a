// The command-line reader and the usage screen.
#include "settings/command_line.h"

#include <algorithm>
#include <string>

#include "common/address_text.h"
#include "common/files.h"
#include "common/text.h"
#include "common/text_match.h"
#include "core/address.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "platform/env.h"

namespace {

// The settings the command line owns go back to their start values (those
// of a fresh record); the busy flags and the kill rules are not among them.
void start_values() {
  const Settings fresh;
  cfg.suppress_archiver_output = fresh.suppress_archiver_output;
  cfg.on_command_line.outbound = fresh.on_command_line.outbound;
  cfg.main_log_on = fresh.main_log_on;
  cfg.delete_empty_points = fresh.delete_empty_points;
  cfg.garbled = fresh.garbled;
  cfg.packet_type = fresh.packet_type;
  cfg.semaphore = fresh.semaphore;
  cfg.main_log = fresh.main_log;
  cfg.outbound = fresh.outbound;
  cfg.netmail[0].path = fresh.netmail[0].path;
  cfg.route_file = fresh.route_file;
  cfg.packups = fresh.packups;
  cfg.extra_addresses = fresh.extra_addresses;
  cfg.primary_address = fresh.primary_address;
  cfg.no_forward = fresh.no_forward;
  cfg.quiet = fresh.quiet;
  cfg.old_bundle_names = fresh.old_bundle_names;
  cfg.kill_old_days = fresh.kill_old_days;
  cfg.packup_count = fresh.packup_count;
  cfg.archiver_count = fresh.archiver_count;
  cfg.max_bundle_kb = fresh.max_bundle_kb;
  cfg.portal_outbound = fresh.portal_outbound;
  cfg.kill_empty = fresh.kill_empty;
  cfg.no_flow_routing = fresh.no_flow_routing;
  cfg.config_file = fresh.config_file;
  cfg.dry_run_asked = fresh.dry_run_asked;
  cfg.explain = fresh.explain;
}

enum Sw {
  S_HELP, S_M, S_NRF, S_KNULL, S_BB, S_BP, S_BASHBSY, S_SUPPRESS, S_Q, S_DEBUG,
  S_N, S_R, S_O, S_S, S_C, S_X, S_F, S_POLL, S_K, S_E, S_B, S_D, S_TRY, S_WHY
};

struct Switch {
  const char* prefix;
  Sw sw;
};

// In the order of comparison.
constexpr Switch kSwitches[] = {
    {"/?", S_HELP},        {"/M", S_M},        {"/NRF", S_NRF},     {"/KNULL", S_KNULL},
    {"/BB", S_BB},         {"/BP", S_BP},      {"/BASHBSY", S_BASHBSY},
    {"/SUPPRESS", S_SUPPRESS}, {"/Q", S_Q},    {"/DEBUG", S_DEBUG}, {"/N", S_N},
    {"/R", S_R},           {"/O", S_O},        {"/S", S_S},         {"/C", S_C},
    {"/X", S_X},           {"/F", S_F},        {"/POLL", S_POLL},   {"/K", S_K},
    {"/E", S_E},           {"/B", S_B},        {"/D", S_D},
    // No switch above reads these as its own (none begins "/T" or "/W").
    {"/TRY", S_TRY},       {"/WHY", S_WHY},
};

// The poll switches after "/", with their codes.
struct PollName {
  const char* name;
  uint16_t code;
};
constexpr PollName kPolls[] = {
    {"POLLCM", kVerbPoll | kVerbCrash},
    {"POLLIMM", kVerbPoll | kVerbImmediate},
    {"POLLHOLD", kVerbPoll | kVerbHold},
    {"POLLDIRECT", kVerbPoll | kVerbDirect},
    {"POLLNORM", kVerbPoll | kVerbNormal},
};

// The word value of a switch (from its third character on).
bool word_value(const std::string& arg, std::string* out) {
  orxscan::Scanner s(std::string_view(arg).substr(2));
  return s.word(out);
}

bool number_value(const std::string& arg, uint16_t* out) {
  orxscan::Scanner s(std::string_view(arg).substr(2));
  return s.num16(out);
}

// What was wrong with the command line, for the run sequence to show.
PassState<std::string> g_error;

int refuse(const std::string& text) {
  *g_error = text;
  return 1;
}

// Adds a poll entry for `node` when it is an address.  False when it is
// not one.  A full table takes no more entries; the node is used up all
// the same.
bool add_poll(const std::string& node, uint16_t code) {
  Address a;
  if (!read_address_word(node, &a, 0)) return false;
  const size_t cap = std::min<size_t>(kMaxRouteLines, cfg.routes.size());
  if (cfg.route_count < cap) {
    RouteLine& v = cfg.routes[cfg.route_count];
    v = RouteLine{};
    v.verbs = code;
    v.src_addr = a;
    ++cfg.route_count;
  }
  return true;
}

// Adds `node` to the addresses the explain switch asks about when it is
// an address (read as a poll's node is).
bool add_why(const std::string& node) {
  Address a;
  if (!read_address_word(node, &a, 0)) return false;
  cfg.explain.push_back(a);
  return true;
}

}  // namespace

const std::string& command_line_error() { return *g_error; }

int scan_cmd(int argc, char** argv) {
  start_values();
  g_error->clear();
  for (int i = 1; i < argc; ++i) {
    const std::string typed = argv[i] ? argv[i] : "";
    std::string arg = typed;
    str_upper(arg);
    if (!arg.empty() && arg[0] == '-') arg[0] = '/';
    if (argv[i]) std::copy(arg.begin(), arg.end(), argv[i]);  // same length: changed in place

    // The forms Linux tools take: -h, --help (and -?, below), --version.
    if (arg == "/H" || arg == "/HELP" || arg == "/-HELP") return 2;
    if (arg == "/-VERSION") return 3;

    const Switch* hit = nullptr;
    for (const Switch& s : kSwitches) {
      if (starts_with(arg, s.prefix)) {
        hit = &s;
        break;
      }
    }
    if (!hit) return refuse(strf("unknown switch %s", typed.c_str()));

    std::string w;
    uint16_t n = 0;
    switch (hit->sw) {
      case S_HELP: return 2;
      case S_M:
        if (!number_value(arg, &n)) return refuse(strf("%s needs a number", typed.c_str()));
        cfg.max_bundle_kb = n;
        cfg.on_command_line.max_bundle_kb = true;
        break;
      case S_NRF: cfg.no_flow_routing = true; break;
      case S_KNULL: cfg.kill_empty = true; break;
      case S_BB: cfg.portal_outbound = 0; break;
      case S_BP: cfg.portal_outbound = 1; break;
      case S_BASHBSY: cfg.delete_busy_flags = true; break;
      case S_SUPPRESS: cfg.suppress_archiver_output = !cfg.suppress_archiver_output; break;
      case S_Q: cfg.quiet = true; break;
      case S_DEBUG: break;
      case S_N:
        if (!word_value(arg, &w)) return refuse(strf("%s needs a value", typed.c_str()));
        add_backslash(w);
        cfg.netmail_count = 1;
        cfg.netmail[0].path = w;
        cfg.netmail[0].kind = NetmailKind::Ftsc;
        cfg.on_command_line.netmail = true;
        break;
      case S_R:
        if (!word_value(arg, &w)) return refuse(strf("%s needs a value", typed.c_str()));
        cfg.route_file = w;
        cfg.on_command_line.route_file = true;
        break;
      case S_O:
        if (!word_value(arg, &w)) return refuse(strf("%s needs a value", typed.c_str()));
        add_backslash(w);
        cfg.outbound = w;
        cfg.on_command_line.outbound = true;
        break;
      case S_S: cfg.packet_type = PacketType::Type2; break;
      case S_C:
        cfg.old_bundle_names = true;
        cfg.on_command_line.old_bundle_names = true;
        break;
      case S_X:
        if (!number_value(arg, &n)) return refuse(strf("%s needs a number", typed.c_str()));
        cfg.kill_old_days = n;
        cfg.on_command_line.kill_old_days = true;
        break;
      case S_F:
        if (!word_value(arg, &w)) return refuse(strf("%s needs a value", typed.c_str()));
        cfg.config_file = w;
        break;
      case S_POLL: {
        const PollName* p = nullptr;
        for (const PollName& c : kPolls)
          if (starts_with(arg.substr(1), c.name)) {
            p = &c;
            break;
          }
        // Not one of the five poll names: an unknown switch.
        if (!p) return refuse(strf("unknown switch %s", typed.c_str()));
        // A node written right after the switch name is the first node.
        const std::string attached = arg.substr(1 + std::string(p->name).size());
        if (!attached.empty() && !add_poll(attached, p->code))
          return refuse(strf("%s: \"%s\" is no address", typed.c_str(), typed.substr(1 + std::string(p->name).size()).c_str()));
        while (i + 1 < argc && argv[i + 1] && add_poll(argv[i + 1], p->code)) ++i;
        break;
      }
      case S_K:
        if (arg.size() < 3 || (arg[2] != 'A' && arg[2] != 'N'))
          return refuse(strf("%s: -kA or -kN expected", typed.c_str()));
        cfg.kill_rules |= arg[2] == 'A' ? kKillAll : kKillNone;
        cfg.on_command_line.kill_rules = true;
        break;
      case S_E:
        if (!word_value(arg, &w)) return refuse(strf("%s needs a value", typed.c_str()));
        add_backslash(w);
        cfg.semaphore = w;
        break;
      case S_B:
        cfg.busy_flags = true;
        cfg.on_command_line.busy_flags = true;
        break;
      case S_D: cfg.delete_empty_points = true; break;
      case S_TRY: cfg.dry_run_asked = true; break;
      case S_WHY: {
        // Nodes as after a poll switch: one attached to the switch, then
        // the arguments that are addresses.  At least one is needed.
        const size_t before = cfg.explain.size();
        const std::string attached = arg.substr(4);
        if (!attached.empty() && !add_why(attached))
          return refuse(strf("%s: \"%s\" is no address", typed.c_str(), typed.substr(4).c_str()));
        // Each later node may be abbreviated from the one before it, also
        // when that one was written in full ("2:250/103.7 250/101").
        while (i + 1 < argc && argv[i + 1]) {
          if (cfg.explain.size() > before) remember_address(cfg.explain.back());
          if (!add_why(argv[i + 1])) break;
          ++i;
        }
        if (cfg.explain.size() == before) {
          if (i + 1 < argc && argv[i + 1])
            return refuse(strf("%s needs node addresses, the first with its zone: \"%s\" is none", typed.c_str(), argv[i + 1]));
          return refuse(strf("%s needs node addresses, the first with its zone", typed.c_str()));
        }
        break;
      }
    }
  }
  return 0;
}

void syntax() {
  static constexpr const char* kTexts[] = {
      "\r\nUSAGE: ORX -mMAXARCSIZE -q -nNETPATH -oOUTPATH -rROUTEFILE\r\n",
      "           -eSEMAPHORE -xKILLOLD -c -s -b -d -kA/N -bB/P -POLLxxx\r\n",
      "           -KNULL -NRF -SUPPRESS -BASHBSY\r\n",
      "\r\n",
      "-fCONFIGFILE    Override the default configuration file.\r\n",
      "-mMAXARCSIZE    Specifies the maximum bundle size.\r\n",
      "-nNETPATH       Override default netmail path.\r\n",
      "-oOUTPATH       Override default outbound path.\r\n",
      "-rROUTEFILE     Override default routing file.\r\n",
      "-xKILLOLD       Kill bundles older than KILLOLD days.\r\n",
      "-eSEMAPHORE     Specifies override for the semaphore directory.\r\n",
      "-POLL.. node..  Polls specified nodes with specified priority.\r\n",
      "-BASHBSY        Delete and Ignore ALL .BSY flags.\r\n",
      "\r\nPress Any Key to Continue",
      "\r\n\n-KNULL          Kill all null messages.\r\n",
      "-NRF            Do not route .FLO files.\r\n",
      "-SUPPRESS       Suppress screen writes when calling archivers.\r\n",
      "-kA/N           Kill all sent messages or no sent messages.\r\n",
      "-bB/P           Toggle BinkleyTerm/Portal modes.\r\n",
      "-b              Create BinkleyTerm .BSY flags in default directory.\r\n",
      "-q              Specifies operations in QUIET mode.\r\n",
      "-c              Use old style archive naming convention.\r\n",
      "-s              Use \"Stone Aged\" FSC-0001 packet format.\r\n",
      "-d              Delete unused point directories.\r\n",
      "-TRY            Dry run: tell what a run would do now, change nothing.\r\n",
      "-WHY node..     Show the route table's decision for the nodes.\r\n",
      "-?              This help screen.\r\n",
      "-h, --help      This help screen.\r\n",
      "--version       Show the name and version.\r\n",
  };
  int count = 0;
  for (const char* t : kTexts) {
    plat::env()->console(t);
    if (++count == 14) plat::env()->wait_key();
  }
}
