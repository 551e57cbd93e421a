// Busy flags held by the writers of a run.
//
// Every writer that changes a destination's files in the outbound (the
// packet writer, the merge of loose packets, the unbundled filing, the
// routing of flow files, bundling and polls) holds the destination's flag
// while it does, and leaves the destination alone while another program
// holds that flag or one that covers it: the flag of the same net and node
// in the semaphore folder and, for a point, its node's flag.  The flag is
// the one the mailers take (flag_name, outbound/names.h), made exclusively once
// and then counted: several writers of this run may hold it at the same
// time, and it is removed when the last of them gives it back.
//
// A destination found busy is said once per run, however many writers
// meet it: an information line on the screen and in the main log that
// names the flag held by its host path.  So is a destination whose flag
// cannot be made (a warning); its files are left alone as well.
#pragma once

#include <string>
#include <unordered_set>

#include "core/records.h"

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
Claim busy_claim(const ADDR& a, std::string* flag);
// Only looks: Busy (said, *flag the flag found) when another program holds
// a flag that covers `a` (its node's, the semaphore folder's), else Free.
// For a writer that has to make a's folder before it can claim a's flag.
Claim busy_check(const ADDR& a, std::string* flag);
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
  Claim claim(const ADDR& a, std::string* flag = nullptr);
  void release();

 private:
  std::unordered_set<std::string> flags_;
};
