// Paths and files: the pieces of a DOS path, a file gone meanwhile, the
// files of a wildcard deleted, and a text file whose last line is open.
#pragma once

#include <string>

namespace plat {
class File;
}

// Appends "\" unless the text already ends in one.
void add_backslash(std::string& s);
// Drops one final "\".
void drop_backslash(std::string& s);
// The drive and directory of a path as written, up to and with its last
// separator ("C:\OUT\X.OUT" gives "C:\OUT\"; "X.OUT" gives "").
std::string dir_part(const std::string& path);
// The directory a path lies in, without a final separator ("C:\OUT\X.OUT"
// and "C:\OUT\X\" give "C:\OUT" and "C:\OUT"; "X.OUT" gives "", the current
// directory; "C:\X" gives "C:\").
std::string dir_of(const std::string& path);

// The host path of a DOS path, as the screen, the logs and the dry run
// show a path: the file ORX opened, to be pasted into a shell.
std::string shown_path(const std::string& path);
// Why a file or folder could not be made, after its name: ": its folder
// does not exist", ": access denied" or " (error N)", with the line end.
std::string failure_reason(int dos_error);

// True when the file `path` is not there (a stat fails with "file not
// found" or "path not found"): what another program took away meanwhile.
bool file_gone(const std::string& path);
// Deletes every ordinary file matching the wildcard path `pathname`.
void delete_matching(const std::string& pathname);
// True when the open text file `f` ends in a line without its line end
// (its last byte is no LF), or when its last byte cannot be read; false for
// an empty file.
bool last_line_open(plat::File& f);
