// Outbound names and busy flags: every name of a file or directory in the
// outbound is formed here, and read back here.
//
// Names are DOS paths as the rest of the program forms them: upper case
// (but for the lower-case hexadecimal digits the naming rules ask for),
// "\" separators.  The platform layer spells new parts in lower case on
// the disk; the recognisers below ignore case.  Settings come from `cfg`
// (outbound, main_addr, portal_outbound, OLD_ARC), the clock from `run.clock`.
#pragma once

#include <cstdint>
#include <string>

#include "core/address.h"
#include "core/settings.h"
#include "outbound/flavours.h"

// An area of the outbound: a zone directory (net 0, pnt 0) or the point
// directory of net/node in the zone's directory.
struct OutboundArea {
  uint16_t zone = 0, net = 0, node = 0;
  // 1 for a point directory: net 0 alone cannot tell one (the point
  // directory of a node of net 0) from a zone directory.
  uint8_t pnt = 0;
};

// ---- Numbers in names -------------------------------------------------------

// "%04X%04X" of net and node (16-bit two's complement, never a sign).
std::string net_node(const Address& a);

// ---- The outbound base and its zone and point directories ------------------

// `cfg.outbound` without its final "\" ("C:\BINK\OUT").
std::string outbound_base();
// The directory the outbound base lies in, with its final separator
// ("C:\BINK\"); "" when the base has no directory part.
std::string outbound_parent();
// The outbound's own name, the last part of the base ("OUT").
std::string outbound_name();
// The pattern that finds every zone directory: parent + name + ".*".
std::string zone_dir_pattern();

// The zone directory of `zone`, ending in "\": the outbound itself for the
// main zone, else the base + "." + at least 3 lower-case hexadecimal digits
// ("C:\OUT.003\", "C:\OUT.00a\").
std::string zone_dir(uint16_t zone);
// Makes the zone directory of `zone` when it does not exist: the outbound
// itself first (the main zone's directory; a part before it that does not
// exist is not made: that is the sysop's to mend), then for another zone
// the outbound base followed by the zone's extension, spelt on the disk
// like the outbound itself (the mailer looks for its outbound's name with
// the extension).  0 (*created tells whether one was made now: it lies in
// outbound_parent() or, for a DOMAIN's zone, in zone_dir_parent(), which the
// caller flushes), or the DOS error; *failed (when given) gets the
// directory that could not be made.
int make_zone_dir(uint16_t zone, bool* created, std::string* failed = nullptr);
// The folder the zone directory of `zone` lies in, with its final
// separator: outbound_parent(), or the parent of its DOMAIN line's folder.
std::string zone_dir_parent(uint16_t zone);
// A zone of a DOMAIN line is in that line's tree: the first zone in its
// folder itself, every other zone in the folder + "." + three lower-case
// hexadecimal digits (the mailer's domain layout); make_zone_dir makes a
// domain's folder as the platform spells a new part, and an extension
// folder spelt like the domain folder on the disk.
// The pattern that finds the zone directories of the DOMAIN line `d`.
std::string domain_dir_pattern(const DomainLine& d);
// The point directory of a's net/node inside a's zone directory, without a
// final "\" ("C:\OUT\00FA0065.PNT"); a's point is not used.
std::string point_dir(const Address& a);
// The directory an area of the outbound pass names, ending in "\": the
// zone directory for net 0, else the point directory of net/node in it.
std::string area_path(const OutboundArea& area);

// File stems (a stem plus an extension is a full name).
// The node's stem: zone dir + "%04X%04X" (a's point is not used).
std::string node_stem(const Address& a);
// A point's stem: point dir + "\0000%04X" of the point.
std::string point_stem(const Address& a);
// node_stem for point 0, else point_stem.  (Where a plain file has the
// point directory's name, the packet writer uses node_stem instead: that
// choice stays with the caller.)
std::string stem(const Address& a);

// Full names of an address's files.
inline constexpr char REQUEST_EXT[] = ".REQ";
std::string packet_name(const Address& a, Flavour f);  // stem + packet_ext
std::string flow_name(const Address& a, Flavour f);    // stem + flow_ext
std::string request_name(const Address& a);            // stem + ".REQ"

// ---- Busy flags -------------------------------------------------------------

// The busy flag of `a` as the mailers name and read it: stem(a) + ".BSY",
// that is "%04X%04X.BSY" of net and node in the zone directory for a node
// ("C:\OUT\00FA0065.BSY") and "0000%04X.BSY" of the point in the point
// directory for a point ("C:\OUT\00FA0065.PNT\00000007.BSY").
std::string flag_name(const Address& a);
// The mailer's control files beside a's busy flag: stem(a) + ".CSY" (a
// call to `a` in progress), + ".HLD" (no call before a time), + ".TRY"
// (the counts of its calls).
std::string call_flag_name(const Address& a);
std::string hold_file_name(const Address& a);
std::string try_file_name(const Address& a);
// The flag of a's net and node in the semaphore folder:
// cfg.semaphore + "%04X%04X.BSY" (no zone, no point).
std::string semaphore_flag_name(const Address& a);

