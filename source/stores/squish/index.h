// The index of a Squish base (.SQI): a new index is written beside the old
// one and put in its place in one step, either copied from the old index
// without the records of removed messages or built from the message chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "stores/squish/records.h"

// The record for the message frame at `frame`: the addressee's name hash
// (bit 31 set for a received message) and the message's unique id, taken
// from the last word of `replies` where bases keep it, else `ordinal`.
SQIDX index_record(uint32_t frame, const XMSG& x, uint32_t ordinal);
// The name hash of the index records (bit 31 clear).
uint32_t name_hash(const std::array<char, 36>& name);

// Writes "<base>.SQN" and, on commit, puts it in place of "<base>.SQI".
// Destroyed without a commit, it removes what it wrote.
class SqIndexWriter {
 public:
  SqIndexWriter() = default;
  ~SqIndexWriter();
  SqIndexWriter(const SqIndexWriter&) = delete;
  SqIndexWriter& operator=(const SqIndexWriter&) = delete;

  int begin(const std::string& base);  // SQ_OK or SQ_IOERR
  int add(const SQIDX& r);             // SQ_OK or SQ_IOERR
  // The new index flushed, the old one removed, the new one renamed to the
  // old one's name and the directory flushed.  SQ_OK or SQ_IOERR.  (SQ_OK
  // too when only the directory's flush failed: the index is in place, and
  // folder_flushed() says so.)
  int commit();
  bool folder_flushed() const { return folder_flushed_; }

 private:
  int flush_buffer();
  std::string base_;
  std::unique_ptr<plat::File> file_;
  std::vector<unsigned char> buf_;
  bool failed_ = false;
  bool folder_flushed_ = true;
};

// Copies the index of `base` into `w` without the records whose frame is
// one of `removed` (sorted ascending).  SQ_OK; SQ_MISSING when there is no
// .SQI; SQ_DAMAGED when it does not hold whole records or a removed frame
// has no record in it (then it is to be built anew); SQ_IOERR.
int copy_index_without(const std::string& base, const std::vector<uint32_t>& removed,
                       SqIndexWriter* w);
