// Reading the configuration and route files line by line.
#include "settings/line_reader.h"

#include "platform/env.h"

std::unique_ptr<plat::File> open_settings_file(const std::string& path) {
  plat::DirEntry st;
  // Only a directory is turned away here; when stat itself fails, the open below decides.
  if (plat::env()->stat(path, &st) == 0 && st.is_dir) return nullptr;
  return plat::env()->open(path, plat::OpenMode::reader(plat::Share::DenyWrite, /*text=*/true));
}

bool read_settings_line(plat::File& f, std::string* line) {
  line->clear();
  std::string piece;
  bool any = false;
  while (f.read_line(&piece, 254)) {
    if (piece.empty()) break;
    any = true;
    line->append(piece);
    // A 600-character line takes three pieces, and only the last ends in a line feed.
    if (line->back() == '\n') break;
  }
  if (!any) return false;
  // Cut only after joining, so the next call starts on a new line.
  size_t nul = line->find('\0');
  if (nul != std::string::npos) line->erase(nul);
  return true;
}
