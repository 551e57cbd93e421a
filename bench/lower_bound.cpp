// The least work any netmail packer must do on a folder of stored
// messages: read each message file, append its bytes to one file per
// destination, and set its Sent bit.  A message already Sent is read and
// left alone, so that a folder of old mail costs what finding it takes.
// Nothing but open, read, write, pwrite and close; no directory listing
// (the names are 2.msg upwards), no packet format, no kludge parsing, no
// locks, no busy flags, no log, no flush.
//
//   pack_lower_bound NETMAIL_DIR OUT_DIR COUNT [fsync]
//
// With "fsync" the destination files and their folder are flushed
// (fdatasync, fsync) before any message is marked, the durable order a real
// packer keeps; the marks are then written in a second pass over the folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t kHeader = 190;
constexpr size_t kAttr = 186;  // the attribute word
constexpr off_t kAttrOffset = static_cast<off_t>(kAttr);
constexpr uint16_t kSent = 0x0008;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s NETMAIL_DIR OUT_DIR COUNT [fsync]\n", argv[0]);
    return 2;
  }
  const std::string in_dir = argv[1];
  const std::string out_dir = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  const bool durable = argc > 4 && std::strcmp(argv[4], "fsync") == 0;

  std::vector<unsigned char> buf(64 * 1024);
  std::map<uint32_t, int> outs;  // destination net << 16 | node -> open file
  std::vector<std::pair<long, uint16_t>> to_mark;  // durable mode: number, attribute

  for (long number = 2; number < count + 2; ++number) {
    const std::string path = in_dir + "/" + std::to_string(number) + ".msg";
    int fd = open(path.c_str(), (durable ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    size_t have = 0;
    for (;;) {
      if (have == buf.size()) buf.resize(buf.size() * 2);
      ssize_t r = read(fd, buf.data() + have, buf.size() - have);
      if (r < 0) {
        std::perror(path.c_str());
        return 1;
      }
      have += static_cast<size_t>(r);
      if (r == 0 || have < buf.size()) break;  // a short read is the end of a file
    }
    if (have < kHeader) {
      std::fprintf(stderr, "%s: short message\n", path.c_str());
      return 1;
    }
    if (get16(&buf[kAttr]) & kSent) {
      close(fd);
      continue;
    }
    const uint32_t key = static_cast<uint32_t>(get16(&buf[174])) << 16 | get16(&buf[166]);
    auto it = outs.find(key);
    if (it == outs.end()) {
      char name[32];
      std::snprintf(name, sizeof name, "/%04x%04x.out", key >> 16, key & 0xFFFF);
      const std::string out = out_dir + name;
      int ofd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (ofd < 0) {
        std::perror(out.c_str());
        return 1;
      }
      it = outs.emplace(key, ofd).first;
    }
    if (!write_all(it->second, buf.data(), have)) {
      std::perror("write");
      return 1;
    }
    if (durable) {
      to_mark.emplace_back(number, get16(&buf[kAttr]));
    } else {
      unsigned char attr[2] = {static_cast<unsigned char>(buf[kAttr] | kSent), buf[kAttr + 1]};
      if (pwrite(fd, attr, 2, kAttrOffset) != 2) {
        std::perror("pwrite");
        return 1;
      }
    }
    close(fd);
  }

  for (auto& [key, ofd] : outs) {
    if (durable && fdatasync(ofd) != 0) {
      std::perror("fdatasync");
      return 1;
    }
    close(ofd);
  }
  if (durable && !outs.empty()) {
    // The new files' names are on the disk too before anything is marked.
    int dfd = open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || fsync(dfd) != 0) {
      std::perror(out_dir.c_str());
      return 1;
    }
    close(dfd);
  }

  for (const auto& [number, word] : to_mark) {
    const std::string path = in_dir + "/" + std::to_string(number) + ".msg";
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    const uint16_t marked = word | kSent;
    unsigned char attr[2] = {static_cast<unsigned char>(marked & 0xFF),
                             static_cast<unsigned char>(marked >> 8)};
    if (pwrite(fd, attr, 2, kAttrOffset) != 2) {
      std::perror("pwrite");
      return 1;
    }
    close(fd);
  }
  return 0;
}