// ---- Bundles ----------------------------------------------------------------

// The bundle stem of `dest` seen from `cfg.primary_address`: for a node
// "%04X%04X" of (main net - net) and (main node - node) as 16-bit numbers;
// for a point "0000" + "%04X" of (65535 - point).
std::string bundle_stem(const Address& dest);

// The day extensions by day of the week, 0 = Sunday: ".SU" ... ".SA".
inline constexpr const char* DAY_EXTS[7] = {".SU", ".MO", ".TU", ".WE", ".TH", ".FR", ".SA"};
// The day extension of `wday` (0-6); "" for any other value.
const char* day_ext(int wday);
// The extension a new bundle gets: today's from run.clock, or ".MO" with
// old naming (OLD_ARC).
const char* new_bundle_ext();

// The day (0-6) whose extension the bundle name `name` (a file name or a
// path) carries after its last dot, ignoring case; -1 when none.
int bundle_day(const std::string& name);
// The last character of `name` read as a hexadecimal digit; -1 when it is
// none.
int bundle_digit(const std::string& name);
// The digit rule for a bundle met while a new name is chosen: the last
// character of its name as a hexadecimal digit (`digit` when it is none)
// plus 1, 16 wrapping to 0; and 0 when its day extension is not the one a
// new bundle gets.
int next_bundle_digit(const std::string& name, int digit);

// ---- Packets handed to an archiver ------------------------------------------

// "%s%1d%07x.PKT": `dir` (ending in "\"), ORX_MAJ, and the low 28 bits of
// `number` as seven lower-case hexadecimal digits.
std::string bundled_packet_name(const std::string& dir, uint32_t number);

// The file in the outbound that holds the next number for the names of
// packets handed to an archiver: cfg.outbound + "ORXARC.NUM".
std::string packet_number_file();

// ---- Temporary bundles ----------------------------------------------------

// The folder an archiver works in while packets go into one bundle: in the
// bundle directory `dir` (ending in "\"), "ORXT" and seven upper-case
// hexadecimal digits of the low 28 bits of `number`, no extension
// ("C:\OUT\ORXT15E3603").
std::string temp_folder_name(const std::string& dir, uint32_t number);
// The temporary bundle in that folder: the folder, "\" and the bundle's
// own name, so that the archiver sees the name and extension it knows
// ("C:\OUT\ORXT15E3603\0000FFFF.WE0").
std::string temp_bundle_name(const std::string& folder, const std::string& bundle);
// The pattern that finds the temporary folders in `dir` (ending in "\").
std::string temp_folder_pattern(const std::string& dir);
// True when the name `name` (not a path) has that form, ignoring case.
bool is_temp_folder(const std::string& name);

// ---- Reading names back -----------------------------------------------------

// A directory name found with zone_dir_pattern(): the outbound's own name
// alone (the main zone), or with an extension of up to 3 characters, read
// as up to 3 hexadecimal digits (the zone) or, when it does not start with
// one, the main zone.  False for any other name.
// A zone of a DOMAIN line is never read from the main outbound.
bool read_zone_dir(const std::string& name, uint16_t* zone);
// read_zone_dir before that rule.
bool read_main_zone_dir(const std::string& name, uint16_t* zone);
// A directory name found with domain_dir_pattern(d): the folder's own name
// (its first zone), or with three hexadecimal digits naming another of its
// zones.  False for any other name (the first zone with an extension
// among them).
bool read_domain_dir(const DomainLine& d, const std::string& name, uint16_t* zone);
// "nnnnNNNN.PNT": net and node.  False for any other name.
bool read_point_dir(const std::string& name, uint16_t* net, uint16_t* node);
// "nnnnNNNN" + ext (".OUT", ".FLO", ...): net and node.
bool read_node_file(const std::string& name, const char* ext, uint16_t* net, uint16_t* node);
// "0000pppp" + ext: the point.
bool read_point_file(const std::string& name, const char* ext, uint16_t* point);
// The address of the file `name` (a name, not a path) in `area`: in a point
// directory first as 0000pppp + ext (net/node of the directory), then, in
// any area, as nnnnNNNN + ext with point 0; the zone is the area's.  False
// when the name fits neither.
bool read_area_file(const OutboundArea& area, const std::string& name, const char* ext, Address* out);
