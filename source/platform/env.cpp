// Defaults of the Env interface that need no host.
#include "platform/env.h"

#include <memory>
#include <string>

namespace plat {
namespace {

// A directory handle that flushes by path through its Env.
class DirByPath final : public File {
 public:
  DirByPath(Env* e, std::string path) : env_(e), path_(std::move(path)) {}
  using File::write;
  long read(void*, size_t) override { return -1; }
  bool read_line(std::string*, size_t) override { return false; }
  long write(const void*, size_t) override { return -1; }
  bool seek(int64_t, int) override { return false; }
  int64_t tell() override { return -1; }
  int64_t size() override { return -1; }
  bool sync() override { return env_->sync_dir(path_) == 0; }

 private:
  Env* env_;
  std::string path_;
};

}  // namespace

std::unique_ptr<File> Env::open_dir(const std::string& path) {
  DirEntry st;
  if (stat(path, &st) != 0 || !st.is_dir) return nullptr;
  return std::make_unique<DirByPath>(this, path);
}

}  // namespace plat
