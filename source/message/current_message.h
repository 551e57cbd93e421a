// The current message: the stored message a scanner loaded, the text
// buffer and the small reader over that text.
#pragma once

#include <cstdint>
#include <string>

#include "message/stored_message.h"
#include "platform/env.h"

struct TextStore {
  StoredHeader msg;
  char* txtbuff = nullptr;  // max_text_size bytes during the folder scan
  size_t loaded = 0;        // bytes of text loaded for the current message
  size_t size = 0;          // bytes allocated at txtbuff; loaded never exceeds it
};

extern TextStore store;
extern StoredHeader mess;  // the packet writer's copy of the header being packed

// The text buffer, allocated once for the folder loop.
bool alloc_text_buffer();
void free_text_buffer();
// Copies at most the buffer's size of `data` into it, the rest of the
// buffer zero (as if it were cleared whole first, but clearing only what
// the message before used), and sets store.loaded.  Returns the number of bytes taken.
size_t load_text(const void* data, size_t n);

// The reader's cursor over the text (the index of the next byte to read).
// Every pass over the text starts with text_rewind().
void text_rewind();
uint16_t text_cursor();
void text_seek(uint16_t at);

int getbyte();
char* read_text_line(char* buffer, int length);
int null_msg();
// Writes the text up to its NUL to the open packet file, in one write.
// false when the write failed or was short.
bool load_message_text(plat::File* file);
