// The dry run: the run sequence goes its whole way on an Env that changes
// nothing (platform/dry_env.h), and the places where the run decides what
// becomes of a message or an outbound file say so on the screen, one line
// each, instead of the usual screen output.
//
// A module gathers the parts of the line of the message or file at hand
// with dry_part and shows it with dry_show; dry_line shows a line of its
// own.  Outside a dry run every call here does nothing (and formats
// nothing).
#pragma once

#include <string>

// True while a dry run is on.
bool dry_run();
// Starts the dry run: from here on every change the program makes goes to
// memory (the Env in use is wrapped by the dry run's).
void dry_begin();
// From here on the program's own screen output is not shown; the dry run's
// lines still are.
void dry_quiet();

// Shows a text (a line with its own line end).
void dry_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Adds a part to the line being gathered (parts are joined by ", ").
void dry_part(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True when parts are gathered.
bool dry_gathered();
// Shows "subject: part, part..." and starts a new line; nothing when no
// part was gathered.
void dry_show(const std::string& subject);
// Forgets the parts gathered.
void dry_drop();
// The host path of `path` as the dry run's lines show it (the file a run
// would open); "" outside a dry run, where nothing is shown, so that a run
// pays nothing for it.
std::string dry_path(const std::string& path);

// Shows the parts gathered for its subject when it goes out of scope, on
// every way out of the step that gathers them.
class DryShow {
 public:
  explicit DryShow(std::string subject) : subject_(std::move(subject)) {}
  ~DryShow() { dry_show(subject_); }
  DryShow(const DryShow&) = delete;
  DryShow& operator=(const DryShow&) = delete;

 private:
  std::string subject_;
};
