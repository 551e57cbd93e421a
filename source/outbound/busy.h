// Busy flags: their files (made whole under another name and renamed into
// place, removed, and the stale ones a stopped run left swept away), and
// the claims the writers of a run hold on them.
//
// Every writer that changes a destination's files in the outbound (the
// packet writer, the merge of loose packets, the unbundled filing, the
// routing of flow files, bundling and polls) holds the destination's flag
// while it does, and leaves the destination alone while another program
// holds that flag or one that covers it: the flag of the same net and node
// in the semaphore folder and, for a point, its node's flag.  The flag is
// the one the mailers take (flag_name, outbound/names.h), made exclusively
// once and then counted: several writers of this run may hold it at the same
// time, and it is removed when the last of them gives it back.
//
// A destination found busy is said once per run, however many writers
// meet it: an information line on the screen and in the main log that
// names the flag held by its host path.  So is a destination whose flag
// cannot be made (a warning); its files are left alone as well.
#pragma once

#include <string>
#include <unordered_set>

#include "core/address.h"

// ---- Flag files -------------------------------------------------------------

enum class FlagTake {
  Taken,   // the flag was made by this call
  Busy,    // a flag of that name exists already
  Failed,  // no flag could be made (its directory is missing, ...)
};
// What a flag of this program holds: the process id first (mailers that
// read a flag's first word as a process id see a live one), then "ORX"
// and the machine: "<pid> ORX <host>" and a line end.
std::string flag_text();
// Creates the flag file `path`, failing when it exists (create exclusive: a
// flag that appears meanwhile is never taken twice), with flag_text(), so
// that a flag a stopped run left behind can be told from a live one.
FlagTake take_flag(const std::string& path);
// Removes a flag; 0 or the DOS error.
int drop_flag(const std::string& path);
// Removes the busy flags (*.BSY) in `dir` that an ORX run which has
// stopped left behind (its process is gone), each with a warning; a flag
// of a running process, of another program, or an empty one is left.
// Flags of the form of earlier versions ("ORX <pid> <host>") are read too.
void sweep_stale_flags(const std::string& dir);

// ---- Claims ------------------------------------------------------------------

enum class Claim {
  Held,    // the flag is held for the caller (made now, or held by this run already)
  Free,    // no flag is needed: busy flags are not in use, or the folder the
           // flag would lie in does not exist (nothing of the destination is
           // there for a mailer to take; what the caller makes there fails or
           // succeeds on its own)
  Busy,    // another program holds the flag or one that covers it
  Failed,  // the flag cannot be made
};
// True when the caller may change the destination's files now.
inline bool may_write(Claim c) { return c == Claim::Held || c == Claim::Free; }

// A claim on the flag of `a`.  Held: *flag gets the flag, to be given back
// with busy_release; Busy: the flag found; Failed: the flag that cannot be
// made; Free: "".  A flag this run holds already is only looked at again
// for the flags that cover it, which may appear at any time.
Claim busy_claim(const Address& a, std::string* flag);
// Only looks: Busy (said, *flag the flag found) when another program holds
// a flag that covers `a` (its node's, the semaphore folder's), else Free.
// For a writer that has to make a's folder before it can claim a's flag.
Claim busy_check(const Address& a, std::string* flag);
// Gives one claim on `flag` back; the last one removes the flag (a flag
// that cannot be removed is said: it would keep its destination busy).
void busy_release(const std::string& flag);
// The flags were deleted meanwhile (the sweep of every busy flag): the
// claims on them are forgotten.
void busy_forget_all();

// The claims of one writer for one step, given back together (at the
// latest when the holder goes): one claim per flag, however often its
// destination is claimed.
class FlagHold {
 public:
  FlagHold() = default;
  ~FlagHold() { release(); }
  FlagHold(const FlagHold&) = delete;
  FlagHold& operator=(const FlagHold&) = delete;

  // As busy_claim; the claim is kept here.
  Claim claim(const Address& a, std::string* flag = nullptr);
  void release();

 private:
  std::unordered_set<std::string> flags_;
};

// Removes the busy flags that an ORX run which stopped left in the
// semaphore folder and in every area of the outbound (sweep_stale_flags).
// The run sequence calls it once the logs are open (only one ORX runs at
// a time: the log is held).
void sweep_busy_flags();
