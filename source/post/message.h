// The one netmail orx-post writes: built from what the command line and the
// text give, checked against what the header fields and ORX can hold, and
// in the form of a stored (*.MSG) message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/address.h"
#include "post/options.h"

// The stored-message bit the other headers leave out.
inline constexpr uint16_t kPostPrivate = 0x0001;

// Header field widths, the NUL included.
inline constexpr size_t kPostNameField = 36;
inline constexpr size_t kPostSubjectField = 72;

// What the message is made of.
struct PostInput {
  std::string from, to;
  std::string subject;  // the subject text, or the files' words of an attach or request
  Address orig, dest;
  PostFlavour flavour = PostFlavour::Normal;
  bool kill_sent = false;
  bool is_private = false;
  bool attach = false;
  bool request = false;
  std::string text;  // as read: LF, CR LF or CR line ends
  time_t now = 0;
  long process_id = 0;
  size_t max_text = 16384;  // MAXSIZE: the largest text with its kludge lines ORX packs
};

// The message.  Kludge texts are without their ^A and line end.
struct PostMessage {
  std::string from, to, subject;
  Address orig, dest;
  uint16_t attribute = 0;  // stored-message bits, Local always among them
  bool direct = false;     // FLAGS DIR
  std::string msgid;       // "2:250/100.7 0a1b2c3d" (address and serial)
  std::string tzutc;       // "0100", "-0500"
  std::string chrs;        // "UTF-8 4"
  std::string body;        // the text, each line ended by CR
  time_t written = 0;
};

// Builds the message.  False with the fault in *error (one line) when a
// name or the subject does not fit its header field, holds control bytes
// or is not UTF-8, or the text is not UTF-8, holds a NUL or a ^A, or is,
// with its kludge lines, bigger than max_text.
bool build_post(const PostInput& in, PostMessage* out, std::string* error);

// The kludge lines of the stored form, in order: INTL (always), FMPT and
// TOPT (points other than 0), MSGID, FLAGS DIR (direct), TZUTC, CHRS.
std::vector<std::string> post_kludges(const PostMessage& m);

// The local time of the message in the header's "DD Mon YY  HH:MM:SS".
std::string post_date_text(const PostMessage& m);

// The bytes of the *.MSG file: the 190-byte header, then the kludge lines
// and the text, and a NUL.
std::string post_msg_file(const PostMessage& m);
