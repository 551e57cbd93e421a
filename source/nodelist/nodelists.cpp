// The nodelists of the run: found, indexed, looked up.
#include "nodelist/nodelists.h"

#include <memory>
#include <utility>

#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "core/settings.h"
#include "nodelist/edition.h"
#include "nodelist/reader.h"
#include "nodelist/texts.h"
#include "platform/env.h"

namespace nodelist {
namespace {

// The one store of loaded lists, shared by all functions here. Its order is that of the settings,
// and find_listing depends on it. A Found points into this vector and into the listings of its
// elements, so one taken before a list is added or the store is cleared must not be used
// afterwards.
std::vector<LoadedList>& lists() {
  static std::vector<LoadedList> all;
  return all;
}

// The colon counts as a separator too, so "C:NODELIST.005" gives "NODELIST.005".
std::string name_part(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Cuts at the last dot, so NODELIST.005 and NODELIST.012 in one folder share the index name
// NODELIST.ONX. The list name kept inside the index tells load_one which of them it was built
// from.
std::string without_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool same_nocase(const std::string& a, const std::string& b) {
  std::string x = a, y = b;
  str_upper(x);
  str_upper(y);
  return x == y;
}

// The whole file, or false.
bool read_whole(const std::string& path, std::string* out) {
  std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::reader());
  if (!f) return false;
  const int64_t size = f->size();
  if (size < 0) return false;
  // The size is asked once. A read that ends early trims the buffer to what came, and that still
  // counts as success; only a negative size or a read error fails.
  out->resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < out->size()) {
    const long n = f->read(out->data() + got, out->size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out->resize(got);
  return true;
}

// The first line of a file (without its line end), or "".
std::string first_line(const std::string& path) {
  std::unique_ptr<plat::File> f = plat::env()->open(path, plat::OpenMode::reader());
  std::string line;
  // A file that cannot be read gives an empty line. read_head then finds no day or CRC in it, but
  // load_setting still keeps the edition as a candidate.
  if (!f || !f->read_line(&line, 1024)) return std::string();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Writes the index beside the list: to a temporary name, flushed, then put
// in place of the old one in one step.
bool write_index(const std::string& path, const Index& ix) {
  // The temporary file lies in the same folder as the index, so putting it in place is a rename
  // and not a copy.
  const std::string temp = without_extension(path) + ".ON$";
  plat::OpenMode m;
  m.access = plat::Access::Write;
  m.create = true;
  m.truncate = true;
  std::unique_ptr<plat::File> f = plat::env()->open(temp, m);
  if (!f) return false;
  const std::string bytes = encode_index(ix);
  // The bytes are synced before the rename, so that a crash cannot leave the index name on data
  // that never reached the disk. The file object is released first, because some systems refuse to
  // rename an open file.
  const bool ok = f->write(bytes) == static_cast<long>(bytes.size()) && f->sync();
  f.reset();
  // On failure only the temporary file is removed; an older index is touched by nothing but
  // replace.
  if (!ok || plat::env()->replace(temp, path) != 0) {
    plat::env()->remove(temp);
    return false;
  }
  return true;
}

// Loads the list `path` into `out`: from its index when that is sound and
// belongs to it, else read and indexed again.  False when the list cannot
// be used.
bool load_one(const std::string& path, bool may_write, LoadedList* out) {
  plat::DirEntry st;
  // The size and time are taken before the list is read. If the list changes during the read, the
  // index records the earlier values and will not match on the next run, which builds it again.
  if (plat::env()->stat(path, &st) != 0 || st.is_dir) {
    log_line(kWarning, kScreenAndMainLog, kNodelistMissing, path.c_str());
    return false;
  }
  const std::string name = name_part(path);
  const std::string index_path = dir_part(path) + without_extension(name) + ".ONX";
  out->path = path;
  std::string bytes;
  plat::DirEntry ist;
  if (plat::env()->stat(index_path, &ist) == 0 && read_whole(index_path, &bytes)) {
    const IndexFault fault = decode_index(bytes, &out->index);
    // A sound index that belongs to another edition or an older state of the list is replaced
    // without a warning; only a damaged one is reported. When all matches, the list's text is not
    // read and its CRC not computed again, since an index is built here only after that check.
    if (fault == IndexFault::None && same_nocase(out->index.list_name, name) &&
        out->index.list_size == static_cast<uint64_t>(st.size) && out->index.list_mtime == static_cast<int64_t>(st.mtime))
      return true;
    if (fault != IndexFault::None)
      log_line(kWarning, kScreenAndMainLog, kNodelistIndexDamaged, index_path.c_str(), index_fault_text(fault));
  }
  if (!read_whole(path, &bytes)) {
    log_line(kError, kScreenAndMainLog, kNodelistUnreadable, path.c_str());
    return false;
  }
  ReadList read;
  read_list(bytes, &read);
  // Checked before anything is indexed, so a list with a wrong CRC never gets an index beside it
  // that a later run would accept.
  if (!crc_ok(read)) {
    log_line(kError, kScreenAndMainLog, kNodelistCrcBad, path.c_str(), static_cast<unsigned>(read.crc), read.head.crc);
    return false;
  }
  // decode_index was given this same object and may have filled it from a stale or damaged file,
  // so it is emptied before the new index is built.
  out->index = Index();
  build_index(std::move(read), &out->index);
  Index& ix = out->index;
  // These three values are what the test near the top of this function compares on the next run.
  ix.list_name = name;
  ix.list_size = static_cast<uint64_t>(st.size);
  ix.list_mtime = static_cast<int64_t>(st.mtime);
  if (ix.passed_over) log_line(kWarning, kScreenAndMainLog, kNodelistPassedOver, path.c_str(), ix.passed_over, ix.first_passed_over);
  if (ix.duplicates) log_line(kWarning, kScreenAndMainLog, kNodelistDuplicates, path.c_str(), ix.duplicates);
  if (ix.point_lines) log_line(kInfo, kScreenAndMainLog, kNodelistPointLines, path.c_str(), ix.point_lines);
  const unsigned count = static_cast<unsigned>(ix.listings.size());
  if (!may_write) {
    log_line(kInfo, kScreenAndMainLog, kNodelistIndexedInMemory, path.c_str(), count);
  } else if (write_index(index_path, ix)) {
    log_line(kInfo, kScreenAndMainLog, kNodelistIndexed, path.c_str(), count, index_path.c_str());
  } else {
    log_line(kWarning, kScreenAndMainLog, kNodelistIndexNotWritten, index_path.c_str());
  }
  return true;
}

// A NODELIST line: the file, or the newest usable NAME.nnn of its folder.
void load_setting(const std::string& setting, bool may_write) {
  const std::string name = name_part(setting);
  LoadedList one;
  // A dot in the name part means one exact file, and no other edition is tried if it fails. Dots
  // in folder names do not count.
  if (name.find('.') != std::string::npos) {
    if (load_one(setting, may_write, &one)) lists().push_back(std::move(one));
    return;
  }
  std::vector<plat::DirEntry> found;
  plat::env()->find(setting + ".*", plat::FindAttr::Normal, &found);
  std::vector<Edition> editions;
  for (const plat::DirEntry& e : found) {
    if (!is_edition(e.name, name)) continue;
    Edition ed;
    ed.name = e.name;
    // Only the first line of each edition is read here, to give newest_first a head to sort by.
    // Whole lists are read later, and only until one loads.
    read_head(first_line(dir_part(setting) + e.name), &ed.head);
    editions.push_back(ed);
  }
  if (editions.empty()) {
    plat::DirEntry st;
    // With no edition found, a file of the bare name itself is tried. It is looked for first, so
    // that a missing one brings only the "no edition" message and not load_one's warning as well.
    if (plat::env()->stat(setting, &st) == 0 && !st.is_dir && load_one(setting, may_write, &one)) {
      lists().push_back(std::move(one));
      return;
    }
    log_line(kWarning, kScreenAndMainLog, kNodelistNoEdition, setting.c_str(), name.c_str());
    return;
  }
  // load_one logs why an edition fails and the loop goes on to the next older one. Reusing `one`
  // is fine, since load_one sets the path and replaces the index each time.
  for (size_t i : newest_first(editions)) {
    std::string path = dir_part(setting) + editions[i].name;
    str_upper(path);
    if (load_one(path, may_write, &one)) {
      lists().push_back(std::move(one));
      return;
    }
  }
}

}  // namespace

size_t load_nodelists(bool may_write) {
  lists().clear();
  for (const std::string& s : cfg.nodelists) load_setting(s, may_write);
  // No NODELIST line at all is a valid setup and stays silent; the warning is for lines of which
  // none gave a list.
  if (!cfg.nodelists.empty() && lists().empty()) log_line(kWarning, kScreenAndMainLog, kNodelistNoneUsable);
  return lists().size();
}

const std::vector<LoadedList>& nodelists() { return lists(); }
void clear_nodelists() { lists().clear(); }
void add_nodelist(LoadedList&& list) { lists().push_back(std::move(list)); }

Found find_listing(uint16_t zone, uint16_t net, uint16_t node) {
  for (const LoadedList& l : lists())
    if (const Listing* x = l.index.find(zone, net, node)) return Found{x, &l};
  return Found{};
}

std::string listing_text(const Found& f) {
  if (!f) return std::string();
  std::string s = strf("%s line %u", name_part(f.list->path).c_str(), static_cast<unsigned>(f.listing->line));
  std::unique_ptr<plat::File> file = plat::env()->open(f.list->path, plat::OpenMode::reader());
  char buf[512];
  // One read at the listing's stored offset, so the line is found without scanning the list. Text
  // past the buffer's 512 bytes is cut off, and a failed or empty read leaves just the name and
  // line number.
  const long n = file ? file->pread(buf, sizeof buf, f.listing->offset) : -1;
  if (n <= 0) return s;
  std::string text(buf, static_cast<size_t>(n));
  const size_t end = text.find_first_of("\r\n\x1A");
  if (end != std::string::npos) text.resize(end);
  return s + ": " + text;
}

}  // namespace nodelist
