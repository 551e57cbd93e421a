// Paths and files: the pieces of a path, files gone or deleted by a
// wildcard, the open last line of a text file.
#include "common/files.h"

#include <vector>

#include "platform/env.h"

void add_backslash(std::string& s) {
  if (s.empty() || s.back() != '\\') s += '\\';
}

void drop_backslash(std::string& s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
}

std::string dir_part(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string dir_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && !(p.size() == 3 && p[1] == ':'))
    p.pop_back();
  const size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos) {
    if (p.size() >= 2 && p[1] == ':') return p.substr(0, 2) + "\\";
    return "";
  }
  if (cut == 0) return p.substr(0, 1);
  if (cut == 2 && p[1] == ':') return p.substr(0, 3);
  return p.substr(0, cut);
}

std::string shown_path(const std::string& path) {
  return path.empty() ? path : plat::env()->host_path(path);
}

std::string failure_reason(int dos_error) {
  switch (dos_error) {
    case plat::kPathNotFound: return ": path not found\r\n";
    case plat::kAccessDenied: return ": access denied\r\n";
    default: return " (error " + std::to_string(dos_error) + ")\r\n";
  }
}

bool last_line_open(plat::File& f) {
  const int64_t size = f.size();
  if (size == 0) return false;
  // (Where the last byte cannot be read, a line end is added: an empty line
  // harms nothing, a line glued to another loses its file.)
  char c = '\n';
  return size < 0 || f.pread(&c, 1, size - 1) != 1 || c != '\n';
}

bool file_gone(const std::string& path) {
  plat::DirEntry st;
  if (plat::env()->stat(path, &st) == 0) return false;
  const int err = plat::env()->last_error();
  return err == plat::kFileNotFound || err == plat::kPathNotFound;
}

void delete_matching(const std::string& pathname) {
  const std::string dir = dir_part(pathname);
  std::vector<plat::DirEntry> found;
  if (plat::env()->find(pathname, plat::FindAttr::Normal, &found) != 0) return;
  for (const plat::DirEntry& e : found) {
    if (e.is_dir) continue;
    plat::env()->remove(dir + e.name);
  }
}
