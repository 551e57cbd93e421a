// The current message: the text buffer and the reader over the text (byte
// reader, line reader, empty-message test, text copy).
#include "message/current_message.h"

#include <cstring>
#include <new>

#include "core/settings.h"
#include "message/stored_message.h"

TextStore store;
StoredHeader mess;

namespace {
// The read cursor of the text reader.
uint16_t _count2 = 0;
}  // namespace

void text_rewind() { _count2 = 0; }
uint16_t text_cursor() { return _count2; }
void text_seek(uint16_t at) { _count2 = at; }

// ---- Text buffer ------------------------------------------------------------

namespace {
// Bytes at the start of the buffer that may be non-zero: all behind them
// are zero, so a load clears no more than what the message before used.
size_t g_dirty = 0;
}  // namespace

bool alloc_text_buffer() {
  free_text_buffer();
  size_t n = cfg.max_text_size;
  char* p = new (std::nothrow) char[n == 0 ? 1 : n]();
  if (!p) return false;
  store.txtbuff = p;
  store.size = n;
  store.loaded = 0;
  g_dirty = 0;
  _count2 = 0;
  return true;
}

void free_text_buffer() {
  delete[] store.txtbuff;
  store.txtbuff = nullptr;
  store.size = 0;
  store.loaded = 0;
  g_dirty = 0;
  _count2 = 0;
}

size_t load_text(const void* data, size_t n) {
  if (!store.txtbuff) {
    store.loaded = 0;
    return 0;
  }
  // The same contents as clearing the whole buffer first.
  if (n > store.size) n = store.size;
  if (n) std::memcpy(store.txtbuff, data, n);
  if (g_dirty > n) std::memset(store.txtbuff + n, 0, g_dirty - n);
  g_dirty = n;
  store.loaded = n;
  _count2 = 0;
  return n;
}

// ---- Readers ----------------------------------------------------------------

namespace {

// Bytes that may be read: the loaded text, never more than the buffer, and
// never more than the 16-bit cursor can reach.
size_t text_limit() {
  if (!store.txtbuff) return 0;
  size_t n = store.loaded < store.size ? store.loaded : store.size;
  return n < 0xFFFF ? n : 0xFFFF;
}

// The bytes at which a line piece stops: NUL, CR and LF.
struct LineStop {
  bool stop[256];
  constexpr LineStop() : stop() {
    stop[0] = stop[static_cast<unsigned char>('\r')] = stop[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr LineStop kLineStop;

}  // namespace

int getbyte() {
  if (_count2 >= text_limit()) return -1;
  unsigned char c = static_cast<unsigned char>(store.txtbuff[_count2]);
  if (c == 0) return -1;
  ++_count2;
  return c;
}

char* read_text_line(char* buffer, int length) {
  // getbyte's rules, over the buffer directly.
  const char* t = store.txtbuff;
  const size_t limit = text_limit();
  size_t pos = _count2;
  int count = 0;
  buffer[0] = '\0';
  while (count < length) {
    // The plain bytes up to the next NUL, CR or LF, or to the piece's end.
    {
      const size_t room = static_cast<size_t>(length - count);
      const size_t stop = pos < limit ? (limit - pos < room ? limit : pos + room) : pos;
      size_t p = pos;
      while (p < stop && !kLineStop.stop[static_cast<unsigned char>(t[p])]) ++p;
      if (p > pos) {
        std::memcpy(buffer + count, t + pos, p - pos);
        count += static_cast<int>(p - pos);
        pos = p;
        if (count >= length) break;
      }
    }
    if (pos >= limit || t[pos] == '\0') {
      buffer[count] = '\0';
      buffer[count + 1] = '\0';
      _count2 = static_cast<uint16_t>(pos);
      return nullptr;
    }
    const char c = t[pos++];
    buffer[count] = c;
    if (c == '\r') {
      if (pos >= limit || t[pos] == '\0') {
        buffer[count + 1] = '\0';
        _count2 = static_cast<uint16_t>(pos);
        return nullptr;
      }
      if (t[pos] == '\n') {
        buffer[count + 1] = '\n';
        buffer[count + 2] = '\0';
        ++pos;
      } else {
        buffer[count + 1] = '\0';  // the byte after the CR is read next
      }
      _count2 = static_cast<uint16_t>(pos);
      return buffer;
    }
    if (c == '\n') {
      buffer[count + 1] = '\0';
      _count2 = static_cast<uint16_t>(pos);
      return buffer;
    }
    ++count;
  }
  buffer[count] = '\0';
  _count2 = static_cast<uint16_t>(pos);
  return buffer;
}

int null_msg() {
  char buffer[257];
  int content = 0;
  _count2 = 0;
  for (;;) {
    read_text_line(buffer, 255);
    char c = buffer[0];
    if (c == '\0') break;
    if (c == '\n' || c == '\r' || c == '\x01') continue;
    if (cfg.blank_is_empty && c == ' ') continue;
    ++content;
  }
  _count2 = 0;
  return content == 0 ? 1 : 0;
}

bool load_message_text(plat::File* file) {
  const size_t limit = text_limit();
  const void* nul = limit ? std::memchr(store.txtbuff, 0, limit) : nullptr;
  const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - store.txtbuff) : limit;
  _count2 = static_cast<uint16_t>(n);
  if (n == 0) return true;
  return file->write(store.txtbuff, n) == static_cast<long>(n);
}
