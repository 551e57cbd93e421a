// The mailer's control files of a destination, read and told: a hold until
// a time (".HLD", the end of the hold as a Unix time in decimal, with or
// without a line end) and the counts of its calls (".TRY": good and failed
// calls as two 16-bit words, a length byte and the comment on the last
// try).  The call in progress (".CSY") is a busy flag (outbound/busy.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/address.h"

struct MailerControl {
  bool held = false;       // a hold that has not ended
  time_t held_until = 0;
  bool tried = false;      // a readable .TRY
  unsigned good = 0, failed = 0;
  std::string last_try;    // its comment
};

// The control files of `a` as they are now (`now`: the run's clock).
MailerControl read_mailer_control(const Address& a, time_t now);

// ", binkd holds 2:250/0.0 until 2027-01-02 19:53:50, 3 failed tries (last:
// Connection refused)", or "" when neither file says anything.
std::string mailer_control_text(const Address& a, time_t now);
