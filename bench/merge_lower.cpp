// The least work filing loose packets under their destinations can do:
// each packet's messages appended to its destination's packet file (one
// open file per destination), each file flushed once, then the packets
// deleted.
//
//   merge_lower_bound OUTBOUND
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Reads the packets whole, one after another, and appends the bytes between the 58-byte header and
// the 2-byte end mark to the output file of their destination. The map from destination to open
// descriptor links the loops: the first packet for a destination opens its file and lends it its
// header, and the end mark follows once all packets are merged. The loose packets go only after
// the outputs are synced, so an early return leaves them in place.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  DIR* d = opendir(dir.c_str());
  if (!d) return 1;
  std::vector<std::string> loose;
  while (dirent* e = readdir(d)) {
    const size_t n = std::strlen(e->d_name);
    if (n > 4 && std::strcmp(e->d_name + n - 4, ".pkt") == 0) loose.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  std::map<unsigned, int> targets;
  std::vector<char> buf;
  for (const std::string& p : loose) {
    const int fd = open(p.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 60) return 1;
    buf.resize(static_cast<size_t>(st.st_size));
    if (read(fd, buf.data(), buf.size()) != static_cast<ssize_t>(buf.size())) return 1;
    close(fd);
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(buf[at]) |
                                                             (static_cast<unsigned char>(buf[at + 1]) << 8)); };
    // Bytes fa 00 at 22 and 65 00 at 2 give the key 0x00fa0065 and the file 00fa0065.out.
    const unsigned key = (u16(22) << 16) | u16(2);
    auto it = targets.find(key);
    if (it == targets.end()) {
      char name[32];
      std::snprintf(name, sizeof name, "/%04x%04x.out", u16(22), u16(2));
      const int t = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (t < 0 || write(t, buf.data(), 58) != 58) return 1;
      it = targets.emplace(key, t).first;
    }
    // A packet of exactly 60 bytes holds no message: msgs is 0 and the empty write passes.
    const size_t msgs = buf.size() - 60;
    if (write(it->second, buf.data() + 58, msgs) != static_cast<ssize_t>(msgs)) return 1;
  }
  for (auto& [key, t] : targets) {
    if (write(t, "\0\0", 2) != 2 || fdatasync(t) != 0) return 1;
    close(t);
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  for (const std::string& p : loose) unlink(p.c_str());
  return 0;
}
